#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

using T = FolderListing::Taken;
struct RotatingWindowCase {
  const char* name;
  std::vector<FolderView> windows;
  T lastTaken;
  bool complete;
  int32_t count;
  int32_t known;
  int restarts;
  std::string lines;  // complete listings only
};

const RotatingWindowCase RotatingWindowCases[] = {
    {"one window holds the folder, lap after lap",
     {Window(3, 0, {"a", "b", "c", "a", "b", "c", "a"})},
     T::Added,
     true,
     3,
     3,
     0,
     "0  a\n1  b\n2  c\n"},
    {"a window that wraps past the end",
     {Window(3, 2, {"c", "a", "b", "c"})},
     T::Added,
     true,
     3,
     3,
     0,
     "0  a\n1  b\n2  c\n"},
    {"each window goes on where the last stopped",
     {Window(5, 0, {"a", "b"}), Window(5, 2, {"c", "d", "e", "a"})},
     T::Added,
     true,
     5,
     5,
     0,
     "0  a\n1  b\n2  c\n3  d\n4  e\n"},
    {"windows out of order and overlapping",
     {Window(4, 3, {"d"}), Window(4, 1, {"b", "c"}), Window(4, 0, {"a", "b"})},
     T::Added,
     true,
     4,
     4,
     0,
     "0  a\n1  b\n2  c\n3  d\n"},
    {"a window that repeats what is known adds nothing",
     {Window(4, 0, {"a", "b"}), Window(4, 0, {"a", "b"}), Window(4, 1, {"b"})},
     T::Added,
     false,
     4,
     2,
     0,
     ""},
    {"the count changes: begun again from the new window",
     {Window(3, 0, {"a", "b"}), Window(2, 1, {"y"})},
     T::Restarted,
     false,
     2,
     1,
     1,
     ""},
    {"the count changes and the new folder completes",
     {Window(3, 0, {"a", "b"}), Window(2, 1, {"y"}), Window(2, 0, {"x", "y", "x"})},
     T::Added,
     true,
     2,
     2,
     1,
     "0  x\n1  y\n"},
    {"same count, another name: another folder",
     {Window(2, 0, {"a"}), Window(2, 0, {"..", "Live"})},
     T::Restarted,
     true,
     2,
     2,
     1,
     "0  ..\n1  Live\n"},
    {"an empty folder is complete at once",
     {Window(0, 0, {})},
     T::Added,
     true,
     0,
     0,
     0,
     "(the folder is empty)\n"},
    {"an empty area says only the count", {Window(3, 1, {})}, T::Added, false, 3, 0, 0, ""},
    {"a start outside the folder cannot be placed",
     {Window(3, 3, {"a"})},
     T::Ignored,
     false,
     -1,
     0,
     0,
     ""},
    {"nor a negative start", {Window(3, -1, {"a"})}, T::Ignored, false, -1, 0, 0, ""},
    {"nor a negative count", {Window(-2, 0, {"a"})}, T::Ignored, false, -1, 0, 0, ""},
    // A browse command names 2^24 entries: a count beyond is none of a folder's.
    {"nor a count past what a browse command names",
     {Window(INT32_MAX, 2000000000, {"a", "b"})},
     T::Ignored,
     false,
     -1,
     0,
     0,
     ""},
    {"the most it names is taken",
     {Window(MaxFolderEntries, MaxFolderEntries - 1, {"z"})},
     T::Added,
     false,
     MaxFolderEntries,
     1,
     0,
     ""},
    {"a window whose laps disagree is dropped, the listing kept",
     {Window(2, 0, {"a"}), Window(2, 1, {"b", "a", "x"})},
     T::Ignored,
     false,
     2,
     1,
     0,
     ""},
};

TEST(FolderListing, PiecesTheFolderTogetherFromRotatingWindows) {
  for (const RotatingWindowCase& c : RotatingWindowCases) {
    SCOPED_TRACE(c.name);
    FolderListing listing;
    T taken = T::Added;
    for (const FolderView& w : c.windows) taken = listing.Take(w);
    EXPECT_EQ(taken, c.lastTaken);
    EXPECT_EQ(listing.complete(), c.complete);
    EXPECT_EQ(listing.count(), c.count);
    EXPECT_EQ(listing.known(), c.known);
    EXPECT_EQ(listing.restarts(), c.restarts);
    if (c.complete) {
      EXPECT_EQ(Joined(listing.Lines()), c.lines);
    }
  }
}

TEST(FolderListing, IndicesLineUpUnderTheWidest) {
  FolderListing listing;
  std::vector<std::string> names;
  // Eleven names are the fewest whose last index, 10, has two digits.
  for (int i = 0; i < 11; ++i) names.push_back("n" + std::to_string(i));
  listing.Take(Window(11, 0, names));
  ASSERT_TRUE(listing.complete());
  std::vector<std::string> lines = listing.Lines();
  ASSERT_EQ(lines.size(), 11u);
  // Indices 0 to 9 get one leading space to match the width of 10, and two spaces then separate
  // index and name. Folders of up to ten entries, as in the table above, get no padding.
  EXPECT_EQ(lines[0], " 0  n0");
  EXPECT_EQ(lines[9], " 9  n9");
  EXPECT_EQ(lines[10], "10  n10");
}

}  // namespace
}  // namespace orvanta::desktop
