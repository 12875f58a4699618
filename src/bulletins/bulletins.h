// Bulletins: the template pairs of the control file and the expansion of
// "~" tokens in template lines.
#pragma once

#include <cstdint>

#include "bbsfiles/bbsfiles.h"
#include "pc/files.h"
#include "rankings/rankings.h"
#include "textutil/textutil.h"

namespace kavel {

// The user tokens print from: the record a token naming a table loaded,
// and its ratios. A token naming no table prints from it as it stands. It
// carries over from one token, line and bulletin to the next.
struct TokenUser {
  UserRec user;
  Ratios ratios;
  // The record number `user` was read from by a token of the line being
  // expanded, 0 when none was: a later token of the same line naming the
  // same record prints from that read instead of reading it again.
  uint16_t readInLine = 0;
};

// The writer's starting user: the record the scan read last, with its
// ratios.
TokenUser FirstTokenUser(const UserRec& lastScanned);

// A control-file line from line 3 on, as the writer takes it: trimmed of
// spaces and upper-cased, then split at its first space.
enum class PairKind : uint8_t {
  kComment,     // starts with ";"
  kNoBulletin,  // no space: an empty line, or a template without a bulletin
  kPair,        // a template and a bulletin name
};
struct PairLine {
  PairKind kind;
  Text text;          // the line as taken: trimmed and upper-cased
  Text templateName;  // kPair: up to the first space
  Text bulletinName;  // kPair: all the rest, further spaces included
};
PairLine ParsePairLine(const Text& line);

// What the pair walk tells of a line of the control file besides the
// bulletin it writes.
enum class PairNotice : uint8_t {
  kTab,            // a tab in the line, which is part of a name
  kNoBulletin,     // a line (not empty) that names no bulletin: skipped
  kLeadingSpace,   // two spaces after the template: the bulletin's name starts with one
  kNoTemplate,     // the template is not there: the pair is skipped
  kUtf8Template,   // the template, once written, looks like UTF-8 (`evidence`)
};

struct Utf8Evidence;

// Where the pair walk (ProcessTemplates) sends each bulletin, and who
// hears what it tells of the lines. The night writes each bulletin under
// its own name and turns each notice into a warning note (NightPairs); the
// sysop's tools send the bulletins elsewhere and keep the notices as
// findings, with every decision about a pair taken by the same walk.
class PairSink {
 public:
  // Line `number` of `controlFile`, taken as `pair`, gave `notice`;
  // `evidence` is the template's for kUtf8Template, else null.
  virtual void Notice(const DosFile& controlFile, int number, const PairLine& pair, PairNotice notice,
                      const Utf8Evidence* evidence) = 0;
  // Whether the template of `pair` (its name not empty) is there to read.
  virtual bool TemplateExists(const PairLine& pair) = 0;
  // Opens the template of `pair` (which exists) for reading into `file`.
  virtual Failure OpenTemplate(DosFile& file, const PairLine& pair) = 0;
  // Creates, into `file`, the file the bulletin of `pair` is written to.
  // A failure ends the walk, as the night ends at it.
  virtual Failure CreateBulletin(DosFile& file, const PairLine& pair) = 0;
  // The bulletin of `pair` is complete and in place.
  virtual void Written(const PairLine& pair) = 0;

