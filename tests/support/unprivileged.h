// Runs of the real programs as a user without privileges, for the tests
// that must meet file permissions: as the nobody user through setpriv when
// the tests run as root (root reads and writes whatever it likes), as the
// tester otherwise. For the Linux suites.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/support.h"

namespace kavel::test {

constexpr uid_t kNobody = 65534;
inline constexpr char kSetpriv[] = "/usr/bin/setpriv";

// Every directory 0755 and every file 0644, so that any user may walk to
// and read everything; also undoes a test's closed modes before removal.
inline void OpenToEveryone(const std::string& dir) {
  chmod(dir.c_str(), 0755);
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_symlink()) continue;
    chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  }
}

// Hands `path` and everything under it to the user of unprivileged runs
// (when the tests run as root; otherwise it is the tester's already).
inline void GiveToRunner(const std::string& path) {
  if (geteuid() != 0) return;
  ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
  std::error_code error;
  if (!std::filesystem::is_directory(path)) return;
  for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
       it.increment(error))
    ASSERT_EQ(lchown(it->path().c_str(), kNobody, kNobody), 0) << it->path();
}

// Makes `args` for `options.program` (pelorvan when empty) a run as the
// unprivileged user: through setpriv when the tests run as root, as they
// stand otherwise.
inline void RunUnprivileged(std::vector<std::string>& args, RunOptions& options) {
  if (geteuid() != 0) return;
  const std::string program = options.program.empty() ? PelorvanPath() : options.program;
  args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
  options.program = kSetpriv;
}

// Empty when an unprivileged run is possible here, else why not. Tried
// once: pelorvan must start as nobody and read a file in a temporary
// directory opened to everyone.
inline const std::string& UnprivilegedProblem() {
  static const std::string problem = [] {
    if (UnderLauncher())
      return std::string("under wine the program is a Windows program: Unix users and modes are not "
                         "its access rules (the Windows tests check a read-only board file)");
    if (geteuid() != 0) return std::string();
    if (access(kSetpriv, X_OK) != 0)
      return std::string("running as root, and ") + kSetpriv + " is not there to drop privileges";
    TempDir dir;
    WriteFile(dir / "PROBE.CTL", "S10\r\n/NO/SUCH/BOARD\\\r\n");
    OpenToEveryone(dir.path());
    std::vector<std::string> args = {"PROBE.CTL"};
    RunOptions options{.cwd = dir.path(), .separateStderr = true};
    RunUnprivileged(args, options);
    RunResult r = RunProgram(args, options);
    const std::string last = "\xE2\x96\xA0 ERROR   - Couldn't find /NO/SUCH/BOARD\\CONFIG.TG\n";  // "■ ERROR   - "
    if (r.status == 1 && r.output.ends_with(last)) return std::string();
    return "running as root, and the program cannot run as uid 65534 through setpriv (status " +
           std::to_string(r.status) + "; is the build directory or " + dir.path() +
           "'s parent closed to other users?): " + r.output.substr(0, 200);
  }();
  return problem;
}

// Skips the test, saying why, when `needed` and no unprivileged run is
// possible here.
#define SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(needed)                                \
  do {                                                                           \
    if ((needed) && !::kavel::test::UnprivilegedProblem().empty())               \
      GTEST_SKIP() << "no unprivileged run possible: "                           \
                   << ::kavel::test::UnprivilegedProblem();                      \
  } while (0)

}  // namespace kavel::test
