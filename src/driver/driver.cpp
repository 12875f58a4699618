// The run from start to exit: the board directory, the command line, the
// control file and the order of the phases.
#include "driver/driver.h"

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "console/console.h"
#include "install_paths.h"
#include "pc/pc.h"
#include "rankings/rankings.h"
#include "version.h"

namespace kavel {

Text BBSDir;
Text ControlFileName;
Text ListACS;
DosFile ControlFile;

namespace {

constexpr char kErrorPrefix[] = "|09\xFE |11ERROR   - |03";

bool HasConfig(const Text& dir) { return FileExists(Concat(dir, "CONFIG.TG")); }

// "■ ERROR   - " in its colours, followed by `detail`.
Text ErrorMessage(std::string_view detail) { return Concat(MakeText(kErrorPrefix), detail); }

// The directories searched for CONFIG.TG, for the notes when it is not
// found: LocateBBSDir's candidates, or line 2 of the control file.
struct Candidate {
  const char* variable;  // TELEGARD, TG or BBS; nullptr for the others
  const char* origin;    // for the others: where the directory came from
  std::string_view value;  // the variable's value
  Text dir;
};
constexpr int kMaxCandidates = 4;
Candidate candidates[kMaxCandidates];
int candidateCount = 0;

void AddCandidate(const char* variable, const char* origin, std::string_view value, const Text& dir) {
  if (candidateCount < kMaxCandidates) candidates[candidateCount++] = Candidate{variable, origin, value, dir};
}

void NoteOrigin(NoteLine& line, const Candidate& c) {
  if (c.variable == nullptr) {
    NoteText(line, c.origin);
  } else if (c.value.empty()) {
    NoteText(line, c.variable);
    NoteText(line, " not set");
  } else {
    NoteText(line, c.variable);
    NoteText(line, "=");
    NoteHostText(line, c.value);
  }
}

// Ends the note `line` ("couldn't find ...") with ": <name> (<host
// path>)" and adds it.
void NoteNotFound(NoteLine& line, const Text& name) {
  NoteText(line, ": ");
  NoteCp437(line, View(name));
  NoteText(line, " (");
  NoteHostPathOf(line, View(name));
  NoteText(line, ")");
  AddNote(NoteLevel::kError, line);
}

// One note per directory searched for CONFIG.TG; candidates that came to
// the same directory (variables not set all give "\") share it.
void NoteConfigSearch() {
  for (int i = 0; i < candidateCount; ++i) {
    bool told = false;
    for (int k = 0; k < i; ++k) told = told || candidates[k].dir == candidates[i].dir;
    if (told) continue;
    NoteLine line;
    NoteText(line, "couldn't find CONFIG.TG (");
    bool first = true;
    for (int k = i; k < candidateCount; ++k) {
      if (!(candidates[k].dir == candidates[i].dir)) continue;
      if (!first) NoteText(line, ", ");
      first = false;
      NoteOrigin(line, candidates[k]);
    }
    NoteText(line, ")");
    NoteNotFound(line, Concat(candidates[i].dir, "CONFIG.TG"));
  }
}

// Whether the command line is the one word `word` and no file has that
// name: `pelorvan --help` is a question, a control file named --help is
// still run.
bool AsksFor(std::string_view word) {
  return CommandWordCount() == 1 && CommandWord(1) == word && !FileExists(ControlFileNameOf(word));
}

// The help screen alone, without an error line, then where the manual is
// on standard error; status 0.
[[noreturn]] void ShowHelp() {
  ClearScreen();
  ShowHelpScreen(HelpScreen, kHelpScreenBytes);
  MoveCursor(1, 17);
  WritePipe(MakeText("\r\n"));
  NoteLine line;
  NoteText(line, kManualNote);
  AddNote(NoteLevel::kError, line);
  EndProcess(0);
}

// "pelorvan 1.0.0" as one plain line, even on a terminal; status 0.
[[noreturn]] void ShowVersion() {
  InitScreen(MirrorMode::kText);
  WriteChars("pelorvan ");
  WriteChars(kVersion);
  WriteChars("\r\n");
  EndProcess(0);
}

}  // namespace

BoardDirFrom LocateBBSDir() {
  constexpr struct {
    const char* name;
    BoardDirFrom from;
  } kVariables[] = {{"TELEGARD", BoardDirFrom::kTelegard}, {"TG", BoardDirFrom::kTg},
                    {"BBS", BoardDirFrom::kBbs}};
  candidateCount = 0;
  for (const auto& variable : kVariables) {
    BBSDir = AddBackslash(MakeText(GetEnv(variable.name)));
    AddCandidate(variable.name, nullptr, GetEnv(variable.name), BBSDir);
    if (HasConfig(BBSDir)) return variable.from;
  }
  // ReadControlFile tests this last candidate itself.
  BBSDir = ProgramDir();
  AddCandidate(nullptr, "the program's directory", {}, BBSDir);
  return BoardDirFrom::kProgramDir;
}

Text ControlFileNameOf(std::string_view argument) { return StripAll(UpStr(MakeText(argument)), ' '); }

SetupResult CheckCommandLine() {
  if (AsksFor("--help") || AsksFor("-h") || AsksFor("/?")) return {SetupStop::kHelp, {}};
  if (CommandWordCount() != 1) {
    NoteLine line;
    NoteText(line, "expected one argument, the control file, but the command line has ");
    NoteNumber(line, CommandWordCount());
    NoteText(line, " words");
    AddNote(NoteLevel::kError, line);
    return {SetupStop::kArgumentCount, {}};
  }
  ControlFileName = ControlFileNameOf(CommandWord(1));
  if (!FileExists(ControlFileName)) {
    NoteLine line;
    NoteText(line, "couldn't find the control file");
    NoteNotFound(line, ControlFileName);
    return {SetupStop::kNoControlFile, {}};
  }
  return {};
}

const char kByteOrderMarkWords[] =
    "starts with a byte-order mark (the bytes EF BB BF, as Notepad saves UTF-8): they are read as three "
    "conditions of the ACS of line 1 that test nothing; save the file without it";

bool StartsWithByteOrderMark(const Text& line1) {
  return CharAt(line1, 1) == 0xEF && CharAt(line1, 2) == 0xBB && CharAt(line1, 3) == 0xBF;
}

SetupResult ReadControlFile() {
  if (Failure f = FailedAt(OpenTextFile(ControlFile, View(ControlFileName)), View(ControlFileName))) {
    return {SetupStop::kFailure, f};
  }
  if (Failure f = ReadLine(ControlFile, ListACS)) return {SetupStop::kFailure, f};
  if (StartsWithByteOrderMark(ListACS)) {
    static NoteLine line;
    line = NoteLine{};
    NoteCp437(line, View(ControlFileName));
    NoteText(line, " (");
    NoteHostPathOf(line, View(ControlFileName));
    NoteText(line, ") ");
    NoteText(line, kByteOrderMarkWords);
    AddNote(NoteLevel::kWarning, line);
  }
  Text line2;
  if (Failure f = ReadLine(ControlFile, line2)) return {SetupStop::kFailure, f};
  if (SettleBBSDir(line2)) {
    // Line 2 takes the place of every directory LocateBBSDir found.
    candidateCount = 0;
    AddCandidate(nullptr, "line 2 of the control file", {}, BBSDir);
  }
  Text config = Concat(BBSDir, "CONFIG.TG");
  if (!FileExists(config)) {
    NoteConfigSearch();
    return {SetupStop::kNoConfig, {}};
  }
  if (Failure f = ReadSystemConfig(BBSDir)) return {SetupStop::kFailure, f};
  ProtectRunFiles();
  if (Failure f = OpenUserFile(SysConfig)) return {SetupStop::kFailure, f};
  return {};
}

void EndSetup(const SetupResult& result) {
  switch (result.stop) {
    case SetupStop::kArgumentCount: FatalError(ErrorMessage("Invalid number of command line parameters"));
    case SetupStop::kNoControlFile: FatalError(Concat(ErrorMessage("Couldn't find "), ControlFileName));
    case SetupStop::kNoConfig: FatalError(Concat(ErrorMessage("Couldn't find "), Concat(BBSDir, "CONFIG.TG")));
    case SetupStop::kFailure: EndWithFailure(result.failure);
    case SetupStop::kHelp: ShowHelp();
    case SetupStop::kReady: break;
  }
  EndProcess(0);
}

bool SettleBBSDir(const Text& line2) {
  Text boardDir = StripAll(UpStr(line2), ' ');
  if (boardDir.len == 0) return false;
  BBSDir = AddBackslash(boardDir);
  return true;
}

void ProtectRunFiles() {
  // No bulletin may be written over the board's files or the control file.
  ProtectFromWriting(View(ControlFileName));
  ProtectFromWriting(View(Concat(BBSDir, "CONFIG.TG")));
  ProtectFromWriting(View(Concat(SysConfig.DataPath, "CONFRENC.DAT")));
  ProtectFromWriting(View(Concat(SysConfig.DataPath, "USERS.DAT")));
}

Failure CloseFiles() {
  CloseUserFile();
  return FailedAt(CloseFile(ControlFile), ControlFile);
}

void ResetDriver() {
  candidateCount = 0;
  BBSDir = Text{};
  ControlFileName = Text{};
  ListACS = Text{};
  ForgetFile(ControlFile);
}

void RunPelorvan(int argc, const char* const* argv) {
  ResetAllState();
  InitCommandLine(argc, argv);
  InstallBreakHandler();
  // Before the console is prepared: the version is a line of text, not a
  // picture of the PC's screen.
  if (AsksFor("--version")) ShowVersion();
  PrepareConsole();
  DetectVideo();
  LocateBBSDir();
  SetupResult setup = CheckCommandLine();
  if (setup.stop == SetupStop::kReady) setup = ReadControlFile();
  if (setup.stop != SetupStop::kReady) EndSetup(setup);
  ShowBanner();
  // The run's values: the tables the scan fills and the templates read,
  // and the user the tokens print from, which the scan hands over.
  Rankings rankings{};
  ScanResult scan;
  if (Failure failed = ScanUsers(PrepareACS(ListACS), SysConfig, rankings, scan, ScanCounts::kTablesOnly)) {
    EndWithFailure(failed);
  }
  TokenUser current = FirstTokenUser(scan.lastRead);
  NightPairs pairs;
  if (Failure failed = ProcessTemplates(ControlFile, rankings, current, pairs)) EndWithFailure(failed);
  if (Failure failed = CloseFiles()) EndWithFailure(failed);
  ShowClosingMessage();
  EndProcess(0);
}

}  // namespace kavel
