// The DOS file services the system relies on, on this host.
//
// Names are DOS names as the program builds them (a drive letter, "\"
// separators, any case), mapped to host paths as the README's "Drive
// mapping" describes (dos_names.h) before the host is asked. Every operation returns a DOS error
// code (doserror.h): 0 for success, otherwise the code the run-time error
// line reports. Nothing here ends the run by itself; callers hand a failure
// back to their own callers at once, as a Failure (failure.h). The host
// side of each failure (its host path and reason) is recorded here
// (RecordFileFailure, notes.h) for the note of the run-time error.
//
// The rules are the same on every host (files.cpp); what they need of the
// host is its file primitives (host_files.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/doserror.h"
#include "platform/host_files.h"

namespace kavel {

// One open file. Owned by the caller (a module-level variable of the
// subsystem that uses it); the platform keeps the host side in a small
// fixed table that binds a slot to this object's address, so it is never
// copied.
struct DosFile {
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  int slot = -1;              // -1: not open
  uint8_t nameLen = 0;        // the name as the program built it, for errors
  unsigned char name[255] = {};
};

// Puts `file` back as a DosFile that never was opened: an open file is
// abandoned (a created one's temporary removed, the earlier file kept)
// and its name forgotten.
void ForgetFile(DosFile& file);

// The name of `file` as the program built it (the location of its errors).
std::string_view FileName(const DosFile& file);

// True when `file` is open.
bool IsOpen(const DosFile& file);

// Find-first with attribute mask 20h: true when an ordinary, non-hidden
// file matches `name`. "*" and "?" in the last component are wildcards.
bool FindFirstFile(std::string_view name);

// --- Files of fixed-size records, opened for reading only. ---

// Opens `name` as a file of `recordSize`-byte records, positioned at 0.
int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize);

// Positions at record `record` (0-based, not negative).
int SeekRecord(DosFile& file, int32_t record);

// Reads one whole record at the current position into `record`, which holds
// recordSize bytes; fewer bytes left than a record gives 100.
int ReadRecord(DosFile& file, unsigned char* record);

// Reads up to `maxRecords` whole records starting at record `first` into
// `buffer` (maxRecords * recordSize bytes) and sets `*recordsRead`. Stops at
// the last whole record of the file as it is now; never fails on a short
// file. One positioned read: the bulk path of the user scan.
int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords,
                    unsigned char* buffer, int32_t* recordsRead);

// ReadRecordBlock for a side of a scan run side by side (RunSideBySide,
// host.h): the same read, safe beside other such reads of open files
// while no file is opened or closed, but a failure is not recorded for the
// notes; it comes back in `*failure` (its code as the result), for the
// run's own thread to record with RecordReadFailure.
int ReadRecordBlockAside(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                         int32_t* recordsRead, HostResult* failure);

// Records the failure ReadRecordBlockAside gave for `file` as
// ReadRecordBlock records its own; gives its code.
int RecordReadFailure(const DosFile& file, const HostResult& failure);

// The file's length in whole records, measured now.
int RecordCount(DosFile& file, int32_t* count);

// OpenRecordFile for a file that is read again and again while the board
// may change it: after this, `file` reads what `name` opened now would
// read. A file open on `name` stays open (no host call but one look at
// the name) when the name still leads to the file it holds, and that file
// is unchanged in what an open of it depends on (host_files.h's
// FileStamp) since just before it was opened; otherwise it is closed and
// opened again, and fails as OpenRecordFile fails (or as closing the one
// it held fails). A name the host cannot look at is opened again every
// time. The position is left as it was only when nothing was done.
int RefreshRecordFile(DosFile& file, std::string_view name, uint32_t recordSize);

// Whether a file may be held open between reads without keeping the
// board from replacing or deleting it (host_files.h's
// OpenFilesCanBeReplaced); where not, a reader closes a file after each
// read, and RefreshRecordFile spares the look at the name.
bool MayKeepFilesOpen();

// --- Text files. ---

// Longest line a text read yields; the rest of a longer line is skipped.
constexpr int kMaxLineLength = 255;

