// The file services on a Windows host, on the real disk: the DOS search's
// attribute rule, board files read however they are marked and never
// locking the board out, bulletins refused where they must not be written
// (read-only, held open, devices, streams, the board's own files by any
// spelling or link, a junction or symbolic link someone else owns anywhere
// on the way), a bulletin put in the folder that was checked however the
// path changes meanwhile, a replaced bulletin's attributes, CP437 names,
// and the temporary that never outlives a failed run.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>
#include <winioctl.h>
#include <aclapi.h>
#undef FindFirstFile  // the DOS search of files.h, not the Windows macro

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/notes.h"
#include "pc/pc.h"
#include "platform/win32/process_host.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ListDir;
using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kEarlier = "earlier\r\n";

class Win32Files : public test::ResetState {
 public:
  // The host path of `name` in the test's directory, as the tests write it.
  std::string Host(const std::string& name) const { return dir_ / name; }

  // The DOS name of `name` in the test's directory, as the program builds
  // names: "\" between the components.
  std::string Dos(const std::string& name) const {
    std::string dos = dir_ / name;
    for (char& c : dos)
      if (c == '/') c = '\\';
    return dos;
  }

  void SetAttributes(const std::string& name, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesA(Host(name).c_str(), attributes)) << name;
  }

  DWORD Attributes(const std::string& name) const { return GetFileAttributesA(Host(name).c_str()); }

  // Writes a bulletin `name` in the test's directory with `lines` and closes it.
  int WriteBulletin(const std::string& name, const std::vector<std::string>& lines) {
    return WriteDosBulletin(Dos(name), lines);
  }

  // The same for the DOS name `name`.
  int WriteDosBulletin(const std::string& name, const std::vector<std::string>& lines) {
    DosFile file;
    int code = CreateTextFile(file, name);
    for (const std::string& line : lines) {
      if (code != kDosOk) break;
      code = WriteTextLine(file, reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
    }
    const int closed = CloseFile(file);
    return code != kDosOk ? code : closed;
  }

  // Names in the test's directory starting with "." (temporaries).
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir_.path()))
      if (name[0] == '.') found.push_back(name);
    return found;
  }

  const std::string& dir() const { return dir_.path(); }

 protected:
  TempDir dir_;
};

// Find-first with mask 20h: folders, hidden and system files are not found.
TEST_F(Win32Files, FindFirstFileFindsOnlyOrdinaryFiles) {
  WriteFile(Host("PLAIN.BUL"), "x");
  WriteFile(Host("RO.DAT"), "x");
  SetAttributes("RO.DAT", FILE_ATTRIBUTE_READONLY);
  WriteFile(Host("HID.DAT"), "x");
  SetAttributes("HID.DAT", FILE_ATTRIBUTE_HIDDEN);
  WriteFile(Host("SYS.DAT"), "x");
  SetAttributes("SYS.DAT", FILE_ATTRIBUTE_SYSTEM);
  WriteFile(Host("DIR.TPL/x"), "x");
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"PLAIN.BUL", true}, Case{"plain.bul", true}, Case{"P?AIN.BUL", true},
                        Case{"*.BUL", true}, Case{"RO.DAT", true}, Case{"HID.DAT", false}, Case{"SYS.DAT", false},
                        Case{"H*.DAT", false}, Case{"DIR.TPL", false}, Case{"*.TPL", false},
                        Case{"NONE.BUL", false}})
    EXPECT_EQ(FindFirstFile(Dos(c.name)), c.found) << c.name;
  SetAttributes("RO.DAT", FILE_ATTRIBUTE_NORMAL);
}

