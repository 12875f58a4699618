// The note collector: fixed storage filled during the run, written to
// standard error at its end.
#include "pc/notes.h"

#include <cstring>

#include "pc/dos_names.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/host_words.h"

namespace kavel {
namespace {

// "pelorvan: ", or the name SignNotes gave and ": ".
char prefix[32 + 2] = "pelorvan: ";
// Counts the 8 letters of "pelorvan" plus ": ". WriteNotes goes by this count and never looks for
// an ending zero, so it must change together with `prefix`, as SignNotes does.
size_t prefixLength = 10;
constexpr std::string_view kCutMark = "...";

// The kept notes: their texts one after another in `pool`.
constexpr int kPoolCapacity = 16384;
// Warnings may fill at most 12288 of the 16384 pool bytes and 64 of the 96 entries. That leaves
// 4096 bytes and 32 entries which no flood of warnings can take from the errors that come later.
constexpr int kWarningPoolLimit = 12288;
constexpr int kMaxNotes = 96;
constexpr int kMaxWarnings = 64;

// `start` is an offset into `pool`, and the text there has no ending zero, so `length` is needed
// to read it.
struct KeptNote {
  NoteLevel level;
  int start;
  int length;
};

char pool[kPoolCapacity];
int poolUsed = 0;
// The part of `poolUsed` that belongs to warnings, held apart so that Keep can test it against
// kWarningPoolLimit.
int warningBytes = 0;
KeptNote kept[kMaxNotes];
int keptCount = 0;
int warningCount = 0;
int droppedErrors = 0;
int droppedWarnings = 0;

// Lines waiting for the note they explain. AddNote moves them behind that note and TakeQueuedNotes
// hands them out instead; both leave the queue empty.
constexpr int kMaxQueued = 4;
NoteLine queued[kMaxQueued];
int queuedCount = 0;

// The last failure the backend recorded.
struct Failure {
  bool present;
  FileOperation operation;
  int code;
  FailureDetail detail;
  int nameLength;
  char name[256];
  int hostLength;
  char host[4096];
  int linkLength;  // a foreign link's host path and owner (RecordForeignLink); 0: none
  char link[4096];
  int ownerLength;
  char owner[256];
};
// One slot: a newer failure overwrites the older one. NoteFailure uses it when code and name
// match, and clears `present` afterwards.
Failure failure;

// Room left in `line` for content, keeping space for the cut mark.
int Room(const NoteLine& line) {
  return kNoteCapacity - static_cast<int>(kCutMark.size()) - line.length;
}

// Appends `count` bytes that form whole characters, or marks the line cut.
bool Put(NoteLine& line, const char* bytes, int count) {
  // Once a line is cut, later pieces are refused even if they are short enough to fit. Otherwise
  // text would go on after a gap with nothing to show that something is missing.
  if (line.cut) return false;
  if (count > Room(line)) {
    line.cut = true;
    return false;
  }
  std::memcpy(line.text + line.length, bytes, static_cast<size_t>(count));
  line.length += count;
  return true;
}

bool SameText(const char* a, int aLength, const char* b, int bLength) {
  return aLength == bLength && std::memcmp(a, b, static_cast<size_t>(aLength)) == 0;
}

// The level is part of the comparison, so the same text can be kept once as a warning and once as
// an error.
bool AlreadyKept(NoteLevel level, const char* text, int length) {
  for (int i = 0; i < keptCount; ++i) {
    if (kept[i].level == level && SameText(pool + kept[i].start, kept[i].length, text, length)) return true;
  }
  return false;
}

// Keeps the text of `line` (with the cut mark when it was cut).
void Keep(NoteLevel level, const NoteLine& line) {
  char text[kNoteCapacity];
  int length = line.length;
  std::memcpy(text, line.text, static_cast<size_t>(length));
  // The mark fits in `text` because Room held back its 3 bytes while the line was being filled.
  if (line.cut) {
    std::memcpy(text + length, kCutMark.data(), kCutMark.size());
    length += static_cast<int>(kCutMark.size());
  }
  // Tested before the room check, so that a repeat of a kept note is not counted as dropped when
  // the storage is full. The mark is already on the text here, as it is on the kept ones.
  if (AlreadyKept(level, text, length)) return;
  const bool warning = level == NoteLevel::kWarning;
  // An error needs a free entry and pool space; a warning must also stay within its own two
  // limits. With warningBytes at 12200, a warning of 100 bytes is dropped (12300 is over 12288),
  // while an error of that length still goes in if the whole pool has room.
  const bool room = keptCount < kMaxNotes && poolUsed + length <= kPoolCapacity &&
                    (!warning || (warningCount < kMaxWarnings && warningBytes + length <= kWarningPoolLimit));
  if (!room) {
    ++(warning ? droppedWarnings : droppedErrors);
    return;
  }
  std::memcpy(pool + poolUsed, text, static_cast<size_t>(length));
  kept[keptCount++] = KeptNote{level, poolUsed, length};
  poolUsed += length;
  if (warning) {
    ++warningCount;
    warningBytes += length;
  }
}

// Set and not empty, as NO_COLOR is.
bool Quiet() { return !GetEnv("PELORVAN_QUIET").empty(); }

// The words end in a space because NoteFailure puts the location directly behind them.
std::string_view OperationWords(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen: return "cannot open ";
    case FileOperation::kCreate: return "cannot create ";
    case FileOperation::kRead: return "cannot read ";
    case FileOperation::kWrite: return "cannot write ";
    case FileOperation::kReplace: return "cannot replace ";
    case FileOperation::kClose: return "cannot close ";
  }
  return "cannot use ";
}

// The reason of a failure: the detail's words, else the code's.
void NoteReason(NoteLine& line, int code, FailureDetail detail) {
  // The link and its owner are read from `failure`, not passed in. If RecordForeignLink was not
  // called after the failure was recorded, linkLength is 0 and the general sentence in the switch
  // is used.
  if (detail == FailureDetail::kForeignLink && failure.linkLength > 0) {
    NoteText(line, "access denied: the symbolic link ");
    NoteHostText(line, std::string_view(failure.link, static_cast<size_t>(failure.linkLength)));
    NoteText(line, " on the way belongs to another user (");
    NoteHostText(line, std::string_view(failure.owner, static_cast<size_t>(failure.ownerLength)));
    NoteText(line, ")");
    return;
  }
  switch (detail) {
    case FailureDetail::kProtected:
      NoteText(line, "access denied: it is the control file or one of the board's own files, which are never written");
      return;
    case FailureDetail::kNotOrdinaryFile:
      NoteText(line, "access denied: not a regular file (a directory, device, FIFO or socket)");
      return;
    case FailureDetail::kForeignLink:
      NoteText(line, "access denied: a symbolic link on the way belongs to another user");
      return;
    case FailureDetail::kStickyDirectory:
      NoteText(line,
               "access denied: the file is another user's, in a directory with the sticky bit (mode +t), where only "
               "its owner or the directory's may replace it");
      return;
    case FailureDetail::kReadOnlyFiles:
      NoteText(line, "access denied: the file system is mounted read-only");
      return;
    case FailureDetail::kNameTooLong:
      NoteText(line, "access denied: the host path, or a name in it, is too long");
      return;
    case FailureDetail::kTooManyLinks:
      NoteText(line, "access denied: too many symbolic links (a loop?)");
      return;
    case FailureDetail::kFileSizeLimit:
      NoteText(line, "disk write error: the file-size limit (ulimit -f) was reached");
      return;
    case FailureDetail::kFileSystemSizeLimit:
      NoteText(line, "disk write error: the file would pass the largest file the file system holds");
      return;
    case FailureDetail::kQuota:
      NoteText(line, "disk write error: the disk quota is used up");
      return;
    // These two details have no sentence of their own, so the words for the DOS code are used.
    case FailureDetail::kNone:
    case FailureDetail::kNoHostPath:
      break;
  }
  NoteText(line, DosErrorWords(code));
}

}  // namespace

