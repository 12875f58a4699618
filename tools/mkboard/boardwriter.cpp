// The board writer: composes the board's files byte by byte at the offsets
// the program reads, and parses the description format of boardwriter.h.
#include "mkboard/boardwriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavel::board {

namespace {

// --- Composing records. ---

void PutU8(std::string& out, uint32_t at, uint8_t v) { out[at] = static_cast<char>(v); }
void PutU16(std::string& out, uint32_t at, uint16_t v) {
  PutU8(out, at, static_cast<uint8_t>(v & 0xFF));
  PutU8(out, at + 1, static_cast<uint8_t>(v >> 8));
}
void PutU32(std::string& out, uint32_t at, uint32_t v) {
  PutU16(out, at, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(out, at + 2, static_cast<uint16_t>(v >> 16));
}
void PutI32(std::string& out, uint32_t at, int32_t v) { PutU32(out, at, static_cast<uint32_t>(v)); }
void PutBytes(std::string& out, uint32_t at, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) PutU8(out, at + static_cast<uint32_t>(i), bytes[i]);
}
// A length byte and the characters, cut to `maxLen`.
void PutStr(std::string& out, uint32_t at, const std::string& s, size_t maxLen) {
  const size_t len = std::min(s.size(), maxLen);
  PutU8(out, at, static_cast<uint8_t>(len));
  out.replace(at + 1, len, s, 0, len);
}
// Raw bytes over a fixed-size record; bytes beyond its end are dropped.
void PutRaw(std::string& out, const RawBytes& raw) {
  for (size_t i = 0; i < raw.bytes.size() && raw.offset + i < out.size(); ++i)
    out[raw.offset + i] = raw.bytes[i];
}

void ApplyEdits(std::string& file, const std::vector<FileEdit>& edits) {
  for (const FileEdit& edit : edits) {
    if (edit.kind == FileEdit::kSize) {
      file.resize(edit.size, '\0');
      continue;
    }
    const size_t end = edit.raw.offset + edit.raw.bytes.size();
    if (file.size() < end) file.resize(end, '\0');
    file.replace(edit.raw.offset, edit.raw.bytes.size(), edit.raw.bytes);
  }
}

// The RFlags letters, by byte and bit. Bit 04h of the first byte has none.
struct RFlag {
  char letter;
  uint8_t byte;
  uint8_t mask;
};
constexpr RFlag kRFlags[] = {
    {'L', 0, 0x01}, {'C', 0, 0x02}, {'A', 0, 0x08}, {'*', 0, 0x10}, {'E', 0, 0x20},
    {'N', 0, 0x40}, {'P', 0, 0x80}, {'K', 1, 0x01}, {'M', 1, 0x02}, {'G', 1, 0x04},
    {'1', 1, 0x08}, {'2', 1, 0x10}, {'3', 1, 0x20}, {'4', 1, 0x40}, {'5', 1, 0x80},
    {'6', 2, 0x01},
};

}  // namespace

int RFlagBit(char letter) {
  for (const RFlag& flag : kRFlags)
    if (flag.letter == letter) return flag.byte * 256 + flag.mask;
  return -1;
}

