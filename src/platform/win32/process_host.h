// The Windows process, below the interface of platform/host.h: the
// command line's tail as DOS would hand it. Internal to the Windows backend.
#pragma once

namespace kavel {

// The tail of a whole Windows command line `line` (as GetCommandLineW
// gives it): the program's name first, quoted or up to a space or tab, is
// left out; the rest, turned into CP437, is written to `tail` (at most
// `capacity` bytes) and its length returned. The words are split from it
// above (pc/command_line.h) at every character of code 32 or less, quotes
// meaning nothing.
int WindowsCommandTail(const wchar_t* line, char* tail, int capacity);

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
