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

void LocateBBSDir() {
  for (const char* variable : {"TELEGARD", "TG", "BBS"}) {
    BBSDir = AddBackslash(MakeText(GetEnv(variable)));
    if (HasConfig(BBSDir)) return;
  }
  // ReadControlFile tests this last candidate itself.
  BBSDir = ProgramDir();
}

void CheckCommandLine() {
  if (ParamCount() != 1)
    FatalError(ErrorMessage("Invalid number of command line parameters"));
  ControlFileName = StripAll(UpStr(MakeText(ParamStr(1))), ' ');
  if (!FileExists(ControlFileName))
    FatalError(Concat(ErrorMessage("Couldn't find "), ControlFileName));
}

void ReadControlFile() {
  CheckIo(OpenTextFile(ControlFile, View(ControlFileName)), View(ControlFileName));
  ListACS = ReadLine(ControlFile);
  Text boardDir = StripAll(UpStr(ReadLine(ControlFile)), ' ');
  if (boardDir.len > 0) BBSDir = AddBackslash(boardDir);
  Text config = Concat(BBSDir, "CONFIG.TG");
  if (!FileExists(config))
    FatalError(Concat(ErrorMessage("Couldn't find "), config));
  ReadSystemConfig(BBSDir);
  // No bulletin may be written over the board's files or the control file.
  ProtectFromWriting(View(ControlFileName));
  ProtectFromWriting(View(config));
  ProtectFromWriting(View(Concat(SysConfig.DataPath, "CONFRENC.DAT")));
  ProtectFromWriting(View(Concat(SysConfig.DataPath, "USERS.DAT")));
  OpenUserFile();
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
