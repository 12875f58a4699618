// The host side of the screen mirror on POSIX: whether standard output is a
// terminal, the terminal's sink (a VT's, as every terminal here is one) and
// the raw write of its bytes; and the write of the notes to standard error.
#include <errno.h>
#include <unistd.h>

#include <cstddef>

#include "platform/host.h"
#include "platform/terminal.h"

namespace kavel {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

namespace {

VtSink standardOutput;

// Best effort: a closed pipe or a full disk under standard output (or
// error) must not end a run that is writing bulletins.
void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace

TerminalSink& HostTerminal() { return standardOutput; }

void WriteStandardOutput(const char* bytes, size_t count) { WriteAll(STDOUT_FILENO, bytes, count); }

void WriteStandardError(const char* bytes, size_t count) { WriteAll(STDERR_FILENO, bytes, count); }

}  // namespace kavel
