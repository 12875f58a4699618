#include "bbsfiles/bbsfiles.h"
#include "console/console.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace kavel {

void ResetAllState() {
  ResetPlatform();
  ResetConsole();
  ResetBbsFiles();
}

}  // namespace kavel