bool SetRFlags(const std::string& letters, uint8_t flags[3]) {
  for (char c : letters) {
    const int bit = RFlagBit(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (bit < 0) return false;
    flags[bit / 256] |= static_cast<uint8_t>(bit % 256);
  }
  return true;
}

bool SetCharSet(const std::string& letters, uint8_t set[4]) {
  for (char c : letters) {
    const int code = std::toupper(static_cast<unsigned char>(c));
    if (code < 64 || code > 95) return false;
    set[(code - 64) / 8] |= static_cast<uint8_t>(1 << ((code - 64) % 8));
  }
  return true;
}

std::string ConfigBytes(const Board& board) {
  std::string out(kConfigSize, '\0');
  PutStr(out, 2, board.dataPath, kDataPathMax);
  PutBytes(out, 3167, board.postRatio, 256);
  ApplyEdits(out, board.configEdits);
  return out;
}

std::string ConferenceBytes(const Board& board) {
  std::string out(kConferenceFileSize, '\0');
  for (int i = 0; i < kConferenceCount; ++i)
    PutStr(out, static_cast<uint32_t>(i) * kConferenceSize, board.confACS[i], kConfAcsMax);
  ApplyEdits(out, board.conferenceEdits);
  return out;
}

std::string UserBytes(const User& user) {
  std::string out(kUserSize, '\0');
  PutStr(out, 0, user.name, kNameMax);
  PutStr(out, 37, user.altName, kAltNameMax);
  PutStr(out, 232, user.birthDate, kBirthDateMax);
  PutU8(out, 241, user.sex);
  PutU8(out, 452, user.xcode);
  PutU8(out, 456, user.flags1);
  PutU8(out, 457, user.flags2);
  PutU8(out, 459, user.sl);
  PutBytes(out, 460, user.rflags, 3);
  PutBytes(out, 463, user.eflags, 4);
  PutBytes(out, 467, user.fflags, 4);
  PutU16(out, 506, user.posts);
  PutU16(out, 628, user.uploads);
  PutU16(out, 630, user.downloads);
  PutI32(out, 634, user.uploadK);
  PutI32(out, 638, user.downloadK);
  PutI32(out, 650, user.timeOn);
  PutU16(out, 656, user.calls);
  PutU16(out, 658, static_cast<uint16_t>(user.tvalue));
  for (const RawBytes& raw : user.raw) PutRaw(out, raw);
  return out;
}

std::string UsersBytes(const Board& board) {
  std::string out;
  out.reserve(board.users.size() * kUserSize);
  for (const User& user : board.users) out += UserBytes(user);
  ApplyEdits(out, board.userFileEdits);
  return out;
}

// --- Made-up users. ---

namespace {

// splitmix64: a tiny generator whose output is fixed by its definition, so
// a seed gives the same board on every host and standard library.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // 0 .. 1, in millionths
  uint32_t Unit() { return Below(1000001); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
};

struct FirstName {
  const char* name;
  char sex;
};
constexpr FirstName kFirstNames[] = {
    {"JAMES", 'M'},  {"JOHN", 'M'},    {"ROBERT", 'M'},  {"MICHAEL", 'M'}, {"WILLIAM", 'M'},
    {"DAVID", 'M'},  {"RICHARD", 'M'}, {"JOSEPH", 'M'},  {"THOMAS", 'M'},  {"CHARLES", 'M'},
    {"DANIEL", 'M'}, {"MATTHEW", 'M'}, {"ANTHONY", 'M'}, {"MARK", 'M'},    {"STEVEN", 'M'},
    {"PAUL", 'M'},   {"ANDREW", 'M'},  {"KEVIN", 'M'},   {"BRIAN", 'M'},   {"GEORGE", 'M'},
    {"EDWARD", 'M'}, {"RONALD", 'M'},  {"TIMOTHY", 'M'}, {"JASON", 'M'},   {"JEFFREY", 'M'},
    {"GARY", 'M'},   {"ERIC", 'M'},    {"SCOTT", 'M'},   {"PETER", 'M'},   {"FRANK", 'M'},
    {"CRAIG", 'M'},  {"DOUGLAS", 'M'}, {"TODD", 'M'},    {"KEITH", 'M'},   {"SHAWN", 'M'},
    {"DEREK", 'M'},  {"TRAVIS", 'M'},  {"WAYNE", 'M'},   {"MARY", 'F'},    {"PATRICIA", 'F'},
    {"JENNIFER", 'F'}, {"LINDA", 'F'}, {"ELIZABETH", 'F'}, {"BARBARA", 'F'}, {"SUSAN", 'F'},
    {"JESSICA", 'F'}, {"SARAH", 'F'},  {"KAREN", 'F'},   {"NANCY", 'F'},   {"LISA", 'F'},
    {"BETTY", 'F'},  {"SANDRA", 'F'},  {"DONNA", 'F'},   {"CAROL", 'F'},   {"MICHELLE", 'F'},
    {"LAURA", 'F'},  {"KIMBERLY", 'F'}, {"AMY", 'F'},    {"ANGELA", 'F'},  {"MELISSA", 'F'},
    {"HEATHER", 'F'}, {"TRACY", 'F'},  {"WENDY", 'F'},   {"DENISE", 'F'},
};
constexpr const char* kLastNames[] = {
    "SMITH",    "JOHNSON",  "WILLIAMS", "BROWN",    "JONES",    "MILLER",   "DAVIS",
    "GARCIA",   "WILSON",   "ANDERSON", "TAYLOR",   "THOMAS",   "MOORE",    "MARTIN",
    "JACKSON",  "THOMPSON", "WHITE",    "HARRIS",   "CLARK",    "LEWIS",    "ROBINSON",
    "WALKER",   "YOUNG",    "ALLEN",    "KING",     "WRIGHT",   "SCOTT",    "HILL",
    "GREEN",    "ADAMS",    "BAKER",    "NELSON",   "CARTER",   "MITCHELL", "ROBERTS",
    "TURNER",   "PHILLIPS", "CAMPBELL", "PARKER",   "EVANS",    "EDWARDS",  "COLLINS",
    "STEWART",  "MORRIS",   "MURPHY",   "COOK",     "ROGERS",   "MORGAN",   "COOPER",
    "PETERSON", "BAILEY",   "REED",     "KELLY",    "HOWARD",   "COX",      "WARD",
    "RICHARDSON", "WATSON", "BROOKS",   "WOOD",     "JAMES",    "BENNETT",  "GRAY",
    "HUGHES",   "PRICE",    "SANDERS",  "MYERS",    "LONG",     "ROSS",     "FOSTER",
    "POWELL",   "JENKINS",  "PERRY",    "RUSSELL",  "SULLIVAN", "BELL",     "COLEMAN",
    "BUTLER",   "HENDERSON", "BARNES",  "FISHER",   "VASQUEZ",  "SIMMONS",  "GRAHAM",
    "MCDONALD", "O'BRIEN",  "KOWALSKI", "NGUYEN",   "SCHMIDT",  "JANSSEN",  "DUBOIS",
    "ROSSI",    "LINDQVIST", "NOVAK",   "HOLM",     "FORSYTHE",
};
constexpr const char* kHandleWords[] = {
    "Dark",   "Night",  "Iron",   "Silver", "Ghost",  "Cyber",  "Neon",   "Acid",
    "Crimson", "Shadow", "Storm", "Phreak", "Byte",   "Modem",  "Zero",   "Wolf",
    "Raven",  "Blade",  "Pixel",  "Viper",  "Frost",  "Rogue",  "Echo",   "Nova",
};

template <typename T, size_t N>
constexpr uint32_t Count(const T (&)[N]) {
  return static_cast<uint32_t>(N);
}

constexpr uint32_t kNameCombos = Count(kFirstNames) * 26 * Count(kLastNames);

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

std::string TwoDigits(uint32_t v) {
  return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

uint16_t Cap16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }
int32_t Cap32(uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, 0x7FFFFFFF)); }