void NoteText(NoteLine& line, std::string_view text) {
  if (line.cut) return;
  int count = static_cast<int>(text.size());
  if (count > Room(line)) {
    // Cut before a UTF-8 continuation byte, never inside a character.
    count = Room(line) < 0 ? 0 : Room(line);
    while (count > 0 && (static_cast<unsigned char>(text[static_cast<size_t>(count)]) & 0xC0) == 0x80) --count;
    // `count` now fits, so Put sees nothing to cut and the flag has to be set by hand below. With
    // room for 1 byte and a two-byte character next, C3 A9, the byte at index 1 is a continuation,
    // `count` falls to 0 and no half character is written.
    Put(line, text.data(), count);
    line.cut = true;
    return;
  }
  Put(line, text.data(), count);
}

void NoteCp437(NoteLine& line, std::string_view bytes) {
  for (char c : bytes) {
    char glyph[3];
    // A translated character goes in whole or not at all, as Put refuses a piece that does not
    // fit. The first refusal ends the loop, since a cut line takes nothing more.
    if (!Put(line, glyph, Cp437ToUtf8(static_cast<unsigned char>(c), glyph))) return;
  }
}

// Keeps well-formed UTF-8 as it stands and writes control bytes and malformed bytes as \xHH, so a
// host path cannot break the line or send control bytes below 20h to the terminal. A byte 0Ah
// comes out as \x0A.
void NoteHostText(NoteLine& line, std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  int i = 0;
  while (i < n) {
    const int length = Utf8SequenceLength(p + i, n - i);
    const bool printable = length > 1 || (length == 1 && p[i] >= 0x20 && p[i] != 0x7F);
    if (printable) {
      if (!Put(line, reinterpret_cast<const char*>(p + i), length)) return;
      i += length;
      continue;
    }
    // One byte is escaped and the scan resumes at the next, so good text after a bad byte
    // survives: E2 82 41 becomes \xE2\x82A. A sequence that the end of the text breaks off is
    // treated the same way.
    const char escaped[4] = {'\\', 'x', kHex[p[i] >> 4], kHex[p[i] & 0x0F]};
    if (!Put(line, escaped, 4)) return;
    ++i;
  }
}

