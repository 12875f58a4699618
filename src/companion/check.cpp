// kavel check: reads everything the nightly run would read, as it would,
// writes nothing, and reports line by line what the run will make of it.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "companion/commands.h"
#include "companion/common.h"
#include "pc/files.h"
#include "pc/process.h"
#include "platform/advice.h"
#include "platform/clock.h"
#include "rankings/rankings.h"

namespace kavel::companion {

const char kCheckHelp[] =
    "Usage: kavel check [--verbose | --quiet] CONTROLFILE\n"
    "\n"
    "Reads everything pelorvan would read for CONTROLFILE, with the same\n"
    "environment and drive mapping, and writes nothing. Says where the board\n"
    "directory was found and how, then one line per template pair (template\n"
    "-> bulletin: \"ok\", or how many problems and whether the run gets that\n"
    "far), and every problem with its line number: a CONFIG.TG shorter than\n"
    "Telegard's, a USERS.DAT that is not whole records, a control file that\n"
    "starts with a byte-order mark; in the ACS of line 1, conditions that test\n"
    "nothing, \"&!\", numbers no user can reach, cycles of C conditions; in\n"
    "a pair, DOS names that map nowhere, a missing template, a bulletin the\n"
    "run may not write, skipped lines; in a template, tokens that are\n"
    "probably mistakes, lines that can pass 255 characters once filled, and\n"
    "UTF-8 text where CP437 belongs.\n"
    "\n"
    "  -v, --verbose  also what was read: the ACS as the evaluator splits it,\n"
    "                 the conferences C conditions lead to, each pair's host\n"
    "                 paths, and each template's tokens line by line\n"
    "  -q, --quiet    the problems only, without the summary\n"
    "\n"
    "Exit status: 0 nothing found, 1 something would make the night's\n"
    "bulletins differ from what was meant, 2 usage error.\n";

namespace {

// How much check says: problems only, where the board is and one line per
// pair with every problem (the default), or everything it read as well.
enum class Detail : uint8_t { kQuiet, kDefault, kVerbose };

// Findings, as FILE:LINE: TEXT; problems are counted. Each kind of line is
// written at the levels of detail that show it; a pair's findings can be
// held back until the pair's own line, which counts them, is written.
class Report {
 public:
  enum class Kind : uint8_t { kNote, kSummary, kProblem, kWarning, kHeading };
  struct Entry {
    Kind kind;
    std::string where;
    int line;
    std::string text;
  };

  Report(Out& out, Detail detail) : out_(out), detail_(detail) {}

  // What check read (the token listing, the ACS's terms): with --verbose.
  void Note(const std::string& where, int line, const std::string& text) { Add({Kind::kNote, where, line, text}); }
  // Where the board is, and each pair's line: not with --quiet.
  void Summary(const std::string& where, int line, const std::string& text) {
    Add({Kind::kSummary, where, line, text});
  }
  void Problem(const std::string& where, int line, const std::string& text) {
    ++problems_;
    Add({Kind::kProblem, where, line, text});
  }
  // A finding that may be meant: not counted as a problem.
  void Warning(const std::string& where, int line, const std::string& text) {
    ++warnings_;
    Add({Kind::kWarning, where, line, text});
  }
  void Heading(const std::string& text) { Add({Kind::kHeading, "", 0, text}); }
  // Holds every line from now on in `into` (nullptr: writes them again).
  void HoldIn(std::vector<Entry>* into) { held_ = into; }
  void Write(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) Write(entry);
  }
  int problems() const { return problems_; }
  int warnings() const { return warnings_; }
  Detail detail() const { return detail_; }

