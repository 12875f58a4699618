#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "console/console.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "rankings/rankings.h"

namespace kavel {

void ResetAllState() {
  ResetPlatform();
  ResetConsole();
  ResetBbsFiles();
  ResetAcs();
  ResetRankings();
  ResetBulletins();
  ResetDriver();
}

}  // namespace kavel