User MakeUser(Random& rng, uint32_t combo) {
  User u;
  const FirstName& first = kFirstNames[combo % Count(kFirstNames)];
  const char initial = static_cast<char>('A' + combo / Count(kFirstNames) % 26);
  const char* last = kLastNames[combo / Count(kFirstNames) / 26 % Count(kLastNames)];
  u.name = std::string(first.name) + ' ' + initial + ' ' + last;
  u.sex = static_cast<uint8_t>(first.sex);
  if (rng.Chance(60)) {
    u.altName = std::string(kHandleWords[rng.Below(Count(kHandleWords))]) + ' ' +
                kHandleWords[rng.Below(Count(kHandleWords))];
    if (rng.Chance(30)) u.altName += std::to_string(rng.Below(100));
  }
  u.birthDate = TwoDigits(1 + rng.Below(12)) + '/' + TwoDigits(1 + rng.Below(28)) + '/' +
                TwoDigits(45 + rng.Below(55));

  // Activity: most users call a few times, a few call every day.
  const uint64_t u1 = rng.Unit();
  const uint64_t calls = rng.Chance(25) ? 1 + rng.Below(5)
                                        : 1 + u1 * u1 / 1000000 * u1 / 1000000 * 3000 / 1000000;
  u.calls = Cap16(calls);
  const uint64_t postsPerHundredCalls = rng.Chance(30) ? 0 : rng.Below(180);
  u.posts = Cap16(calls * postsPerHundredCalls / 100);
  const uint64_t downloads = rng.Chance(15) ? 0 : calls * rng.Below(300) / 100;
  u.downloads = Cap16(downloads);
  const uint64_t uploads = rng.Chance(40) ? 0 : downloads * rng.Below(40) / 100;
  u.uploads = Cap16(uploads);
  u.downloadK = Cap32(downloads * (30 + rng.Below(900)));
  u.uploadK = Cap32(uploads * (30 + rng.Below(1200)));
  u.timeOn = Cap32(calls * (3 + rng.Below(55)));

  static constexpr uint8_t kLevels[] = {10, 10, 20, 20, 20, 30, 30, 50, 80, 100};
  u.sl = kLevels[rng.Below(Count(kLevels))];
  u.xcode = rng.Chance(90) ? 0 : static_cast<uint8_t>(1 + rng.Below(3));
  if (rng.Chance(10)) u.flags1 |= 0x04;
  if (rng.Chance(5)) u.flags1 |= 0x10;
  if (rng.Chance(5)) u.flags1 |= 0x20;
  if (rng.Chance(3)) u.flags2 |= 0x02;  // deleted
  static constexpr const char* kRFlagSets[] = {"", "", "", "", "L", "C", "LC", "P", "*", "K"};
  SetRFlags(kRFlagSets[rng.Below(Count(kRFlagSets))], u.rflags);
  for (int i = 0, n = static_cast<int>(rng.Below(4)); i < n; ++i)
    SetCharSet(std::string(1, static_cast<char>('A' + rng.Below(26))), u.eflags);
  for (int i = 0, n = static_cast<int>(rng.Below(3)); i < n; ++i)
    SetCharSet(std::string(1, static_cast<char>('A' + rng.Below(26))), u.fflags);
  u.tvalue = static_cast<int16_t>(static_cast<int>(rng.Below(60)) - 10);
  return u;
}

}  // namespace