 private:
  void Add(Entry entry) {
    if (held_ != nullptr) held_->push_back(std::move(entry));
    else Write(entry);
  }
  void Write(const Entry& entry) {
    switch (entry.kind) {
      case Kind::kNote:
        if (detail_ != Detail::kVerbose) return;
        out_.Put(Where(entry) + entry.text + "\n");
        return;
      case Kind::kSummary:
        if (detail_ == Detail::kQuiet) return;
        out_.Put(Where(entry) + entry.text + "\n");
        return;
      case Kind::kProblem:
        out_.Put(Where(entry));
        out_.Colour('r', "problem:");
        out_.Put(" " + entry.text + "\n");
        return;
      case Kind::kWarning:
        if (detail_ == Detail::kQuiet) return;
        out_.Put(Where(entry));
        out_.Colour('y', "warning:");
        out_.Put(" " + entry.text + "\n");
        return;
      case Kind::kHeading:
        if (detail_ != Detail::kVerbose) return;
        out_.Put("\n");
        out_.Bold(entry.text + "\n");
        return;
    }
  }
  static std::string Where(const Entry& entry) {
    return entry.line > 0 ? entry.where + ":" + std::to_string(entry.line) + ": " : entry.where + ": ";
  }
  Out& out_;
  Detail detail_;
  std::vector<Entry>* held_ = nullptr;
  int problems_ = 0;
  int warnings_ = 0;
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::string TermView(std::string_view body) { return Quoted(body); }

const char* OperatorWord(unsigned char op) {
  return op == '&' ? "and" : op == '!' ? "and not" : "or";
}

// --- The ACS. ---

class AcsChecker {
 public:
  AcsChecker(Report& report, const LoadedBoard& board, std::string where)
      : report_(report), board_(board), where_(std::move(where)),
        conferences_(SysConfig) {}

  // Line 1 of the control file.
  void CheckLine1(const Text& line1) {
    Text text = line1;
    if (StartsWithByteOrderMark(line1)) {
      // Told once, as what it is, rather than as three conditions that
      // test nothing; the rest of the line is checked as meant.
      report_.Problem(where_, 1, std::string("the control file ") + kByteOrderMarkWords);
      text = MakeText(View(line1).substr(3));
    }
    const PreparedAcs acs = PrepareACS(text);
    report_.Note(where_, 1, "ACS " + Quoted(text) + ": " + Split(acs));
    CheckAcs(acs, "line 1", 1);
  }

 private:
  // The terms as the evaluator splits them: "and S10, and (GF|S2) [and GF,
  // or S2]".
  static std::string Split(AcsView acs) {
    if (acs.shortcut == AcsShortcut::kPasses) return "a \"^\": passes for everyone";
    if (acs.shortcut == AcsShortcut::kFails) return "a \"%\" and no \"^\": fails for everyone";
    if (acs.termCount == 0) return "no terms: passes for everyone";
    std::string text;
    std::vector<AcsTerm> inner(kTextCapacity);
    for (int i = 0; i < acs.termCount; ++i) {
      if (i > 0) text += ", ";
      const std::string_view body = TermText(acs, acs.terms[i]);
      text += std::string(OperatorWord(acs.terms[i].op)) + " " + Glyphs(body);
      if (body[0] != '(') continue;
      // A group's own terms, as it is folded.
      const int count = GroupTerms(acs, acs.terms[i], inner.data());
      text += " [";
      for (int j = 0; j < count; ++j)
        text += std::string(j > 0 ? ", " : "") + OperatorWord(inner[j].op) + " " + Glyphs(TermText(acs, inner[j]));
      text += "]";
    }
    return "terms " + text;
  }

  void CheckAcs(AcsView acs, const std::string& whose, int line) {
    if (acs.shortcut == AcsShortcut::kPasses && acs.len > 1)
      report_.Problem(where_, line, "the \"^\" in the ACS of " + whose +
                                        " makes it pass for every user: its other terms are never looked at");
    if (acs.shortcut == AcsShortcut::kFails)
      report_.Problem(where_, line, "the \"%\" in the ACS of " + whose +
                                        " makes it fail for every user: nobody passes it");
    if (acs.shortcut != AcsShortcut::kEvaluate) return;
    std::vector<AcsTerm> inner(kTextCapacity);
    for (int i = 0; i < acs.termCount; ++i) {
      const AcsTerm& term = acs.terms[i];
      const std::string_view body = TermText(acs, term);
      const std::string_view next = i + 1 < acs.termCount ? TermText(acs, acs.terms[i + 1]) : "";
      if (body[0] == '(') {
        if (body.back() != ')')
          report_.Problem(where_, line, "the group " + TermView(body) + " of " + whose +
                                            " has no \")\": it runs to the end of the ACS");
        const int count = GroupTerms(acs, term, inner.data());
        for (int j = 0; j < count; ++j) {
          const std::string_view innerBody = TermText(acs, inner[j]);
          const std::string_view innerNext = j + 1 < count ? TermText(acs, inner[j + 1]) : "";
          if (innerBody[0] == '(')
            report_.Problem(where_, line, "groups do not nest: " + TermView(innerBody) + " in " + whose +
                                              " is a condition that tests nothing");
          else
            CheckCondition(inner[j].op, innerBody, innerNext, whose, line);
        }
      } else {
        CheckCondition(term.op, body, next, whose, line);
      }
    }
  }

