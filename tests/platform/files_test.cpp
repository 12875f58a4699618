// The DOS file services on the host: find-first, record files, text files
// read line by line, and created files that replace their target only when
// complete.
#include "pc/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pc/dos_names.h"
#include "pc/process.h"
#include "platform/posix/temporaries.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ListDir;
using test::ReadFile;
using test::ResetState;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

constexpr uint32_t kUserSize = 694;
constexpr int kCannotDrop = 77;

// Runs `body` in a forked child, as uid/gid 65534 when the tests run as
// root, and returns the child's exit status (kCannotDrop when the drop
// failed).
int RunAsNobody(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(kCannotDrop);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#define SKIP_IF_CANNOT_DROP(status) \
  if ((status) == kCannotDrop) GTEST_SKIP() << "cannot drop privileges to uid 65534 on this host"

// Ends the run when `code` is a failure, as the top of the program does.
void CheckIo(int code, const DosFile& file) {
  if (code != kDosOk) EndWithFailure(FailedAt(code, file));
}

// `count` records of kUserSize bytes, record n filled with the byte 'a' + n.
std::string Records(int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n) bytes += std::string(kUserSize, static_cast<char>('a' + n));
  return bytes;
}

std::string AsString(const unsigned char* bytes, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Creates `dosName` with `lines` and closes it; the first failing code.
int CreateWith(const std::string& dosName, const std::vector<std::string>& lines) {
  DosFile file;
  int code = CreateTextFile(file, dosName);
  for (const std::string& line : lines) {
    if (code != kDosOk) return code;
    code = WriteTextLine(file, reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
  }
  return code != kDosOk ? code : CloseFile(file);
}

// Drive C is the test's directory.
class Files : public ResetState {
 protected:
  std::string P(const std::string& relative) const { return dir_ / relative; }

  // Every line of a text file, read while it is not at its end.
  std::vector<std::string> ReadLines(const std::string& dosName, int* code) {
    std::vector<std::string> lines;
    DosFile file;
    *code = OpenTextFile(file, dosName);
    if (*code != kDosOk) return lines;
    for (int guard = 0; guard < 1000000; ++guard) {
      bool atEnd = false;
      *code = TextAtEnd(file, &atEnd);
      if (*code != kDosOk || atEnd) break;
      unsigned char line[kMaxLineLength];
      int length = -1;
      *code = ReadTextLine(file, line, &length);
      if (*code != kDosOk) break;
      EXPECT_GE(length, 0);
      EXPECT_LE(length, kMaxLineLength);
      lines.push_back(AsString(line, length));
    }
    EXPECT_EQ(CloseFile(file), kDosOk);
    return lines;
  }

  int Create(const std::string& dosName, const std::vector<std::string>& lines) {
    return CreateWith(dosName, lines);
  }

  TempDir dir_;
  ScopedEnv c_{"PELORVAN_DRIVE_C", dir_.path().c_str()};
  ScopedEnv e_{"PELORVAN_DRIVE_E", nullptr};
};

// --- Find-first. ---

TEST_F(Files, FindsAnOrdinaryFileUnderAnyCaseOfItsName) {
  WriteFile(P("TG/CONFIG.TG"), "x");
  EXPECT_TRUE(FindFirstFile("C:\\TG\\CONFIG.TG"));
  EXPECT_TRUE(FindFirstFile("c:\\tg\\config.tg"));
  EXPECT_TRUE(FindFirstFile("C:TG/Config.Tg"));
  EXPECT_TRUE(FindFirstFile(P("TG/CONFIG.TG")));
  EXPECT_FALSE(FindFirstFile("C:\\TG"));
  EXPECT_FALSE(FindFirstFile("C:\\TG\\"));
  EXPECT_FALSE(FindFirstFile("C:"));
  EXPECT_FALSE(FindFirstFile("C:\\TG\\NOPE.TG"));
  EXPECT_FALSE(FindFirstFile("C:\\NOPE\\CONFIG.TG"));
  EXPECT_FALSE(FindFirstFile("C:\\TG\\CONFIG.TG\\X"));
  EXPECT_FALSE(FindFirstFile("E:\\TG\\CONFIG.TG"));
}

TEST_F(Files, HiddenFilesAreNotFound) {
  WriteFile(P(".hidden"), "x");
  EXPECT_FALSE(FindFirstFile("C:\\.hidden"));
  EXPECT_FALSE(FindFirstFile("C:\\.HIDDEN"));
  EXPECT_FALSE(FindFirstFile("C:\\*"));
  EXPECT_FALSE(FindFirstFile("C:\\.h*"));
}

TEST_F(Files, LinksAreFollowed) {
  WriteFile(P("real.tpl"), "x");
  mkdir(P("dir").c_str(), 0755);
  ASSERT_EQ(symlink(P("real.tpl").c_str(), P("file.lnk").c_str()), 0);
  ASSERT_EQ(symlink(P("dir").c_str(), P("dir.lnk").c_str()), 0);
  ASSERT_EQ(symlink(P("gone").c_str(), P("dangling.lnk").c_str()), 0);
  EXPECT_TRUE(FindFirstFile("C:\\FILE.LNK"));
  EXPECT_FALSE(FindFirstFile("C:\\DIR.LNK"));
  EXPECT_FALSE(FindFirstFile("C:\\DANGLING.LNK"));
  EXPECT_TRUE(FindFirstFile("C:\\DIR.LNK\\..\\FILE.LNK"));
}

TEST_F(Files, ReadOnlyFileIsFound) {
  WriteFile(P("ro.tpl"), "x");
  chmod(P("ro.tpl").c_str(), 0444);
  EXPECT_TRUE(FindFirstFile("C:\\RO.TPL"));
}

TEST_F(Files, WildcardsInTheLastComponentMatchInEitherCase) {
  WriteFile(P("top.tpl"), "x");
  WriteFile(P("Sub/inner.tpl"), "x");
  mkdir(P("DIR.ONLY").c_str(), 0755);
  EXPECT_TRUE(FindFirstFile("C:\\*.TPL"));
  EXPECT_TRUE(FindFirstFile("C:\\T?P.tpl"));
  EXPECT_TRUE(FindFirstFile("C:\\*"));
  EXPECT_TRUE(FindFirstFile("C:\\SUB\\*.*"));
  EXPECT_FALSE(FindFirstFile("C:\\?.TPL"));
  EXPECT_FALSE(FindFirstFile("C:\\*.BAK"));
  EXPECT_FALSE(FindFirstFile("C:\\DIR.*"));
  EXPECT_FALSE(FindFirstFile("C:\\NOPE\\*.TPL"));
  EXPECT_FALSE(FindFirstFile("C:\\S*\\inner.tpl"));  // only the last component is a pattern
}

TEST_F(Files, APatternThatIsFoundStillFailsToOpenWith2) {
  WriteFile(P("top.tpl"), "x");
  ASSERT_TRUE(FindFirstFile("C:\\*.TPL"));
  DosFile file;
  EXPECT_EQ(OpenTextFile(file, "C:\\*.TPL"), kFileNotFound);
  EXPECT_FALSE(IsOpen(file));
  EXPECT_EQ(FileName(file), "C:\\*.TPL");
  EXPECT_EQ(OpenRecordFile(file, "C:\\T?P.TPL", 1), kFileNotFound);
}

TEST_F(Files, NameIsCutTo79CharactersBeforeTheSearch) {
  std::string kept(76, 'A');
  WriteFile(P(kept), "x");
  EXPECT_TRUE(FindFirstFile("C:\\" + kept + "IGNORED"));
  DosFile file;
  std::string longName = "C:\\" + kept + std::string(300, 'Z');
  EXPECT_EQ(OpenRecordFile(file, longName, 1), kDosOk);
  EXPECT_EQ(FileName(file), longName.substr(0, 255));  // errors name it as built, up to 255
  EXPECT_EQ(CloseFile(file), kDosOk);
}

// --- Record files. ---

TEST_F(Files, RecordCountFloorsAPartRecordAndIsMeasuredAfresh) {
  WriteFile(P("USERS.DAT"), Records(3) + std::string(100, 'z'));
  DosFile file;
  ASSERT_EQ(OpenRecordFile(file, "C:\\USERS.DAT", kUserSize), kDosOk);
  int32_t count = -1;
  EXPECT_EQ(RecordCount(file, &count), kDosOk);
  EXPECT_EQ(count, 3);
  WriteFile(P("USERS.DAT"), Records(4) + std::string(693, 'z'));  // same inode, rewritten longer
  EXPECT_EQ(RecordCount(file, &count), kDosOk);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(truncate(P("USERS.DAT").c_str(), kUserSize + 1), 0);
  EXPECT_EQ(RecordCount(file, &count), kDosOk);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(truncate(P("USERS.DAT").c_str(), 0), 0);
  EXPECT_EQ(RecordCount(file, &count), kDosOk);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CloseFile(file), kDosOk);
}

TEST_F(Files, ReadsTheRecordAtThePositionAndMovesOn) {
  WriteFile(P("USERS.DAT"), Records(3) + std::string(100, 'z'));
  DosFile file;
  ASSERT_EQ(OpenRecordFile(file, "C:\\USERS.DAT", kUserSize), kDosOk);
  unsigned char record[kUserSize];
  EXPECT_EQ(ReadRecord(file, record), kDosOk);
  EXPECT_EQ(AsString(record, kUserSize), std::string(kUserSize, 'a'));
  EXPECT_EQ(ReadRecord(file, record), kDosOk);
  EXPECT_EQ(AsString(record, kUserSize), std::string(kUserSize, 'b'));
  EXPECT_EQ(SeekRecord(file, 2), kDosOk);
  EXPECT_EQ(ReadRecord(file, record), kDosOk);
  EXPECT_EQ(AsString(record, kUserSize), std::string(kUserSize, 'c'));
  EXPECT_EQ(ReadRecord(file, record), kDiskReadError);  // only 100 bytes left
  EXPECT_EQ(SeekRecord(file, -1), kDosOk);              // taken as record 0
  EXPECT_EQ(ReadRecord(file, record), kDosOk);
  EXPECT_EQ(AsString(record, kUserSize), std::string(kUserSize, 'a'));
  EXPECT_EQ(SeekRecord(file, 7), kDosOk);
  EXPECT_EQ(ReadRecord(file, record), kDiskReadError);
  EXPECT_EQ(CloseFile(file), kDosOk);
}

TEST_F(Files, ReadingAnEmptyFileIs100) {
  WriteFile(P("USERS.DAT"), "");
  DosFile file;
  ASSERT_EQ(OpenRecordFile(file, "C:\\USERS.DAT", kUserSize), kDosOk);
  unsigned char record[kUserSize];
  EXPECT_EQ(ReadRecord(file, record), kDiskReadError);
}

TEST_F(Files, RecordBlockHoldsTheWholeRecordsThereAre) {
  WriteFile(P("USERS.DAT"), Records(3) + std::string(100, 'z'));
  DosFile file;
  ASSERT_EQ(OpenRecordFile(file, "C:\\USERS.DAT", kUserSize), kDosOk);
  std::vector<unsigned char> buffer(10 * kUserSize);
  int32_t got = -1;
  EXPECT_EQ(ReadRecordBlock(file, 0, 10, buffer.data(), &got), kDosOk);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(AsString(buffer.data(), 3 * kUserSize), Records(3));
  EXPECT_EQ(ReadRecordBlock(file, 1, 1, buffer.data(), &got), kDosOk);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(AsString(buffer.data(), kUserSize), std::string(kUserSize, 'b'));
  EXPECT_EQ(ReadRecordBlock(file, 2, 5, buffer.data(), &got), kDosOk);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(ReadRecordBlock(file, 3, 5, buffer.data(), &got), kDosOk);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(ReadRecordBlock(file, 1000, 5, buffer.data(), &got), kDosOk);
  EXPECT_EQ(got, 0);
  // The block read leaves the record position alone.
  unsigned char record[kUserSize];
  EXPECT_EQ(ReadRecord(file, record), kDosOk);
  EXPECT_EQ(record[0], 'a');
}

TEST_F(Files, BoardFilesAreFoundCaseInsensitively) {
  WriteFile(P("tg/Data/Users.Dat"), Records(1));
  DosFile file;
  ASSERT_EQ(OpenRecordFile(file, "C:\\TG\\DATA\\USERS.DAT", kUserSize), kDosOk);
  int32_t count = 0;
  EXPECT_EQ(RecordCount(file, &count), kDosOk);
  EXPECT_EQ(count, 1);
}

TEST_F(Files, AFailedOpenEndsTheRunNamingTheFileAsBuilt) {
  EXPECT_EXIT(
      {
        DosFile file;
        CheckIo(OpenRecordFile(file, "C:\\TG\\DATA\\USERS.DAT", kUserSize), file);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(Files, ADirectoryOpenedAsARecordFileIsRefusedWith5) {
  // Refused at the open itself: the user file is opened before the banner.
  mkdir(P("USERS.DAT").c_str(), 0755);
  DosFile file;
  EXPECT_EQ(OpenRecordFile(file, "C:\\USERS.DAT", kUserSize), kAccessDenied);
  EXPECT_FALSE(IsOpen(file));
}

TEST_F(Files, AFifoUnderABoardFileNameDoesNotHang) {
  ASSERT_EQ(mkfifo(P("USERS.DAT").c_str(), 0644), 0);
  DosFile file;
  ASSERT_EQ(OpenRecordFile(file, "C:\\USERS.DAT", kUserSize), kDosOk);
  unsigned char record[kUserSize];
  EXPECT_EQ(ReadRecord(file, record), kAccessDenied);  // not a file of records
  DosFile text;
  ASSERT_EQ(OpenTextFile(text, "C:\\USERS.DAT"), kDosOk);
  bool atEnd = false;
  EXPECT_EQ(TextAtEnd(text, &atEnd), kDosOk);
  EXPECT_TRUE(atEnd);
}

TEST_F(Files, EightFilesMayBeOpenAtOnce) {
  WriteFile(P("X.DAT"), Records(1));
  DosFile files[9];
  for (int i = 0; i < 8; ++i) ASSERT_EQ(OpenRecordFile(files[i], "C:\\X.DAT", kUserSize), kDosOk);
  EXPECT_EQ(OpenTextFile(files[8], "C:\\X.DAT"), kTooManyOpenFiles);
  EXPECT_EQ(FileName(files[8]), "C:\\X.DAT");
  EXPECT_EQ(CloseFile(files[3]), kDosOk);
  EXPECT_EQ(OpenTextFile(files[8], "C:\\X.DAT"), kDosOk);
}

TEST_F(Files, ClosingAFileThatIsNotOpenSucceeds) {
  WriteFile(P("X.DAT"), Records(1));
  DosFile file;
  EXPECT_EQ(CloseFile(file), kDosOk);
  ASSERT_EQ(OpenRecordFile(file, "C:\\X.DAT", kUserSize), kDosOk);
  EXPECT_TRUE(IsOpen(file));
  EXPECT_EQ(CloseFile(file), kDosOk);
  EXPECT_FALSE(IsOpen(file));
  EXPECT_EQ(CloseFile(file), kDosOk);
}

TEST_F(Files, ReadOnlyBoardFilesOpenForAnotherUserAndUnreadableOnesGive5) {
  chmod(dir_.path().c_str(), 0755);
  WriteFile(P("ro/USERS.DAT"), Records(2));
  chmod(P("ro/USERS.DAT").c_str(), 0444);
  WriteFile(P("secret/USERS.DAT"), Records(2));
  chmod(P("secret/USERS.DAT").c_str(), 0);
  WriteFile(P("closed/USERS.DAT"), Records(2));
  chmod(P("closed").c_str(), 0);
  int status = RunAsNobody([] {
    DosFile file;
    if (OpenRecordFile(file, "C:\\RO\\USERS.DAT", kUserSize) != kDosOk) return 1;
    unsigned char record[kUserSize];
    if (SeekRecord(file, 1) != kDosOk || ReadRecord(file, record) != kDosOk || record[0] != 'b') return 2;
    DosFile secret;
    if (OpenRecordFile(secret, "C:\\SECRET\\USERS.DAT", kUserSize) != kAccessDenied) return 3;
    if (OpenTextFile(secret, "C:\\closed\\USERS.DAT") != kAccessDenied) return 4;
    return 0;
  });
  SKIP_IF_CANNOT_DROP(status);
  EXPECT_EQ(status, 0);
}

// --- Text files read line by line. ---

// The whole table of line ends, Ctrl-Z and long lines, for the text reader
// every file service shares; the layers above each show with one case that
// their lines come from it.

struct TextCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.label; }

class TextReading : public Files, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextReading, YieldsTheLines) {
  WriteFile(P("TOP.TPL"), GetParam().bytes);
  int code = -1;
  EXPECT_EQ(ReadLines("C:\\TOP.TPL", &code), GetParam().lines) << GetParam().label;
  EXPECT_EQ(code, kDosOk);
}

const std::string k255(255, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextReading,
    ::testing::Values(
        TextCase{"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        TextCase{"CR alone", "one\rtwo\r", {"one", "two"}},
        TextCase{"LF alone", "one\ntwo\n", {"one", "two"}},
        TextCase{"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        TextCase{"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        TextCase{"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        TextCase{"empty lines", "\r\n\n\r", {"", "", ""}},
        TextCase{"no line end at the end", "last", {"last"}},
        TextCase{"empty file", "", {}},
        TextCase{"Ctrl-Z ends the file", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
        TextCase{"Ctrl-Z first", "\x1A" "abc", {}},
        TextCase{"Ctrl-Z after CR", "a\r\x1A\nb", {"a"}},
        TextCase{"Ctrl-Z after the last line end", "a\r\n\x1A", {"a"}},
        TextCase{"only Ctrl-Z", "\x1A", {}},
        TextCase{"blank CR LF lines", "\r\n\r\n", {"", ""}},
        TextCase{"other bytes pass", std::string("\0\x01\xFF\t \x1B", 6) + "\r\n",
                 {std::string("\0\x01\xFF\t \x1B", 6)}},
        TextCase{"255 kept", k255 + "\r\nnext", {k255, "next"}},
        TextCase{"rest of a long line skipped", k255 + "yyyy\r\nnext\r\n", {k255, "next"}},
        TextCase{"long line ending at LF", std::string(1000, 'x') + "\nnext", {k255, "next"}},
        TextCase{"Ctrl-Z in the skipped rest", k255 + "yy\x1Ayy\r\nnext", {k255}}));

TEST_F(Files, LineEndsAreSeenWhereverTheReadBufferEnds) {
  // "x" CR LF has a period of 3 bytes, so over 90,000 bytes a CR falls on
  // the last byte of every power-of-two sized buffer at some point.
  std::string bytes;
  for (int i = 0; i < 30000; ++i) bytes += (i % 7 == 3) ? "x\n" : "x\r\n";
  WriteFile(P("BIG.TPL"), bytes);
  int code = -1;
  std::vector<std::string> lines = ReadLines("C:\\BIG.TPL", &code);
  EXPECT_EQ(code, kDosOk);
  EXPECT_EQ(lines, std::vector<std::string>(30000, "x"));
}

TEST_F(Files, ReadingAtTheEndGivesEmptyLinesWithoutError) {
  WriteFile(P("TOP.TPL"), "only\r\n\x1A" "after");
  DosFile file;
  ASSERT_EQ(OpenTextFile(file, "c:\\top.tpl"), kDosOk);
  unsigned char line[kMaxLineLength];
  int length = -1;
  bool atEnd = true;
  EXPECT_EQ(TextAtEnd(file, &atEnd), kDosOk);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(ReadTextLine(file, line, &length), kDosOk);
  EXPECT_EQ(AsString(line, length), "only");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TextAtEnd(file, &atEnd), kDosOk);
    EXPECT_TRUE(atEnd);
    length = -1;
    EXPECT_EQ(ReadTextLine(file, line, &length), kDosOk);
    EXPECT_EQ(length, 0);
  }
}

TEST_F(Files, ADirectoryOpenedAsTextIsRefusedWith5AtTheFirstRead) {
  mkdir(P("TOP.TPL").c_str(), 0755);
  DosFile file;
  ASSERT_EQ(OpenTextFile(file, "C:\\TOP.TPL"), kDosOk);
  bool atEnd = false;
  EXPECT_EQ(TextAtEnd(file, &atEnd), kAccessDenied);
}

// --- Created files. ---

TEST_F(Files, CreatesTheFileUnderTheNameAsGivenWithCrLfLines) {
  mkdir(P("BUL").c_str(), 0755);
  std::string longLine(255, '\xDB');
  EXPECT_EQ(Create("C:\\bul\\Top.Bul", {"one", "", longLine, std::string("\0|07", 4)}), kDosOk);
  EXPECT_EQ(ListDir(P("BUL")), std::vector<std::string>{"Top.Bul"});
  EXPECT_EQ(ReadFile(P("BUL/Top.Bul")), "one\r\n\r\n" + longLine + "\r\n" + std::string("\0|07\r\n", 6));
}

TEST_F(Files, AnEmptyCreatedFileIsEmpty) {
  EXPECT_EQ(Create("C:\\EMPTY.BUL", {}), kDosOk);
  EXPECT_TRUE(test::PathExists(P("EMPTY.BUL")));
  EXPECT_EQ(ReadFile(P("EMPTY.BUL")), "");
}

TEST_F(Files, ReplacesAFileMatchingInAnyCaseKeepingItsName) {
  WriteFile(P("bul/top.bul"), "old");
  WriteFile(P("bul/TOP.BUL.bak"), "bak");
  EXPECT_EQ(Create("C:\\BUL\\TOP.BUL", {"new"}), kDosOk);
  EXPECT_EQ(ListDir(P("bul")), (std::vector<std::string>{"TOP.BUL.bak", "top.bul"}));
  EXPECT_EQ(ReadFile(P("bul/top.bul")), "new\r\n");
}

// Whether the file system under `dir` gives unnamed temporary files.
bool HasUnnamedTemporaries(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// With unnamed temporaries allowed (as in a run) or not (the fallback).
class TargetChanges : public Files, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    AllowUnnamedTemporaries(true);
    Files::TearDown();
  }
};

TEST_P(TargetChanges, OnlyWhenTheFileIsClosed) {
  const bool unnamed = GetParam() && HasUnnamedTemporaries(dir_.path());
  AllowUnnamedTemporaries(GetParam());
  WriteFile(P("TOP.BUL"), "old");
  DosFile file;
  ASSERT_EQ(CreateTextFile(file, "C:\\TOP.BUL"), kDosOk);
  std::string big(3000, 'n');
  for (int i = 0; i < 5; ++i)  // more than a write buffer
    ASSERT_EQ(WriteTextLine(file, reinterpret_cast<const unsigned char*>(big.data()), 3000), kDosOk);
  EXPECT_EQ(ReadFile(P("TOP.BUL")), "old");
  std::vector<std::string> names = ListDir(dir_.path());
  if (unnamed) {
    EXPECT_EQ(names, std::vector<std::string>{"TOP.BUL"}) << "an unnamed temporary has no name yet";
  } else {
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0][0], '.');  // the temporary, hidden from find-first
    EXPECT_FALSE(FindFirstFile("C:\\" + names[0]));
  }
  EXPECT_EQ(CloseFile(file), kDosOk);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"TOP.BUL"});
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += big + "\r\n";
  EXPECT_EQ(ReadFile(P("TOP.BUL")), expected);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, TargetChanges, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_F(Files, ATemplateMayBeItsOwnBulletin) {
  WriteFile(P("SAME.TXT"), "line one\r\nline two\r\n");
  DosFile in;
  DosFile out;
  ASSERT_EQ(OpenTextFile(in, "C:\\SAME.TXT"), kDosOk);
  ASSERT_EQ(CreateTextFile(out, "C:\\SAME.TXT"), kDosOk);
  unsigned char line[kMaxLineLength];
  bool atEnd = false;
  while (TextAtEnd(in, &atEnd) == kDosOk && !atEnd) {
    int length = 0;
    ASSERT_EQ(ReadTextLine(in, line, &length), kDosOk);
    line[length++] = '!';
    ASSERT_EQ(WriteTextLine(out, line, length), kDosOk);
  }
  EXPECT_EQ(CloseFile(in), kDosOk);
  EXPECT_EQ(CloseFile(out), kDosOk);
  EXPECT_EQ(ReadFile(P("SAME.TXT")), "line one!\r\nline two!\r\n");
}

