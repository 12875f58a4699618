// The note collector in the test's own process: the error note of a
// run-time error with and without the host side recorded, the words of the
// codes no host fault here can produce, host text that is not UTF-8, and
// the bounds: a note cut at its capacity, warnings capped with a count of
// the rest while the error still finds room, notes told once.
#include "pc/notes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/printable.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ScopedEnv;
using test::TempDir;

// What WriteNotes writes to standard error.
std::string WrittenNotes() {
  std::fflush(stderr);
  TempDir dir;
  const std::string path = dir / "stderr";
  FILE* file = std::fopen(path.c_str(), "w+");
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  WriteNotes();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::fclose(file);
  return test::ReadFile(path);
}

NoteLine Line(std::string_view text) {
  NoteLine line;
  NoteText(line, text);
  return line;
}

class NotesTest : public test::ResetState {
 protected:
  TempDir dir_;
  ScopedEnv drive_{"PELORVAN_DRIVE_C", dir_.path().c_str()};
  ScopedEnv loud_{"PELORVAN_QUIET", nullptr};
};

TEST_F(NotesTest, ARecordedFailureGivesItsOperationAndHostPath) {
  RecordFileFailure(FileOperation::kReplace, "C:\\OUT\\A.BUL", "/srv/out/A.BUL", 5, FailureDetail::kNone);
  NoteRunTimeError(5, "C:\\OUT\\A.BUL");
  EXPECT_EQ(WrittenNotes(), "pelorvan: cannot replace C:\\OUT\\A.BUL (/srv/out/A.BUL): access denied\n");
}

// A bulletin refused for another user's link on the way: the note names
// the link and its owner when the backend gave them, else says it in
// general words.
TEST_F(NotesTest, AForeignLinkIsNamedWithItsOwner) {
  const std::string start = "pelorvan: cannot create C:\\WEB\\TOP.BUL (/srv/b/WEB/TOP.BUL): access denied: ";
  RecordFileFailure(FileOperation::kCreate, "C:\\WEB\\TOP.BUL", "/srv/b/WEB/TOP.BUL", 5, FailureDetail::kForeignLink);
  RecordForeignLink("/srv/b/WEB", "evil");
  NoteRunTimeError(5, "C:\\WEB\\TOP.BUL");
  EXPECT_EQ(WrittenNotes(), start + "the symbolic link /srv/b/WEB on the way belongs to another user (evil)\n");
  RecordFileFailure(FileOperation::kCreate, "C:\\WEB\\TOP.BUL", "/srv/b/WEB/TOP.BUL", 5, FailureDetail::kForeignLink);
  NoteRunTimeError(5, "C:\\WEB\\TOP.BUL");
  EXPECT_EQ(WrittenNotes(), start + "a symbolic link on the way belongs to another user\n");
}

// A failure the host backend did not record (an in-memory disk, a
// failure of another file or code): the name, mapped now, and the code.
struct Unrecorded {
  int code;
  const char* words;
};
void PrintTo(const Unrecorded& c, std::ostream* os) { *os << "code " << c.code; }

class UnrecordedTest : public NotesTest, public ::testing::WithParamInterface<Unrecorded> {};

TEST_P(UnrecordedTest, GivesTheNameMappedNowAndTheCodesWords) {
  RecordFileFailure(FileOperation::kOpen, "C:\\OTHER.DAT", "/x/OTHER.DAT", GetParam().code, FailureDetail::kNone);
  NoteRunTimeError(GetParam().code, "C:\\TG\\A.BUL");
  std::string hostPath = dir_.path() + "/TG/A.BUL";
#ifdef _WIN32
  for (char& c : hostPath)
    if (c == '/') c = '\\';  // the full path as Windows spells it
#endif
  EXPECT_EQ(WrittenNotes(), "pelorvan: C:\\TG\\A.BUL (" + hostPath + "): " + GetParam().words + "\n");
}

INSTANTIATE_TEST_SUITE_P(Codes, UnrecordedTest,
                         ::testing::Values(Unrecorded{29, "write fault"}, Unrecorded{30, "read fault"},
                                           Unrecorded{4, "too many open files"},
                                           Unrecorded{101, "disk write error (the disk is full)"},
                                           Unrecorded{106, "DOS error"}));

