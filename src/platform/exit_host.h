// What ending the process needs beneath it, inside the platform layer: the
// host's own exit (posix/process.cpp, win32/process.cpp), after EndProcess
// has discarded the unfinished files, finished the screen and written the
// notes.
#pragma once

namespace kavel {

// Gives the host back what the run changed of it (the console's mode) and
// ends the process with `status` at once, without running exit handlers.
[[noreturn]] void ExitHost(int status);

}  // namespace kavel
