#include "bbsfiles/bbsfiles.h"
#include "console/console.h"
#include "driver/driver.h"
#include "pc/pc.h"

namespace kavel {

void ResetAllState() {
  ResetPlatform();
  ResetConsole();
  ResetBbsFiles();
}

}  // namespace kavel