// Opens `name` for reading as text.
int OpenTextFile(DosFile& file, std::string_view name);

// Reads the next line into `line` (kMaxLineLength bytes) and sets `*length`.
// A line ends at CR LF, CR or LF; Ctrl-Z ends the file; at the end of the
// file the line is empty and this is no error.
int ReadTextLine(DosFile& file, unsigned char* line, int* length);

// Sets `*atEnd` when no character is left or the next one is Ctrl-Z.
int TextAtEnd(DosFile& file, bool* atEnd);

// Creates `name` anew for writing text. The content goes to a temporary
// file beside it that replaces the named file only when CloseFile succeeds,
// so a failed run never leaves a half-written file under that name. Where
// the host allows it the temporary has no name until it is complete; what
// a killed process (or a power cut) can still leave, in the moment between
// naming the complete temporary and the rename, is that hidden complete
// file beside the target.
//
// The directory the file goes into is found once, here, and held until
// CloseFile: the refusals below are decided on it, and the file is put in
// place in it, whatever is renamed in the path meanwhile.
//
// Refused with 5, with nothing created or replaced: a name that is a file
// given to ProtectFromWriting (the same file by any spelling or link, or
// the name it was given under when it did not exist); an existing file
// that is not an ordinary file (a directory, device, FIFO or socket), or
// that the running user may not write; a name reached through a symbolic
// link owned by neither the running user nor the superuser, wherever on
// the way (the name itself, any directory above it, a link another leads
// to) the link stands.
//
// A file that replaces an existing one takes over its permission bits
// (read, write, execute) and, where the host lets the process set it, its
// group, and in a run as the superuser its owner; a new file gets the
// running user and 0666 less the umask.
//
// On Windows the same rules in its forms: a reparse point (symbolic link,
// junction) stands for a symbolic link, trusted when its owner is the
// running user, the Administrators or the system; a device (NUL, CON) or a
// stream ("NAME:x") is not an ordinary file; a read-only file, and one
// another program holds open without letting it be replaced, is one the
// user may not write. A replaced file's hidden, system and archive
// attributes are kept instead of its mode and group.
int CreateTextFile(DosFile& file, std::string_view name);

// --- Host paths, for the sysop's tools. ---
//
// A tool's own files (a scratch directory, an output the sysop names) are
// host paths, not DOS names: they never go through the drive mapping, the
// 79-character cut or the search in any case, so that a path that happens
// to start with a mapped drive letter is still the file the host means.
// `hostPath` is spelled as the host's narrow calls spell it (POSIX: the
// bytes; Windows: the ANSI code page, as the C runtime hands over
// arguments); the DosFile's name, for errors, is the path itself. The
// nightly run never uses these.

// OpenTextFile of the host path `hostPath`.
int OpenHostTextFile(DosFile& file, std::string_view hostPath);

// CreateTextFile of the host path `hostPath`: the same refusals (5 for a
// protected file, anything but an ordinary file, a file the user may not
// write, another user's link at any depth) and the same replacement when
// CloseFile succeeds.
int CreateHostTextFile(DosFile& file, std::string_view hostPath);

// Writes `length` bytes to a created file as they stand, without a line
// end (a tool's output in its own format).
int WriteFileBytes(DosFile& file, const unsigned char* bytes, int length);

// Marks the file `name` as one CreateTextFile must never write: the file
// it names now (by device and inode, on Windows by volume serial number and
// file index, through any links), and the name
// itself in its directory (any case), which also covers a file created
// there later. A name whose directory cannot be found is not recorded.
// At most 8 names are kept; ResetFiles forgets them. Never fails.
void ProtectFromWriting(std::string_view name);

// Writes `length` bytes and then CR LF.
int WriteTextLine(DosFile& file, const unsigned char* text, int length);

// Closes any open file; a created file is flushed and put in place.
// Closing a file that is not open does nothing and succeeds.
int CloseFile(DosFile& file);

// Removes the temporary file of every created file not yet closed. Called
// by EndProcess; safe from any state.
void DiscardUnfinishedFiles();

// Closes every file and forgets all cached host state (start-up, tests).
void ResetFiles();

}  // namespace kavel
