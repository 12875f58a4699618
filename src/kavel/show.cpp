#include <cstdio>
#include "kavel/commands.h"
#include "kavel/common.h"
namespace kavel::companion {
const char kShowHelp[] = "Usage: kavel show FILE\n";
const char kPreviewHelp[] = "Usage: kavel preview CONTROLFILE\n";
int RunShow(int, const char* const*, int) { return kAllWell; }
int RunPreview(int, const char* const*, int) { return kAllWell; }
}