void NoteNumber(NoteLine& line, int64_t value) {
  char digits[24];
  int count = 0;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive value does
  // not fit the signed type.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Digits come out lowest first, so -45 is gathered as "54-" and turned round below. The loop
  // runs at least once, which gives "0" for zero. The longest result is 19 digits and a sign,
  // within the 24 bytes.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) digits[count++] = '-';
  char text[24];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  Put(line, text, count);
}

// The queued lines take the level of the note they follow, and are kept after it so that they are
// printed below it. The queue is emptied even if Keep finds a line repeated or has no room.
void AddNote(NoteLevel level, const NoteLine& line) {
  Keep(level, line);
  for (int i = 0; i < queuedCount; ++i) Keep(level, queued[i]);
  queuedCount = 0;
}

void QueueNote(const NoteLine& line) {
  for (int i = 0; i < queuedCount; ++i) {
    if (SameText(queued[i].text, queued[i].length, line.text, line.length)) return;
  }
  // A line beyond the fourth is let go without being counted in the dropped notes.
  if (queuedCount == kMaxQueued) return;
  NoteLine& slot = queued[queuedCount++];
  std::memcpy(slot.text, line.text, static_cast<size_t>(line.length));
  slot.length = line.length;
  slot.cut = line.cut;
}

namespace {

// The host's words on a note's line.
class LineWords final : public HostWords {
 public:
  explicit LineWords(NoteLine& line) : line_(line) {}
  void Text(std::string_view words) override { NoteText(line_, words); }
  void HostText(std::string_view bytes) override { NoteHostText(line_, bytes); }

