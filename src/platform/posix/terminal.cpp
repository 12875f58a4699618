// The host side of the screen mirror on POSIX: whether standard output is a
// terminal, and the raw write of the mirror's bytes to it.
#include <errno.h>
#include <unistd.h>

#include <cstddef>

#include "platform/screen_host.h"

namespace kavel {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// The mirror is best effort: a closed pipe or a full disk under standard
// output must not end a run that is writing bulletins.
void WriteStandardOutput(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace kavel
