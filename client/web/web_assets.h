// The page's files, compiled in from client/web/assets.
#pragma once
#include <cstddef>
#include <string_view>

namespace orvanta::web {

struct Asset {
  const char* name;  // "index.html", "app.js", ...
  const unsigned char* data;
  size_t size;
};

extern const Asset Assets[];
extern const size_t AssetCount;

// The asset of that file name, or null.
inline const Asset* FindAsset(std::string_view name) {
  for (size_t i = 0; i < AssetCount; ++i)
    if (name == Assets[i].name) return &Assets[i];
  return nullptr;
}

}  // namespace orvanta::web
