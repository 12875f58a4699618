// The run driver: the main sequence, the board directory, the command line
// and the control file.
#pragma once

#include "platform/files.h"
#include "textutil/textutil.h"

namespace kavel {

extern Text BBSDir;           // the board's directory, ends in "\"
extern Text ControlFileName;  // the argument, upper-cased, spaces removed
extern Text ListACS;          // control-file line 1, as read
extern DosFile ControlFile;   // open from ReadControlFile to CloseFiles

// Tries TELEGARD, TG and BBS for a directory holding CONFIG.TG, else takes
// the program's own directory.
void LocateBBSDir();

// Sets ControlFileName, or ends the run through FatalError.
void CheckCommandLine();

// Opens the control file, reads lines 1 and 2, settles BBSDir, checks for
// CONFIG.TG, reads it and opens the user file.
void ReadControlFile();

// Closes the user file and then the control file.
void CloseFiles();

// All program state of every subsystem zeroed.
void ResetAllState();

// The whole run; never returns.
[[noreturn]] void RunPelorvan(int argc, const char* const* argv);

// The driver's own state back to zero.
void ResetDriver();

}  // namespace kavel