 private:
  NoteLine& line_;
};

// The host's lines, each queued to follow the next note.
class QueuedLines final : public HostLines {
 public:
  // Empties the one line that all of the host's lines are built in. The host writes through the
  // returned words and then calls Keep, which copies the line, before the next Begin.
  HostWords& Begin() override {
    line_.length = 0;
    line_.cut = false;
    return words_;
  }
  void Keep() override { QueueNote(line_); }

 private:
  NoteLine line_;
  LineWords words_{line_};
};

}  // namespace

void NoteHostPathOf(NoteLine& line, std::string_view dosName) {
  LineWords words(line);
  QueuedLines lines;
  DescribeHostPath(dosName, words, lines);
}

// Queues the lines about the drive without writing to a note's line, for a caller that already has
// the host path.
void NoteDriveOf(std::string_view dosName) {
  QueuedLines lines;
  DescribeDrive(dosName, lines);
}

std::string_view DosErrorWords(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 29: return "write fault";
    case 30: return "read fault";
    case 100: return "disk read error (the file ends inside a record)";
    case 101: return "disk write error (the disk is full)";
    default: return kOtherDosError;
  }
}

// Gives 1 to 4 for a well-formed sequence, 0 for a malformed one and -1 when the bytes are good so
// far but `available` ends too soon. E2 alone gives -1, E2 41 gives 0. The first byte is read
// unchecked, so `available` must be at least 1.
int Utf8SequenceLength(const unsigned char* bytes, int available) {
  const unsigned char first = bytes[0];
  if (first < 0x80) return 1;
  int length;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF are
  // continuation bytes and cannot come first.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // no overlong form
    if (first == 0xED) high = 0x9F;  // no surrogate
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (i >= available) return -1;
    const unsigned char next = bytes[i];
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
  }
  return length;
}

void RecordFileFailure(FileOperation operation, std::string_view dosName, std::string_view hostPath, int code,
                       FailureDetail detail) {
  failure.present = true;
  failure.operation = operation;
  failure.code = code;
  failure.detail = detail;
  failure.nameLength = static_cast<int>(dosName.size() < sizeof failure.name ? dosName.size() : sizeof failure.name);
  std::memcpy(failure.name, dosName.data(), static_cast<size_t>(failure.nameLength));
  failure.hostLength = static_cast<int>(hostPath.size() < sizeof failure.host ? hostPath.size() : sizeof failure.host);
  std::memcpy(failure.host, hostPath.data(), static_cast<size_t>(failure.hostLength));
  // Clears the link of an earlier failure, so RecordForeignLink has to be called after this
  // function, not before it.
  failure.linkLength = 0;
  failure.ownerLength = 0;
}

void RecordForeignLink(std::string_view linkPath, std::string_view owner) {
  failure.linkLength = static_cast<int>(linkPath.size() < sizeof failure.link ? linkPath.size() : sizeof failure.link);
  std::memcpy(failure.link, linkPath.data(), static_cast<size_t>(failure.linkLength));
  failure.ownerLength = static_cast<int>(owner.size() < sizeof failure.owner ? owner.size() : sizeof failure.owner);
  std::memcpy(failure.owner, owner.data(), static_cast<size_t>(failure.ownerLength));
}

void NoteRunTimeError(int code, std::string_view location) {
  NoteLine line;
  // Building the line may queue host lines, so it comes before AddNote, which then places them
  // behind this note.
  NoteFailure(line, code, location);
  AddNote(NoteLevel::kError, line);
}

