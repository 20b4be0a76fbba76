// What the browser tests read back: a list's texts and the host calls as lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "proto/host_abi.h"

namespace orvanta::browsertest {

using Strings = std::vector<std::string>;

// A list's entries as "name=path": the name a client sees and the path
// Play goes to; listed first when it is not yet.
inline Strings Texts(FolderList* list) {
  Listed(list);
  Strings texts;
  for (int32_t i = 0; i < list->count(); ++i) {
    const std::string& text = list->text(i);
    texts.push_back(text.substr(0, NameEnd(text) + 1) + EntryPath(*list, i));
  }
  return texts;
}

// Every list of the tree below list listed, depth first, as a client that
// entered every folder in turn would have them listed.
inline void ListAll(FolderList* list) {
  Listed(list);
  for (int32_t i = 0; i < list->count(); ++i)
    if (list->text(i) != BackEntry) ListAll(list->link(i));
}

// "button <id>", "user <lParam>" or "add <dwData> <path>"; an add whose cbData
// is not the path's length + 1 says so, and any other message shows its number.
inline Strings HostLines() {
  Strings lines;
  for (const fake::HostCall& c : fake::Fake().hostCalls) {
    if (c.msg == host::WmCommand && c.lParam == 0)
      lines.push_back("button " + std::to_string(c.wParam));
    else if (c.msg == host::WmUser && c.wParam == 0)
      lines.push_back("user " + std::to_string(c.lParam));
    else if (c.msg == fake::WmCopyData)
      lines.push_back("add " + std::to_string(c.wParam) + " " + c.copyData +
                      (c.lParam == static_cast<intptr_t>(c.copyData.size() + 1)
                           ? ""
                           : " with cbData " + std::to_string(c.lParam)));
    else
      lines.push_back("other " + std::to_string(c.msg));
  }
  return lines;
}

}  // namespace orvanta::browsertest
