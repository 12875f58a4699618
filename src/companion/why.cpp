// kavel why: one user's way through the night's scan (the ACS term by term,
// his place in each table or what it takes to enter it), or without a user
// a summary of the scan.
#include <cstdio>
#include <string>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "companion/commands.h"
#include "companion/common.h"
#include "rankings/rankings.h"

namespace kavel::companion {

const char kWhyHelp[] =
    "Usage: kavel why CONTROLFILE [NAME | #RECORD]\n"
    "\n"
    "Runs the night's scan of the board CONTROLFILE names, writing nothing.\n"
    "For one user (a name or alias, any case, or #N for the N-th record of\n"
    "USERS.DAT, as the tables number users): whether the record is deleted,\n"
    "the ACS of line 1 term by term with each condition's value and what the\n"
    "ACS comes to so far, or \"not evaluated\" and why, and each conference\n"
    "it entered, then for each of the nine tables the user's value as a\n"
    "bulletin prints it and place, the value needed to enter it, or \"not\n"
    "offered to the tables\" (deleted, or failing line 1). A name that is no\n"
    "user's but part of some names those users.\n"
    "Without a user: records, deleted, failing the ACS, ranked per table, and\n"
    "the top three of each table.\n"
    "\n"
    "Exit status: 0 done, 1 the board cannot be read or no such user, 2 usage.\n";

namespace {

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PadLeft(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string OpText(unsigned char op) {
  return op == '&' ? "and" : op == '!' ? "and not" : "or";
}

// Prints the evaluation as it happens, one line per term, indented by how
// deep in groups and conferences it stands. A term's line ends with the
// condition's value and its effect: what the ACS (the group, the
// conference) comes to so far once the term's operator is applied, so
// that "and not S255  fails" is seen to let the ACS pass. The value ends
// the term's own line unless the lines of a group or conference came
// between.
class TracePrinter final : public AcsObserver {
 public:
  TracePrinter(Out& out, ConferenceSource& conferences) : out_(out), conferences_(conferences) {}

  void BeginTerm(unsigned char op, std::string_view body) noexcept override {
    EndPending();
    const std::string text = Pad(OpText(op), 8) + Glyphs(body);
    Indent();
    out_.Put(text);
    terms_.push_back(Term{text, op, Scope()});
    if (!body.empty() && body[0] == '(') scopes_.push_back(" in the group");
    pending_ = true;
  }

  void EndTerm(bool value) noexcept override {
    const Term term = terms_.back();
    terms_.pop_back();
    if (term.text.size() > 8 && term.text[8] == '(') scopes_.pop_back();
    if (!pending_) {
      Indent();
      out_.Put(term.text);
    }
    pending_ = false;
    out_.Put("  ");
    Value(value);
    // The operator folds the value into the result so far: "not" turns it
    // over; "and" and "or" take it as it is (the term is evaluated only
    // where it decides).
    const bool soFar = term.op == '!' ? !value : value;
    out_.Put("; so far" + term.scope + " ");
    Value(soFar);
    out_.Put("\n");
  }

  void SkipTerm(unsigned char op, std::string_view body) noexcept override {
    EndPending();
    Indent();
    out_.Put(Pad(OpText(op), 8) + Glyphs(body) + "  ");
    // An "or" is passed over once the result so far passes, an "and" once
    // it fails: neither can change it.
    out_.Colour('d', std::string("not evaluated: so far") + Scope() + (op == '|' ? " passes" : " fails") +
                         ", and an \"" + OpText(op) + "\" term cannot change that");
    out_.Put("\n");
  }

  void EnterConference(int index) noexcept override {
    EndPending();
    Indent();
    const AcsView acs = conferences_.Conference(index);
    out_.Put("enters conference " + std::string(1, Letter(index)) + ", ACS " +
             Quoted(std::string_view(reinterpret_cast<const char*>(acs.text), acs.len)) + "\n");
    ++conferenceDepth_;
    scopes_.push_back(std::string(" in conference ") + Letter(index));
  }

  void LeaveConference(int index, bool passes) noexcept override {
    --conferenceDepth_;
    scopes_.pop_back();
    Indent();
    out_.Put("conference " + std::string(1, Letter(index)) + " ");
    Value(passes);
    out_.Put("\n");
  }

  void ConferenceSettled(int index, bool passes, bool cycle) noexcept override {
    EndPending();
    Indent();
    out_.Put("conference " + std::string(1, Letter(index)) +
             (cycle ? " is under way already (a cycle): " : " decided earlier: "));
    Value(passes);
    out_.Put("\n");
  }

 private:
  struct Term {
    std::string text;
    unsigned char op;
    std::string scope;  // "", " in the group", " in conference A"
  };

  static char Letter(int index) { return static_cast<char>('@' + index); }

  std::string Scope() const { return scopes_.empty() ? "" : scopes_.back(); }

  void EndPending() {
    if (pending_) out_.Put("\n");
    pending_ = false;
  }

  void Indent() { out_.Put(std::string(2 + 2 * (terms_.size() + conferenceDepth_), ' ')); }

  void Value(bool value) {
    if (value) out_.Colour('g', "passes");
    else out_.Colour('r', "fails");
  }

  Out& out_;
  ConferenceSource& conferences_;
  std::vector<Term> terms_;  // the terms begun and not yet ended
  std::vector<std::string> scopes_;  // the groups and conferences being evaluated
  size_t conferenceDepth_ = 0;
  bool pending_ = false;
};

// The place of `userNo` in `table` (1-50), or 0.
int PlaceOf(const RankTable& table, uint16_t userNo) {
  for (int place = 0; place < kRankPlaces; ++place)
    if (table.Places[place].UserNo == userNo) return place + 1;
  return 0;
}

int FilledPlaces(const RankTable& table) {
  int filled = 0;
  while (filled < kRankPlaces && table.Places[filled].UserNo != 0) ++filled;
  return filled;
}

std::string NameOf(const UserRec& user) { return Glyphs(ProperName(user.Name)); }

// The record numbers (1-based) of the users `wanted` names, into `found`:
// "#N", or a name or alias in any case; with `partly`, the users whose
// name or alias holds it. A failure of the user file's reads is given back.
Failure FindUsers(const std::string& wanted, std::vector<int32_t>& found, bool partly = false) {
  found.clear();
  int32_t records = 0;
  if (Failure failed = UserRecordCount(records)) return failed;
  if (wanted.size() > 1 && wanted[0] == '#') {
    if (partly) return {};
    const ParsedNumber n = ParseNumber(std::string_view(wanted).substr(1));
    if (n.ok && n.value >= 1 && n.value <= records) found.push_back(n.value);
    return {};
  }
  const Text key = UpStr(MakeText(wanted));
  const auto matches = [&](const Text& name) {
    if (name.len == 0) return false;
    const Text upper = UpStr(name);
    return partly ? View(upper).find(View(key)) != std::string_view::npos : upper == key;
  };
  for (int32_t record = 0; record < records; ++record) {
    std::optional<UserRec> user;
    if (Failure failed = ReadUser(record, user)) return failed;
    if (!user) break;
    if (matches(user->Name) || matches(user->AltName)) found.push_back(record + 1);
  }
  return {};
}

// The users a name that matches no one partly matches, for "did you
// mean", into `list`: "Ann Arbor (#1), Cy Clops (#3)", at most ten. A
// failure of the user file's reads is given back.
Failure Suggestions(const std::string& wanted, std::string& list) {
  list.clear();
  if (wanted.empty()) return {};
  std::vector<int32_t> users;
  if (Failure failed = FindUsers(wanted, users, true)) return failed;
  const size_t shown = users.size() < 10 ? users.size() : 10;
  for (size_t i = 0; i < shown; ++i) {
    std::optional<UserRec> user;
    if (Failure failed = ReadUser(users[i] - 1, user)) return failed;
    if (!user) break;
    list += (i > 0 ? ", " : "") + NameOf(*user) + " (#" + std::to_string(users[i]) + ")";
  }
  if (users.size() > shown) list += " and " + std::to_string(users.size() - shown) + " more";
  return {};
}

// The user's value in `info`'s table as a bulletin prints it, into
// `value`: the token "~-X01" gives the field X of its current user, here
// `user`.
Failure PrintedValue(const RankTableInfo& info, const UserRec& user, std::string& value) {
  Rankings none{};
  TokenUser current = FirstTokenUser(user);
  Text line = MakeText(std::string("~-") + info.letter + "01");
  if (Failure failed = ExpandLine(line, none, current, nullptr)) return failed;
  value = Glyphs(line);
  return {};
}

// The summary of the scan; a failure of the user file's reads is given
// back.
Failure ShowSummary(Out& out, const LoadedBoard& board, const ScanResult& scan, const Rankings& rankings) {
  out.Bold("Scan of " + Glyphs(board.setup.controlFileName) + "\n");
  out.Put("  ACS of line 1: " + Quoted(board.setup.listAcs) + "\n");
  out.Put("  records " + std::to_string(scan.records) + ", deleted " + std::to_string(scan.deleted) +
          ", failing the ACS " + std::to_string(scan.failedAcs) + ", offered to the tables " +
          std::to_string(scan.records - scan.deleted - scan.failedAcs) + "\n");
  for (int t = 0; t < kRankTableCount; ++t) {
    const RankTableInfo& info = kRankTables[t];
    const RankTable& table = rankings.Tables[t];
    out.Put("\n");
    out.Bold(std::string(1, info.letter) + "  " + info.title);
    out.Put(": " + std::to_string(FilledPlaces(table)) + " ranked\n");
    for (int place = 1; place <= 3; ++place) {
      const RankEntry& entry = table.Places[place - 1];
      if (entry.UserNo == 0) break;
      UserRec user;
      if (Failure failed = LoadRankedUser(entry.UserNo, user)) return failed;
      out.Put("  " + std::to_string(place) + ". " + Pad(NameOf(user), 36) + " " +
              PadLeft(TableValue(info, entry.Value), 12) + "  (#" + std::to_string(entry.UserNo) +
              ")\n");
    }
  }
  return {};
}

// User `userNo`'s way through the scan, `shown` false when the record is
// no longer there (the file cut short since it was found: said on standard
// error); a failure of the user file's reads is given back.
Failure ShowUser(Out& out, const LoadedBoard& board, int32_t userNo, const Rankings& rankings, bool& shown) {
  std::optional<UserRec> found;
  if (Failure failed = ReadUser(userNo - 1, found)) return failed;
  shown = found.has_value();
  if (!found) {
    Error("record " + std::to_string(userNo) + " is no longer in " +
          ShownHostPath(Concat(SysConfig.DataPath, "USERS.DAT")) + ": the file was cut short while kavel read it");
    return {};
  }
  const UserRec user = *found;
  out.Bold("User #" + std::to_string(userNo) + ": " + NameOf(user));
  if (user.AltName.len > 0) out.Put(" (alias " + Glyphs(ProperName(user.AltName)) + ")");
  out.Put("\n");
  int32_t records = 0;
  if (Failure failed = UserRecordCount(records)) return failed;
  out.Put("  record " + std::to_string(userNo) + " of " + std::to_string(records) +
          ", SL " + std::to_string(user.SL) + "\n");
  const bool deleted = UserIsDeleted(user);
  out.Put("  deleted: ");
  if (deleted) out.Colour('r', "yes: the scan passes the record over before its ACS");
  else out.Put("no");
  out.Put("\n\n");

  bool passes = false;
  if (!deleted) {
    out.Bold("ACS of line 1: " + Quoted(board.setup.listAcs) + "\n");
    const PreparedAcs acs = PrepareACS(board.setup.listAcs);
    if (acs.shortcut == AcsShortcut::kPasses)
      out.Put("  a \"^\" in it: passes for everyone, nothing evaluated\n");
    else if (acs.shortcut == AcsShortcut::kFails)
      out.Put("  a \"%\" and no \"^\" in it: fails for everyone, nothing evaluated\n");
    else if (acs.termCount == 0)
      out.Put("  no terms: passes for everyone\n");
    BoardConferences conferences(SysConfig);
    TracePrinter trace(out, conferences);
    const AcsContext context{.user = user, .config = SysConfig, .conferences = conferences,
                             .observer = &trace};
    passes = UserPassesACS(acs, context);
    out.Put("  result: ");
    if (passes) out.Colour('g', "passes");
    else out.Colour('r', "fails: the user is not offered to any table");
    out.Put("\n\n");
  }

  // The user's own value in each table: what the tables would take from
  // him alone (a value of 0 or less, or no divisor, takes no place).
  Rankings alone{};
  RankUser(alone, user, static_cast<uint16_t>(userNo));
  out.Bold("Tables\n");
  for (int t = 0; t < kRankTableCount; ++t) {
    const RankTableInfo& info = kRankTables[t];
    const RankTable& table = rankings.Tables[t];
    const RankEntry& own = alone.Tables[t].Places[0];
    std::string value;
    if (Failure failed = PrintedValue(info, user, value)) return failed;
    out.Put("  " + std::string(1, info.letter) + " " + Pad(info.title, 24) + PadLeft(value, 12) + "  ");
    const int place = userNo <= 65535 ? PlaceOf(table, static_cast<uint16_t>(userNo)) : 0;
    const int filled = FilledPlaces(table);
    const std::string needs =
        filled < kRankPlaces ? "more than 0 (the table has free places)"
                             : "more than " + TableValue(info, table.Places[kRankPlaces - 1].Value) +
                                   " (place 50's value)";
    if (place > 0) {
      out.Colour('g', "place " + std::to_string(place));
      out.Put(" of " + std::to_string(filled) + "\n");
    } else if (deleted) {
      out.Put("not offered to the tables (deleted)\n");
    } else if (!passes) {
      out.Put("not offered to the tables (fails line 1)\n");
    } else if (own.UserNo == 0) {
      out.Put("not ranked: 0 or less never takes a place\n");
    } else {
      out.Put("not ranked; to enter: " + needs + "\n");
    }
  }
  return {};
}

}  // namespace

int RunWhy(const Arguments& args) {
  if (args.operands.empty()) return UsageError("why", "no control file given");
  if (args.operands.size() > 2) return UsageError("why", "too many arguments");
  Out out;
  LoadedBoard board;
  if (const BoardProblem problem = LoadBoard(args.operands[0], board)) return ReportBoardProblem(problem);
  std::vector<int32_t> users;
  if (args.operands.size() == 2) {
    if (Failure failed = FindUsers(args.operands[1], users)) return ReportFailure(failed);
    if (users.empty()) {
      std::string near;
      if (Failure failed = Suggestions(args.operands[1], near)) return ReportFailure(failed);
      Error("no user " + ShownHostText(args.operands[1]) + " in " +
            ShownHostPath(Concat(SysConfig.DataPath, "USERS.DAT")) +
            (near.empty() ? "" : "; did you mean " + near + "?"));
      return kProblems;
    }
  }
  Rankings rankings{};
  ScanResult scan;
  if (Failure failed = ScanUsers(PrepareACS(board.setup.listAcs), SysConfig, rankings, scan))
    return ReportFailure(failed);
  if (users.empty()) {
    if (Failure failed = ShowSummary(out, board, scan, rankings)) return ReportFailure(failed);
    return kAllWell;
  }
  int status = kAllWell;
  for (size_t i = 0; i < users.size(); ++i) {
    if (i > 0) out.Put("\n");
    bool shown = false;
    if (Failure failed = ShowUser(out, board, users[i], rankings, shown)) return ReportFailure(failed);
    if (!shown) status = kProblems;
  }
  return status;
}

}  // namespace kavel::companion
