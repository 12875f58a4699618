// DOS names on a POSIX host: the path the system calls are handed for a
// DOS name (the mapping, then the host's lexical reading of it), the
// current drive, the case-insensitive search for components, wildcard
// matching and the host-error-to-DOS-code table.
#include "platform/posix/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pc/dos_names.h"
#include "pc/files.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ResetState;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

// No drive mapped but the ones a test sets, whatever the environment held.
class NoDrives {
 public:
  NoDrives() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      std::string name = std::string("PELORVAN_DRIVE_") + letter;
      unset_.push_back(std::make_unique<ScopedEnv>(name.c_str(), nullptr));
    }
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> unset_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Drive C is an absolute directory holding the working directory, D a
// relative one, Q a relative one that climbs, E is unset and F empty.
class NameMapping : public ResetState {
 protected:
  static std::string WorkDir(const TempDir& dir) {
    mkdir((dir / "c").c_str(), 0755);
    mkdir((dir / "c/work").c_str(), 0755);
    return dir / "c/work";
  }
  TempDir dir_;
  NoDrives noDrives_;
  ScopedEnv c_{"PELORVAN_DRIVE_C", (dir_ / "c").c_str()};
  ScopedEnv d_{"PELORVAN_DRIVE_D", "d"};
  ScopedEnv q_{"PELORVAN_DRIVE_Q", "../up/./q/"};
  ScopedEnv f_{"PELORVAN_DRIVE_F", ""};
  ScopedCwd cwd_{WorkDir(dir_)};

  // The host path of `dosName` as the system calls take it, its code in
  // `*code`.
  static int ToHost(const std::string& dosName, PosixPath& path) {
    MappedName mapped;
    const int code = MapDosName(dosName, HostFileSystem(), mapped);
    return code == kDosOk ? ToPosixPath(mapped.Path(), path) : code;
  }

  // The mapped path, with the drive C directory shown as {C}.
  std::string Map(const std::string& dosName, int* code, std::string* last = nullptr) {
    PosixPath path;
    *code = ToHost(dosName, path);
    if (*code != kDosOk) return "";
    EXPECT_EQ(static_cast<size_t>(path.length), std::string(path.text).size());
    if (last) *last = path.lastStart < 0 ? "<none>" : std::string(path.text + path.lastStart);
    return Replace(path.text, dir_ / "c", "{C}");
  }
};

struct MappingCase {
  std::string dosName;
  int code;
  std::string hostPath;  // {C} for drive C's directory
  std::string last;      // the last DOS component, "<none>" when there is none
};

std::ostream& operator<<(std::ostream& out, const MappingCase& c) { return out << '"' << c.dosName << '"'; }

class MappingTable : public NameMapping, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(MappingTable, MapsTheNameLexically) {
  const MappingCase& c = GetParam();
  int code = -1;
  std::string last;
  std::string host = Map(c.dosName, &code, &last);
  ASSERT_EQ(code, c.code) << c.dosName;
  if (code != kDosOk) return;
  EXPECT_EQ(host, c.hostPath) << c.dosName;
  EXPECT_EQ(last, c.last) << c.dosName;
}

const std::string kLong(100, 'N');

