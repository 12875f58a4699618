#include "platform/advice.h"

namespace kavel {
namespace {

// Windows PowerShell 5.1, the one every Windows 10 has: -Encoding Oem
// would be the console's code page, CP437 only on some systems, so the
// bytes are made by code page 437 itself and written as bytes. -Raw reads
// the text whole (its line ends as they are), and reading as UTF8 drops a
// byte-order mark.
constexpr HostAdvice kAdvice[] = {
    {.convertTemplate = "with iconv -f UTF-8 -t CP437",
     .noPng = "png needs libansilove, and this kavel was built without it. Install it\n"
              "(Debian and Ubuntu: apt-get install libansilove-dev) and build kavel again."},
    {.convertTemplate = "in PowerShell: Set-Content -Encoding Byte NEW.TPL -Value "
                        "([Text.Encoding]::GetEncoding(437).GetBytes((Get-Content -Raw -Encoding UTF8 OLD.TPL)))",
     .noPng = "the Windows build of kavel makes no png pictures (it has no libansilove).\n"
              "--format=html --output=PAGE.html writes the same screen as a page in the VGA\n"
              "palette; kavel on Linux makes the picture."},
};

}  // namespace

const HostAdvice& AdviceFor(HostKind host) { return kAdvice[host == HostKind::kWindows ? 1 : 0]; }

const HostAdvice& Advice() {
#ifdef _WIN32
  return AdviceFor(HostKind::kWindows);
#else
  return AdviceFor(HostKind::kPosix);
#endif
}

}  // namespace kavel
