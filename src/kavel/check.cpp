#include <cstdio>
#include "kavel/commands.h"
#include "kavel/common.h"
namespace kavel::companion {
const char kCheckHelp[] = "Usage: kavel check CONTROLFILE\n";
int RunCheck(int, const char* const*, int) { return kAllWell; }
}