INSTANTIATE_TEST_SUITE_P(
    Cases, MappingTable,
    ::testing::Values(
        // Drives, either case, with or without a backslash after the colon.
        MappingCase{"C:\\TG\\DATA\\USERS.DAT", 0, "{C}/TG/DATA/USERS.DAT", "USERS.DAT"},
        MappingCase{"c:\\tg\\x", 0, "{C}/tg/x", "x"},
        MappingCase{"C:TG\\X", 0, "{C}/TG/X", "X"}, MappingCase{"C:", 0, "{C}", "<none>"},
        MappingCase{"C:\\", 0, "{C}", "<none>"},
        // Separators, empty components, "." and "..", which stays at a drive's root.
        MappingCase{"C:/TG//DATA\\\\X", 0, "{C}/TG/DATA/X", "X"},
        MappingCase{"C:\\TG\\.\\X", 0, "{C}/TG/X", "X"}, MappingCase{"C:\\TG\\..\\X", 0, "{C}/X", "X"},
        MappingCase{"C:\\..\\..\\X", 0, "{C}/X", "X"}, MappingCase{"C:\\TG\\..", 0, "{C}", "<none>"},
        // Relative drive values, taken from the working directory.
        MappingCase{"D:\\X", 0, "d/X", "X"}, MappingCase{"d:\\..\\X", 0, "d/X", "X"},
        MappingCase{"Q:\\A\\B", 0, "../up/q/A/B", "B"}, MappingCase{"Q:\\..\\..\\B", 0, "../up/q/B", "B"},
        // Unmapped drives: the variable unset or empty.
        MappingCase{"E:\\X", 3, "", ""}, MappingCase{"f:\\X", 3, "", ""}, MappingCase{"F:", 3, "", ""},
        // "\" is the root of the current drive.
        MappingCase{"\\TG\\X", 0, "{C}/TG/X", "X"}, MappingCase{"\\..\\X", 0, "{C}/X", "X"},
        MappingCase{"\\", 0, "{C}", "<none>"},
        // Absolute host paths.
        MappingCase{"/etc/passwd", 0, "/etc/passwd", "passwd"}, MappingCase{"/../etc", 0, "/etc", "etc"},
        MappingCase{"/", 0, "/", "<none>"}, MappingCase{"/a\\b", 0, "/a/b", "b"},
        // Relative names, from {C}/work: one level below drive C's root, so
        // one ".." climbs and the rest stay at the root.
        MappingCase{"TG\\X", 0, "TG/X", "X"}, MappingCase{"..\\X", 0, "../X", "X"},
        MappingCase{"A\\..\\..\\X", 0, "../X", "X"}, MappingCase{"..\\..", 0, "..", "<none>"},
        MappingCase{"..\\..\\..\\X", 0, "../X", "X"},
        MappingCase{"..\\..\\X\\..\\..\\Y", 0, "../Y", "Y"},
        MappingCase{"..\\.\\A\\..\\..\\work", 0, "../work", "work"},
        MappingCase{"", 0, ".", "<none>"}, MappingCase{".", 0, ".", "<none>"},
        MappingCase{"1:X", 0, "1:X", "1:X"}, MappingCase{" TOP.BUL", 0, " TOP.BUL", " TOP.BUL"},
        // A NUL ends the name; other bytes pass unchanged.
        MappingCase{std::string("C:\\AB\0CD", 8), 0, "{C}/AB", "AB"},
        MappingCase{std::string("\0C:\\X", 5), 0, ".", "<none>"},
        MappingCase{"C:\\\x81\xE9 *?.\x01", 0, "{C}/\x81\xE9 *?.\x01", "\x81\xE9 *?.\x01"},
        // Cut to 79 characters before anything else.
        MappingCase{"C:\\" + kLong, 0, "{C}/" + kLong.substr(0, 76), kLong.substr(0, 76)},
        MappingCase{std::string(78, 'x') + "\\Y", 0, std::string(78, 'x'), std::string(78, 'x')}));

TEST_F(NameMapping, BackslashIsTheRootOfTheLongestDriveHoldingTheWorkingDirectory) {
  ScopedEnv inner("PELORVAN_DRIVE_W", (dir_ / "c/work").c_str());
  int code;
  EXPECT_EQ(Map("\\X", &code), "{C}/work/X");
}

TEST_F(NameMapping, CurrentDriveIsFoundThroughALinkAndFromARelativeValue) {
  ASSERT_EQ(symlink((dir_ / "c").c_str(), (dir_ / "link").c_str()), 0);
  ScopedEnv c("PELORVAN_DRIVE_C", nullptr);
  ScopedEnv l("PELORVAN_DRIVE_L", (dir_ / "link").c_str());
  int code;
  EXPECT_EQ(Map("\\X", &code), dir_ / "link/X");
  EXPECT_EQ(Map("..\\..\\X", &code), "../X");
  ResetFiles();
  ScopedEnv l2("PELORVAN_DRIVE_L", nullptr);
  ScopedEnv r("PELORVAN_DRIVE_R", "..");
  EXPECT_EQ(Map("\\X", &code), "../X");
  EXPECT_EQ(Map("..\\..\\X", &code), "../X");
}

// A relative name climbs to the root of the current drive at most: the
// longest mapped drive directory that holds the working directory. Off
// every drive it climbs as far as it says.
struct ClimbCase {
  const char* title;
  std::string cwd;        // under the test's directory; drive C is "c"
  std::string innerDrive; // drive W's directory under the test's, or ""
  std::string dosName;
  std::string hostPath;
};

void PrintTo(const ClimbCase& c, std::ostream* os) { *os << c.title; }

class ClimbTable : public NameMapping, public ::testing::WithParamInterface<ClimbCase> {};

