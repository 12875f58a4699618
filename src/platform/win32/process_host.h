// The Windows process, below the interface of platform/process.h: the
// command line taken apart as DOS would. Internal to the Windows backend.
#pragma once

namespace kavel {

// Takes the words of a whole Windows command line `line` (as
// GetCommandLineW gives it): the program's name first, quoted or up to a
// space or tab, is left out; the rest is turned into CP437 and split at
// every character of code 32 or less, quotes meaning nothing. What
// CommandWordCount and CommandWord answer from then on.
void SplitWindowsCommandLine(const wchar_t* line);

}  // namespace kavel

namespace kavel {

// Removes every temporary file of a created file not yet in place. Safe
// from the console's control handler, on its own thread, while the run
// goes on: only DeleteFileW on paths stored beforehand (the temporaries
// share deleting, so they go as soon as the run's handles close).
void RemoveNamedTemporaries();

// Gives the console back the mode it had before the program set it (a no-op
// when standard output is no console or was never touched).
void RestoreConsoleMode();

}  // namespace kavel
