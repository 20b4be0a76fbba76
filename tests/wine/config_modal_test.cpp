// The dialog is modal to the player: owned by the player's window, which
// cannot be used while it is open and gets the focus back after; one dialog
// at a time however often Config is called; Quit closes it unsaved.
#include <thread>

#include "config_fixture.h"

namespace wt {
namespace {

TEST_F(ConfigDialog, OwnedByThePlayersWindowWhichWaitsForIt) {
  // Made on the host thread: a button of the player's window (what a host
  // passes from a page of its preferences) and a window of its own that the
  // player owns (its preferences).
  HWND button = nullptr, prefs = nullptr;
  ASSERT_TRUE(host->Run([&] {
    button = CreateWindowExA(0, "BUTTON", "Configure", WS_CHILD | WS_VISIBLE, 8, 8, 80, 24, player,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    prefs = MakePlayerWindow(host->window(), player, "Preferences");
  }));
  ASSERT_TRUE(button && prefs);
  const struct {
    const char* what;
    HWND parent;
    HWND owner;
  } cases[] = {
      {"the player's window", player, player},
      {"a control of it: its top-level window", button, player},
      {"none: the player's main window", nullptr, player},
      {"the message-only window of the host thread: the main window", host->window(), player},
      {"another window of the player", prefs, prefs},
  };
  const DWORD thread = host->threadId();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host->Run([&] { SetForegroundWindow(c.owner); }));
    HWND dialog = Open(c.parent);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), c.owner);
    EXPECT_FALSE(IsWindowEnabled(player)) << "the player's window can be used";
    EXPECT_FALSE(IsWindowEnabled(c.owner)) << "the owner can be used";
    EXPECT_FALSE(IsWindowEnabled(prefs)) << "another window of the player can be used";
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_TRUE(WaitFor([&] { return ActiveOf(thread) == dialog; })) << "the dialog is not active";
    Key(VK_ESCAPE);
    Closed(dialog);
    // Enabled again as the dialog's loop ends, which may come just after
    // its window is gone.
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(player); }))
        << "the player's window stays disabled";
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(c.owner); }));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(prefs); }));
    EXPECT_TRUE(WaitFor([&] { return ActiveOf(thread) == c.owner; }))
        << "the owner did not get the focus back";
  }
  // A player window disabled by someone else stays so.
  ASSERT_TRUE(host->Run([&] { EnableWindow(player, FALSE); }));
  HWND dialog = Open(prefs);
  ASSERT_NE(dialog, nullptr);
  Key(VK_ESCAPE);
  Closed(dialog);
  EXPECT_FALSE(IsWindowEnabled(player));
  EXPECT_TRUE(IsWindowEnabled(prefs));
  ASSERT_TRUE(host->Run([&] { EnableWindow(player, TRUE); }));
  EXPECT_TRUE(RegistryAsBefore());
}

TEST_F(ConfigDialog, ASecondConfigWaitsForTheOpenOne) {
  const struct {
    const char* what;
    bool hostThread;  // nested in the open dialog's loop, else another thread
  } cases[] = {{"on the host thread", true}, {"on another thread", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, orvanta::ePlugin, "first.dll");
    // Something else in front, for the second call to bring the dialog back.
    HWND other = nullptr;
    ASSERT_TRUE(host->Run([&] { other = MakePlayerWindow(host->window(), nullptr, "Other"); }));
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == other; }));

    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::unique_ptr<OnHostThread> nested;
    std::thread elsewhere;
    auto second = [this, returned] {
      plugin->Config(player);
      SetEvent(returned);
    };
    if (c.hostThread)
      nested = std::make_unique<OnHostThread>(*host, second);
    else
      elsewhere = std::thread(second);
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }))
        << "the open dialog was not brought to the front";
    EXPECT_EQ(WindowsOf(orvanta::ConfigCaption), std::vector<HWND>{dialog}) << "a second dialog";
    EXPECT_EQ(WaitForSingleObject(returned, 0), WAIT_TIMEOUT)
        << "returned while the dialog is open";
    // The open dialog still answers its keys, and its OK is the one kept.
    ASSERT_TRUE(TabTo(dialog, orvanta::BitBtn1));
    Key(VK_RETURN);
    EXPECT_EQ(WaitForSingleObject(returned, Bound), WAIT_OBJECT_0)
        << "the second call did not return";
    Closed(dialog);
    if (elsewhere.joinable()) elsewhere.join();
    nested.reset();
    CloseHandle(returned);
    host->Run([&] { DestroyWindow(other); });
    EXPECT_TRUE(StoredText("PassThru", "first.dll"));
    EXPECT_TRUE(WindowsOf(orvanta::ConfigCaption).empty());
    // And the next Config opens one again.
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(Item(dialog, orvanta::ePlugin)), "first.dll");
    Key(VK_ESCAPE);
    Closed(dialog);
    ASSERT_TRUE(Quit() && PutText("PassThru", Before.passThru) && Init());
  }
}

TEST_F(ConfigDialog, QuitClosesItUnsaved) {
  const struct {
    const char* what;
    int picker;  // the "..." pressed first, or 0
    const char* caption;
    bool hostThread;  // Quit nested in the dialog's loop, else on another thread
  } cases[] = {
      {"the form alone, Quit on the host thread", 0, nullptr, true},
      {"the form alone, Quit on another thread", 0, nullptr, false},
      {"the file dialog open, Quit on the host thread", orvanta::bPlugin, "Open", true},
      {"the folder chooser open, Quit on another thread", orvanta::bBrowseRoot,
       orvanta::SelectDirCaption, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, orvanta::ePlugin, "unsaved.dll");
    Type(dialog, orvanta::eExt, ".none");
    HWND chooser = nullptr;
    if (c.picker != 0) {
      PostMessageA(Item(dialog, c.picker), BM_CLICK, 0, 0);
      chooser = WaitWindow(c.caption);
      ASSERT_NE(chooser, nullptr);
    }
    if (c.hostThread) {
      EXPECT_TRUE(Quit());
    } else {
      std::thread quitting([this] { plugin->Quit(); });
      quitting.join();
    }
    EXPECT_TRUE(WaitGone(dialog)) << "the dialog is still open";
    if (chooser != nullptr) {
      EXPECT_TRUE(WaitGone(chooser)) << "the picker is still open";
    }
    Closed(dialog);
    EXPECT_TRUE(IsWindowEnabled(player));
    EXPECT_TRUE(RegistryAsBefore()) << "what the dialog held was saved";
    ASSERT_TRUE(Init());
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(Item(dialog, orvanta::ePlugin)), Before.passThru);
    Key(VK_ESCAPE);
    Closed(dialog);
  }
}

}  // namespace
}  // namespace wt
