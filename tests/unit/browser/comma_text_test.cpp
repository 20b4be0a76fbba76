// The comma text of the extension list: a table of texts, then random texts
// checked against properties that must hold for any input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "browser/folder_playback.h"

namespace orvanta {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;  // texts holding NUL

bool IsSeparator(char c) { return c >= 1 && c <= 32; }

TEST(ParseCommaText, Table) {
  struct Case {
    std::string text;
    Strings items;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"\t\r\n", {}},
      {".mp3", {".mp3"}},
      {".mp3,.ogg", {".mp3", ".ogg"}},
      {".mp3, .ogg", {".mp3", ".ogg"}},
      {".mp3 .ogg", {".mp3", ".ogg"}},
      {".mp3\t.ogg", {".mp3", ".ogg"}},
      {"  .mp3  ,  .ogg  ", {".mp3", ".ogg"}},
      {"\x01.mp3\x1f.ogg\x20", {".mp3", ".ogg"}},
      {"a b c", {"a", "b", "c"}},
      // Empty items: a leading, doubled or trailing comma.
      {",.mp3", {"", ".mp3"}},
      {" ,.mp3", {"", ".mp3"}},
      {".mp3,,.ogg", {".mp3", "", ".ogg"}},
      {".mp3, ,.ogg", {".mp3", "", ".ogg"}},
      {".mp3 ,, .ogg", {".mp3", "", ".ogg"}},
      {".mp3,", {".mp3", ""}},
      {".mp3 ,", {".mp3", ""}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      // A comma that is not the text's last character adds no empty item.
      {".mp3, ", {".mp3"}},
      {".mp3,\t\t", {".mp3"}},
      {", ", {""}},
      // Quotes.
      {"\"a,b\"", {"a,b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\" a \"", {" a "}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"", {""}},
      {"\"\"\"\"", {"\""}},
      {"\"\",", {"", ""}},
      {"\"\", ", {""}},
      {"\"a\",b", {"a", "b"}},
      {"\"a\" ,b", {"a", "b"}},
      {"\"a\"\t\"b\"", {"a", "b"}},
      {"\"a\"b", {"a", "b"}},            // right after the closing quote: the next item
      {"\"a\"b\"c\"", {"a", "b\"c\""}},  // ... which is a plain one, quotes and all
      {"\"a\"\"\"", {"a\""}},
      {"\"abc", {"abc"}},  // never closed: the rest of the text
      {"\"ab,c d", {"ab,c d"}},
      {"\"a\"\"", {"a\""}},
      {"\"", {""}},
      {"a\"b\"", {"a\"b\""}},  // a quote inside a plain item is kept
      {"a\"", {"a\""}},
      // Characters above 32 and NUL are not separators.
      {"a\x7f", {"a\x7f"}},
      {"\xa0.mp3\xff", {"\xa0.mp3\xff"}},
      {"a\0b,c"s, {"a\0b"s, "c"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseCommaText(c.text), c.items) << testing::PrintToString(c.text);
}

// Every item quoted, "" for each quote inside, joined by commas.
std::string QuoteAll(const Strings& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += '"';
    for (char c : items[i]) text += c == '"' ? "\"\""s : std::string(1, c);
    text += '"';
  }
  return text;
}

// The items of a text without quotes, worked out field by field: each field
// between commas gives its words, or one empty item when it has none; the
// last field gives an empty item only when it is empty (the text ends with
// its comma), and a text without a comma gives its words only.
Strings ItemsByFields(const std::string& text) {
  Strings fields{""};
  for (char c : text) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  Strings items;
  for (size_t f = 0; f < fields.size(); ++f) {
    Strings words;
    std::string word;
    for (char c : fields[f] + ' ') {
      if (IsSeparator(c)) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    items.insert(items.end(), words.begin(), words.end());
    const bool last = f + 1 == fields.size();
    if (words.empty() && fields.size() > 1 && (!last || fields[f].empty())) items.emplace_back();
  }
  return items;
}

// Bytes that steer the parser, more often than the rest.
char RandomByte(std::mt19937& rng) {
  static const char Steering[] = {'"',    '"',    ',',    ',',    ' ',    '\t', '\0', '\x01',
                                  '\x1f', '\x20', '\x21', '\x7f', '\xff', 'a',  '.'};
  if (rng() % 3 != 0) return Steering[rng() % sizeof Steering];
  return static_cast<char>(rng() % 256);
}

std::string RandomText(std::mt19937& rng, size_t maxLength) {
  std::string text(rng() % (maxLength + 1), '\0');
  for (char& c : text) c = RandomByte(rng);
  return text;
}

TEST(ParseCommaText, RandomTextsKeepItsProperties) {
  std::mt19937 rng(20240611);
  int withoutQuotes = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(rng, round % 10 == 0 ? 200 : 24);
    SCOPED_TRACE(testing::PrintToString(text));
    const Strings items = ParseCommaText(text);

    ASSERT_LE(items.size(), text.size() + 1);
    size_t chars = 0;
    for (const std::string& item : items) chars += item.size();
    ASSERT_LE(chars, text.size()) << "every character of an item comes from the text";

    // The same items, written out with every item quoted, read back the same.
    ASSERT_EQ(ParseCommaText(QuoteAll(items)), items);

    if (text.find('"') == std::string::npos) {
      ++withoutQuotes;
      ASSERT_EQ(items, ItemsByFields(text));
      for (const std::string& item : items)
        for (char c : item) ASSERT_TRUE(c != ',' && !IsSeparator(c)) << "item " << item;
    }
  }
  EXPECT_GT(withoutQuotes, 1000) << "the quote-free check ran often enough to mean something";
}

// Random item lists written out in any of the ways the text allows read back
// as the same list: quoted or plain, separated by commas, spaces or control
// characters, with or without separators round them.
TEST(ParseCommaText, RandomListsWrittenOutAnyWayReadBack) {
  std::mt19937 rng(7);
  auto separators = [&rng](size_t atLeast) {
    std::string s(atLeast + rng() % 3, ' ');
    for (char& c : s) c = static_cast<char>(1 + rng() % 32);
    return s;
  };
  for (int round = 0; round < 10000; ++round) {
    Strings items(rng() % 6);
    for (std::string& item : items) item = RandomText(rng, 8);

    std::string text = separators(0);
    bool previousQuoted = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string& item = items[i];
      bool plainAllowed = !item.empty() && item[0] != '"';
      for (char c : item) plainAllowed = plainAllowed && c != ',' && !IsSeparator(c);
      const bool quoted = !plainAllowed || rng() % 2 == 0;
      if (i > 0) {
        // Nothing between the items only after a closing quote and before a
        // plain item; otherwise separators, or a comma with any round it.
        const unsigned join = rng() % 3;
        if (join == 0 && previousQuoted && !quoted) {
        } else if (join == 1) {
          text += separators(1);
        } else {
          text += separators(0) + "," + separators(0);
        }
      }
      text += quoted ? QuoteAll({item}) : item;
      previousQuoted = quoted;
    }
    text += separators(0);
    ASSERT_EQ(ParseCommaText(text), items) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace orvanta
