// The run driver: the main sequence, the board directory, the command line
// and the control file.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/failure.h"
#include "pc/files.h"
#include "textutil/textutil.h"

namespace kavel {

// Where LocateBBSDir found the board's directory.
enum class BoardDirFrom : uint8_t { kTelegard, kTg, kBbs, kProgramDir };

// The directories searched for CONFIG.TG, for the notes when it is not
// found: LocateBBSDir's candidates, or line 2 of the control file.
struct BoardSearch {
  struct Candidate {
    const char* variable;    // TELEGARD, TG or BBS; nullptr for the others
    const char* origin;      // for the others: where the directory came from
    std::string_view value;  // the variable's value (GetEnv's: valid for the run)
    Text dir;
  };
  static constexpr int kMaxCandidates = 4;
  Candidate candidates[kMaxCandidates];
  int count = 0;

  void Add(const char* variable, const char* origin, std::string_view value, const Text& dir);
};

// The set-up of a run: what it knows before its banner, one value, loaded
// step by step by the functions below (all of them: LoadRunSetup).
// pelorvan's top turns a stop into the PC's screen; kavel reports it in
// its own words.
struct RunSetup {
  Text controlFileName;  // the argument, upper-cased, spaces removed
  Text listAcs;          // control-file line 1, as read
  Text line2;            // control-file line 2, as read
  Text boardDir;         // the board's directory, ends in "\"
  BoardDirFrom located = BoardDirFrom::kProgramDir;  // what LocateBBSDir found
  bool fromLine2 = false;   // line 2 named the board's directory
  BoardSearch searched;     // the places searched for CONFIG.TG
  // How far the loading came: the control file open and its two lines
  // read, CONFIG.TG read into SysConfig, USERS.DAT open.
  bool controlRead = false;
  bool configRead = false;
  bool usersOpen = false;
  DosFile controlFile;   // open on line 3 once the set-up is loaded, until CloseFiles
};

// Tries TELEGARD, TG and BBS for a directory holding CONFIG.TG, else takes
// the program's own directory, into `setup`; says which it took. (A
// variable that is not set stands for "\", the root of the current drive.)
BoardDirFrom LocateBBSDir(RunSetup& setup);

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

// Stops at a word asking for help or a command line that is not one
// word; the set-up goes on with CommandWord(1) otherwise.
SetupResult CheckCommandLine();

// Takes `argument` as the control file's name (ControlFileNameOf); stops
// when no file of that name is there.
SetupResult NameControlFile(std::string_view argument, RunSetup& setup);

// Control-file line 2: a board directory (upper-cased, spaces removed, a
// "\" added) replaces `boardDir` when the line names one; true when it did.
bool SettleBBSDir(const Text& line2, Text& boardDir);

// Marks the control file, CONFIG.TG, CONFRENC.DAT and USERS.DAT as files no
// bulletin may be written over (SysConfig read, the board's directory
// settled).
void ProtectRunFiles(const RunSetup& setup);

// The same for the board's own files alone: CONFIG.TG in `boardDir`,
// CONFRENC.DAT and USERS.DAT in SysConfig's data path (for a tool that
// finds a board without a control file).
void ProtectBoardFiles(const Text& boardDir);

// Opens the control file, reads lines 1 and 2, settles the board's
// directory, checks for CONFIG.TG, reads it and opens the user file; stops
// at a missing CONFIG.TG or the first failure.
SetupResult ReadControlFile(RunSetup& setup);

// The whole set-up for the control file `argument`, as the run loads it
// after its command line: LocateBBSDir, NameControlFile, ReadControlFile.
SetupResult LoadRunSetup(std::string_view argument, RunSetup& setup);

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
[[noreturn]] void EndSetup(const SetupResult& result, const RunSetup& setup);

// Closes the user file and then the control file.
Failure CloseFiles(RunSetup& setup);

// All program state of every subsystem zeroed.
void ResetAllState();

// The whole run; never returns.
[[noreturn]] void RunPelorvan(int argc, const char* const* argv);


}  // namespace kavel
