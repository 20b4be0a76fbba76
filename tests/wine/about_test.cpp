// The about box of the real DLL on an X display: the host calls About on
// its main thread; the test finds the box by its caption, reads it and
// closes it with its one button.
#include "config_ui.h"

namespace wt {
namespace {

TEST(AboutBox, ShowsTheProductWithAnInformationIconAndOneOkButton) {
  if (NoDisplay() != nullptr) GTEST_SKIP() << "SKIPPED: " << NoDisplay();
  orvanta::TOutModule* plugin = Plugin();
  ASSERT_NE(plugin, nullptr) << DllPath();
  HostThread host;
  plugin->hMainWindow = host.window();
  OnHostThread call(host, [&] { plugin->About(host.window()); });
  HWND box = WaitWindow("Orvanta");
  ASSERT_NE(box, nullptr) << "no window \"Orvanta\"";

  std::vector<std::string> texts, buttons;
  HICON icon = nullptr;
  for (HWND child : ChildrenOf(box)) {
    const std::string cls = ClassOf(child);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (cls == "Button") {
      buttons.push_back(TextOf(child));
      EXPECT_EQ(GetDlgCtrlID(child), IDOK);
    } else if (cls == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
      icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    } else if (cls == "Static" && !TextOf(child).empty()) {
      texts.push_back(TextOf(child));
    }
  }
  EXPECT_EQ(texts, std::vector<std::string>{"Orvanta NDS output"});
  EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
  EXPECT_NE(icon, nullptr) << "no icon";
  EXPECT_EQ(icon, LoadIconA(nullptr, IDI_INFORMATION)) << "not the information icon";

  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(call.Returned()) << "About did not return";
  EXPECT_TRUE(WaitGone(box));
}

}  // namespace
}  // namespace wt