// A board file the sysop marked read-only is read as any other, and while
// the run holds it the board may still write, rename or delete it.
TEST_F(Win32Files, BoardFileIsReadWithoutLockingTheBoardOut) {
  WriteFile(Host("USERS.DAT"), "AAAABBBB");
  SetAttributes("USERS.DAT", FILE_ATTRIBUTE_READONLY);
  DosFile users;
  ASSERT_EQ(OpenRecordFile(users, Dos("USERS.DAT"), 4), kDosOk);
  SetAttributes("USERS.DAT", FILE_ATTRIBUTE_NORMAL);
  HANDLE board = CreateFileA(Host("USERS.DAT").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(board, INVALID_HANDLE_VALUE) << "the board opens its file for writing while the run reads it";
  if (board != INVALID_HANDLE_VALUE) CloseHandle(board);
  unsigned char record[4];
  ASSERT_EQ(SeekRecord(users, 1), kDosOk);
  ASSERT_EQ(ReadRecord(users, record), kDosOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), "BBBB");
  EXPECT_TRUE(MoveFileA(Host("USERS.DAT").c_str(), Host("USERS.OLD").c_str())) << "and renames it";
  EXPECT_EQ(CloseFile(users), kDosOk);
}

// A bulletin reads its ranked users one record at a time: a read must
// cost about what the host's read costs, with no round trip beside it
// (under wine a read at an OVERLAPPED position cost one to the server, 45
// microseconds, so 20,000 reads took about a second).
TEST_F(Win32Files, ARecordReadCostsOnlyTheRead) {
  std::string records;
  for (int i = 0; i < 64; ++i) records += std::string(8, static_cast<char>('A' + i % 26));
  WriteFile(Host("USERS.DAT"), records);
  DosFile users;
  ASSERT_EQ(OpenRecordFile(users, Dos("USERS.DAT"), 8), kDosOk);
  unsigned char record[8];
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < 20000; ++i) {
    int32_t got = 0;
    ASSERT_EQ(ReadRecordBlock(users, i % 70, 1, record, &got), kDosOk);
    ASSERT_EQ(got, i % 70 < 64 ? 1 : 0) << i;
    if (got == 1) {
      ASSERT_EQ(record[7], 'A' + (i % 70) % 26) << i;
    }
  }
  QueryPerformanceCounter(&end);
  const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  EXPECT_LT(seconds, 0.4) << "20,000 reads of one record";
  EXPECT_EQ(CloseFile(users), kDosOk);
}