TEST_P(ClimbTable, StopsAtTheRootOfTheCurrentDrive) {
  const ClimbCase& c = GetParam();
  mkdir((dir_ / "c/work/a").c_str(), 0755);
  mkdir((dir_ / "c/work/a/b").c_str(), 0755);
  ScopedEnv inner("PELORVAN_DRIVE_W", c.innerDrive.empty() ? nullptr : (dir_ / c.innerDrive).c_str());
  ScopedCwd cwd(dir_ / c.cwd);
  ForgetCurrentDrive();
  int code;
  EXPECT_EQ(Map(c.dosName, &code), c.hostPath);
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClimbTable,
    ::testing::Values(
        ClimbCase{"ThreeLevelsDown", "c/work/a/b", "", "..\\..\\..\\..\\..\\X", "../../../X"},
        ClimbCase{"ThreeLevelsDownAllUsed", "c/work/a/b", "", "..\\..\\..\\X", "../../../X"},
        ClimbCase{"AtTheDrivesRoot", "c", "", "..\\X", "X"},
        ClimbCase{"AtTheDrivesRootNothingLeft", "c", "", "..\\..", "."},
        ClimbCase{"SixLevelsUpFromThreeDown", "c/work", "",
                  "..\\..\\..\\..\\..\\..\\TMP\\OUTSIDE\\ESCAPED.BUL", "../TMP/OUTSIDE/ESCAPED.BUL"},
        ClimbCase{"TheLongestDriveHoldingIt", "c/work/a", "c/work", "..\\..\\X", "../X"},
        ClimbCase{"DescendingFirstClimbsNoFurther", "c/work", "", "A\\B\\..\\..\\..\\..\\X", "../X"},
        ClimbCase{"NoDriveHoldsIt", "", "", "..\\..\\..\\X", "../../../X"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(NameMapping, BackslashIsTheHostRootWhenNoDriveHoldsTheWorkingDirectory) {
  ScopedCwd elsewhere(dir_.path());
  int code;
  EXPECT_EQ(Map("\\X\\..\\..\\Y", &code), "/Y");
}

TEST_F(NameMapping, CurrentDriveIsKeptForTheRunUntilReset) {
  int code;
  EXPECT_EQ(Map("\\X", &code), "{C}/X");
  ScopedCwd elsewhere(dir_.path());
  EXPECT_EQ(Map("\\X", &code), "{C}/X");
  ResetFiles();
  EXPECT_EQ(Map("\\X", &code), "/X");
}

// --- Finding components. ---

class Resolving : public NameMapping {
 protected:
  std::string Resolve(const std::string& dosName, bool includeLast, int* code) {
    PosixPath path;
    *code = ToHost(dosName, path);
    if (*code == kDosOk) *code = ResolveComponents(path, includeLast);
    return Replace(path.text, dir_ / "c", "{C}");
  }
};

TEST_F(Resolving, FindsEachComponentExactFirstThenTheFirstCaseInsensitiveMatchInByteOrder) {
  test::WriteFile(dir_ / "c/Data/Users.dat", "u");
  // Every spelling of "abcd" but "ABCD": the directory lists them in no
  // particular order, and "ABCd" comes first in byte order.
  for (int mask = 0; mask < 16; ++mask) {
    std::string name = "abcd";
    for (int i = 0; i < 4; ++i)
      if (mask & (1 << i)) name[3 - i] = static_cast<char>(name[3 - i] - 32);
    if (name != "ABCD") test::WriteFile(dir_ / ("c/Data/" + name), name);
  }
  int code;
  EXPECT_EQ(Resolve("C:\\DATA\\USERS.DAT", true, &code), "{C}/Data/Users.dat");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Resolve("C:\\data\\aBcD", true, &code), "{C}/Data/aBcD");  // exact
  EXPECT_EQ(Resolve("C:\\data\\ABCD", true, &code), "{C}/Data/ABCd");
  EXPECT_EQ(Resolve("C:\\data\\NEW.BUL", false, &code), "{C}/Data/NEW.BUL");
  EXPECT_EQ(code, 0);
}

TEST_F(Resolving, MissingDirectoryIs3AndMissingLastComponentIs2) {
  test::WriteFile(dir_ / "c/TG/FILE", "f");
  int code;
  Resolve("C:\\NOPE\\X", true, &code);
  EXPECT_EQ(code, 3);
  Resolve("C:\\NOPE\\X", false, &code);
  EXPECT_EQ(code, 3);
  Resolve("C:\\tg\\NOPE", true, &code);
  EXPECT_EQ(code, 2);
  Resolve("C:\\tg\\file\\X", true, &code);
  EXPECT_EQ(code, 3);
}

TEST_F(Resolving, LeadingClimbOfARelativeNameIsTakenAsItStands) {
  test::WriteFile(dir_ / "c/Top.Tpl", "t");
  int code;
  EXPECT_EQ(Resolve("..\\TOP.TPL", true, &code), "../Top.Tpl");
  EXPECT_EQ(code, 0);
}

TEST(FindInDirectory, CopiesTheFoundSpellingOverTheName) {
  TempDir dir;
  test::WriteFile(dir / "ReadMe", "");
  char name[] = "README";
  EXPECT_EQ(FindInDirectory(dir.path().c_str(), name, 6), 0);
  EXPECT_STREQ(name, "ReadMe");
  char other[] = "READ";
  EXPECT_EQ(FindInDirectory(dir.path().c_str(), other, 4), ENOENT);
  EXPECT_EQ(FindInDirectory((dir / "none").c_str(), other, 4), ENOENT);
}

// --- Wildcards. ---

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

std::ostream& operator<<(std::ostream& out, const PatternCase& c) {
  return out << c.pattern << " vs " << c.name;
}

class PatternTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTable, StarIsAnyRunQuestionMarkOneCharacterLettersInEitherCase) {
  EXPECT_EQ(MatchesPattern(GetParam().pattern, GetParam().name), GetParam().matches)
      << GetParam().pattern << " vs " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTable,
    ::testing::Values(PatternCase{"*", "", true}, PatternCase{"*", "anything", true},
                      PatternCase{"*.TPL", "top.tpl", true}, PatternCase{"*.TPL", "top.tpl.bak", false},
                      PatternCase{"T?P.TPL", "Tip.tpl", true}, PatternCase{"T?.TPL", "TOP.TPL", false},
                      PatternCase{"?", "", false}, PatternCase{"A*B*C", "aXXbYYbZc", true},
                      PatternCase{"A*B*C", "aXXbYYbZ", false}, PatternCase{"**x", "x", true},
                      PatternCase{"\x81*", "\x81Z", true}, PatternCase{"\x81*", "\x9AZ", false},
                      PatternCase{"[A]", "a", false}, PatternCase{"*.*", "README", false}));

TEST(HasWildcards, OnlyStarAndQuestionMark) {
  EXPECT_TRUE(HasWildcards("*.TPL"));
  EXPECT_TRUE(HasWildcards("A?"));
  EXPECT_FALSE(HasWildcards("[A].TPL"));
}

// --- Host errors to DOS codes. ---

struct ErrorCase {
  int hostErrno;
  HostStage stage;
  int code;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
  return out << "errno " << c.hostErrno << " stage " << static_cast<int>(c.stage);
}

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTable, MapsToTheDosCode) {
  EXPECT_EQ(DosCodeFor(GetParam().hostErrno, GetParam().stage), GetParam().code)
      << "errno " << GetParam().hostErrno << " stage " << static_cast<int>(GetParam().stage);
}