TEST_F(NotesTest, HostTextThatIsNotUtf8IsEscaped) {
  NoteLine line;
  // A CP437 byte in a file name, a line end, an overlong "/", a surrogate,
  // a sequence cut short; then valid UTF-8 of two, three and four bytes.
  NoteHostText(line, std::string_view("a\x90z\n\xC0\xAF\xED\xA0\x80\xE2\x95", 11));
  NoteHostText(line, "\xC3\xA9\xE2\x95\x90\xF0\x9F\x98\x80");
  AddNote(NoteLevel::kError, line);
  EXPECT_EQ(WrittenNotes(),
            "pelorvan: a\\x90z\\x0A\\xC0\\xAF\\xED\\xA0\\x80\\xE2\\x95\xC3\xA9\xE2\x95\x90\xF0\x9F\x98\x80\n");
}

TEST_F(NotesTest, Cp437IsShownAsOnTheScreen) {
  NoteLine line;
  NoteCp437(line, std::string_view("\xCD\x09\x00\x7F", 4));
  AddNote(NoteLevel::kError, line);
  // "═", the PC's picture of byte 9, byte 0 as a blank, "⌂".
  EXPECT_EQ(WrittenNotes(), "pelorvan: \xE2\x95\x90\xE2\x97\x8B \xE2\x8C\x82\n");
}

// A note longer than its capacity ends in "..." after its last whole
// character, and nothing appended later gets in.
TEST_F(NotesTest, ALongNoteIsCutAtAWholeCharacter) {
  NoteLine line;
  NoteText(line, std::string(kNoteCapacity - 4, 'x'));
  NoteText(line, "\xE2\x95\x90");
  NoteText(line, "y");
  AddNote(NoteLevel::kError, line);
  EXPECT_EQ(WrittenNotes(), "pelorvan: " + std::string(kNoteCapacity - 4, 'x') + "...\n");
}

TEST_F(NotesTest, TheSameNoteIsToldOncePerLevel) {
  AddNote(NoteLevel::kWarning, Line("same"));
  AddNote(NoteLevel::kWarning, Line("same"));
  AddNote(NoteLevel::kError, Line("same"));
  EXPECT_EQ(WrittenNotes(), "pelorvan: same\npelorvan: same\n");
}

// A queued note follows the next note, at its level.
TEST_F(NotesTest, AQueuedNoteFollowsTheNextNote) {
  QueueNote(Line("why"));
  QueueNote(Line("why"));
  AddNote(NoteLevel::kWarning, Line("first"));
  AddNote(NoteLevel::kWarning, Line("second"));
  EXPECT_EQ(WrittenNotes(), "pelorvan: first\npelorvan: why\npelorvan: second\n");
}

// 64 warnings are kept; the error after 70 is kept too, and the last line
// counts the 6 left out. Quiet, only the error is left, and no count of
// warnings.
TEST_F(NotesTest, WarningsAreCappedAndTheErrorStillFitsIn) {
  for (int i = 0; i < 70; ++i) AddNote(NoteLevel::kWarning, Line("warning " + std::to_string(i)));
  AddNote(NoteLevel::kError, Line("the error"));
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "pelorvan: warning " + std::to_string(i) + "\n";
  expected += "pelorvan: the error\npelorvan: 6 more notes left out\n";
  EXPECT_EQ(WrittenNotes(), expected);

  for (int i = 0; i < 70; ++i) AddNote(NoteLevel::kWarning, Line("warning " + std::to_string(i)));
  AddNote(NoteLevel::kError, Line("the error"));
  ScopedEnv quiet("PELORVAN_QUIET", "1");
  EXPECT_EQ(WrittenNotes(), "pelorvan: the error\n");
}

#ifdef _WIN32
// `path` with "\\" between its components, as Windows spells a full path.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// On Windows a name's host path is its full path as Windows spells it; a
// letter no variable maps needs no note (it is the PC's own drive); a
// mapping that names no folder is told once, after the note that needed it.
TEST_F(NotesTest, WindowsHostPathsAndMappings) {
  ScopedEnv d("PELORVAN_DRIVE_D", (dir_ / "NONE").c_str());
  ScopedEnv e("PELORVAN_DRIVE_E", nullptr);
  NoteLine line = Line("a ");
  NoteHostPathOf(line, "C:\\TG\\..\\A.BUL");
  NoteText(line, " b ");
  NoteHostPathOf(line, "E:\\X");
  NoteText(line, " c ");
  NoteHostPathOf(line, "D:\\Y");
  AddNote(NoteLevel::kError, line);
  EXPECT_EQ(WrittenNotes(), "pelorvan: a " + Backslashed(dir_.path()) + "\\A.BUL b E:\\X c " +
                                Backslashed(dir_ / "NONE") + "\\Y\n"
                                "pelorvan: PELORVAN_DRIVE_D=" + (dir_ / "NONE") +
                                " names no folder: there is no such folder\n");
}
#endif

}  // namespace
}  // namespace kavel
