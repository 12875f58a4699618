// Host notes: what went wrong, in words, for the person who runs the
// program.
//
// The screen (standard output) is the PC's and shows exactly what the PC
// showed. The notes go beside it, to standard error, once the screen is
// complete (EndProcess writes them after the screen's last byte, so a
// terminal shows them below the picture): one plain UTF-8 line per problem,
// never wrapped, without colour codes, each starting with "pelorvan: " (or
// the name of the tool that runs the run's code: SignNotes).
// They name the DOS name as the program built it, the host path it became,
// and the reason in words.
//
// Two levels. Errors (the run failed or could not start) are always
// written; warnings (the run went on, but did something other than the
// sysop likely meant) are left out when PELORVAN_QUIET is set and not
// empty. Notes never change what the run does or its exit status.
//
// Everything is held in fixed storage: nothing here allocates, and writing
// the notes takes only write(2)-like calls on buffers filled beforehand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host_files.h"

namespace kavel {

enum class NoteLevel : uint8_t { kError, kWarning };

// Longest note, in bytes of UTF-8; a longer one is cut after its last whole
// character that fits and ends in "...".
constexpr int kNoteCapacity = 2048;

// One note being built. Append to it with the Note* functions below, then
// hand it to AddNote.
struct NoteLine {
  char text[kNoteCapacity];
  int length = 0;
  bool cut = false;  // something did not fit; later appends are dropped
};

// Appends the program's own words (ASCII or UTF-8) as they stand.
void NoteText(NoteLine& line, std::string_view text);

// Appends CP437 bytes (a DOS name, part of a template) in UTF-8, each byte
// as the PC's screen shows it, so that nothing in them can break the line.
void NoteCp437(NoteLine& line, std::string_view bytes);

// Appends bytes that come from the host (a path, an environment value):
// printable ASCII and valid UTF-8 as they stand, every other byte
// (control characters, a CP437 byte in a file name) as \xNN.
void NoteHostText(NoteLine& line, std::string_view bytes);

// Appends `value` in decimal.
void NoteNumber(NoteLine& line, int64_t value);

// Adds `line` as a note of `level`. A note the same as one already added
// at that level is left out. The notes QueueNote holds follow it, at the
// same level. At most about 16 KiB of notes are kept (12 KiB of warnings,
// so that the error that ends a run always finds room); the rest are
// counted, and a last line says how many were left out.
void AddNote(NoteLevel level, const NoteLine& line);

// Keeps `line` to follow the next note AddNote adds, at that note's level:
// how a note's name came to have no host path (a drive with no mapping,
// say) is told once, right after the first note that needed it. At most 4
// lines wait; one the same as a waiting line is left out.
void QueueNote(const NoteLine& line);

// The reason in words for DOS error code `code`: "file not found", "path
// not found", "too many open files", "access denied", "write fault", "read
// fault", "disk read error (...)", "disk write error (...)";
// kOtherDosError for any other code. The one table of these words: the
// notes and the sysop's tools both say them.
constexpr std::string_view kOtherDosError = "DOS error";
std::string_view DosErrorWords(int code);

// The length of the UTF-8 sequence at the start of `bytes` (`available`
// of them, at least 1): 1 for an ASCII byte, 2 to 4 for a valid multi-byte
// sequence (no overlong form, surrogate or value beyond U+10FFFF), 0 when
// the bytes are not UTF-8, -1 when they begin a valid sequence that
// `available` cuts short.
int Utf8SequenceLength(const unsigned char* bytes, int available);

// --- Failed file operations. ---

// What a failed file operation was doing, for the words of its note.
enum class FileOperation : uint8_t {
  kOpen,     // "cannot open"
  kCreate,   // "cannot create"
  kRead,     // "cannot read"
  kWrite,    // "cannot write"
  kReplace,  // "cannot replace": the finished file could not be put in place
  kClose,    // "cannot close"
};

// Why a failure got its code: FailureDetail (host_files.h).


// The DOS file services (files.cpp) record the host side of a failure when
// they give a file operation's DOS error code: the operation, the DOS name the program built,
// the host path it became (empty when it became none) and the code, with a
// detail where there is one. Only the last failure is kept.
void RecordFileFailure(FileOperation operation, std::string_view dosName, std::string_view hostPath, int code,
                       FailureDetail detail);

// Adds to the failure just recorded (a kForeignLink one) the link that was
// refused, by its host path, and its owner's name (a number where the host
// has none), so that the note says which link and whose it is.
void RecordForeignLink(std::string_view linkPath, std::string_view owner);

// Adds the error note of a run-time error `code` at `location` (RunTimeError
// calls it): "cannot create C:\TG\X.BUL (/home/bbs/dos/c/TG/X.BUL): path not
// found" from the recorded failure when it was of this code and name; from
// the code and a fresh mapping of the name when none was recorded.
void NoteRunTimeError(int code, std::string_view location);

// Appends what NoteRunTimeError says of a run-time error `code` at
// `location`, without adding it as a note: for a tool that reports the
// failure in its own way, in the run's words.
void NoteFailure(NoteLine& line, int code, std::string_view location);

// Moves the lines waiting to follow the next note (QueueNote) into `lines`
// (room for `capacity`), and gives how many: for a tool that shows them
// beside its own findings.
int TakeQueuedNotes(NoteLine* lines, int capacity);

// The program the notes are signed with ("pelorvan" unless said): each
// note starts with its name and ": ". At most 31 characters are kept.
void SignNotes(std::string_view program);

// Writes every note kept, in the order they were added, to standard error
// (warnings only when PELORVAN_QUIET is unset or empty), and forgets them.
// EndProcess calls it once the screen is complete.
void WriteNotes();

// Forgets every note, the waiting ones and the recorded failure.
void ResetNotes();

// --- What a DOS name became on the host (the backend's words). ---

// Appends the host path DOS name `dosName` becomes, found regardless of
// case as far as it exists, and made absolute; or, when it becomes none,
// why ("drive C: is not mapped"). Queues (QueueNote) the notes on the
// drive mapping the name shows up: a drive with no variable, a variable set
// in lower case, a variable naming no directory.
void NoteHostPathOf(NoteLine& line, std::string_view dosName);

// Queues the drive-mapping notes of `dosName` alone (as NoteHostPathOf).
void NoteDriveOf(std::string_view dosName);

}  // namespace kavel