void GenerateUsers(Board& board, uint32_t count, uint64_t seed) {
  Random rng{seed};
  // Names walk the combinations with a step coprime to their number, so no
  // name repeats within kNameCombos users.
  uint32_t step = 1 + rng.Below(kNameCombos - 1);
  while (Gcd(step, kNameCombos) != 1) ++step;
  uint32_t combo = rng.Below(kNameCombos);
  board.users.reserve(board.users.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    board.users.push_back(MakeUser(rng, combo));
    combo = static_cast<uint32_t>((uint64_t{combo} + step) % kNameCombos);
  }
}

// --- The description format. ---

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Splits a line into words at blanks; double quotes group blanks into a
// word and "" inside them is one quote. False on an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return true;
    std::string word;
    while (i < line.size() && !IsBlank(line[i])) {
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      ++i;
      while (true) {
        if (i == line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    }
    words.push_back(word);
  }
}

// A value that runs to the end of the line: the rest, trimmed, or one
// quoted word with nothing after it.
bool RestValue(const std::string& rest, std::string& value, std::string& error) {
  const std::string text = Trim(rest);
  if (text.empty() || text[0] != '"') {
    value = text;
    return true;
  }
  std::vector<std::string> words;
  if (!SplitWords(text, words)) {
    error = "unclosed quote";
    return false;
  }
  if (words.size() != 1) {
    error = "text after the closing quote";
    return false;
  }
  value = words[0];
  return true;
}