// A board file another program holds with no sharing at all is a sharing
// violation: 5, as DOS's SHARE gives.
TEST_F(Win32Files, BoardFileHeldExclusivelyIsDenied) {
  WriteFile(Host("USERS.DAT"), "AAAA");
  HANDLE board = CreateFileA(Host("USERS.DAT").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  DosFile users;
  EXPECT_EQ(OpenRecordFile(users, Dos("USERS.DAT"), 4), kAccessDenied);
  EXPECT_FALSE(IsOpen(users));
  CloseHandle(board);
  EXPECT_EQ(OpenRecordFile(users, Dos("USERS.DAT"), 4), kDosOk);
  EXPECT_EQ(CloseFile(users), kDosOk);
}

TEST_F(Win32Files, DevicesAreNotBoardFiles) {
  DosFile file;
  EXPECT_EQ(OpenTextFile(file, "NUL"), kAccessDenied);
  EXPECT_EQ(OpenTextFile(file, "CON"), kAccessDenied);
  EXPECT_EQ(OpenRecordFile(file, Dos("*.DAT"), 4), kFileNotFound);
  EXPECT_FALSE(IsOpen(file));
}

struct Refusal {
  const char* title;
  // Makes the case in the test's directory; gives the bulletin's DOS name.
  std::string (*prepare)(Win32Files& t);
  int code;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.title; }

class BulletinRefusal : public Win32Files, public ::testing::WithParamInterface<Refusal> {};

// Refused with its code; the earlier bulletin and the board's files keep
// their bytes and no temporary is left.
TEST_P(BulletinRefusal, LeavesEverythingAsItWas) {
  WriteFile(Host("USERS.DAT"), "users");
  WriteFile(Host("B.BUL"), kEarlier);
  ProtectFromWriting(Dos("USERS.DAT"));
  ProtectFromWriting(Dos("CONTROL.CTL"));  // not there yet
  const std::string name = GetParam().prepare(*this);
  EXPECT_EQ(WriteDosBulletin(name, {"new"}), GetParam().code) << name;
  SetAttributes("B.BUL", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile(Host("B.BUL")), kEarlier);
  EXPECT_EQ(ReadFile(Host("USERS.DAT")), "users");
  EXPECT_FALSE(test::PathExists(Host("CONTROL.CTL")));
  EXPECT_TRUE(Temporaries().empty()) << Temporaries()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BulletinRefusal,
    ::testing::Values(
        Refusal{"ReadOnly",
                [](Win32Files& t) {
                  t.SetAttributes("B.BUL", FILE_ATTRIBUTE_READONLY);
                  return t.Dos("B.BUL");
                },
                kAccessDenied},
        Refusal{"Folder",
                [](Win32Files& t) {
                  WriteFile(t.Host("OLD.BUL/x"), "");
                  return t.Dos("OLD.BUL");
                },
                kAccessDenied},
        Refusal{"NullDevice", [](Win32Files&) { return std::string("NUL"); }, kAccessDenied},
        Refusal{"Console", [](Win32Files&) { return std::string("CON"); }, kAccessDenied},
        Refusal{"StreamOfAFile",
                [](Win32Files& t) { return t.Dos("B.BUL:x"); },
                kAccessDenied},
        Refusal{"ColonInAFolderName",
                [](Win32Files& t) { return t.Dos("A:B\\B.BUL"); },
                kPathNotFound},
        Refusal{"MissingFolder",
                [](Win32Files& t) { return t.Dos("NODIR\\B.BUL"); },
                kPathNotFound},
        Refusal{"ProtectedInOtherCase",
                [](Win32Files& t) { return t.Dos("users.dat"); },
                kAccessDenied},
        Refusal{"ProtectedWithATrailingDot",
                [](Win32Files& t) { return t.Dos("USERS.DAT."); },
                kAccessDenied},
        Refusal{"ProtectedThroughDotDot",
                [](Win32Files& t) {
                  WriteFile(t.Host("SUB/x"), "");
                  return t.Dos("SUB\\..\\USERS.DAT");
                },
                kAccessDenied},
        Refusal{"ProtectedThroughAHardLink",
                [](Win32Files& t) {
                  EXPECT_TRUE(CreateHardLinkA(t.Host("HARD.BUL").c_str(), t.Host("USERS.DAT").c_str(), nullptr));
                  return t.Dos("HARD.BUL");
                },
                kAccessDenied},
        Refusal{"ProtectedNameNotYetThere",
                [](Win32Files& t) { return t.Dos("Control.Ctl"); },
                kAccessDenied}),
    [](const auto& info) { return info.param.title; });

// Another program holding the bulletin open without letting it be
// replaced (DOSBox shows bulletins so): 5 at the creation, before any
// byte is written, and the bulletin keeps its bytes.
TEST_F(Win32Files, BulletinHeldOpenIsRefused) {
  WriteFile(Host("B.BUL"), kEarlier);
  HANDLE held = CreateFileA(Host("B.BUL").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DosFile file;
  EXPECT_EQ(CreateTextFile(file, Dos("B.BUL")), kAccessDenied);
  EXPECT_FALSE(IsOpen(file));
  CloseHandle(held);
  EXPECT_EQ(ReadFile(Host("B.BUL")), kEarlier);
  EXPECT_TRUE(Temporaries().empty());
}

// A hidden or system bulletin stays so; a new one is an ordinary file.
TEST_F(Win32Files, ReplacedBulletinKeepsItsAttributes) {
  WriteFile(Host("H.BUL"), kEarlier);
  SetAttributes("H.BUL", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_EQ(WriteBulletin("H.BUL", {"new"}), kDosOk);
  EXPECT_EQ(Attributes("H.BUL") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(ReadFile(Host("H.BUL")), "new\r\n");
  ASSERT_EQ(WriteBulletin("N.BUL", {"new"}), kDosOk);
  EXPECT_EQ(Attributes("N.BUL") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY), 0u);
}

// Name bytes are CP437: "\x8E" is "Ä" for Windows, found and read back
// under the same bytes.
TEST_F(Win32Files, Cp437NamesAreTheLettersTheyStandFor) {
  ASSERT_EQ(WriteBulletin("\x8E" "RGER.BUL", {"\x8E"}), kDosOk);
  const std::wstring wide = std::wstring(L"\\") + L"\u00C4RGER.BUL";
  const std::string folder = dir();
  EXPECT_NE(GetFileAttributesW((std::wstring(folder.begin(), folder.end()) + wide).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(FindFirstFile(Dos("\x8E*.BUL")));
  EXPECT_TRUE(FindFirstFile(Dos("\x84RGER.BUL"))) << "\"\x84\" is \"ä\": Windows matches either case";
  DosFile file;
  ASSERT_EQ(OpenTextFile(file, Dos("\x8E" "RGER.BUL")), kDosOk);
  unsigned char line[kMaxLineLength];
  int length = 0;
  ASSERT_EQ(ReadTextLine(file, line, &length), kDosOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), length), "\x8E") << "the bytes inside are never converted";
  EXPECT_EQ(CloseFile(file), kDosOk);
}

// While a bulletin is written its bytes are in a hidden temporary beside
// it; a run that ends before the close (or a console closed under it)
// leaves the earlier bulletin and no temporary.
TEST_F(Win32Files, UnfinishedBulletinLeavesNoTemporary) {
  WriteFile(Host("B.BUL"), kEarlier);
  for (void (*end)() : {+[] { DiscardUnfinishedFiles(); }, +[] { RemoveNamedTemporaries(); }}) {
    DosFile file;
    ASSERT_EQ(CreateTextFile(file, Dos("B.BUL")), kDosOk);
    ASSERT_EQ(WriteTextLine(file, reinterpret_cast<const unsigned char*>("new"), 3), kDosOk);
    ASSERT_EQ(Temporaries().size(), 1u);
    EXPECT_EQ(Temporaries()[0].rfind(".B.BUL.", 0), 0u) << Temporaries()[0];
    end();
    ForgetFile(file);
    EXPECT_EQ(ReadFile(Host("B.BUL")), kEarlier);
    EXPECT_TRUE(Temporaries().empty()) << Temporaries()[0];
  }
}

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// What WriteNotes writes to standard error.
std::string WrittenNotes() {
  std::fflush(stderr);
  test::TempDir dir;
  const std::string path = dir / "stderr";
  FILE* file = std::fopen(path.c_str(), "w+");
  const int saved = dup(fileno(stderr));
  dup2(fileno(file), fileno(stderr));
  WriteNotes();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::fclose(file);
  return ReadFile(path);
}

// Makes `link` (a new folder) a junction to the folder `target` (a full
// path); false where the host makes none (wine).
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
  HANDLE handle = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring substitute = L"\\??\\" + std::wstring(target.begin(), target.end());
  for (wchar_t& c : substitute)
    if (c == L'/') c = L'\\';
  const std::wstring print(substitute.begin() + 4, substitute.end());
  std::vector<unsigned char> data(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto word = [&](size_t at, size_t value) {
    data[at] = static_cast<unsigned char>(value & 0xFF);
    data[at + 1] = static_cast<unsigned char>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, 4);
  word(4, data.size() - 8);
  word(8, 0);
  word(10, substitute.size() * sizeof(wchar_t));
  word(12, (substitute.size() + 1) * sizeof(wchar_t));
  word(14, print.size() * sizeof(wchar_t));
  std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD got = 0;
  const bool made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                    nullptr, 0, &got, nullptr) != 0;
  CloseHandle(handle);
  if (!made) RemoveDirectoryA(link.c_str());
  return made;
}

// Gives the reparse point `link` (not what it leads to) to the Guests
// group, as if another user had planted it; false without the right to
// give a file away (an elevated run has it).
bool GiveToGuests(const std::string& link) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool named = LookupPrivilegeValueA(nullptr, "SeRestorePrivilege", &privileges.Privileges[0].Luid) != 0;
  const bool enabled = named && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                       GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  if (!enabled) return false;
  alignas(8) unsigned char sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinGuestsSid, nullptr, sid, &size)) return false;
  HANDLE handle = CreateFileA(link.c_str(), WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool given =
      SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr) ==
      ERROR_SUCCESS;
  CloseHandle(handle);
  return given;
}

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A junction on the way to a bulletin, at any depth and through a chain:
// followed when its owner is the running user; refused with 5 when someone
// else owns it, with nothing written and a note naming the link and its
// owner.
struct LinkCase {
  const char* title;
  const char* bulletin;  // the DOS name in the test's directory
  // The junctions, in order: each is made in the test's directory and
  // leads to a folder there; `foreign` ones are given to another owner.
  struct Junction {
    const char* link;
    const char* target;
    bool foreign;
  };
  std::vector<Junction> junctions;
  const char* refused;  // the foreign link the note names; nullptr: written
  const char* written;  // where the bulletin lands when written
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.title; }

