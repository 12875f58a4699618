// What the programs tell the sysop to do, in the tools of the host they run
// on: one table with a row for each host, the build's own row chosen here,
// so that a message written once gives the Linux way on Linux and the
// Windows way on Windows.
#pragma once

namespace kavel {

enum class HostKind { kPosix, kWindows };

struct HostAdvice {
  // How to turn a UTF-8 template into CP437, to follow "convert it ": a
  // command that does it exactly (a byte-order mark dropped).
  const char* convertTemplate;
  // What `kavel show --format=png` says in a build without PNG pictures:
  // why, and what to do instead.
  const char* noPng;
};

// The row of `host`.
const HostAdvice& AdviceFor(HostKind host);

// The row of the host this build runs on.
const HostAdvice& Advice();

}  // namespace kavel