// Decimal with an optional sign, or hex as 0x1F or $1F, within lo..hi.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(s[i]));
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    v = v * base + digit;
    if (v > (int64_t{1} << 40)) return false;
  }
  out = negative ? -v : v;
  return out >= lo && out <= hi;
}

bool ParseHex(const std::string& s, std::string& bytes) {
  if (s.empty() || s.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int64_t v;
    if (!ParseInt("0x" + s.substr(i, 2), 0, 255, v)) return false;
    bytes += static_cast<char>(v);
  }
  return true;
}

constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;
constexpr size_t kMaxUserNumber = 65535;

// Two digits each for month, day and year, as MM/DD/YY.
bool IsBirthDate(const std::string& s) {
  if (s.size() != kBirthDateMax) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (i == 2 || i == 5 ? s[i] != '/' : !digit) return false;
  }
  return true;
}

struct LineParser {
  Board& board;
  std::string error;
  std::string warning;  // about the statement just parsed; empty: none

  bool Fail(const std::string& message) {
    error = message;
    return false;
  }

  bool Number(const std::string& what, const std::string& s, int64_t lo, int64_t hi,
              int64_t& out) {
    if (ParseInt(s, lo, hi, out)) return true;
    return Fail(what + " '" + s + "' is not a number from " + std::to_string(lo) + " to " +
                std::to_string(hi));
  }

  bool Statement(const std::string& line) {
    size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    const std::string keyword = Lower(line.substr(0, end));
    const std::string rest = line.substr(end);
    if (keyword == "datapath") return RestValue(rest, board.dataPath, error) &&
                                       (board.dataPath.size() <= kDataPathMax ||
                                        Fail("datapath longer than 255 characters"));
    if (keyword == "conf") return Conference(rest);
    std::vector<std::string> words;
    if (!SplitWords(rest, words)) return Fail("unclosed quote");
    if (keyword == "datadir") return DataDir(words);
    if (keyword == "postratio") return PostRatio(words);
    if (keyword == "user") return UserLine(words);
    if (keyword == "generate") return Generate(words);
    if (keyword == "raw" || keyword == "size") return Edit(keyword, words);
    return Fail("unknown statement '" + keyword + "'");
  }

  bool DataDir(const std::vector<std::string>& words) {
    if (words.size() != 1) return Fail("datadir takes one directory");
    const std::filesystem::path dir(words[0]);
    if (dir.is_absolute() || dir.has_root_name() || dir.has_root_directory())
      return Fail("datadir must be relative to the output directory");
    // "a/../b" stays inside; "../x" and "a/../../x" leave it.
    const std::filesystem::path normal = dir.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
      return Fail("datadir '" + words[0] + "' leaves the output directory");
    board.dataDir = words[0];
    return true;
  }

  bool PostRatio(const std::vector<std::string>& words) {
    if (words.size() != 2) return Fail("postratio takes an SL (or FROM-TO) and a value");
    int64_t from, to, value;
    const size_t dash = words[0].find('-', 1);
    if (dash == std::string::npos) {
      if (!Number("SL", words[0], 0, 255, from)) return false;
      to = from;
    } else if (!Number("SL", words[0].substr(0, dash), 0, 255, from) ||
               !Number("SL", words[0].substr(dash + 1), from, 255, to)) {
      return false;
    }
    if (!Number("post ratio", words[1], 0, 255, value)) return false;
    for (int64_t sl = from; sl <= to; ++sl) board.postRatio[sl] = static_cast<uint8_t>(value);
    return true;
  }

