// The board writer: builds a Telegard board's CONFIG.TG, CONFRENC.DAT and
// USERS.DAT from a description, for tests, the demo board and sysops who
// want a board to try the program on. Only the bytes the program reads are
// given values; every other byte of the files is zero.
//
// THE DESCRIPTION FORMAT
//
// A plain text file, one statement per line; blank lines and lines whose
// first non-blank character is "#" are ignored. A statement is a keyword
// (any case) followed by its arguments, separated by blanks. A value may be
// written in double quotes to hold blanks (a quote inside is written ""),
// or left empty as "". Bytes are taken as they stand (the board's code page
// is CP437). Numbers are decimal, or hex as 0x1F or $1F. HEX below is raw
// bytes, two hex digits each: 0A0B is the bytes 0Ah, 0Bh.
//
//   datapath C:\TG\DATA\      DataPath as stored in CONFIG.TG (the rest of the
//                             line; `datapath` alone or "" stores it empty).
//   datadir DATA              The host directory, relative to the output
//                             directory and inside it (a ".." that leaves it
//                             is refused), that receives CONFRENC.DAT and
//                             USERS.DAT (default: the output directory). It
//                             is independent of DataPath: a board run on this
//                             host maps the drive of DataPath to a directory.
//   postratio 20 150          PostRatio entry of SL 20: 1.50 posts per call.
//   postratio 0-255 100       The same for a range of SL values.
//   conf A S20&G M            The ACS of conference A (letters @ and A to Z),
//                             the rest of the line; every conference not
//                             named has an empty ACS.
//   user name="JOE SMITH" sl=30 posts=120 calls=40 rflags=LC eflags=AB
//                             One user record, in file order; record n is
//                             user number n + 1. Fields (all optional, zero
//                             or empty when left out):
//       name alt birth        Name (36 characters at most), AltName (194),
//                             BirthDate as MM/DD/YY in digits, e.g.
//                             birth=07/04/76.
//       sex                   F or M (either case), e.g. sex=F.
//       xcode                 A number, or one of T A V R (0 to 3).
//       flags1 flags2 sl      Bytes; flags2=2 marks a deleted user.
//       rflags                Letters of L C A * E N P K M G 1 2 3 4 5 6.
//       eflags fflags         Letters of @ A-Z [ \ ] ^ _.
//       posts uploads downloads calls        0 to 65535.
//       uploadk downloadk timeon             signed 32-bit.
//       tvalue                               -32768 to 32767.
//       @OFFSET=HEX           Raw bytes put at that offset of the record
//                             after the fields, e.g. @0=30 sets the Name
//                             length byte to 48; @460=0A0B two bytes.
//   generate 1000 7           Appends 1000 users made up from seed 7:
//                             believable names and figures, the same for the
//                             same seed on every host. A board of more than
//                             65,535 users is written, with a warning: user
//                             numbers are 16-bit, so the records past 65,535
//                             cannot be ranked.
//   raw USERS.DAT 2082 FFFF   Raw bytes at an offset of a finished file
//                             (CONFIG.TG, CONFRENC.DAT or USERS.DAT); the
//                             file grows with zeros if the offset is beyond
//                             its end.
//   size CONFIG.TG 7075       Cuts the finished file to that many bytes, or
//                             pads it with zeros to them.
//   `raw` and `size` apply in the order they are written, after the file is
//   composed.
//
// A mistake ends the parse with a message naming its line, e.g.
// "line 4: unknown user field 'post'"; so does a value its field cannot
// hold: a number out of its field's range, a text longer than its field,
// a letter outside the field's set ("line 2: sex 'Q' is not F or M").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavel::board {

constexpr uint32_t kConfigSize = 7076;
constexpr uint32_t kConferenceSize = 103;
constexpr int kConferenceCount = 27;
constexpr uint32_t kConferenceFileSize = kConferenceSize * kConferenceCount;  // 2781
constexpr uint32_t kUserSize = 694;

