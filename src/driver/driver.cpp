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

namespace {

constexpr char kErrorPrefix[] = "|09\xFE |11ERROR   - |03";

bool HasConfig(const Text& dir) { return FileExists(Concat(dir, "CONFIG.TG")); }

// "■ ERROR   - " in its colours, followed by `detail`.
Text ErrorMessage(std::string_view detail) { return Concat(MakeText(kErrorPrefix), detail); }

void NoteOrigin(NoteLine& line, const BoardSearch::Candidate& c) {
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
void NoteConfigSearch(const BoardSearch& search) {
  const BoardSearch::Candidate* candidates = search.candidates;
  const int candidateCount = search.count;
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

void BoardSearch::Add(const char* variable, const char* origin, std::string_view value, const Text& dir) {
  if (count < kMaxCandidates) candidates[count++] = Candidate{variable, origin, value, dir};
}

BoardDirFrom LocateBBSDir(RunSetup& setup) {
  constexpr struct {
    const char* name;
    BoardDirFrom from;
  } kVariables[] = {{"TELEGARD", BoardDirFrom::kTelegard}, {"TG", BoardDirFrom::kTg},
                    {"BBS", BoardDirFrom::kBbs}};
  setup.searched.count = 0;
  for (const auto& variable : kVariables) {
    setup.boardDir = AddBackslash(MakeText(GetEnv(variable.name)));
    setup.searched.Add(variable.name, nullptr, GetEnv(variable.name), setup.boardDir);
    // Variables not set all come to "\", which is looked in once.
    bool looked = false;
    for (int k = 0; k + 1 < setup.searched.count; ++k) looked = looked || setup.searched.candidates[k].dir == setup.boardDir;
    if (!looked && HasConfig(setup.boardDir)) return setup.located = variable.from;
  }
  // ReadControlFile tests this last candidate itself.
  setup.boardDir = ProgramDir();
  setup.searched.Add(nullptr, "the program's directory", {}, setup.boardDir);
  return setup.located = BoardDirFrom::kProgramDir;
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
  return {};
}

SetupResult NameControlFile(std::string_view argument, RunSetup& setup) {
  setup.controlFileName = ControlFileNameOf(argument);
  if (!FileExists(setup.controlFileName)) {
    NoteLine line;
    NoteText(line, "couldn't find the control file");
    NoteNotFound(line, setup.controlFileName);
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

SetupResult ReadControlFile(RunSetup& setup) {
  const Text& name = setup.controlFileName;
  if (Failure f = FailedAt(OpenTextFile(setup.controlFile, View(name)), View(name))) {
    return {SetupStop::kFailure, f};
  }
  if (Failure f = ReadLine(setup.controlFile, setup.listAcs)) return {SetupStop::kFailure, f};
  if (StartsWithByteOrderMark(setup.listAcs)) {
    NoteLine line;
    NoteCp437(line, View(name));
    NoteText(line, " (");
    NoteHostPathOf(line, View(name));
    NoteText(line, ") ");
    NoteText(line, kByteOrderMarkWords);
    AddNote(NoteLevel::kWarning, line);
  }
  if (Failure f = ReadLine(setup.controlFile, setup.line2)) return {SetupStop::kFailure, f};
  setup.controlRead = true;
  setup.fromLine2 = SettleBBSDir(setup.line2, setup.boardDir);
  if (setup.fromLine2) {
    // Line 2 takes the place of every directory LocateBBSDir found.
    setup.searched.count = 0;
    setup.searched.Add(nullptr, "line 2 of the control file", {}, setup.boardDir);
  }
  if (!HasConfig(setup.boardDir)) {
    NoteConfigSearch(setup.searched);
    return {SetupStop::kNoConfig, {}};
  }
  if (Failure f = ReadSystemConfig(setup.boardDir)) return {SetupStop::kFailure, f};
  setup.configRead = true;
  ProtectRunFiles(setup);
  if (Failure f = OpenUserFile(SysConfig)) return {SetupStop::kFailure, f};
  setup.usersOpen = true;
  return {};
}

SetupResult LoadRunSetup(std::string_view argument, RunSetup& setup) {
  LocateBBSDir(setup);
  const SetupResult named = NameControlFile(argument, setup);
  return named.stop != SetupStop::kReady ? named : ReadControlFile(setup);
}

void EndSetup(const SetupResult& result, const RunSetup& setup) {
  switch (result.stop) {
    case SetupStop::kArgumentCount: FatalError(ErrorMessage("Invalid number of command line parameters"));
    case SetupStop::kNoControlFile: FatalError(Concat(ErrorMessage("Couldn't find "), setup.controlFileName));
    case SetupStop::kNoConfig:
      FatalError(Concat(ErrorMessage("Couldn't find "), Concat(setup.boardDir, "CONFIG.TG")));
    case SetupStop::kFailure: EndWithFailure(result.failure);
    case SetupStop::kHelp: ShowHelp();
    case SetupStop::kReady: break;
  }
  EndProcess(0);
}

bool SettleBBSDir(const Text& line2, Text& boardDir) {
  Text named = StripAll(UpStr(line2), ' ');
  if (named.len == 0) return false;
  boardDir = AddBackslash(named);
  return true;
}

void ProtectRunFiles(const RunSetup& setup) {
  // No bulletin may be written over the board's files or the control file.
  ProtectFromWriting(View(setup.controlFileName));
  ProtectBoardFiles(setup.boardDir);
}

void ProtectBoardFiles(const Text& boardDir) {
  ProtectFromWriting(View(Concat(boardDir, "CONFIG.TG")));
  ProtectFromWriting(View(Concat(SysConfig.DataPath, "CONFRENC.DAT")));
  ProtectFromWriting(View(Concat(SysConfig.DataPath, "USERS.DAT")));
}

Failure CloseFiles(RunSetup& setup) {
  CloseUserFile();
  setup.usersOpen = false;
  return FailedAt(CloseFile(setup.controlFile), setup.controlFile);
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
  // The run's values: its set-up, the tables the scan fills and the
  // templates read, and the user the tokens print from, which the scan
  // hands over.
  RunSetup setup;
  SetupResult loaded = CheckCommandLine();
  if (loaded.stop == SetupStop::kReady) loaded = LoadRunSetup(CommandWord(1), setup);
  if (loaded.stop != SetupStop::kReady) EndSetup(loaded, setup);
  ShowBanner();
  Rankings rankings{};
  ScanResult scan;
  if (Failure failed = ScanUsers(PrepareACS(setup.listAcs), SysConfig, rankings, scan, ScanCounts::kTablesOnly)) {
    EndWithFailure(failed);
  }
  TokenUser current = FirstTokenUser(scan.lastRead);
  NightPairs pairs;
  if (Failure failed = ProcessTemplates(setup.controlFile, rankings, current, pairs)) EndWithFailure(failed);
  if (Failure failed = CloseFiles(setup)) EndWithFailure(failed);
  ShowClosingMessage();
  EndProcess(0);
}

}  // namespace kavel