// A new file gets 0666 less the umask; a replaced one keeps its own mode
// whatever the umask, and its group (which root may always set).
TEST_F(Files, NewFilesGetTheUmaskPermissionsAndReplacedOnesKeepTheirs) {
  WriteFile(P("OLD.BUL"), "old");
  chmod(P("OLD.BUL").c_str(), 0604);
  const gid_t group = 4242;
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(P("OLD.BUL").c_str(), static_cast<uid_t>(-1), group), 0);
  }
  mode_t saved = umask(027);
  int created = Create("C:\\NEW.BUL", {"x"});
  umask(077);
  int replaced = Create("C:\\OLD.BUL", {"x"});
  umask(saved);
  ASSERT_EQ(created, kDosOk);
  ASSERT_EQ(replaced, kDosOk);
  struct stat st;
  ASSERT_EQ(stat(P("NEW.BUL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(P("OLD.BUL").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(P("OLD.BUL")), "x\r\n");
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_gid, group);
  }
}

TEST_F(Files, ALinkedBulletinReplacesTheFileTheLinkNames) {
  WriteFile(P("web/top.html"), "old");
  mkdir(P("bul").c_str(), 0755);
  ASSERT_EQ(symlink("../web/top.html", P("bul/TOP.BUL").c_str()), 0);
  EXPECT_EQ(Create("C:\\BUL\\top.bul", {"new"}), kDosOk);
  struct stat st;
  ASSERT_EQ(lstat(P("bul/TOP.BUL").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(P("web/top.html")), "new\r\n");
  EXPECT_EQ(ListDir(P("web")), std::vector<std::string>{"top.html"});
}

// Links met on the way to a created file, each walked by hand: where the
// file lands (a host path under drive C, or "" when the create fails) and
// the code.
struct LinkWalkCase {
  const char* title;
  // The links, made in drive C before the create: {where, what it names};
  // a target starting with "@" is the drive's own path plus the rest.
  std::vector<std::pair<std::string, std::string>> links;
  const char* dosName;
  int code;
  const char* lands;  // relative to drive C
};

void PrintTo(const LinkWalkCase& c, std::ostream* os) { *os << c.title; }

class LinkWalks : public Files, public ::testing::WithParamInterface<LinkWalkCase> {};

TEST_P(LinkWalks, EndWhereTheLinksLead) {
  const LinkWalkCase& c = GetParam();
  mkdir(P("web").c_str(), 0755);
  mkdir(P("web/deep").c_str(), 0755);
  mkdir(P("bul").c_str(), 0755);
  WriteFile(P("web/TOP.BUL"), "old");
  for (const auto& [at, target] : c.links) {
    const std::string to = target[0] == '@' ? dir_.path() + target.substr(1) : target;
    ASSERT_EQ(symlink(to.c_str(), P(at).c_str()), 0) << at;
  }
  EXPECT_EQ(Create(c.dosName, {"new"}), c.code);
  if (c.code == kDosOk) {
    EXPECT_EQ(ReadFile(P(c.lands)), "new\r\n");
    for (const auto& [at, target] : c.links) {
      if (at != c.lands) {
        EXPECT_TRUE(std::filesystem::is_symlink(P(at))) << at << " kept";
      }
    }
  } else {
    EXPECT_EQ(ReadFile(P("web/TOP.BUL")), "old");
  }
  EXPECT_EQ(ListDir(P("web")), (std::vector<std::string>{"TOP.BUL", "deep"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkWalks,
    ::testing::Values(
        LinkWalkCase{"RelativeDirectoryLink", {{"bul/site", "../web"}}, "C:\\BUL\\SITE\\TOP.BUL", kDosOk,
                     "web/TOP.BUL"},
        LinkWalkCase{"AbsoluteDirectoryLink", {{"bul/site", "@/web"}}, "C:\\BUL\\SITE\\top.bul", kDosOk,
                     "web/TOP.BUL"},
        // A link's own target is taken as spelled; the DOS components after
        // it are found in any case again.
        LinkWalkCase{"ChainOfDirectoryLinks",
                     {{"bul/a", "b"}, {"bul/b", "../web/./deep/.."}},
                     "C:\\BUL\\A\\TOP.BUL",
                     kDosOk,
                     "web/TOP.BUL"},
        LinkWalkCase{"DirectoryLinkThenFileLink",
                     {{"bul/site", "../web"}, {"web/deep/LAST.BUL", "../TOP.BUL"}},
                     "C:\\BUL\\SITE\\DEEP\\LAST.BUL",
                     kDosOk,
                     "web/TOP.BUL"},
        LinkWalkCase{"LoopOfDirectoryLinks", {{"bul/a", "b"}, {"bul/b", "a"}}, "C:\\BUL\\A\\TOP.BUL",
                     kAccessDenied, ""},
        LinkWalkCase{"LoopOfFileLinks", {{"bul/A.BUL", "B.BUL"}, {"bul/B.BUL", "A.BUL"}}, "C:\\BUL\\A.BUL",
                     kAccessDenied, ""},
        LinkWalkCase{"DirectoryLinkToNothing", {{"bul/site", "../gone"}}, "C:\\BUL\\SITE\\TOP.BUL",
                     kPathNotFound, ""},
        LinkWalkCase{"FileLinkToADirectory", {{"bul/D.BUL", "../web"}}, "C:\\BUL\\D.BUL", kAccessDenied, ""},
        // A link that is the bulletin's name and leads nowhere is replaced
        // itself, also through a missing directory.
        LinkWalkCase{"DanglingFileLinkIsReplaced", {{"bul/D.BUL", "../gone/X.BUL"}}, "C:\\BUL\\D.BUL", kDosOk,
                     "bul/D.BUL"},
        LinkWalkCase{"LinkToAFileInPlaceOfADirectory", {{"bul/site", "../web/TOP.BUL"}},
                     "C:\\BUL\\SITE\\X.BUL", kPathNotFound, ""}),
    [](const auto& info) { return std::string(info.param.title); });

// --- Names that cannot be opened or created. ---

enum class Operation {
  kOpen,    // as a record file and as a text file
  kCreate,  // as a text file
};

struct NameFailureCase {
  Operation operation;
  const char* name;
  int code;
};

void PrintTo(const NameFailureCase& c, std::ostream* os) {
  *os << (c.operation == Operation::kOpen ? "open " : "create ") << c.name;
}

class NameFailures : public Files, public ::testing::WithParamInterface<NameFailureCase> {};

// A failed open or create gives the DOS code, leaves no file open, keeps
// the name as given for the run-time error, and changes nothing on the
// disk.
TEST_P(NameFailures, GiveTheDosCodeKeepTheNameAndLeaveEverythingAsItWas) {
  const NameFailureCase& c = GetParam();
  WriteFile(P("TG/CONFIG.TG"), "x");
  WriteFile(P("bul/TOP.BUL"), "old");
  mkdir(P("bul/Sub").c_str(), 0755);
  const std::vector<std::string> before = ListDir(P("bul"));
  if (c.operation == Operation::kOpen) {
    for (int text = 0; text < 2; ++text) {
      DosFile file;
      EXPECT_EQ(text ? OpenTextFile(file, c.name) : OpenRecordFile(file, c.name, kUserSize), c.code)
          << (text ? "as a text file" : "as a record file");
      EXPECT_FALSE(IsOpen(file));
      EXPECT_EQ(FileName(file), c.name);
    }
  } else {
    DosFile file;
    EXPECT_EQ(CreateTextFile(file, c.name), c.code);
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(FileName(file), c.name);
  }
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"TG", "bul"}));
  EXPECT_EQ(ListDir(P("TG")), std::vector<std::string>{"CONFIG.TG"});
  EXPECT_EQ(ListDir(P("bul")), before);
  EXPECT_EQ(ReadFile(P("TG/CONFIG.TG")), "x");
  EXPECT_EQ(ReadFile(P("bul/TOP.BUL")), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameFailures,
    ::testing::Values(NameFailureCase{Operation::kOpen, "C:\\TG\\USERS.DAT", 2},
                      NameFailureCase{Operation::kOpen, "c:\\tg\\users.dat", 2},
                      NameFailureCase{Operation::kOpen, "C:\\DATA\\USERS.DAT", 3},
                      NameFailureCase{Operation::kOpen, "C:\\TG\\CONFIG.TG\\USERS.DAT", 3},
                      NameFailureCase{Operation::kOpen, "E:\\TG\\CONFIG.TG", 3},
                      NameFailureCase{Operation::kOpen, "Z:CONFIG.TG", 3},
                      NameFailureCase{Operation::kCreate, "C:\\BUL\\SUB", 5},
                      NameFailureCase{Operation::kCreate, "C:\\bul\\sub\\..", 5},
                      NameFailureCase{Operation::kCreate, "C:\\", 5},
                      NameFailureCase{Operation::kCreate, "C:", 5},
                      NameFailureCase{Operation::kCreate, "C:\\NOPE\\TOP.BUL", 3},
                      NameFailureCase{Operation::kCreate, "C:\\BUL\\NOPE\\TOP.BUL", 3},
                      NameFailureCase{Operation::kCreate, "C:\\BUL\\TOP.BUL\\X", 3},
                      NameFailureCase{Operation::kCreate, "E:\\TOP.BUL", 3}));

// The disk fills up midway: a file-size limit, with SIGXFSZ ignored, makes
// the host refuse the rest of the write.
void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(Files, AWriteThatFailsMidwayIs101AndKeepsTheEarlierFile) {
  std::string old(5000, 'o');
  WriteFile(P("bul/TOP.BUL"), old);
  std::string line(100, 'n');
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        DosFile file;
        CheckIo(CreateTextFile(file, "C:\\BUL\\TOP.BUL"), file);
        for (int i = 0; i < 100; ++i)
          CheckIo(WriteTextLine(file, reinterpret_cast<const unsigned char*>(line.data()), 100), file);
        CheckIo(CloseFile(file), file);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadFile(P("bul/TOP.BUL")), old);
  EXPECT_EQ(ListDir(P("bul")), std::vector<std::string>{"TOP.BUL"});
}

TEST_F(Files, AFailureFoundAtCloseIs101AndKeepsTheEarlierFile) {
  std::string old(5000, 'o');
  WriteFile(P("bul/TOP.BUL"), old);
  std::string line(100, 'n');
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        DosFile file;
        if (CreateTextFile(file, "C:\\BUL\\TOP.BUL") != kDosOk) std::_Exit(1);
        for (int i = 0; i < 20; ++i)  // less than a write buffer: nothing reaches the host yet
          if (WriteTextLine(file, reinterpret_cast<const unsigned char*>(line.data()), 100) != kDosOk)
            std::_Exit(2);
        int code = CloseFile(file);
        if (WriteTextLine(file, reinterpret_cast<const unsigned char*>(line.data()), 1) == kDosOk) std::_Exit(3);
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadFile(P("bul/TOP.BUL")), old);
  EXPECT_EQ(ListDir(P("bul")), std::vector<std::string>{"TOP.BUL"});
}