  void CheckNumber(std::string_view body, const char* what, int64_t most, const std::string& whose,
                   int line) {
    const ParsedNumber n = ParseNumber(body.substr(1));
    if (!n.ok) {
      report_.Problem(where_, line, TermView(body) + " in " + whose + " has no number: it fails for every user");
    } else if (n.value > most) {
      report_.Problem(where_, line, TermView(body) + " in " + whose + " asks for more than any user has (" +
                                        what + " is at most " + std::to_string(most) +
                                        "): it fails for every user");
    }
  }

  void CheckCondition(unsigned char op, std::string_view body, std::string_view next,
                      const std::string& whose, int line) {
    const unsigned char first = static_cast<unsigned char>(body[0]);
    if (first == '&' || first == '!' || first == '|') {
      std::string text = "\"" + std::string(1, static_cast<char>(op)) + Glyphs(body) + "\" in " + whose +
                         " is not one operator: the \"" + Glyphs(body) +
                         "\" is a condition of its own that passes";
      if (!next.empty() && op == '&' && first == '!')
        text += ", so " + Glyphs(next) + " is and-ed, not and-not: write \"!" + Glyphs(next) + "\"";
      report_.Problem(where_, line, text);
      return;
    }
    switch (TestOf(body)) {
      case ConditionTest::kNothing:
        report_.Problem(where_, line, TermView(body) + " in " + whose +
                                          " tests nothing: it passes for every user");
        return;
      case ConditionTest::kLevel: CheckNumber(body, "SL", 255, whose, line); return;
      case ConditionTest::kTValue: CheckNumber(body, "the time value", 32767, whose, line); return;
      case ConditionTest::kTimeOfDay: CheckNumber(body, "the time of day in minutes", 1439, whose, line); return;
      case ConditionTest::kAge: {
        const ClockReading now = ReadClock();
        CheckNumber(body, "an age from a 19xx birth date", now.year - 1900, whose, line);
        return;
      }
      case ConditionTest::kEFlags:
      case ConditionTest::kFFlags:
      case ConditionTest::kSex:
      case ConditionTest::kRestriction:
        if (body.size() < 2)
          report_.Problem(where_, line, TermView(body) + " in " + whose +
                                            " has no letter: it fails for every user");
        return;
      case ConditionTest::kConference: CheckConference(body, whose, line); return;
      case ConditionTest::kPostRatio:
      case ConditionTest::kXCode:
      case ConditionTest::kUserFlag:
        return;
    }
  }

  void CheckConference(std::string_view body, const std::string& whose, int line) {
    if (body.size() < 2 || body[1] < '@' || body[1] > 'Z') {
      report_.Problem(where_, line, TermView(body) + " in " + whose +
                                        " names no conference (@, A to Z): it fails for every user");
      return;
    }
    if (!board_.conferencesOk) {
      report_.Problem(where_, line, TermView(body) + " in " + whose + " needs " +
                                        Glyphs(Concat(SysConfig.DataPath, "CONFRENC.DAT")) +
                                        ", which cannot be read whole: the run ends there");
      return;
    }
    conferences_.Load();
    const int index = body[1] - '@';
    const AcsView acs = conferences_.Conference(index);
    const std::string name = std::string("conference ") + body[1];
    for (size_t i = 0; i < path_.size(); ++i) {
      if (path_[i] != index) continue;
      std::string cycle;
      for (size_t j = i; j < path_.size(); ++j) cycle += std::string(1, static_cast<char>('@' + path_[j])) + " -> ";
      cycle += body[1];
      report_.Problem(where_, line, "C conditions go round in a cycle (" + cycle + "): " + TermView(body) +
                                        " in " + whose + " fails while " + name + " is evaluated");
      return;
    }
    if (done_.count(index)) return;
    done_.insert(index);
    const std::string text(reinterpret_cast<const char*>(acs.text), acs.len);
    report_.Note(where_, line, TermView(body) + " leads to " + name + ", ACS " + Quoted(text) +
                                   (acs.termCount == 0 && acs.shortcut == AcsShortcut::kEvaluate
                                        ? " (empty: passes for everyone)"
                                        : ""));
    path_.push_back(index);
    CheckAcs(acs, name, line);
    path_.pop_back();
  }