using S = HostStage;
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTable,
    ::testing::Values(
        ErrorCase{0, S::kFile, 0}, ErrorCase{ENOENT, S::kFile, 2}, ErrorCase{ENOENT, S::kDirectory, 3},
        ErrorCase{ENOENT, S::kWrite, 3}, ErrorCase{ENOTDIR, S::kFile, 3}, ErrorCase{ENOTDIR, S::kDirectory, 3},
        ErrorCase{EACCES, S::kFile, 5}, ErrorCase{EPERM, S::kWrite, 5}, ErrorCase{EROFS, S::kWrite, 5},
        ErrorCase{EISDIR, S::kRead, 5}, ErrorCase{ETXTBSY, S::kFile, 5}, ErrorCase{EMFILE, S::kFile, 4},
        ErrorCase{ENFILE, S::kWrite, 4}, ErrorCase{ENOSPC, S::kWrite, 101}, ErrorCase{EFBIG, S::kWrite, 101},
        ErrorCase{EDQUOT, S::kWrite, 101}, ErrorCase{EIO, S::kRead, 30}, ErrorCase{EIO, S::kFile, 30},
        ErrorCase{EIO, S::kWrite, 29}, ErrorCase{EAGAIN, S::kRead, 5}, ErrorCase{ELOOP, S::kFile, 5},
        ErrorCase{ENAMETOOLONG, S::kFile, 5}, ErrorCase{EINVAL, S::kRead, 5}));

}  // namespace
}  // namespace kavel