class LinkOnTheWay : public test::ResetState, public ::testing::WithParamInterface<LinkCase> {
 protected:
  test::TempDir dir_;
};

TEST_P(LinkOnTheWay, IsFollowedOnlyWhenTheUsersOwn) {
  const LinkCase& c = GetParam();
  WriteFile(dir_ / "REAL/B.BUL", kEarlier);
  WriteFile(dir_ / "REAL/DEEP/B.BUL", kEarlier);
  WriteFile(dir_ / "MID/keep", "");
  for (const LinkCase::Junction& j : c.junctions) {
    if (!MakeJunction(dir_ / j.link, dir_ / j.target)) GTEST_SKIP() << "this host makes no junctions (wine)";
    if (j.foreign && !GiveToGuests(dir_ / j.link))
      GTEST_SKIP() << "giving a junction to another owner needs SeRestorePrivilege (an elevated run)";
  }
  const std::string name = Backslashed(dir_ / c.bulletin);
  DosFile file;
  int code = CreateTextFile(file, name);
  if (code == kDosOk) code = WriteTextLine(file, reinterpret_cast<const unsigned char*>("new"), 3);
  const int closed = CloseFile(file);
  if (c.refused == nullptr) {
    EXPECT_EQ(code, kDosOk);
    EXPECT_EQ(closed, kDosOk);
    EXPECT_EQ(ReadFile(dir_ / c.written), "new\r\n");
    return;
  }
  EXPECT_EQ(code, kAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "REAL/B.BUL"), kEarlier);
  EXPECT_EQ(ReadFile(dir_ / "REAL/DEEP/B.BUL"), kEarlier);
  for (const char* folder : {"REAL", "REAL/DEEP", "MID"})
    for (const std::string& entry : ListDir(dir_ / folder)) EXPECT_NE(entry[0], '.') << folder << "/" << entry;
  NoteRunTimeError(kAccessDenied, name);
  const std::string note = WrittenNotes();
  const std::string expected = "the symbolic link " + Backslashed(dir_ / c.refused) +
                               " on the way belongs to another user (BUILTIN\\Guests)";
  EXPECT_NE(note.find(expected), std::string::npos) << note;
}

