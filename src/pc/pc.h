// The host layer: everything the system asks of DOS and the PC. Nothing
// outside src/platform touches the host OS.
#pragma once

#include "pc/files.h"
#include "pc/notes.h"
#include "pc/process.h"
#include "pc/screen.h"
#include "pc/video.h"
#include "platform/clock.h"

namespace kavel {

// All of the layer's state back to start-up: no open files, no command
// line, no break pending, the host clock and video, a blank screen with no
// mirror, no notes.
void ResetPlatform();

}  // namespace kavel