TEST_F(Files, AnEarlyEndDiscardsTheUnfinishedFile) {
  WriteFile(P("TOP.BUL"), "old");
  EXPECT_EXIT(
      {
        DosFile file;
        CheckIo(CreateTextFile(file, "C:\\TOP.BUL"), file);
        std::string big(10000, 'n');
        CheckIo(WriteTextLine(file, reinterpret_cast<const unsigned char*>(big.data()), 10000), file);
        EndProcess(255);  // as Ctrl-Break does
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(ReadFile(P("TOP.BUL")), "old");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"TOP.BUL"});
}

TEST_F(Files, DiscardUnfinishedFilesRemovesTemporariesOfOpenCreatedFilesOnly) {
  WriteFile(P("TOP.BUL"), "old");
  WriteFile(P("TOP.TPL"), "template\r\n");
  DosFile in;
  DosFile out;
  DosFile done;
  ASSERT_EQ(OpenTextFile(in, "C:\\TOP.TPL"), kDosOk);
  ASSERT_EQ(Create("C:\\DONE.BUL", {"done"}), kDosOk);
  ASSERT_EQ(CreateTextFile(out, "C:\\TOP.BUL"), kDosOk);
  ASSERT_EQ(WriteTextLine(out, reinterpret_cast<const unsigned char*>("new"), 3), kDosOk);
  DiscardUnfinishedFiles();
  EXPECT_FALSE(IsOpen(out));
  EXPECT_TRUE(IsOpen(in));
  EXPECT_EQ(CloseFile(out), kDosOk);
  EXPECT_EQ(ReadFile(P("TOP.BUL")), "old");
  EXPECT_EQ(ReadFile(P("DONE.BUL")), "done\r\n");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"DONE.BUL", "TOP.BUL", "TOP.TPL"}));
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

