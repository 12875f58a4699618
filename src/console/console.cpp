// PLACEHOLDER: replaced by the real implementation.
#include "console/console.h"
#include "platform/platform.h"
namespace kavel {
const char kBannerNotice[] = "";
const char kBannerContact[] = "";
const unsigned char HelpScreen[kHelpScreenBytes] = {};
uint16_t VideoSeg = 0;
bool SnowCheck = false;
uint8_t ColourScreen = 0;
void PrepareConsole() {}
void WritePipe(const Text& t) { WriteChars(View(t)); }
void ShowBanner() {}
void ShowClosingMessage() {}
void FatalError(const Text& m) { WritePipe(m); EndProcess(1); }
void ShowHelpScreen(const unsigned char*, int) {}
void DetectVideo() {}
void CopyToScreen(const uint16_t*) {}
void CopyFromScreen(uint16_t*) {}
void ResetConsole() {}
}  // namespace kavel
