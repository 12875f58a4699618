// The board's record files. Every record is read whole into a byte buffer
// of its exact size and decoded field by field through a little-endian
// cursor; no record is ever cast to a struct, so host byte order and
// alignment play no part.
#include "bbsfiles/bbsfiles.h"

#include <algorithm>
#include <cstring>
#include <span>


namespace kavel {

ConfigRec SysConfig;
namespace {
unsigned char aheadRoom[kUserAheadRecords * kUserRecSize];
}  // namespace

OpenUsers UserFile;

UserAheadBlock UserAheadPart(int part, int parts) {
  const int32_t each = kUserAheadRecords / parts;
  return UserAheadBlock{aheadRoom + static_cast<size_t>(part) * each * kUserRecSize, each};
}

namespace {

// The widest span ByteCursor::Str copies at once.
constexpr uint32_t kShortSpan = 48;
// kShortSpan bytes of FFh, then kShortSpan zeros.
constexpr unsigned char kKeepFirst[2 * kShortSpan] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A cursor over the bytes of one record of `Size` bytes. Every read is
// clipped to the record: a position or a length that would run past the
// end yields zero bytes and an empty tail, so no length byte and no offset
// can take a read outside the buffer. The size is part of the type, so the
// checks of fixed offsets are settled when the program is compiled.
template <uint32_t Size>
struct ByteCursor {
  std::span<const unsigned char, Size> bytes;
  uint32_t pos = 0;

  explicit ByteCursor(const unsigned char* record) : bytes(record, Size) {}

  ByteCursor& At(uint32_t offset) {
    pos = std::min<uint32_t>(offset, static_cast<uint32_t>(bytes.size()));
    return *this;
  }
  uint32_t Left() const { return static_cast<uint32_t>(bytes.size()) - pos; }

