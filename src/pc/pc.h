// The PC the run sees, modelled on the host (src/platform): DOS's files and
// command line, the screen and its video BIOS, the notes, the run's end.
#pragma once

#include "pc/files.h"
#include "pc/notes.h"
#include "pc/process.h"
#include "pc/screen.h"
#include "pc/video.h"
#include "platform/clock.h"

namespace kavel {

// All of the PC's state, and the host's, back to start-up: no open files, no command
// line, no break pending, the host clock and video, a blank screen with no
// mirror, no notes.
void ResetPlatform();

}  // namespace kavel