INSTANTIATE_TEST_SUITE_P(
    Junctions, LinkOnTheWay,
    ::testing::Values(
        LinkCase{"TheUsersOwnInTheMiddle", "J\\B.BUL", {{"J", "REAL", false}}, nullptr, "REAL/B.BUL"},
        LinkCase{"TheUsersOwnChain", "J\\DEEP\\B.BUL", {{"K", "REAL", false}, {"J", "K", false}}, nullptr,
                 "REAL/DEEP/B.BUL"},
        LinkCase{"AnothersInTheMiddle", "J\\B.BUL", {{"J", "REAL", true}}, "J", nullptr},
        LinkCase{"AnothersDeeper", "MID\\J\\DEEP\\B.BUL", {{"MID/J", "REAL", true}}, "MID\\J", nullptr},
        // The user's own junction leads through one someone else planted.
        LinkCase{"AnothersFurtherOnTheChain", "J\\DEEP\\B.BUL", {{"K", "REAL", true}, {"J", "K", false}}, "K",
                 nullptr}),
    [](const auto& info) { return info.param.title; });

// A symbolic link as the bulletin itself: the user's own is written
// through (the file it names gets the bulletin, the link stays); another
// owner's is refused, and a dangling one of the user's is replaced itself.
TEST_F(Win32Files, SymbolicLinkAsTheBulletin) {
  WriteFile(Host("WEB/TOP.TXT"), kEarlier);
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  auto link = [&](const std::string& name, const std::string& target) {
    return CreateSymbolicLinkA(Host(name).c_str(), Backslashed(target).c_str(), unprivileged) &&
           Attributes(name) != INVALID_FILE_ATTRIBUTES && (Attributes(name) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  if (!link("MINE.BUL", "WEB\\TOP.TXT"))
    GTEST_SKIP() << "this host makes no symbolic links here (wine; Windows without developer mode or elevation)";
  ASSERT_EQ(WriteBulletin("MINE.BUL", {"new"}), kDosOk);
  EXPECT_EQ(ReadFile(Host("WEB/TOP.TXT")), "new\r\n");
  EXPECT_NE(Attributes("MINE.BUL") & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link stays";

  ASSERT_TRUE(link("GONE.BUL", "WEB\\NONE\\X.TXT"));
  ASSERT_EQ(WriteBulletin("GONE.BUL", {"new"}), kDosOk);
  EXPECT_EQ(ReadFile(Host("GONE.BUL")), "new\r\n");
  EXPECT_EQ(Attributes("GONE.BUL") & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the dangling link is replaced";

  ASSERT_TRUE(link("EVIL.BUL", "WEB\\TOP.TXT"));
  if (!GiveToGuests(Host("EVIL.BUL")))
    GTEST_SKIP() << "giving a link to another owner needs SeRestorePrivilege (an elevated run)";
  EXPECT_EQ(WriteBulletin("EVIL.BUL", {"evil"}), kAccessDenied);
  EXPECT_EQ(ReadFile(Host("WEB/TOP.TXT")), "new\r\n");
  EXPECT_TRUE(Temporaries().empty());
}

// The folder is checked once and the bulletin moved into it by handle:
// when the folder is renamed away and another put under its name while the
// bulletin is written, the other folder's file of that name is never
// touched. On Windows the bulletin lands in the folder that was checked;
// wine moves a file by the folder's path as it was when opened, which then
// names nothing, so there the close fails and the earlier bulletin stays.
TEST_F(Win32Files, BulletinGoesToTheFolderThatWasChecked) {
  WriteFile(Host("B/X.BUL"), kEarlier);
  DosFile file;
  ASSERT_EQ(CreateTextFile(file, Dos("B\\X.BUL")), kDosOk);
  ASSERT_EQ(WriteTextLine(file, reinterpret_cast<const unsigned char*>("new"), 3), kDosOk);
  if (!MoveFileA(Host("B").c_str(), Host("B.OLD").c_str())) {
    // Windows keeps a folder with a file open in it where it is.
    EXPECT_EQ(CloseFile(file), kDosOk);
    EXPECT_EQ(ReadFile(Host("B/X.BUL")), "new\r\n");
    return;
  }
  WriteFile(Host("B/X.BUL"), "another folder's file\r\n");
  const int closed = CloseFile(file);
  EXPECT_EQ(ReadFile(Host("B/X.BUL")), "another folder's file\r\n");
  EXPECT_EQ(ListDir(Host("B")), std::vector<std::string>{"X.BUL"});
  if (UnderWine()) {
    EXPECT_NE(closed, kDosOk);
    EXPECT_EQ(ReadFile(Host("B.OLD/X.BUL")), kEarlier);
  } else {
    EXPECT_EQ(closed, kDosOk);
    EXPECT_EQ(ReadFile(Host("B.OLD/X.BUL")), "new\r\n");
    EXPECT_EQ(ListDir(Host("B.OLD")), std::vector<std::string>{"X.BUL"});
  }
}

}  // namespace
}  // namespace kavel