 protected:
  ~PairSink() = default;
};

// The night's sink: the template and the bulletin by their own names, and
// each notice a warning note naming its line.
class NightPairs final : public PairSink {
 public:
  void Notice(const DosFile& controlFile, int number, const PairLine& pair, PairNotice notice,
              const Utf8Evidence* evidence) override;
  bool TemplateExists(const PairLine& pair) override;
  Failure OpenTemplate(DosFile& file, const PairLine& pair) override;
  Failure CreateBulletin(DosFile& file, const PairLine& pair) override;
  void Written(const PairLine&) override {}
};

// What a token's field letter prints, and how long that can be.
enum class FieldKind : uint8_t { kName, kCount, kRatio };
struct TokenField {
  unsigned char letter;
  const char* name;  // for the sysop: "name", "posts", "posts per call"
  FieldKind kind;
  int longest;       // the most characters the value can have
};
// The field letters a token may name, each once: the writer prints from
// this table and the sysop's tools describe tokens from it.
extern const TokenField kTokenFields[12];

// The field named by `letter` (upper case only), or nullptr for a letter
// that prints nothing.
const TokenField* TokenFieldFor(unsigned char letter);

// A token as the writer read it.
struct TokenRead {
  Text token;               // its five characters as written: "~PN01"
  unsigned char table;      // its table letter
  bool namesTable;          // the letter names one of the nine tables
  const TokenField* field;  // nullptr: the field letter prints nothing
  // The place, read from the token's two place characters as the writer
  // reads every number (" 1" and "+1" are 1; "X1" is no number, -1); a
  // place outside 1 to 50 is an empty one.
  int32_t place;
  int width;                // the "{nn" (> 0) or "}nn" (< 0) suffix's width
  bool hasWidth;            // false: there was no suffix (width 0)
};

// Watches the tokens ExpandLine replaces, for the sysop's tools; the
// nightly run has none.
class TokenObserver {
 public:
  // Token `read` was replaced at `pos` of `line` (the line as it stands
  // after the replacement), and `inserted` characters of its value now
  // stand in the line from `pos` (0 for a field letter that prints
  // nothing).
  virtual void Token(const Text& line, int pos, const TokenRead& read, int inserted) = 0;

 protected:
  ~TokenObserver() = default;
};

// The pair walk: reads the rest of `controlFile` (open, past its second
// line: the next line is line `firstLine`) and writes one bulletin per
// template pair "TEMPLATE BULLETIN" from `rankings`, through `sink`;
// comments (";"), lines without a space and missing templates are passed
// over. Nothing of that shows on the screen, but the sink hears each
// notice: a pair skipped for its missing template, a line with no bulletin
// name, a bulletin name starting with a space, a tab in the line, and a
// template that looks like UTF-8 rather than CP437, once it is written.
// The first failure comes back, with the unfinished bulletin abandoned
// (the file keeps its earlier bytes); the bulletins written before it stay.
Failure ProcessTemplates(DosFile& controlFile, const Rankings& rankings, TokenUser& current, PairSink& sink,
                         int firstLine = 3);

// `line` with every token expanded in place, scanned once from its start: after a
// token the scan goes on just past the value it inserted, so text taken
// from a user record is never read as a token. A token is a "~" with at
// least four characters after it: its table letter, field letter and
// two-character place, and an optional width "{nn" or "}nn". A token
// naming a table loads the user at that place into `current` (a place
// outside 01 to 50 is an empty one); within the line, one record is read
// once. The line is cut to 255 characters.
// `observer`, when given, sees every token replaced. A ranked user who can
// no longer be read is the failure that comes back, with `line` part done.
Failure ExpandLine(Text& line, const Rankings& rankings, TokenUser& current,
                   TokenObserver* observer = nullptr);

// What the lines of a template have shown of UTF-8 so far. A template is
// CP437; one saved by a UTF-8 editor starts with a byte-order mark, or is
// valid UTF-8 as a whole with at least one multi-byte sequence. (CP437 line
// art is rarely valid UTF-8 as a whole, although one pair of its bytes
// often is.) The one test of it: the night's warning and kavel check both
// ask it.
struct Utf8Evidence {
  bool byteOrderMark = false;  // the first line starts with EF BB BF
  bool invalid = false;        // some bytes are not UTF-8
  int characters = 0;          // multi-byte sequences met (the mark among them)
  int exampleLength = 0;       // the first multi-byte sequence, after any mark
  unsigned char example[4] = {};
};

// Looks at one template line as read (`firstLine`: the template's first).
// Stops looking once the template is known not to be UTF-8, so CP437 art
// costs a few bytes of its first line.
void LookForUtf8(Utf8Evidence& evidence, const Text& line, bool firstLine);

// True when the lines looked at make the template UTF-8 rather than CP437.
bool LooksLikeUtf8(const Utf8Evidence& evidence);

// The ratio form of `hundredths`: 233 is "2.33", 7 is "0.07", -13 "-0.13".
Text RatioForm(int32_t hundredths);

}  // namespace kavel
