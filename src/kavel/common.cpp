#include "kavel/common.h"

#include <cstdio>
#include <filesystem>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "rankings/rankings.h"

namespace kavel::companion {

Out::Out() : colour_(DetectMirrorMode() == MirrorMode::kTerminal) {}

void Out::Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void Out::Bold(std::string_view text) {
  if (colour_) Put("\033[1m");
  Put(text);
  if (colour_) Put("\033[0m");
}

void Out::Colour(char colour, std::string_view text) {
  const char* code = colour == 'r' ? "\033[31m"
                     : colour == 'g' ? "\033[32m"
                     : colour == 'y' ? "\033[33m"
                     : colour == 'c' ? "\033[36m"
                                     : "\033[2m";
  if (colour_) Put(code);
  Put(text);
  if (colour_) Put("\033[0m");
}

void Error(std::string_view message) {
  std::fflush(stdout);
  std::string line = "kavel: ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int UsageError(std::string_view command, std::string_view message) {
  Error(message);
  std::string hint = "Try 'kavel ";
  if (!command.empty()) {
    hint += command;
    hint += ' ';
  }
  hint += "--help'.\n";
  std::fwrite(hint.data(), 1, hint.size(), stderr);
  return kUsage;
}

Arguments SplitArguments(int argc, const char* const* argv, int first) {
  Arguments args;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      args.help = true;
    } else if (!optionsEnded && arg.size() > 2 && arg.substr(0, 2) == "--") {
      arg.remove_prefix(2);
      const size_t eq = arg.find('=');
      if (eq == std::string_view::npos)
        args.options.emplace_back(std::string(arg), std::string());
      else
        args.options.emplace_back(std::string(arg.substr(0, eq)), std::string(arg.substr(eq + 1)));
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && arg != "-") {
      args.options.emplace_back(std::string(arg.substr(1)), std::string());
    } else {
      args.operands.emplace_back(arg);
    }
  }
  return args;
}

std::string Glyphs(std::string_view text) {
  std::string out;
  for (char c : text) AppendCp437AsUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict) of a bogus overlap
  // in "literal" + std::string.
  std::string quoted = "\"";
  quoted += Glyphs(text);
  quoted += '"';
  return quoted;
}

std::string HostPath(const Text& dosName) {
  char path[4096];
  const int code = HostPathOf(View(dosName), path, sizeof path);
  if (code != kDosOk) return "(no host path: DOS error " + DosErrorText(code) + ")";
  // A relative name is shown from the root, as the sysop would look for it.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.lexically_normal().string();
}

std::string DosErrorText(int code) {
  const char* meaning = nullptr;
  switch (code) {
    case kFileNotFound: meaning = "file not found"; break;
    case kPathNotFound: meaning = "path not found"; break;
    case kTooManyOpenFiles: meaning = "too many open files"; break;
    case kAccessDenied: meaning = "access denied"; break;
    case kWriteFault: meaning = "write fault"; break;
    case kReadFault: meaning = "read fault"; break;
    case kDiskReadError: meaning = "shorter than a record"; break;
    case kDiskWriteError: meaning = "disk write error"; break;
    default: break;
  }
  std::string text = std::to_string(code);
  if (meaning) text = text + " (" + meaning + ")";
  return text;
}

namespace {

// Whether `name` opens as a file of at least one `recordSize`-byte record;
// the DOS code of what fails (100: shorter than one record) otherwise.
int WholeRecordFile(const Text& name, uint32_t recordSize) {
  DosFile file;
  int code = OpenRecordFile(file, View(name), recordSize);
  if (code != kDosOk) return code;
  int32_t count = 0;
  code = RecordCount(file, &count);
  CloseFile(file);
  if (code != kDosOk) return code;
  return count >= 1 ? kDosOk : kDiskReadError;
}

// The size of `name` in bytes, or -1 when it cannot be opened.
int32_t FileBytes(const Text& name) {
  DosFile file;
  if (OpenRecordFile(file, View(name), 1) != kDosOk) return -1;
  int32_t count = -1;
  if (RecordCount(file, &count) != kDosOk) count = -1;
  CloseFile(file);
  return count;
}

}  // namespace