  bool Conference(const std::string& rest) {
    const std::string text = Trim(rest);
    if (text.empty()) return Fail("conf needs a conference letter");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < '@' || letter > 'Z' || (text.size() > 1 && !IsBlank(text[1])))
      return Fail("conference letter must be @ or A to Z");
    std::string acs;
    if (!RestValue(text.substr(1), acs, error)) return false;
    if (acs.size() > kConfAcsMax) return Fail("conference ACS longer than 102 characters");
    board.confACS[letter - '@'] = acs;
    return true;
  }

  bool Generate(const std::vector<std::string>& words) {
    if (words.size() != 2) return Fail("generate takes COUNT and SEED");
    int64_t count, seed;
    if (!Number("count", words[0], 0, 1000000, count) ||
        !Number("seed", words[1], 0, int64_t{1} << 40, seed))
      return false;
    const size_t before = board.users.size();
    GenerateUsers(board, static_cast<uint32_t>(count), static_cast<uint64_t>(seed));
    NoteUserCount(before);
    return true;
  }

  // A user file past the last user number is allowed (it is how an
  // oversized file is made on purpose), with a warning the first time.
  void NoteUserCount(size_t before) {
    if (before > kMaxUserNumber || board.users.size() <= kMaxUserNumber) return;
    warning = std::to_string(board.users.size()) + " users: user numbers are 16-bit, so only records 1 to " +
              std::to_string(kMaxUserNumber) + " can be ranked";
  }

  bool Edit(const std::string& keyword, const std::vector<std::string>& words) {
    if (words.size() != 2 + (keyword == "raw" ? 1 : 0))
      return Fail(keyword == "raw" ? "raw takes FILE OFFSET HEX" : "size takes FILE BYTES");
    const std::string file = Lower(words[0]);
    std::vector<FileEdit>* edits = file == "config.tg"      ? &board.configEdits
                                   : file == "confrenc.dat" ? &board.conferenceEdits
                                   : file == "users.dat"    ? &board.userFileEdits
                                                            : nullptr;
    if (edits == nullptr)
      return Fail("unknown file '" + words[0] + "' (CONFIG.TG, CONFRENC.DAT or USERS.DAT)");
    int64_t n;
    FileEdit edit;
    if (keyword == "size") {
      if (!Number("size", words[1], 0, kMaxFileSize, n)) return false;
      edit.kind = FileEdit::kSize;
      edit.size = static_cast<uint64_t>(n);
    } else {
      if (!Number("offset", words[1], 0, kMaxFileSize, n)) return false;
      edit.raw.offset = static_cast<uint32_t>(n);
      if (!ParseHex(words[2], edit.raw.bytes)) return Fail("bad hex bytes '" + words[2] + "'");
    }
    edits->push_back(edit);
    return true;
  }

  bool UserLine(const std::vector<std::string>& words) {
    User u;
    for (const std::string& word : words) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) return Fail("user field '" + word + "' has no '='");
      if (!UserField(Lower(word.substr(0, eq)), word.substr(eq + 1), u)) return false;
    }
    board.users.push_back(u);
    NoteUserCount(board.users.size() - 1);
    return true;
  }

  bool Text(const std::string& key, const std::string& value, size_t max, std::string& out) {
    if (value.size() > max)
      return Fail(key + " longer than " + std::to_string(max) + " characters");
    out = value;
    return true;
  }

  template <typename T>
  bool Int(const std::string& key, const std::string& value, int64_t lo, int64_t hi, T& out) {
    int64_t v;
    if (!Number(key, value, lo, hi, v)) return false;
    out = static_cast<T>(v);
    return true;
  }

  bool UserField(const std::string& key, const std::string& value, User& u) {
    if (key == "name") return Text(key, value, kNameMax, u.name);
    if (key == "alt" || key == "altname") return Text(key, value, kAltNameMax, u.altName);
    if (key == "birth" || key == "birthdate") {
      if (value.size() > kBirthDateMax) return Text(key, value, kBirthDateMax, u.birthDate);
      if (!value.empty() && !IsBirthDate(value))
        return Fail(key + " '" + value + "' is not a date as MM/DD/YY");
      u.birthDate = value;
      return true;
    }
    if (key == "sex") {
      const char sex = value.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))) : 0;
      if (!value.empty() && sex != 'F' && sex != 'M') return Fail("sex '" + value + "' is not F or M");
      u.sex = static_cast<uint8_t>(sex);
      return true;
    }
    if (key == "xcode") {
      static const std::string kCodes = "TAVR";
      const size_t code = value.size() == 1 ? kCodes.find(static_cast<char>(
                                                  std::toupper(static_cast<unsigned char>(value[0]))))
                                            : std::string::npos;
      if (code != std::string::npos) {
        u.xcode = static_cast<uint8_t>(code);
        return true;
      }
      return Int(key, value, 0, 255, u.xcode);
    }
    if (key == "flags1") return Int(key, value, 0, 255, u.flags1);
    if (key == "flags2") return Int(key, value, 0, 255, u.flags2);
    if (key == "sl") return Int(key, value, 0, 255, u.sl);
    if (key == "rflags")
      return SetRFlags(value, u.rflags) || Fail("rflags '" + value + "': letters of LCA*ENPKMG123456");
    if (key == "eflags" || key == "fflags")
      return SetCharSet(value, key == "eflags" ? u.eflags : u.fflags) ||
             Fail(key + " '" + value + "': characters @ A-Z [ \\ ] ^ _");
    if (key == "posts") return Int(key, value, 0, 65535, u.posts);
    if (key == "uploads") return Int(key, value, 0, 65535, u.uploads);
    if (key == "downloads") return Int(key, value, 0, 65535, u.downloads);
    if (key == "calls") return Int(key, value, 0, 65535, u.calls);
    if (key == "uploadk") return Int(key, value, INT32_MIN, INT32_MAX, u.uploadK);
    if (key == "downloadk") return Int(key, value, INT32_MIN, INT32_MAX, u.downloadK);
    if (key == "timeon") return Int(key, value, INT32_MIN, INT32_MAX, u.timeOn);
    if (key == "tvalue") return Int(key, value, INT16_MIN, INT16_MAX, u.tvalue);
    if (!key.empty() && key[0] == '@') {
      RawBytes raw;
      int64_t offset;
      if (!Number("offset", key.substr(1), 0, kUserSize - 1, offset)) return false;
      raw.offset = static_cast<uint32_t>(offset);
      if (!ParseHex(value, raw.bytes)) return Fail("bad hex bytes '" + value + "'");
      if (raw.offset + raw.bytes.size() > kUserSize) return Fail("raw bytes run past the record");
      u.raw.push_back(raw);
      return true;
    }
    return Fail("unknown user field '" + key + "'");
  }
};

}  // namespace

