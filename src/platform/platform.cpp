#include "platform/platform.h"

namespace kavel {

void ResetPlatform() {
  ResetFiles();
  ResetProcess();
  ResetClock();
  SetVideoBios(nullptr);
  ResetScreen();
}

}  // namespace kavel