// Longest value of each string field the writer stores whole.
constexpr size_t kNameMax = 36;
constexpr size_t kAltNameMax = 194;  // up to the BirthDate field
constexpr size_t kBirthDateMax = 8;
constexpr size_t kDataPathMax = 255;
constexpr size_t kConfAcsMax = 102;

// Bytes written at an offset, over whatever the fields put there.
struct RawBytes {
  uint32_t offset = 0;
  std::string bytes;
};

// One user: every field the program reads. Strings longer than their field
// are cut to it; use `raw` for deliberately odd records.
struct User {
  std::string name;
  std::string altName;
  std::string birthDate;  // MM/DD/YY
  uint8_t sex = 0;
  uint8_t xcode = 0;
  uint8_t flags1 = 0;
  uint8_t flags2 = 0;  // 0x02: deleted
  uint8_t sl = 0;
  uint8_t rflags[3] = {};
  uint8_t eflags[4] = {};
  uint8_t fflags[4] = {};
  uint16_t posts = 0;
  uint16_t uploads = 0;
  uint16_t downloads = 0;
  int32_t uploadK = 0;
  int32_t downloadK = 0;
  int32_t timeOn = 0;
  uint16_t calls = 0;
  int16_t tvalue = 0;
  std::vector<RawBytes> raw;  // applied in order, after the fields
};

// An edit of a finished file: raw bytes at an offset, or a new size.
struct FileEdit {
  enum Kind { kRaw, kSize } kind = kRaw;
  RawBytes raw;       // kRaw
  uint64_t size = 0;  // kSize
};

struct Board {
  std::string dataPath;  // as stored in CONFIG.TG
  std::string dataDir;   // host directory of CONFRENC.DAT and USERS.DAT, relative
                         // to the output directory; empty: the output directory
  uint8_t postRatio[256] = {};
  std::string confACS[kConferenceCount];  // index: letter - '@'
  std::vector<User> users;
  std::vector<FileEdit> configEdits, conferenceEdits, userFileEdits;
};

// The RFlags bit of a letter as byte * 256 + mask (byte 0 to 2), or -1.
int RFlagBit(char letter);
// Sets the bits of `letters` in `flags`; false on a letter that has no bit.
bool SetRFlags(const std::string& letters, uint8_t flags[3]);
// The same for EFlags and FFlags: characters "@" to "_", lower case taken as
// upper case.
bool SetCharSet(const std::string& letters, uint8_t set[4]);

// The exact bytes of the board's files, edits applied.
std::string ConfigBytes(const Board& board);      // CONFIG.TG, 7076 bytes
std::string ConferenceBytes(const Board& board);  // CONFRENC.DAT, 2781 bytes
std::string UserBytes(const User& user);          // one record, 694 bytes
std::string UsersBytes(const Board& board);       // USERS.DAT

// Appends `count` made-up users, the same for the same seed everywhere.
void GenerateUsers(Board& board, uint32_t count, uint64_t seed);

// Parses a description (the format above) into `board`, which starts from
// a blank board. False with `error` = "line N: ..." on a mistake. Warnings,
// "line N: ...", are added to `warnings` when it is given.
bool ParseBoard(const std::string& text, Board& board, std::string& error,
                std::vector<std::string>* warnings = nullptr);

// Writes CONFIG.TG into `dir` and CONFRENC.DAT and USERS.DAT into
// dir/board.dataDir, creating the directories. False with `error` when a
// file cannot be written.
bool WriteBoard(const Board& board, const std::string& dir, std::string& error);

// Reads the description file `path`, parses it and writes the board into
// `dir`. False with a one-line `error` naming the file (and line). Each
// warning, naming the file and line, is added to `warnings` when given.
bool MakeBoard(const std::string& path, const std::string& dir, std::string& error,
               std::vector<std::string>* warnings = nullptr);

}  // namespace kavel::board