  Report& report_;
  const LoadedBoard& board_;
  std::string where_;
  BoardConferences conferences_;
  std::vector<int> path_;  // the conferences being looked into
  std::set<int> done_;
};

// --- Templates. ---

// The longest value a field letter can print without a width.
bool IsTable(unsigned char c) { return RankTableInfoFor(c) != nullptr; }

// Collects the tokens of one line as ExpandLine replaces them.
class TokenCollector final : public TokenObserver {
 public:
  struct Found {
    TokenRead read;
    int inserted;
    // What follows the value in the line: the template's own text.
    unsigned char after[3];
  };

  void Token(const Text& line, int pos, const TokenRead& read, int inserted) noexcept override {
    Found found{read, inserted, {}};
    for (int i = 0; i < 3; ++i) found.after[i] = CharAt(line, pos + inserted + i);
    tokens.push_back(found);
  }

  std::vector<Found> tokens;
};

bool InPlaces(int32_t place) { return place >= 1 && place <= kRankPlaces; }

// What a token prints, as the run read it: "~PN01{29 = name, place 1 of P
// (posts), 29 wide left-aligned".
std::string TokenMeaning(const TokenCollector::Found& found) {
  const TokenRead& read = found.read;
  std::string text = Glyphs(read.token);
  const int width = read.width < 0 ? -read.width : read.width;
  if (read.hasWidth) text += std::string(1, read.width < 0 ? '}' : '{') + (width < 10 ? "0" : "") + std::to_string(width);
  text += std::string(" = ") + (read.field != nullptr ? read.field->name : "nothing");
  if (!read.namesTable) {
    text += " of the user of the token before";
  } else {
    const RankTableInfo& info = *RankTableInfoFor(read.table);
    text += ", place " + (InPlaces(read.place) ? std::to_string(read.place) : std::string("none")) + " of " +
            info.letter + " (" + info.title + ")";
  }
  if (read.hasWidth && read.width != 0)
    text += ", " + std::to_string(width) + (read.width < 0 ? " wide right-aligned" : " wide left-aligned");
  return text;
}

std::string TokenText(const TokenCollector::Found& found) {
  std::string text = Glyphs(found.read.token);
  return "\"" + text + "\"";
}

// Checks the template `templateName` into `report`; a failure of the run's
// reads is given back.
Failure CheckTemplate(Report& report, const Text& templateName) {
  const std::string host = HostPath(templateName);
  const std::string where = Glyphs(templateName);
  // The bytes as they stand, for what the run's reader hides: UTF-8 and
  // lines longer than it reads. Bytes that cannot be read are not looked
  // at: the run's own open and reads below meet the same fault and say it
  // in the run's words.
  std::string bytes;
  bool whole = true;
  ReadHostFile(host, bytes.max_size(), bytes, whole);
  {
    int line = 1;
    size_t length = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1A') break;
      if (c == '\r' || c == '\n') {
        if (length > static_cast<size_t>(kMaxLineLength))
          report.Problem(where, line, "the line has " + std::to_string(length) +
                                          " characters: only the first 255 are read");
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        ++line;
        length = 0;
      } else {
        ++length;
      }
    }
    if (length > static_cast<size_t>(kMaxLineLength))
      report.Problem(where, line, "the line has " + std::to_string(length) +
                                      " characters: only the first 255 are read");
  }