TEST_F(Files, ResetClosesEveryFileAndDiscardsTemporaries) {
  WriteFile(P("USERS.DAT"), Records(1));
  WriteFile(P("TOP.TPL"), "t\r\n");
  int before = OpenDescriptors();
  DosFile users;
  DosFile in;
  DosFile out;
  ASSERT_EQ(OpenRecordFile(users, "C:\\USERS.DAT", kUserSize), kDosOk);
  ASSERT_EQ(OpenTextFile(in, "C:\\TOP.TPL"), kDosOk);
  ASSERT_EQ(CreateTextFile(out, "C:\\TOP.BUL"), kDosOk);
  // A created file holds its directory as well as itself.
  EXPECT_EQ(OpenDescriptors(), before + 4);
  ResetFiles();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_FALSE(IsOpen(users));
  EXPECT_FALSE(IsOpen(in));
  EXPECT_FALSE(IsOpen(out));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"TOP.TPL", "USERS.DAT"}));
}

TEST_F(Files, AnExistingFileTheUserMayNotWriteIsNotReplaced) {
  chmod(dir_.path().c_str(), 0777);
  WriteFile(P("TOP.BUL"), "old");
  chmod(P("TOP.BUL").c_str(), 0444);
  int status = RunAsNobody([] {
    DosFile file;
    int code = CreateTextFile(file, "C:\\top.bul");
    if (code != kAccessDenied) return 10 + code;
    return CreateWith("C:\\OTHER.BUL", {"x"});  // the directory itself is writable
  });
  SKIP_IF_CANNOT_DROP(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(P("TOP.BUL")), "old");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"OTHER.BUL", "TOP.BUL"}));
}

