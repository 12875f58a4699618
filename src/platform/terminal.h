// Standard output for text a person reads beside the PC's screen (the
// companion program's reports): UTF-8 with an ANSI terminal's colour
// sequences, sent through the sink the screen's mirror writes through. To a
// pipe or a file the bytes go as they stand, the same on every host; on a
// Windows console they are shown as a terminal shows them (in
// virtual-terminal mode where the console has it, by colour attributes
// otherwise), and the console's mode is given back when the process ends.
#pragma once

#include <string_view>

namespace kavel {

// True when standard output is a terminal or a console.
bool OutputIsTerminal();

// Writes `text` to standard output at once (unbuffered), best effort.
void WriteTerminal(std::string_view text);

}  // namespace kavel
