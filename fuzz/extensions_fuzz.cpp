// The extension list parser on any text, and the extension match on any
// name. Texts without a double quote are checked item by item against a
// plain reading of the comma-text rules; every match is checked against a
// plain reading of the extension rule.
#include <cstdint>
#include <string>
#include <vector>

#include "browser/folder_playback.h"
#include "fake/fake_platform.h"
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

using namespace orvanta;

namespace {

bool Blank(char c) { return c >= 1 && c <= 32; }

// Unquoted comma text, read rule by rule.
std::vector<std::string> PlainItems(const std::string& s) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < s.size() && Blank(s[i])) ++i;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && s[i] != ',' && !Blank(s[i])) ++i;
    items.push_back(s.substr(start, i - start));
    while (i < s.size() && Blank(s[i])) ++i;
    if (i < s.size() && s[i] == ',') {
      if (i == s.size() - 1) items.push_back("");
      ++i;
      while (i < s.size() && Blank(s[i])) ++i;
    }
  }
  return items;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(255);
  const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();

  std::vector<std::string> items = ParseCommaText(text);
  size_t itemBytes = 0;
  for (const std::string& item : items) itemBytes += item.size();
  FUZZ_CHECK(itemBytes <= text.size());
  if (text.find('"') == std::string::npos) FUZZ_CHECK(items == PlainItems(text));

  // Names: the rest of the input, cut at each zero byte.
  std::string name;
  for (size_t k = 0; k <= rest.size(); ++k) {
    if (k < rest.size() && rest[k] != 0) {
      name.push_back(static_cast<char>(rest[k]));
      continue;
    }
    const std::string ext = FileExtension(name);
    const size_t dot = name.rfind('.');
    FUZZ_CHECK(ext == (dot == std::string::npos ? std::string() : name.substr(dot)));
    bool expected = false;
    for (const std::string& item : items) expected = expected || Lower(item) == Lower(ext);
    FUZZ_CHECK(MatchesExtension(name, items) == expected);
    name.clear();
  }
  return 0;
}
