// The run driver: the main sequence, the board directory, the command line
// and the control file.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/failure.h"
#include "pc/files.h"
#include "textutil/textutil.h"

namespace kavel {

extern Text BBSDir;           // the board's directory, ends in "\"
extern Text ControlFileName;  // the argument, upper-cased, spaces removed
extern Text ListACS;          // control-file line 1, as read
extern DosFile ControlFile;   // open from ReadControlFile to CloseFiles

// Where LocateBBSDir found the board's directory.
enum class BoardDirFrom : uint8_t { kTelegard, kTg, kBbs, kProgramDir };

// Tries TELEGARD, TG and BBS for a directory holding CONFIG.TG, else takes
// the program's own directory; says which it took. (A variable that is not
// set stands for "\", the root of the current drive.)
BoardDirFrom LocateBBSDir();

// The control file's name as the run uses it: `argument` upper-cased,
// spaces removed.
Text ControlFileNameOf(std::string_view argument);

// What stopped the set-up of a run before its banner, if anything. Each
// stop has added its error note already; EndSetup ends the run with it.
enum class SetupStop : uint8_t {
  kReady,          // the run goes on to its scan
  kHelp,           // the one word asks for help (--help, -h, /?; no file of that name)
  kArgumentCount,  // not one word on the command line
  kNoControlFile,  // the control file is not there
  kNoConfig,       // no CONFIG.TG in the board's directory
  kFailure,        // a file operation failed: `failure`
};
struct SetupResult {
  SetupStop stop = SetupStop::kReady;
  Failure failure;
};

// Sets ControlFileName from the one word of the command line; stops at a
// word asking for help, the wrong number of words or a missing control
// file.
SetupResult CheckCommandLine();

// Control-file line 2: a board directory (upper-cased, spaces removed, a
// "\" added) replaces BBSDir when the line names one; true when it did.
bool SettleBBSDir(const Text& line2);

// Marks the control file, CONFIG.TG, CONFRENC.DAT and USERS.DAT as files no
// bulletin may be written over (SysConfig read, BBSDir settled).
void ProtectRunFiles();

// Opens the control file, reads lines 1 and 2, settles BBSDir, checks for
// CONFIG.TG, reads it and opens the user file; stops at a missing
// CONFIG.TG or the first failure.
SetupResult ReadControlFile();

// Whether control-file line 1 starts with a byte-order mark (the bytes EF
// BB BF Notepad puts before UTF-8). The run reads them as they stand, as
// three conditions of the ACS that test nothing, and warns of them in the
// words of kByteOrderMarkWords, which the sysop's tools say too.
bool StartsWithByteOrderMark(const Text& line1);
extern const char kByteOrderMarkWords[];

// Ends the run as the PC ended it for `result`: the help screen with its
// error line and status 1 for the run's own stops, the run-time error line
// for a failure; the help screen alone (and where the manual is) with
// status 0 when it was asked for.
[[noreturn]] void EndSetup(const SetupResult& result);

// Closes the user file and then the control file.
Failure CloseFiles();

// All program state of every subsystem zeroed.
void ResetAllState();

// The whole run; never returns.
[[noreturn]] void RunPelorvan(int argc, const char* const* argv);

// The driver's own state back to zero.
void ResetDriver();

}  // namespace kavel