  // The lines as the run reads and expands them, against empty tables (no
  // record is read: an empty place prints "<none>").
  DosFile file;
  const int code = OpenTextFile(file, View(templateName));
  if (code != kDosOk) {
    report.Problem(where, 0, FailureWords(code, templateName) + ": the run would end here with \"" +
                                 Glyphs(RunTimeErrorText(code, View(templateName)).view()) + "\"");
    return {};
  }
  Rankings empty{};
  TokenUser current = FirstTokenUser(UserRec{});
  int line = 0;
  int tokens = 0;
  Utf8Evidence utf8;
  for (;;) {
    bool atEnd = false;
    if (Failure failed = TextFileAtEnd(file, atEnd)) return failed;
    if (atEnd) break;
    ++line;
    Text text;
    if (Failure failed = ReadLine(file, text)) return failed;
    LookForUtf8(utf8, text, line == 1);
    TokenCollector collector;
    Text expanded = text;
    if (Failure failed = ExpandLine(expanded, empty, current, &collector)) return failed;
    int longest = text.len;
    if (!collector.tokens.empty()) {
      std::string list;
      for (const auto& found : collector.tokens) list += (list.empty() ? "" : "; ") + TokenMeaning(found);
      report.Note(where, line, list);
    }
    for (const auto& found : collector.tokens) {
      ++tokens;
      const TokenRead& read = found.read;
      const unsigned char field = CharAt(read.token, 3);
      const unsigned char tens = CharAt(read.token, 4);
      const unsigned char ones = CharAt(read.token, 5);
      longest -= 5 + (read.hasWidth ? 3 : 0);
      longest += read.hasWidth && read.width != 0 ? (read.width < 0 ? -read.width : read.width)
                                                   : (read.field != nullptr ? read.field->longest : 0);
      const std::string token = TokenText(found);
      if (!read.namesTable && IsTable(UpCase(read.table))) {
        report.Problem(where, line, token + ": the table letter is lower case, which names no table: it prints from the user of the token before");
      } else if (read.namesTable) {
        const std::string written = Glyphs(std::string{static_cast<char>(tens), static_cast<char>(ones)});
        if (!(IsDigit(tens) && IsDigit(ones)) && InPlaces(read.place))
          report.Problem(where, line, token + ": the place \"" + written + "\" is not two digits: it is read as place " +
                                          std::to_string(read.place));
        else if (!(IsDigit(tens) && IsDigit(ones)))
          report.Problem(where, line, token + ": the place \"" + written +
                                          "\" is not two digits: an empty place (\"<none>\" and zeros)");
        else if (!InPlaces(read.place))
          report.Problem(where, line, token + ": place " + std::to_string(read.place) +
                                          " is outside 01-50: an empty place (\"<none>\" and zeros)");
      }
      if (read.field == nullptr) {
        if (TokenFieldFor(UpCase(field)) != nullptr)
          report.Problem(where, line, token + ": the field letter is lower case and prints nothing: the token vanishes");
        else
          report.Problem(where, line, token + " is read as a token whose field letter prints nothing: its characters vanish from the bulletin");
      }
      if (!read.hasWidth && (found.after[0] == '{' || found.after[0] == '}') && IsDigit(found.after[1]) &&
          !IsDigit(found.after[2]))
        report.Problem(where, line, token + " is followed by \"" +
                                        std::string{static_cast<char>(found.after[0]), static_cast<char>(found.after[1])} +
                                        "\", which is no width (a width has two digits, e.g. " +
                                        std::string{static_cast<char>(found.after[0]), '0', static_cast<char>(found.after[1])} +
                                        "): it is printed as it stands");
    }
    if (longest > kTextCapacity)
      report.Problem(where, line, "once filled the line can reach " + std::to_string(longest) +
                                      " characters: it is cut at 255");
  }
  CloseFile(file);
  if (LooksLikeUtf8(utf8))
    report.Problem(where, 0, "the text is UTF-8, not CP437: callers see two or three odd characters for each of its " +
                                 std::to_string(utf8.characters) +
                                 " non-ASCII characters (convert it " + Advice().convertTemplate + ")");
  report.Note(where, 0,
              std::to_string(line) + (line == 1 ? " line, " : " lines, ") + std::to_string(tokens) + (tokens == 1 ? " token (" : " tokens (") + ShownHostPath(templateName) + ")");
  return {};
}

// --- The control file. ---

std::string BoardDirSource(const LoadedBoard& board) {
  if (board.setup.fromLine2) return "named by line 2";
  switch (board.setup.located) {
    case BoardDirFrom::kTelegard:
    case BoardDirFrom::kTg:
    case BoardDirFrom::kBbs: {
      const char* name = board.setup.located == BoardDirFrom::kTelegard ? "TELEGARD"
                         : board.setup.located == BoardDirFrom::kTg      ? "TG"
                                                                   : "BBS";
      if (GetEnv(name).empty())
        return std::string("\"\\\" (") + name + " is not set: the root of the current drive holds CONFIG.TG)";
      return std::string("from the environment variable ") + name;
    }
    case BoardDirFrom::kProgramDir:
      break;
  }
  return "the program's own directory (line 2 is empty and TELEGARD, TG and BBS name no board)";
}

// The notes the run adds on the drive mapping of the names just shown,
// each a problem: a name that maps nowhere, or a drive variable naming no
// directory, is not what was meant.
void DriveProblems(Report& report, const std::string& where, int line) {
  for (const std::string& note : DriveNotes()) report.Problem(where, line, note);
}

// Checks each pair of the control file, from line 3 on, into `report`; a
// failure of the run's reads is given back.
Failure CheckPairs(Report& report, const std::string& where, LoadedBoard& board) {
  std::map<std::string, int> templateProblems;  // each template's, by its host path, checked once
  std::map<std::string, int> bulletinsSeen;
  int stoppedAt = 0;  // the line the run would end at, 0 when none
  int line = 2;
  for (;;) {
    bool atEnd = false;
    if (Failure failed = TextFileAtEnd(board.setup.controlFile, atEnd)) return failed;
    if (atEnd) break;
    ++line;
    Text raw;
    if (Failure failed = ReadLine(board.setup.controlFile, raw)) return failed;
    const PairLine pair = ParsePairLine(raw);
    const bool tab = FindChar(raw, '\t') != 0;
    if (pair.kind == PairKind::kComment) continue;
    if (pair.kind == PairKind::kNoBulletin) {
      if (pair.text.len == 0) continue;  // an empty line
      report.Problem(where, line, std::string("no space between two names: the line is passed over") +
                                      (tab ? " (a tab does not separate the names; write a space)" : ""));
      continue;
    }
    // The pair's findings follow its own line, which counts them.
    std::vector<Report::Entry> findings;
    report.HoldIn(&findings);
    const int problemsBefore = report.problems();
    if (tab) report.Problem(where, line, "a tab in the line is part of a name: separate the names with one space");
    if (CharAt(pair.bulletinName, 1) == ' ')
      report.Problem(where, line, "two spaces between the names: the bulletin's name is " +
                                      Quoted(pair.bulletinName) + ", starting with a space");
    else if (FindChar(pair.bulletinName, ' ') != 0)
      report.Problem(where, line, "the bulletin's name " + Quoted(pair.bulletinName) + " holds a space");
    const std::string templateHost = HostPath(pair.templateName);
    const std::string bulletinHost = HostPath(pair.bulletinName);
    report.Note(where, line, "template " + Glyphs(pair.templateName) + " (" + ShownHostPath(pair.templateName) + ")");
    report.Note(where, line, "bulletin " + Glyphs(pair.bulletinName) + " (" + ShownHostPath(pair.bulletinName) + ")");
    DriveProblems(report, where, line);
    bool stopsAfter = stoppedAt != 0;
    int earlierTemplateProblems = 0;
    if (pair.templateName.len == 0 || !FileExists(pair.templateName)) {
      report.Problem(where, line, "the template is not there: the run passes the line over and writes no bulletin");
    } else {
      // The run's own create, abandoned at once: it refuses as the run
      // would, and leaves nothing behind.
      // Why not, in the run's own words: what failed, the host path and
      // the reason (the name's drive is told of above already).
      DosFile probe;
      const int code = CreateTextFile(probe, View(pair.bulletinName));
      const std::string refusal = code != kDosOk ? FailureWords(code, pair.bulletinName) : "";
      // The drive's notes the create queued were told of above: dropped.
      DriveNotes();
      ForgetFile(probe);
      if (code != kDosOk && stoppedAt == 0) {
        report.Problem(where, line, "the bulletin may not be written: " + refusal + "; the run would end here with \"" +
                                        Glyphs(RunTimeErrorText(code, View(pair.bulletinName)).view()) +
                                        "\", and no later bulletin would be written");
        stoppedAt = line;
      } else if (code != kDosOk) {
        report.Problem(where, line, "the bulletin may not be written either: " + refusal);
      } else if (stoppedAt != 0) {
        report.Note(where, line, "the bulletin may be written, but the run ends at line " +
                                     std::to_string(stoppedAt) + " before it");
      } else {
        report.Note(where, line, "the bulletin may be written");
      }
      auto [it, fresh] = bulletinsSeen.emplace(bulletinHost, line);
      if (!fresh)
        report.Problem(where, line, "the bulletin was already written by line " + std::to_string(it->second) +
                                        ": this one replaces it");
      const auto checked = templateProblems.find(templateHost);
      if (checked == templateProblems.end()) {
        report.Heading("Template " + Glyphs(pair.templateName));
        const int before = report.problems();
        if (Failure failed = CheckTemplate(report, pair.templateName)) {
          // The command ends with the failure: the pair's findings, held
          // for after its own line, go with it.
          report.HoldIn(nullptr);
          return failed;
        }
        templateProblems[templateHost] = report.problems() - before;
      } else {
        earlierTemplateProblems = checked->second;
      }
    }
    report.HoldIn(nullptr);
    const int problems = report.problems() - problemsBefore;
    std::string verdict;
    if (problems > 0) verdict = std::to_string(problems) + (problems == 1 ? " problem" : " problems");
    if (earlierTemplateProblems > 0)
      verdict += std::string(verdict.empty() ? "" : "; ") + "the template's " +
                 std::to_string(earlierTemplateProblems) +
                 (earlierTemplateProblems == 1 ? " problem, told above" : " problems, told above");
    if (stopsAfter)
      verdict += std::string(verdict.empty() ? "" : "; ") + "not written: the run ends at line " +
                 std::to_string(stoppedAt) + " before it";
    report.Summary(where, line, Glyphs(pair.templateName) + " \xE2\x86\x92 " + Glyphs(pair.bulletinName) + ": " +
                                    (verdict.empty() ? "ok" : verdict));
    report.Write(findings);
  }
  return {};
}

// The last line: how many problems (and warnings) were found; the status.
int Summary(Out& out, const Report& report) {
  if (report.detail() == Detail::kQuiet) return report.problems() == 0 ? kAllWell : kProblems;
  out.Put("\n");
  const std::string warnings =
      report.warnings() == 0 ? ""
                             : " (" + std::to_string(report.warnings()) +
                                   (report.warnings() == 1 ? " warning)" : " warnings)");
  if (report.problems() == 0) {
    out.Colour('g', "No problems found." + warnings);
    out.Put("\n");
    return kAllWell;
  }
  out.Colour('r', std::to_string(report.problems()) + (report.problems() == 1 ? " problem" : " problems") + " found." +
                      warnings);
  out.Put("\n");
  return kProblems;
}

}  // namespace