bool ParseBoard(const std::string& text, Board& board, std::string& error,
                std::vector<std::string>* warnings) {
  board = Board{};
  LineParser parser{board, {}, {}};
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (!parser.Statement(trimmed)) {
      error = "line " + std::to_string(number) + ": " + parser.error;
      return false;
    }
    if (!parser.warning.empty()) {
      if (warnings != nullptr) warnings->push_back("line " + std::to_string(number) + ": " + parser.warning);
      parser.warning.clear();
    }
  }
  return true;
}

namespace {

bool WriteBytes(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  error = "cannot write " + path.string();
  return false;
}

}  // namespace

bool WriteBoard(const Board& board, const std::string& dir, std::string& error) {
  const std::filesystem::path root(dir);
  const std::filesystem::path data = board.dataDir.empty() ? root : root / board.dataDir;
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) {
    error = "cannot create " + data.string() + ": " + ec.message();
    return false;
  }
  return WriteBytes(root / "CONFIG.TG", ConfigBytes(board), error) &&
         WriteBytes(data / "CONFRENC.DAT", ConferenceBytes(board), error) &&
         WriteBytes(data / "USERS.DAT", UsersBytes(board), error);
}

bool MakeBoard(const std::string& path, const std::string& dir, std::string& error,
               std::vector<std::string>* warnings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  Board board;
  std::vector<std::string> lineWarnings;
  if (!ParseBoard(text.str(), board, error, &lineWarnings)) {
    error = path + ": " + error;
    return false;
  }
  if (warnings != nullptr)
    for (const std::string& warning : lineWarnings) warnings->push_back(path + ": " + warning);
  return WriteBoard(board, dir, error);
}

}  // namespace kavel::board