  uint8_t U8() { return Left() > 0 ? bytes[pos++] : 0; }
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() {
    const uint32_t lo = U16();
    return static_cast<int32_t>(lo | (static_cast<uint32_t>(U16()) << 16));
  }
  // `count` bytes, zeros for those past the end (as U8 gives them).
  void Bytes(uint8_t* out, uint32_t count) {
    const uint32_t n = std::min(count, Left());
    std::memcpy(out, bytes.data() + pos, n);
    std::memset(out + n, 0, count - n);
    pos += n;
  }
  // A length byte and that many characters into `out`, cut to `maxLen` and
  // to the bytes that are left; the bytes of `out` past the length stay
  // zero, as in a new Text. Short values (old and new within `Span`) take
  // one fixed, masked span: no branch on the length, measured faster on the scan.
  template <uint32_t Span = kShortSpan>
  void Str(uint32_t maxLen, Text& out) {
    static_assert(Span <= kShortSpan);
    const uint32_t len = std::min({static_cast<uint32_t>(U8()), maxLen, Left()});
    if (len <= Span && out.len <= Span && Left() >= Span) {
      unsigned char from[Span];
      std::memcpy(from, bytes.data() + pos, Span);
      const unsigned char* keep = kKeepFirst + kShortSpan - len;  // len bytes of FFh, then 0
      for (uint32_t i = 0; i < Span; ++i) out.ch[i] = from[i] & keep[i];
    } else {
      if (out.len > len) std::memset(out.ch + len, 0, out.len - len);
      std::memcpy(out.ch, bytes.data() + pos, len);
    }
    out.len = static_cast<uint8_t>(len);
    pos += len;
  }
};

// Field offsets and widths; each is checked against its record's size here,
// once, so a mistyped offset cannot compile.
constexpr uint32_t kDataPathAt = 2;
constexpr uint32_t kPostRatioAt = 3167;
static_assert(kDataPathAt + 1 + kTextCapacity <= kConfigRecSize);
static_assert(kPostRatioAt + 256 <= kConfigRecSize);

constexpr uint32_t kNameAt = 0, kNameMax = 36;
constexpr uint32_t kAltNameAt = 37;
constexpr uint32_t kBirthDateAt = 232, kBirthDateMax = 8;
constexpr uint32_t kSexAt = 241;
constexpr uint32_t kXCodeAt = 452;
constexpr uint32_t kFlags1At = 456;
constexpr uint32_t kFlags2At = 457;
constexpr uint32_t kSLAt = 459;
constexpr uint32_t kRFlagsAt = 460;
constexpr uint32_t kEFlagsAt = 463;
constexpr uint32_t kFFlagsAt = 467;
constexpr uint32_t kPostsAt = 506;
constexpr uint32_t kUploadsAt = 628;
constexpr uint32_t kDownloadsAt = 630;
constexpr uint32_t kUploadKAt = 634;
constexpr uint32_t kDownloadKAt = 638;
constexpr uint32_t kTimeOnAt = 650;
constexpr uint32_t kCallsAt = 656;
constexpr uint32_t kTValueAt = 658;
static_assert(kAltNameAt + 1 + kTextCapacity <= kUserRecSize);
static_assert(kTValueAt + 2 <= kUserRecSize);

// The record buffers. Module-level so that no read allocates or puts a
// large buffer on the stack.
unsigned char configBytes[kConfigRecSize];
unsigned char conferenceBytes[kConferenceFileSize];
unsigned char userBytes[kUserRecSize];

// Reads record 0 of the open record file `file` into `buffer`; on a
// failure the file is let go.
Failure ReadRecordZero(DosFile& file, unsigned char* buffer) {
  Failure failed = FailedAt(SeekRecord(file, 0), file);
  if (!failed) failed = FailedAt(ReadRecord(file, buffer), file);
  if (failed) ForgetFile(file);
  return failed;
}

// Opens `name` as a file of `recordSize`-byte records, reads record 0 into
// `buffer` and closes it again; the first failure comes back, with the
// file let go.
Failure ReadFirstRecord(const Text& name, uint32_t recordSize, unsigned char* buffer) {
  DosFile file;
  if (Failure failed = FailedAt(OpenRecordFile(file, View(name), recordSize), View(name))) return failed;
  if (Failure failed = ReadRecordZero(file, buffer)) return failed;
  return FailedAt(CloseFile(file), file);
}

}  // namespace

void DecodeConfigRec(const unsigned char* bytes, ConfigRec& out) {
  ByteCursor<kConfigRecSize> in(bytes);
  in.At(kDataPathAt).Str(kTextCapacity, out.DataPath);
  in.At(kPostRatioAt).Bytes(out.PostRatio, sizeof out.PostRatio);
}

void DecodeConferences(const unsigned char* bytes, ConferenceRec* out) {
  for (int i = 0; i < kConferenceCount; ++i) {
    ByteCursor<kConferenceRecSize> in(bytes + i * kConferenceRecSize);
    in.Str(kConfAcsMax, out[i].ConfACS);
  }
}

void DecodeUserRec(const unsigned char* bytes, UserRec& out) {
  DecodeUserFields(bytes, out, UserFields::kAll);
}

namespace {

// What the tables rank, and the deleted flag: the part of a record the
// scan decodes for every user, kept small so that the scan's loop holds it.
inline void DecodeUserValues(const unsigned char* bytes, UserRec& out) {
  ByteCursor<kUserRecSize> in(bytes);
  out.Flags2 = in.At(kFlags2At).U8();
  out.Posts = in.At(kPostsAt).U16();
  out.Uploads = in.At(kUploadsAt).U16();
  out.Downloads = in.At(kDownloadsAt).U16();
  out.UploadK = in.At(kUploadKAt).I32();
  out.DownloadK = in.At(kDownloadKAt).I32();
  out.Calls = in.At(kCallsAt).U16();
}

}  // namespace

void DecodeUserFields(const unsigned char* bytes, UserRec& out, UserFields fields) {
  ByteCursor<kUserRecSize> in(bytes);
  if (fields == UserFields::kAll) {
    in.At(kNameAt).Str(kNameMax, out.Name);
    in.At(kAltNameAt).Str(kTextCapacity, out.AltName);
  }
  if (fields != UserFields::kConditions) DecodeUserValues(bytes, out);
  if (fields != UserFields::kValues) {
    in.At(kBirthDateAt).Str<16>(kBirthDateMax, out.BirthDate);  // at most 8: a span of 16
    out.Sex = in.At(kSexAt).U8();
    out.XCode = in.At(kXCodeAt).U8();
    out.Flags1 = in.At(kFlags1At).U8();
    out.SL = in.At(kSLAt).U8();
    in.At(kRFlagsAt).Bytes(out.RFlags, sizeof out.RFlags);
    in.At(kEFlagsAt).Bytes(out.EFlags, sizeof out.EFlags);
    in.At(kFFlagsAt).Bytes(out.FFlags, sizeof out.FFlags);
    out.TimeOn = in.At(kTimeOnAt).I32();
    out.TValue = in.At(kTValueAt).I16();
  }
}

Failure ReadSystemConfig(const Text& bbsDir) {
  if (Failure failed = ReadFirstRecord(Concat(bbsDir, "CONFIG.TG"), kConfigRecSize, configBytes)) return failed;
  DecodeConfigRec(configBytes, SysConfig);
  return {};
}

Failure ReadConferences(const ConfigRec& config, ConferenceRec (&out)[kConferenceCount]) {
  unsigned char bytes[kConferenceFileSize];
  if (Failure failed = ReadFirstRecord(Concat(config.DataPath, "CONFRENC.DAT"), kConferenceFileSize, bytes))
    return failed;
  DecodeConferences(bytes, out);
  return {};
}

Failure ConferenceFile::Read(const ConfigRec& config, unsigned char (&bytes)[kConferenceFileSize], bool& changed) {
  const Text name = Concat(config.DataPath, "CONFRENC.DAT");
  if (Failure failed = FailedAt(RefreshRecordFile(file_, View(name), kConferenceFileSize), View(name))) return failed;
  if (Failure failed = ReadRecordZero(file_, conferenceBytes)) return failed;
  // Where holding it would keep the board from replacing it, it is closed
  // again, as a file read once; its close can fail the read, as then.
  if (!MayKeepFilesOpen()) {
    if (Failure failed = FailedAt(CloseFile(file_), file_)) return failed;
  }
  changed = std::memcmp(bytes, conferenceBytes, kConferenceFileSize) != 0;
  if (changed) std::memcpy(bytes, conferenceBytes, kConferenceFileSize);
  return {};
}

void ConferenceFile::Close() {
  if (IsOpen(file_)) static_cast<void>(CloseFile(file_));
  ForgetFile(file_);
}

Failure OpenUserFile(const ConfigRec& config) {
  const Text name = Concat(config.DataPath, "USERS.DAT");
  return FailedAt(OpenRecordFile(UserFile.file, View(name), kUserRecSize), View(name));
}

void CloseUserFile() {
  if (IsOpen(UserFile.file)) static_cast<void>(CloseFile(UserFile.file));
  ForgetFile(UserFile.file);
}

Failure UserRecordCount(int32_t& count) {
  count = 0;
  return FailedAt(RecordCount(UserFile.file, &count), UserFile.file);
}

// One positioned read: whether the record is whole in the file, and what
// it holds, are settled by the same system call, so the file cannot change
// between the measuring and the reading.
namespace {

// ReadUser into `user` itself: `found` false (and `user` untouched) past
// the end of the file.
Failure ReadUserInto(int32_t n, UserRec& user, bool& found) {
  found = false;
  int32_t got = 0;
  if (Failure failed = FailedAt(ReadRecordBlock(UserFile.file, n < 0 ? 0 : n, 1, userBytes, &got), UserFile.file)) {
    return failed;
  }
  if (got == 0) {
    if (n < 0) return FailedAt(kDiskReadError, UserFile.file);  // record 0, asked for, is not there
    return {};
  }
  found = true;
  DecodeUserRec(userBytes, user);
  return {};
}

}  // namespace

Failure ReadUser(int32_t n, std::optional<UserRec>& user) {
  user.emplace();
  bool found = false;
  Failure failed = ReadUserInto(n, *user, found);
  if (!found) user.reset();
  return failed;
}

// Why a block is sound: the board may write USERS.DAT while we scan it, and
// no lock orders its writes against our reads. A record taken from a block
// read a few microseconds before ReadUser would have read it is therefore a
// result the per-record reads could also have given: the board's write
// might just as well have come after our read. The block measures the
// file's length afresh when it is read, so an append or a truncation is
// seen at the next block. A scan in parts reads the records in another
// order than one scan would; each is still read once, by one read of its
// moment, and the board writes each user's record on its own, so any order
// gives what the per-record reads could have given.
int ReadUserAhead(UserAheadBlock& ahead, int32_t n, int32_t end, UserRec& user, AheadRead& found, UserFields fields,
                  HostResult* failure) {
  *failure = HostResult{};
  if (n < 0) n = 0;
  found = AheadRead::kSameBlock;
  const bool inBlock = n > ahead.served && n >= ahead.first && n - ahead.first < ahead.count;
  if (!inBlock) {
    ahead.Forget();
    int32_t got = 0;
    const int32_t wanted = end - n < ahead.capacity ? end - n : ahead.capacity;
    if (int code = ReadRecordBlockAside(UserFile.file, n, wanted, ahead.bytes, &got, failure)) return code;
    ahead.first = n;
    ahead.count = std::clamp<int32_t>(got, 0, ahead.capacity);
    if (ahead.count == 0) {
      found = AheadRead::kPastEnd;
      return kDosOk;
    }
    found = AheadRead::kNewBlock;
  }
  ahead.served = n;
  const unsigned char* record = ahead.Record(n);
  if (fields == UserFields::kValues) {
    DecodeUserValues(record, user);
  } else {
    DecodeUserFields(record, user, fields);
  }
  return kDosOk;
}

void DecodeAheadFields(const UserAheadBlock& ahead, UserRec& user, UserFields fields) {
  if (ahead.served < ahead.first || ahead.served - ahead.first >= ahead.count) return;
  DecodeUserFields(ahead.Record(ahead.served), user, fields);
}

Failure LoadRankedUser(uint16_t userNo, UserRec& user) {
  if (userNo == 0) {
    user = UserRec{};
    user.Name = MakeText("<none>");
    return {};
  }
  // Straight into `user`: a failed read ends the run, so what it leaves
  // there is never printed.
  bool found = false;
  if (Failure failed = ReadUserInto(static_cast<int32_t>(userNo) - 1, user, found)) return failed;
  if (!found) return FailedAt(kDiskReadError, UserFile.file);
  return {};
}

void ResetBbsFiles() {
  CloseUserFile();
  SysConfig = ConfigRec{};
}

Failure ReadLine(DosFile& file, Text& line) {
  int length = 0;
  const int code = ReadTextLine(file, line.ch, &length);
  line.len = static_cast<uint8_t>(length);
  return FailedAt(code, file);
}

Failure TextFileAtEnd(DosFile& file, bool& atEnd) {
  atEnd = false;
  return FailedAt(TextAtEnd(file, &atEnd), file);
}

}  // namespace kavel