int RunCheck(const Arguments& args) {
  if (args.operands.size() != 1)
    return UsageError("check", args.operands.empty() ? "no control file given" : "too many arguments");
  if (args.Has("quiet") && args.Has("verbose")) return UsageError("check", "--quiet and --verbose do not go together");
  Out out;
  Report report(out, args.Has("quiet")     ? Detail::kQuiet
                     : args.Has("verbose") ? Detail::kVerbose
                                           : Detail::kDefault);
  LoadedBoard board;
  const BoardProblem problem = LoadBoard(args.operands[0], board);
  if (problem.failure) return ReportFailure(problem.failure);
  const std::string where = Glyphs(board.setup.controlFileName);
  if (!board.setup.controlRead) {
    DriveNotes();  // the control file is a host path first: its drive is no finding
    report.Problem(where, 0, ShownHostText(problem.words));
    return Summary(out, report);
  }
  if (report.detail() != Detail::kQuiet)
    out.Bold("Control file " + where + " (" + ShownHostPath(board.setup.controlFileName) + ")\n");
  DriveNotes();
  report.Summary(where, 2, "board directory " + Glyphs(board.setup.boardDir) + ", " + BoardDirSource(board) + " (" +
                               ShownHostPath(board.setup.boardDir) + ")");
  DriveProblems(report, where, 2);
  if (!board.setup.configRead) {
    report.Problem(where, 2, ShownHostText(problem.words));
    return Summary(out, report);
  }
  report.Summary(where, 2, "data path " + Glyphs(SysConfig.DataPath) + " (" + ShownHostPath(SysConfig.DataPath) + ")");
  DriveProblems(report, where, 2);
  if (problem) report.Problem(where, 0, ShownHostText(problem.words));
  if (board.usersBytes > 0 && board.usersBytes % kUserRecSize != 0) {
    const Text users = Concat(SysConfig.DataPath, "USERS.DAT");
    report.Warning(where, 0,
                   Glyphs(users) + " (" + ShownHostPath(users) + ") is " + std::to_string(board.usersBytes) +
                       " bytes, not a whole number of Telegard's " + std::to_string(kUserRecSize) +
                       "-byte user records: the last " + std::to_string(board.usersBytes % kUserRecSize) +
                       " bytes are not read (another layout, or the board writing it now?)");
  }
  AcsChecker acs(report, board, where);
  acs.CheckLine1(board.setup.listAcs);
  if (Failure failed = CheckPairs(report, where, board)) return ReportFailure(failed);
  return Summary(out, report);
}

}  // namespace kavel::companion