TEST_F(Files, ABulletinDirectoryTheUserMayNotWriteIs5) {
  chmod(dir_.path().c_str(), 0755);
  WriteFile(P("bul/TOP.BUL"), "old");
  chmod(P("bul/TOP.BUL").c_str(), 0666);
  chmod(P("bul").c_str(), 0555);
  int status = RunAsNobody([] {
    int replaced = CreateWith("C:\\BUL\\TOP.BUL", {"x"});
    int created = CreateWith("C:\\BUL\\NEW.BUL", {"x"});
    return replaced == kAccessDenied && created == kAccessDenied ? 0 : 1;
  });
  SKIP_IF_CANNOT_DROP(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(P("bul/TOP.BUL")), "old");
  EXPECT_EQ(ListDir(P("bul")), std::vector<std::string>{"TOP.BUL"});
}

// The host path of a DOS name, for the sysop's tools: what an open finds.
TEST_F(Files, HostPathOfFindsExistingComponentsInAnyCase) {
  WriteFile(P("Board/Top.Bul"), "x");
  char path[4096];
  ASSERT_EQ(HostPathOf("c:\\BOARD\\TOP.BUL", path, sizeof path), kDosOk);
  EXPECT_EQ(std::string(path), P("Board/Top.Bul"));
  ASSERT_EQ(HostPathOf("C:\\board\\NEW\\X.BUL", path, sizeof path), kDosOk);
  EXPECT_EQ(std::string(path), P("Board/NEW/X.BUL"));
  EXPECT_EQ(HostPathOf("Q:\\X.BUL", path, sizeof path), kPathNotFound);
  EXPECT_EQ(std::string(path), "");
  ASSERT_EQ(HostPathOf("c:\\board\\top.bul", path, 8), kDosOk);
  EXPECT_EQ(std::string(path), P("Board/Top.Bul").substr(0, 7));
}

}  // namespace
}  // namespace kavel
