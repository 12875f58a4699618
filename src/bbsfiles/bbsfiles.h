// The board's files: CONFIG.TG, CONFRENC.DAT and USERS.DAT. They are only
// ever read. Each record is read into a byte buffer and its fields decoded
// little-endian at their offsets; nothing else of a record is interpreted.
// A failed file operation comes back as a Failure (platform/failure.h).
#pragma once

#include <cstdint>
#include <optional>

#include "pc/failure.h"
#include "pc/files.h"
#include "textutil/textutil.h"

namespace kavel {

constexpr uint32_t kConfigRecSize = 7076;
constexpr uint32_t kConferenceRecSize = 103;
constexpr int kConferenceCount = 27;  // "@", "A" to "Z"
constexpr uint32_t kConferenceFileSize = kConferenceRecSize * kConferenceCount;  // 2781
constexpr uint32_t kUserRecSize = 694;

// CONFIG.TG, the fields the system reads.
struct ConfigRec {
  Text DataPath;           // directory of USERS.DAT and CONFRENC.DAT, as stored
  uint8_t PostRatio[256];  // posts per call in hundredths, by SL
};

// The longest ConfACS: a conference record is its length byte and its
// characters.
constexpr uint32_t kConfAcsMax = kConferenceRecSize - 1;  // 102

// One conference of CONFRENC.DAT.
struct ConferenceRec {
  Text ConfACS;  // at most kConfAcsMax characters
};

// One USERS.DAT record, the fields the system reads.
struct UserRec {
  Text Name;           // at most 36 characters
  Text AltName;
  Text BirthDate;      // at most 8 characters, MM/DD/YY
  unsigned char Sex;
  uint8_t XCode;
  uint8_t Flags1;
  uint8_t Flags2;      // bit 02h: passed over by the scan
  uint8_t SL;
  uint8_t RFlags[3];
  uint8_t EFlags[4];
  uint8_t FFlags[4];
  uint16_t Posts;
  uint16_t Uploads;
  uint16_t Downloads;
  int32_t UploadK;
  int32_t DownloadK;
  int32_t TimeOn;
  uint16_t Calls;
  int16_t TValue;
};

// True when `user` is flagged as deleted (Flags2 bit 02h): the scan
// passes such a record over before its ACS is looked at.
inline bool UserIsDeleted(const UserRec& user) { return (user.Flags2 & 0x02) != 0; }

// The board's configuration, read once at the start of the run: every
// later step (the data path, the post ratios of the VP condition) consults
// the same record, so it is the run's, not any one step's.
extern ConfigRec SysConfig;

// A read-ahead block of the user file: records first .. first + count - 1
// of it as read by one ReadRecordBlock, in `bytes`, which has room for
// `capacity` records. `served` is the last record handed out from it; a
// record is handed out once, so a new scan (or any step backwards) fills a
// fresh block.
constexpr int32_t kUserAheadRecords = 256;
struct UserAheadBlock {
  unsigned char* bytes;
  int32_t capacity;
  int32_t first = 0;
  int32_t count = 0;
  int32_t served = -1;

  void Forget() {
    first = 0;
    count = 0;
    served = -1;
  }
  // The bytes of record `n`, which the block holds.
  const unsigned char* Record(int32_t n) const { return bytes + static_cast<uint32_t>(n - first) * kUserRecSize; }
};

// The open USERS.DAT. One file stays open from OpenUserFile to
// CloseUserFile, and the scan and every token read through it.
struct OpenUsers {
  DosFile file;
};
extern OpenUsers UserFile;

// The scan's read-ahead room, of kUserAheadRecords records, is the run's
// one (static, so that the nightly scan allocates nothing). Part `part`
// of `parts` of it, as an empty block of its own: a scan reads the file
// through one block of the whole room, or, run side by side, each part of
// the file through a part of it. Blocks of the room are for one scan at a
// time.
UserAheadBlock UserAheadPart(int part, int parts);

// --- Decoders of the raw records (also for tests and fuzzing). ---

void DecodeConfigRec(const unsigned char* bytes, ConfigRec& out);       // 7076 bytes
void DecodeConferences(const unsigned char* bytes, ConferenceRec* out); // 2781 bytes
void DecodeUserRec(const unsigned char* bytes, UserRec& out);           // 694 bytes

// Which fields of a user record a read decodes.
enum class UserFields : uint8_t {
  kAll,
  kRanking,     // all but Name and AltName: what conditions and tables look at
  kValues,      // what the tables rank and the deleted flag (Flags2)
  kConditions,  // the rest of kRanking: what only conditions look at
};

// DecodeUserRec, for `fields` only; the other fields of `out` stay.
void DecodeUserFields(const unsigned char* bytes, UserRec& out, UserFields fields);

// --- CONFIG.TG and CONFRENC.DAT. ---

// Reads the first record of `bbsDir` + "CONFIG.TG" into SysConfig.
Failure ReadSystemConfig(const Text& bbsDir);

// Reads the first 2781 bytes of `config`.DataPath + "CONFRENC.DAT" into
// `out`: opened, read and closed at every call (`out` is left as it was
// when that fails).
Failure ReadConferences(const ConfigRec& config, ConferenceRec (&out)[kConferenceCount]);

// CONFRENC.DAT for a reader that reads it again and again (once a block of
// the scan) and keeps what it decoded. The file stays open from the first
// Read to Close (or the end of this object), and is opened again whenever
// its name has come to stand for another file, or the file has changed in
// what an open of it depends on (RefreshRecordFile): each Read gives what
// opening, reading and closing the file would give at that moment, its
// failure included, in one host read. On a host where a file held open
// cannot be replaced (MayKeepFilesOpen), each Read opens, reads and closes
// it.
class ConferenceFile {
 public:
  ConferenceFile() = default;
  ConferenceFile(const ConferenceFile&) = delete;
  ConferenceFile& operator=(const ConferenceFile&) = delete;
  ~ConferenceFile() { Close(); }

