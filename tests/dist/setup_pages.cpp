// Works the setup's and the uninstaller's windows as a user does, by window
// messages, for the installer's tests. It reads one command a line on
// standard input and answers each with one line of JSON:
//   windows                 the visible top-level windows
//   controls HWND           a window's controls (all descendants), the
//                           items of a tree view among them, its default
//                           id and the control with the keyboard focus
//   click HWND ID           a click on a visible, enabled button
//   type HWND ID TEXT       selects an edit box's text and types TEXT over it
//   toggle HWND INDEX       selects a tree item and presses the space bar
//   quit
// Every message sent to another process has a time bound, and the program
// ends by itself after SECONDS (argument, default 120). Without input it
// ends at once, the desktop's process started (see main).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr UINT kSendTimeoutMs = 1000;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// A JSON string literal of UTF-8 text.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

LRESULT Send(HWND window, UINT message, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
    return 0;
  return static_cast<LRESULT>(result);
}

// WM_GETTEXT, which the system carries across processes (GetWindowText
// does not ask another process's edit boxes).
std::string TextOf(HWND window) {
  const LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return Utf8(text);
}

std::string ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return Utf8(name);
}

HWND HandleFrom(const std::string& text) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

std::string HandleText(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> Descendants(HWND top) {
  std::vector<HWND> all;
  EnumChildWindows(top, AddWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::string Windows() {
  std::vector<HWND> tops;
  EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&tops));
  std::string out = "{\"windows\":[";
  bool first = true;
  for (HWND top : tops) {
    if (!IsWindowVisible(top)) continue;
    DWORD pid = 0;
    GetWindowThreadProcessId(top, &pid);
    out += first ? "" : ",";
    first = false;
    out += "{\"hwnd\":" + HandleText(top) + ",\"class\":" + Quoted(ClassOf(top)) +
           ",\"title\":" + Quoted(TextOf(top)) +
           ",\"owner\":" + HandleText(GetWindow(top, GW_OWNER)) +
           ",\"pid\":" + std::to_string(pid) + "}";
  }
  return out + "]}";
}

// A tree item's text, read through a buffer in the tree's own process.
std::string TreeItemText(HWND tree, HTREEITEM item) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               pid);
  if (process == nullptr) return {};
  constexpr int kChars = 256;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(TVITEMW) + kChars * sizeof(wchar_t),
                                MEM_COMMIT, PAGE_READWRITE);
  std::string text;
  if (remote != nullptr) {
    TVITEMW request = {};
    request.mask = TVIF_TEXT;
    request.hItem = item;
    request.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TVITEMW));
    request.cchTextMax = kChars;
    wchar_t buffer[kChars] = {};
    SIZE_T moved = 0;
    if (WriteProcessMemory(process, remote, &request, sizeof request, &moved) &&
        Send(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(process, request.pszText, buffer, sizeof buffer, &moved)) {
      buffer[kChars - 1] = L'\0';
      text = Utf8(buffer);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

// The tree's items in order, depth first.
std::vector<HTREEITEM> TreeItems(HWND tree) {
  std::vector<HTREEITEM> items;
  auto next = [tree](HTREEITEM item, WPARAM how) {
    return reinterpret_cast<HTREEITEM>(
        Send(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
  };
  std::vector<HTREEITEM> pending = {next(nullptr, TVGN_ROOT)};
  while (!pending.empty() && items.size() < 64) {
    HTREEITEM item = pending.back();
    pending.pop_back();
    if (item == nullptr) continue;
    items.push_back(item);
    pending.push_back(next(item, TVGN_NEXT));
    pending.push_back(next(item, TVGN_CHILD));
  }
  return items;
}

std::string TreeJson(HWND tree) {
  std::string out;
  for (HTREEITEM item : TreeItems(tree)) {
    const LRESULT state = Send(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                               TVIS_STATEIMAGEMASK);
    out += out.empty() ? "" : ",";
    out += "{\"text\":" + Quoted(TreeItemText(tree, item)) +
           ",\"image\":" + std::to_string((state & TVIS_STATEIMAGEMASK) >> 12) + "}";
  }
  return "[" + out + "]";
}

// What Enter presses: a button drawn as the default one.
bool IsDefaultButton(HWND control) {
  if (ClassOf(control) != "Button") return false;
  const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_DEFPUSHBUTTON;
}

// The control that has the keyboard focus in the window's thread.
int FocusId(HWND top) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return 0;
  return info.hwndFocus != nullptr && IsChild(top, info.hwndFocus) ? GetDlgCtrlID(info.hwndFocus)
                                                                   : 0;
}

std::string Controls(HWND top) {
  if (!IsWindow(top)) return "{\"alive\":false}";
  const LRESULT defid = Send(top, DM_GETDEFID, 0, 0);
  std::string out = "{\"alive\":true,\"title\":" + Quoted(TextOf(top)) + ",\"defid\":" +
                    std::to_string(HIWORD(defid) == DC_HASDEFID ? LOWORD(defid) : 0) +
                    ",\"focus\":" + std::to_string(FocusId(top)) + ",\"controls\":[";
  std::string tree = "[]";
  bool first = true;
  for (HWND control : Descendants(top)) {
    const std::string name = ClassOf(control);
    const bool visible = IsWindowVisible(control);
    if (name == "SysTreeView32" && visible) tree = TreeJson(control);
    out += first ? "" : ",";
    first = false;
    out += "{\"id\":" + std::to_string(GetDlgCtrlID(control)) + ",\"class\":" + Quoted(name) +
           ",\"text\":" + Quoted(TextOf(control)) + ",\"visible\":" + Bool(visible) +
           ",\"enabled\":" + Bool(IsWindowEnabled(control)) +
           ",\"default\":" + Bool(IsDefaultButton(control)) + "}";
  }
  return out + "],\"tree\":" + tree + "}";
}

// The visible control of that id, as a user could reach it.
HWND VisibleControl(HWND top, int id) {
  for (HWND control : Descendants(top))
    if (GetDlgCtrlID(control) == id && IsWindowVisible(control)) return control;
  return nullptr;
}

std::string Failure(const std::string& why) { return "{\"ok\":false,\"why\":" + Quoted(why) + "}"; }

const std::string kDone = "{\"ok\":true}";

// Posted: a click that opens a message box must not hold this program.
std::string Click(HWND top, int id) {
  HWND button = VisibleControl(top, id);
  if (button == nullptr) return Failure("no visible control of that id");
  if (!IsWindowEnabled(button)) return Failure("the control is disabled");
  PostMessageW(button, BM_CLICK, 0, 0);
  return kDone;
}

std::string Type(HWND top, int id, const std::string& text) {
  HWND edit = VisibleControl(top, id);
  if (edit == nullptr) return Failure("no visible control of that id");
  if (!IsWindowEnabled(edit)) return Failure("the control is disabled");
  Send(edit, EM_SETSEL, 0, -1);
  for (wchar_t c : Wide(text)) PostMessageW(edit, WM_CHAR, c, 1);
  return kDone;
}

std::string Toggle(HWND top, int index) {
  for (HWND tree : Descendants(top)) {
    if (ClassOf(tree) != "SysTreeView32" || !IsWindowVisible(tree)) continue;
    const std::vector<HTREEITEM> items = TreeItems(tree);
    if (index < 0 || index >= static_cast<int>(items.size())) return Failure("no such item");
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[index]));
    PostMessageW(tree, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(tree, WM_KEYUP, VK_SPACE, 0xC0390001);
    return kDone;
  }
  return Failure("no visible tree view");
}

std::string Answer(const std::string& line) {
  std::istringstream in(line);
  std::string command, handle;
  in >> command >> handle;
  int number = 0;
  if (command == "windows") return Windows();
  if (command == "controls") return Controls(HandleFrom(handle));
  if (!(in >> number)) return Failure("usage: " + command + " HWND NUMBER");
  if (command == "click") return Click(HandleFrom(handle), number);
  if (command == "toggle") return Toggle(HandleFrom(handle), number);
  if (command == "type") {
    std::string text;
    std::getline(in >> std::ws, text);
    return Type(HandleFrom(handle), number, text);
  }
  return Failure("unknown command");
}

DWORD WINAPI EndAfter(LPVOID seconds) {
  Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(seconds)) * 1000);
  std::fprintf(stderr, "setup_pages: time bound reached\n");
  ExitProcess(3);
}

}  // namespace

int main(int argc, char** argv) {
  // Wine starts the desktop's process for the first program that asks for
  // the desktop; it inherits that program's output.
  GetDesktopWindow();
  const uintptr_t seconds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 120;
  CloseHandle(CreateThread(nullptr, 0, EndAfter, reinterpret_cast<LPVOID>(seconds), 0, nullptr));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::cout << Answer(line) << std::endl;
  }
  return 0;
}
