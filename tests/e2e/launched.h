// The end-to-end suite run against pelorvan.exe through wine (a launcher,
// support/run.h): how the launched program names the test's paths, and why
// a few tests cannot pass there.
#pragma once

#include <string>

#include "support/run.h"

namespace kavel::test {

// `path`, an absolute Linux path, as the launched program names it (under
// wine drive Z: is the Linux root: /tmp/x is Z:\tmp\x); unchanged without
// a launcher. (The launcher turns the host paths in the notes back into
// Linux paths, so notes are expected with Linux paths either way.)
inline std::string LaunchedPath(const std::string& path) {
  if (!UnderLauncher() || path.empty() || path[0] != '/') return path;
  std::string launched = "Z:" + path;
  for (char& c : launched)
    if (c == '/') c = '\\';
  return launched;
}

// Why a test of the program's output on a pseudo-terminal cannot pass
// through the launcher.
inline constexpr char kNoTerminalUnderLauncher[] =
    "under wine a pseudo-terminal becomes a Windows console, and the bytes on it are wine's own "
    "rendering of the console (in the locale's character set, with its own cursor moves), not the "
    "program's";

// Why a file-size limit cannot stand in for a full disk through the
// launcher.
inline constexpr char kNoFullDiskUnderLauncher[] =
    "a file-size limit is not a full disk to a Windows program: wine leaves SIGXFSZ at its default "
    "action, which kills the program at the limit (a full disk there is ERROR_DISK_FULL, 101, as the "
    "Windows unit tests of the error codes check)";

// Why the tests of Unix owners, modes and symbolic links cannot pass
// through the launcher.
inline constexpr char kNoUnixFilesUnderLauncher[] =
    "under wine the program is a Windows program: Unix owners and modes are not its to see or keep, "
    "and wine follows a symbolic link itself, out of its sight (the Windows tests check its own "
    "forms: read-only files, a bulletin held open, attributes kept)";

// Why the notes on the drive mapping differ through the launcher.
inline constexpr char kNoDriveNotesUnderLauncher[] =
    "the notes on the drive mapping are the host's own: on Windows a letter no variable maps is the "
    "PC's own drive, variable names ignore case, and a mapping names a folder (the Windows unit tests "
    "check its notes)";

// Why an open-file limit cannot be tested through the launcher.
inline constexpr char kNoOpenFileLimitUnderLauncher[] =
    "an open-file limit of the Linux process is wine's to meet with descriptors of its own, not the "
    "Windows program's four open files";

// Why the tests of the ending signals cannot pass through the launcher.
inline constexpr char kNoEndingSignalUnderLauncher[] =
    "a Windows program has no SIGTERM, SIGHUP, SIGQUIT or SIGALRM: wine ends it outright on them, as "
    "Windows ends a task it stops, and its own ending events are the console's (closed, logged off, "
    "shut down)";

}  // namespace kavel::test