bool OpenBoard(std::string_view argument, Board& board) {
  InitScreen(MirrorMode::kText);
  board.located = LocateBBSDir();
  ControlFileName = ControlFileNameOf(argument);
  board.controlFile = ControlFileName;
  if (!FileExists(ControlFileName)) {
    board.problem = "cannot find the control file " + Glyphs(ControlFileName);
    return false;
  }
  int code = OpenTextFile(ControlFile, View(ControlFileName));
  if (code != kDosOk) {
    board.problem = "cannot open " + Glyphs(ControlFileName) + ": DOS error " + DosErrorText(code);
    return false;
  }
  ListACS = ReadLine(ControlFile);
  board.line1 = ListACS;
  board.line2 = ReadLine(ControlFile);
  board.controlOk = true;
  board.fromLine2 = SettleBBSDir(board.line2);
  const Text config = Concat(BBSDir, "CONFIG.TG");
  if (!FileExists(config)) {
    board.problem = "cannot find " + Glyphs(config) + " (" + HostPath(config) + ")";
    return false;
  }
  board.configBytes = FileBytes(config);
  code = WholeRecordFile(config, kConfigRecSize);
  if (code == kDiskReadError) {
    board.problem = Glyphs(config) + " (" + HostPath(config) + ") is " + std::to_string(board.configBytes) +
                    " bytes, shorter than the " + std::to_string(kConfigRecSize) +
                    " of Telegard's CONFIG.TG (another layout?): the run ends with Runtime error 100";
    return false;
  }
  if (code != kDosOk) {
    board.problem = "cannot read " + Glyphs(config) + ": DOS error " + DosErrorText(code);
    return false;
  }
  ReadSystemConfig(BBSDir);
  board.configOk = true;
  ProtectRunFiles();
  board.conferencesOk =
      WholeRecordFile(Concat(SysConfig.DataPath, "CONFRENC.DAT"), kConferenceFileSize) == kDosOk;
  const Text users = Concat(SysConfig.DataPath, "USERS.DAT");
  code = WholeRecordFile(users, kUserRecSize);
  if (code != kDosOk && code != kDiskReadError) {
    board.problem = "cannot open " + Glyphs(users) + " (" + HostPath(users) + "): DOS error " +
                    DosErrorText(code);
    return false;
  }
  board.usersBytes = FileBytes(users);
  OpenUserFile();
  board.usersOk = true;
  if (!board.conferencesOk && AcsUsesConferences(View(ListACS))) {
    board.problem = "the ACS of line 1 has a C condition, and " +
                    Glyphs(Concat(SysConfig.DataPath, "CONFRENC.DAT")) +
                    " cannot be read whole: the run would end at it";
    return false;
  }
  return true;
}

bool AcsUsesConferences(std::string_view acs) {
  const PreparedAcs prepared = PrepareACS(MakeText(acs));
  if (prepared.shortcut != AcsShortcut::kEvaluate) return false;
  static AcsTerm inner[kTextCapacity];
  for (int i = 0; i < prepared.termCount; ++i) {
    const AcsTerm& term = prepared.terms[i];
    if (prepared.text[term.start] == '(') {
      const int count = GroupTerms(prepared, term, inner);
      for (int j = 0; j < count; ++j)
        if (TestOf(TermText(prepared, inner[j])) == ConditionTest::kConference) return true;
    } else if (TestOf(TermText(prepared, term)) == ConditionTest::kConference) {
      return true;
    }
  }
  return false;
}

constexpr TableInfo kTables[9] = {
    {'P', "posts", false},
    {'C', "calls", false},
    {'R', "posts per call", true},
    {'D', "downloads", false},
    {'U', "uploads", false},
    {'K', "kilobytes downloaded", false},
    {'J', "kilobytes uploaded", false},
    {'A', "downloads per upload", true},
    {'B', "download K per upload K", true},
};

constexpr bool InTableOrder() {
  for (int i = 0; i < kRankTableCount; ++i)
    if (kTables[i].letter != kRankTableLetters[i]) return false;
  return true;
}
static_assert(InTableOrder(), "kTables follows kRankTableLetters");

std::string TableValue(const TableInfo& table, int32_t value) {
  const Text text = table.ratio ? RatioForm(value) : IntStr(value);
  return std::string(View(text));
}

}  // namespace kavel::companion
