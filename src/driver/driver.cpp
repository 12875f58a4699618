// The run from start to exit: the board directory, the command line, the
// control file and the order of the phases.
#include "driver/driver.h"

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "console/console.h"
#include "platform/platform.h"
#include "rankings/rankings.h"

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

}  // namespace

BoardDirFrom LocateBBSDir() {
  constexpr struct {
    const char* name;
    BoardDirFrom from;
  } kVariables[] = {{"TELEGARD", BoardDirFrom::kTelegard}, {"TG", BoardDirFrom::kTg},
                    {"BBS", BoardDirFrom::kBbs}};
  for (const auto& variable : kVariables) {
    BBSDir = AddBackslash(MakeText(GetEnv(variable.name)));
    if (HasConfig(BBSDir)) return variable.from;
  }
  // ReadControlFile tests this last candidate itself.
  BBSDir = ProgramDir();
  return BoardDirFrom::kProgramDir;
}

Text ControlFileNameOf(std::string_view argument) { return StripAll(UpStr(MakeText(argument)), ' '); }

void CheckCommandLine() {
  if (ParamCount() != 1)
    FatalError(ErrorMessage("Invalid number of command line parameters"));
  ControlFileName = ControlFileNameOf(ParamStr(1));
  if (!FileExists(ControlFileName))
    FatalError(Concat(ErrorMessage("Couldn't find "), ControlFileName));
}

void ReadControlFile() {
  CheckIo(OpenTextFile(ControlFile, View(ControlFileName)), View(ControlFileName));
  ListACS = ReadLine(ControlFile);
  SettleBBSDir(ReadLine(ControlFile));
  Text config = Concat(BBSDir, "CONFIG.TG");
  if (!FileExists(config))
    FatalError(Concat(ErrorMessage("Couldn't find "), config));
  ReadSystemConfig(BBSDir);
  ProtectRunFiles();
  OpenUserFile();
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

void CloseFiles() {
  CloseUserFile();
  CheckIo(CloseFile(ControlFile), ControlFile);
}

void ResetDriver() {
  BBSDir = Text{};
  ControlFileName = Text{};
  ListACS = Text{};
  ForgetFile(ControlFile);
}

void RunPelorvan(int argc, const char* const* argv) {
  ResetAllState();
  InitCommandLine(argc, argv);
  InstallBreakHandler();
  PrepareConsole();
  DetectVideo();
  LocateBBSDir();
  CheckCommandLine();
  ReadControlFile();
  ShowBanner();
  // The run's values: the tables the scan fills and the templates read,
  // and the user the tokens print from, which the scan hands over.
  Rankings rankings{};
  TokenUser current = FirstTokenUser(ScanUsers(PrepareACS(ListACS), rankings).lastRead);
  ProcessTemplates(ControlFile, rankings, current);
  CloseFiles();
  ShowClosingMessage();
  EndProcess(0);
}

}  // namespace kavel
