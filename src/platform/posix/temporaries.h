// The temporary files of created files, as the POSIX process services and
// the tests see them. Internal to the POSIX backend (files.cpp keeps the
// temporaries, process.cpp the signal handlers that remove them).
#pragma once

#include <signal.h>

namespace kavel {

// Fills `set` with the signals that end the run at once after removing
// every unfinished temporary: SIGTERM, SIGHUP, SIGQUIT and SIGALRM, and
// SIGINT after EndOnBreak.
void FillEndingSignals(sigset_t* set);

// Removes every temporary file that has a name and is not yet in place.
// Async-signal-safe: only unlink on paths stored beforehand; called by
// the handler of the ending signals.
void RemoveNamedTemporaries();

// Whether created files may use an unnamed temporary (O_TMPFILE) where
// the host allows it; true unless a test turns it off to exercise the
// named temporary every host supports. ResetFiles leaves it as it is.
void AllowUnnamedTemporaries(bool allowed);

}  // namespace kavel