void NoteFailure(NoteLine& line, int code, std::string_view location) {
  // The recorded failure is used only if it has the same code and the same name, byte for byte. A
  // match gives "cannot open NAME (host path): file not found"; without one the operation is left
  // out and the reason comes from the code alone.
  const bool recorded = failure.present && failure.code == code &&
                        SameText(failure.name, failure.nameLength, location.data(), static_cast<int>(location.size()));
  if (recorded) NoteText(line, OperationWords(failure.operation));
  NoteCp437(line, location);
  NoteText(line, " (");
  if (recorded && failure.hostLength > 0) {
    NoteHostText(line, std::string_view(failure.host, static_cast<size_t>(failure.hostLength)));
    // The recorded path is printed as it was at the time of the failure. The drive's lines are
    // then asked for separately, as NoteHostPathOf is not called on this branch.
    NoteDriveOf(location);
  } else {
    NoteHostPathOf(line, location);
  }
  NoteText(line, "): ");
  NoteReason(line, code, recorded ? failure.detail : FailureDetail::kNone);
  // Cleared whether it matched or not, so an old failure cannot colour a later note about the same
  // name.
  failure.present = false;
}

int TakeQueuedNotes(NoteLine* lines, int capacity) {
  int taken = 0;
  for (; taken < queuedCount && taken < capacity; ++taken) {
    std::memcpy(lines[taken].text, queued[taken].text, static_cast<size_t>(queued[taken].length));
    lines[taken].length = queued[taken].length;
    lines[taken].cut = queued[taken].cut;
  }
  // Empties the whole queue, including lines that did not fit in `capacity`: with 3 queued and
  // room for 2, the third is gone.
  queuedCount = 0;
  return taken;
}

void WriteNotes() {
  char out[4096];
  int used = 0;
  auto flush = [&] {
    if (used > 0) WriteStandardError(out, static_cast<size_t>(used));
    used = 0;
  };
  auto put = [&](const char* bytes, int count) {
    while (count > 0) {
      // A piece may be split over two writes. With 4090 bytes used and 10 to add, 6 fill the
      // buffer, it is written out, and the other 4 start the next one.
      if (used == static_cast<int>(sizeof out)) flush();
      int chunk = static_cast<int>(sizeof out) - used;
      if (chunk > count) chunk = count;
      std::memcpy(out + used, bytes, static_cast<size_t>(chunk));
      used += chunk;
      bytes += chunk;
      count -= chunk;
    }
  };
  auto putLine = [&](const char* text, int length) {
    put(prefix, static_cast<int>(prefixLength));
    put(text, length);
    put("\n", 1);
  };
  const bool quiet = Quiet();
  for (int i = 0; i < keptCount; ++i) {
    if (quiet && kept[i].level == NoteLevel::kWarning) continue;
    putLine(pool + kept[i].start, kept[i].length);
  }
  // In a quiet run the dropped warnings are not counted, just as the kept ones are not printed.
  const int dropped = droppedErrors + (quiet ? 0 : droppedWarnings);
  if (dropped > 0) {
    NoteLine line;
    NoteNumber(line, dropped);
    NoteText(line, dropped == 1 ? " more note left out" : " more notes left out");
    putLine(line.text, line.length);
  }
  flush();
  // After this a second call has nothing left to write.
  ResetNotes();
}

void SignNotes(std::string_view program) {
  // A name is cut to 31 bytes; with ": " that makes 33, within the 34 of `prefix`.
  const size_t length = program.size() < 31 ? program.size() : 31;
  std::memcpy(prefix, program.data(), length);
  prefix[length] = ':';
  prefix[length + 1] = ' ';
  prefixLength = length + 2;
}

// Setting the counts to zero is enough, since the old bytes in the pool and queue are not read
// without them. The prefix stays as SignNotes left it.
void ResetNotes() {
  poolUsed = 0;
  warningBytes = 0;
  keptCount = 0;
  warningCount = 0;
  droppedErrors = 0;
  droppedWarnings = 0;
  queuedCount = 0;
  failure.present = false;
}

}  // namespace kavel