  // The first 2781 bytes of `config`.DataPath + "CONFRENC.DAT" into
  // `bytes`, undecoded; `changed` says whether they differ from what
  // `bytes` held before (a reader decodes again only then). `bytes` is left
  // as it was when the read fails.
  Failure Read(const ConfigRec& config, unsigned char (&bytes)[kConferenceFileSize], bool& changed);

  // Lets the file go, its slot free for other files; a failure to close is
  // discarded, as nothing was read from it since its last Read. The next
  // Read opens it again.
  void Close();

 private:
  DosFile file_;
};

// --- USERS.DAT. ---

// Opens `config`.DataPath + "USERS.DAT"; it stays open until CloseUserFile.
Failure OpenUserFile(const ConfigRec& config);

// Closes UserFile if it is open; a failure to close is discarded.
void CloseUserFile();

// USERS.DAT's length in whole records, measured now, into `count`.
Failure UserRecordCount(int32_t& count);

// Record `n` (0-based; a negative n reads record 0) as the file holds it
// now into `user`, or nothing when n is at or past the end of the file as
// it is now (for a negative n, a failure of 100).
Failure ReadUser(int32_t n, std::optional<UserRec>& user);

// What ReadUserAhead found.
enum class AheadRead : uint8_t {
  kPastEnd,    // n is at or past the end as measured for its block
  kSameBlock,  // taken from the block the previous record came from
  kNewBlock,   // taken from a block read just now
};

// The user scan's read of record `n` from `ahead`, for n counting up from
// 0: decodes its `fields` into `user` (which keeps its earlier value when
// the record is past the end) and says in `found` where it came from. A
// record the block does not hold starts a new block at it, of as many
// records as the block has room for, but none from `end` on. The length
// is measured afresh at every block, so what it gives is what ReadUser
// would have given a moment earlier. Safe beside other such reads on
// blocks of their own (RunSideBySide), since a failed read is not
// recorded: it comes back in `*failure`, its code the result, for the
// run's thread to record with RecordReadFailure (pc/files.h).
int ReadUserAhead(UserAheadBlock& ahead, int32_t n, int32_t end, UserRec& user, AheadRead& found, UserFields fields,
                  HostResult* failure);

// Decodes `fields` of the record ReadUserAhead gave last from `ahead` into
// `user`: the scan reads the values first and the rest only for a user
// whose ACS it evaluates.
void DecodeAheadFields(const UserAheadBlock& ahead, UserRec& user, UserFields fields);

// The user at a ranking place, into `user`: for 0 (an empty place) a
// record of zeros named "<none>", without touching the file; otherwise
// record userNo - 1. A ranked record that is no longer in the file (the
// board cut it short during the run) is a failure of 100 at the user file.
Failure LoadRankedUser(uint16_t userNo, UserRec& user);

// SysConfig back to zero, UserFile closed.
void ResetBbsFiles();

// --- Text files the run reads (the control file and the templates). ---

// The next line of the open text file `file` into `line` (CR LF, CR or LF
// ends it; at most 255 characters); empty at the end.
Failure ReadLine(DosFile& file, Text& line);

// Sets `atEnd` when `file` has nothing left to read (its end, or a Ctrl-Z
// next).
Failure TextFileAtEnd(DosFile& file, bool& atEnd);

}  // namespace kavel
