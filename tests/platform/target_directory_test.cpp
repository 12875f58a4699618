// Where a created file goes: the directory the walk arrives at, the name
// there, whether a file is there, and the path a note shows, for paths
// with "." and "..", doubled slashes, a sysop's own link on the way, names
// in another case, and relative paths.
#include "platform/posix/target_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/support.h"

namespace kavel {
namespace {

using test::ScopedCwd;
using test::TempDir;
using test::WriteFile;

struct PlaceCase {
  const char* name;
  const char* path;      // under the board's directory (relative to it when `relative`)
  const char* dosFrom;   // the DOS components start at this text of `path`; nullptr: none
  bool relative;
  const char* directory;  // where the file goes, under the board's directory
  const char* file;
  bool present;
  const char* shown;  // under the board's directory (as walked, "" for it when relative)
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }

class SettlePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettlePlace, ArrivesWhereThePathLeads) {
  const PlaceCase& c = GetParam();
  TempDir board;
  WriteFile(board / "A/B/FILE.BUL", "yesterday");
  ASSERT_EQ(mkdir((board / "A/C").c_str(), 0755), 0);
  ASSERT_EQ(symlink("A", (board / "L").c_str()), 0);  // the sysop's own link: followed
  ScopedCwd cwd(board.path());

  const std::string text = c.relative ? std::string(c.path) : board.path() + "/" + c.path;
  PosixPath path{};
  std::memcpy(path.text, text.c_str(), text.size() + 1);
  path.length = static_cast<int>(text.size());
  path.base = c.dosFrom ? static_cast<int>(text.find(c.dosFrom)) : path.length;
  path.lastStart = static_cast<int>(text.rfind('/')) + 1;

  TargetPlace place;
  PlaceFailure failure;
  ASSERT_TRUE(SettleTargetPlace(path, place, failure)) << failure.hostErrno;
  struct stat arrived;
  struct stat expected;
  ASSERT_EQ(fstat(place.dirFd, &arrived), 0);
  close(place.dirFd);
  ASSERT_EQ(stat((board / c.directory).c_str(), &expected), 0);
  EXPECT_EQ(arrived.st_ino, expected.st_ino);
  EXPECT_EQ(arrived.st_dev, expected.st_dev);
  EXPECT_STREQ(place.name, c.file);
  EXPECT_EQ(place.nameLength, static_cast<int>(std::strlen(c.file)));
  EXPECT_EQ(place.present, c.present);
  EXPECT_EQ(std::string(place.shown), c.relative ? std::string(c.shown) : board.path() + "/" + c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SettlePlace,
    ::testing::Values(
        PlaceCase{"Plain", "A/B/FILE.BUL", nullptr, false, "A/B", "FILE.BUL", true, "A/B/FILE.BUL"},
        PlaceCase{"NewFile", "A/B/NEW.BUL", nullptr, false, "A/B", "NEW.BUL", false, "A/B/NEW.BUL"},
        PlaceCase{"DotsAndDoubledSlashes", "A/./B//FILE.BUL", nullptr, false, "A/B", "FILE.BUL", true,
                  "A/B/FILE.BUL"},
        PlaceCase{"UpAgain", "A/C/../B/FILE.BUL", nullptr, false, "A/B", "FILE.BUL", true, "A/B/FILE.BUL"},
        PlaceCase{"ThroughTheSysopsLink", "L/B/FILE.BUL", nullptr, false, "A/B", "FILE.BUL", true,
                  "A/B/FILE.BUL"},
        PlaceCase{"DosNamesInAnotherCase", "a/b/file.bul", "a/b", false, "A/B", "FILE.BUL", true, "A/B/FILE.BUL"},
        PlaceCase{"Relative", "A/B/FILE.BUL", nullptr, true, "A/B", "FILE.BUL", true, "A/B/FILE.BUL"},
        PlaceCase{"RelativeUp", "A/C/../../A/B/FILE.BUL", nullptr, true, "A/B", "FILE.BUL", true, "A/B/FILE.BUL"},
        PlaceCase{"RelativeName", "FILE.BUL", nullptr, true, ".", "FILE.BUL", false, "FILE.BUL"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavel
