// DOS names on a Windows host: the UTF-16 path the W API is handed for a
// name (drive mapping, the current drive, CP437 letters, the 79-character
// cut), and which DOS code a Windows error stands for.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "pc/dos_names.h"
#include "platform/win32/names.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ResetState;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

std::wstring Mapped(std::string_view dosName) {
  MappedName mapped;
  WidePath path;
  EXPECT_EQ(MapDosName(dosName, HostFileSystem(), mapped), kDosOk) << dosName;
  EXPECT_EQ(ToWidePath(mapped.Path(), path), kDosOk) << dosName;
  return std::wstring(path.text, path.length);
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct MapCase {
  const char* title;
  std::string dosName;
  std::wstring path;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.title; }

class MapTest : public ResetState, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapTest, GivesTheHostPath) {
  ScopedEnv c("PELORVAN_DRIVE_C", "Z:\\board");
  ScopedEnv d("PELORVAN_DRIVE_D", nullptr);
  ScopedEnv e("PELORVAN_DRIVE_E", "");
  EXPECT_EQ(Mapped(GetParam().dosName), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MapTest,
    ::testing::Values(
        MapCase{"MappedDrive", "C:\\TG\\USERS.DAT", L"Z:\\board\\TG\\USERS.DAT"},
        MapCase{"MappedDriveInLowerCase", "c:\\tg\\x", L"Z:\\board\\tg\\x"},
        MapCase{"MappedDriveWithoutABackslash", "C:TG\\A", L"Z:\\board\\TG\\A"},
        MapCase{"UnmappedLetterIsTheHostsDrive", "D:\\TG\\A", L"D:\\TG\\A"},
        MapCase{"EmptyVariableIsUnmapped", "E:\\A", L"E:\\A"},
        MapCase{"RootWithNoMappedCurrentDrive", "\\TG\\A", L"\\TG\\A"},
        MapCase{"RelativeAsItStands", "TG\\..\\A", L"TG\\..\\A"},
        MapCase{"ForwardSlashesAsTheyStand", "C:/TG/A", L"Z:\\board/TG/A"},
        MapCase{"Cp437Letters", "C:\\\x8E\x94\x81\xE1.BUL", L"Z:\\board\\\u00C4\u00F6\u00FC\u00DF.BUL"},
        MapCase{"CutAtTheFirstNul", std::string("A.BUL\0B", 7), L"A.BUL"},
        MapCase{"CutTo79Characters", "D:\\" + std::string(90, 'N'), L"D:\\" + std::wstring(76, L'N')}),
    [](const auto& info) { return info.param.title; });

// A drive's folder whose Windows name holds letters CP437 lacks (Polish,
// Cyrillic) is a drive: its name comes from the environment's UTF-16 as it
// stands, and only the DOS name after it is CP437.
TEST_F(ResetState, DriveFolderWithLettersCp437LacksIsMapped) {
  const wchar_t* folder = L"C:\\Users\\\u017Baneta\\\u0414\u041E\u0421";
  ASSERT_TRUE(SetEnvironmentVariableW(L"PELORVAN_DRIVE_C", folder));
  EXPECT_EQ(Mapped("C:\\TG\\\x8E.BUL"), L"C:\\Users\\\u017Baneta\\\u0414\u041E\u0421\\TG\\\u00C4.BUL");
  SetEnvironmentVariableW(L"PELORVAN_DRIVE_C", nullptr);
}

// ToWidePath reads a mapped name's two parts each in its own code: the
// drive's folder before `dosFrom` as UTF-8, the DOS name's bytes from it on
// as CP437 (the same bytes C5 BB are "\u017B" before and "\u253C\u2557"
// after). What is no UTF-8 before `dosFrom` is no path.
struct WideCase {
  const char* title;
  std::string text;
  int dosFrom;
  int code;
  std::wstring path;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.title; }

class ToWidePathTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(ToWidePathTest, ConvertsEachPart) {
  const WideCase& c = GetParam();
  WidePath path;
  ASSERT_EQ(ToWidePath(HostPath{c.text, c.dosFrom}, path), c.code);
  if (c.code == kDosOk) {
    EXPECT_EQ(std::wstring(path.text, path.length), c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ToWidePathTest,
    ::testing::Values(
        WideCase{"Utf8ThenCp437", "D:\\\xC5\xBB\\\xC5\xBB", 5, kDosOk, L"D:\\\u017B\\\u253C\u2557"},
        WideCase{"AllCp437FromTheStart", "\\\xC5\xBB", 0, kDosOk, L"\\\u253C\u2557"},
        WideCase{"CyrillicFolder", "\xD0\x94\xD0\x9E\xD0\xA1\\A", 6, kDosOk, L"\u0414\u041E\u0421\\A"},
        WideCase{"CharacterBeyondTheBasicPlane", "D:\\\xF0\x9F\x98\x80\\A", 7, kDosOk,
                 L"D:\\\xD83D\xDE00\\A"},
        WideCase{"LoneSurrogateAsWideToUtf8WritesIt", "\xED\xA0\x80\\A", 3, kDosOk, L"\xD800\\A"},
        WideCase{"Cp437ByteInTheFolderIsNoUtf8", "D:\\\x8E\\A", 4, kAccessDenied, L""},
        WideCase{"CharacterCutShortByDosFrom", "D:\\\xC5\xBB", 4, kAccessDenied, L""},
        WideCase{"OverlongForm", "D:\\\xC0\xAF\\A", 5, kAccessDenied, L""},
        WideCase{"TooLongForTheHost", std::string(kWidePathCapacity, 'A'), 3, kAccessDenied, L""}),
    [](const auto& info) { return std::string(info.param.title); });

// UTF-16 to UTF-8 and back keeps every unit: a surrogate pair is its
// character's four bytes, a lone half three bytes of its own.
TEST(Win32Utf8, WideRoundTrips) {
  const wchar_t wide[] = L"\u017B\u0414\xD83D\xDE00\xDC00" L"A";
  char utf8[32];
  const int n = WideToUtf8(wide, utf8, sizeof utf8);
  EXPECT_EQ(std::string(utf8, n), "\xC5\xBB\xD0\x94\xF0\x9F\x98\x80\xED\xB0\x80" "A");
  wchar_t back[16];
  ASSERT_EQ(Utf8ToWide(std::string_view(utf8, n), back, 16), 6);
  EXPECT_EQ(std::wstring(back), wide);
  EXPECT_EQ(Utf8ToWide(std::string_view(utf8, n), back, 6), -1);  // no room for the NUL
}

// "\" names the root of the current drive: the mapped drive whose folder
// holds the working directory, the longest such.
TEST_F(ResetState, RootIsTheMappedDriveHoldingTheWorkingDirectory) {
  TempDir dir;
  test::WriteFile(dir / "BBS/WORK/x", "");
  ScopedEnv c("PELORVAN_DRIVE_C", dir.path().c_str());
  ScopedEnv f("PELORVAN_DRIVE_F", (dir / "BBS").c_str());
  ScopedCwd cwd(dir / "BBS/WORK");
  ForgetCurrentDrive();
  EXPECT_EQ(Mapped("\\TG\\A"), Wide(dir / "BBS") + L"\\TG\\A");
}

// A relative name stays on the current drive: each ".." that would climb
// above its root is left out; the rest stands as written. Drive C is the
// test's folder, F its BBS folder; off both a name climbs as it says.
struct ClimbCase {
  const char* title;
  std::string cwd;  // under the test's folder
  std::string dosName;
  std::wstring path;
};

void PrintTo(const ClimbCase& c, std::ostream* os) { *os << c.title; }

class ClimbTest : public ResetState, public ::testing::WithParamInterface<ClimbCase> {};

TEST_P(ClimbTest, StopsAtTheRootOfTheCurrentDrive) {
  TempDir dir;
  test::WriteFile(dir / "OFF/BBS/WORK/x", "");
  ScopedEnv c("PELORVAN_DRIVE_C", (dir / "OFF").c_str());
  ScopedEnv f("PELORVAN_DRIVE_F", (dir / "OFF/BBS").c_str());
  ScopedCwd cwd(dir / GetParam().cwd);
  ForgetCurrentDrive();
  EXPECT_EQ(Mapped(GetParam().dosName), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClimbTest,
    ::testing::Values(
        ClimbCase{"WithinTheDrive", "OFF/BBS/WORK", "..\\X", L"..\\X"},
        ClimbCase{"PastTheRootOfTheDeepestDrive", "OFF/BBS/WORK", "..\\..\\..\\X", L"..\\X"},
        ClimbCase{"DescendingFirst", "OFF/BBS/WORK", "A/../../..\\X", L"A/../../X"},
        ClimbCase{"AtTheRootNothingLeft", "OFF/BBS", "..", L"."},
        ClimbCase{"SixLevelsUpFromThreeDown", "OFF/BBS/WORK",
                  "..\\..\\..\\..\\..\\..\\TMP\\OUTSIDE\\ESCAPED.BUL", L"..\\TMP\\OUTSIDE\\ESCAPED.BUL"},
        ClimbCase{"OffEveryDrive", "", "..\\..\\..\\X", L"..\\..\\..\\X"}),
    [](const auto& info) { return std::string(info.param.title); });

struct CodeCase {
  DWORD error;
  int code;
};

TEST(Win32ErrorCodes, AreTheDosCodes) {
  const CodeCase cases[] = {
      {ERROR_SUCCESS, 0},
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_DISK_FULL, 101},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},
      {ERROR_READ_FAULT, 30},
      {ERROR_WRITE_FAULT, 29},
      {ERROR_INVALID_NAME, 5},
      {ERROR_NOT_READY, 5},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(DosCodeFor(c.error), c.code) << "Windows error " << c.error;
}

TEST(Win32Cp437, LettersCrossBothWays) {
  EXPECT_EQ(Cp437ToWide('A'), L'A');
  EXPECT_EQ(Cp437ToWide(0x8E), L'\u00C4');
  EXPECT_EQ(Cp437ToWide(0xE1), L'\u00DF');
  EXPECT_EQ(WideToCp437(L'A'), 'A');
  EXPECT_EQ(WideToCp437(L'\u00C4'), 0x8E);
  EXPECT_EQ(WideToCp437(L'\u2592'), 0xB1);
  EXPECT_EQ(WideToCp437(L'\u4E2D'), '?');  // no such letter in the code page
}

}  // namespace
}  // namespace kavel
