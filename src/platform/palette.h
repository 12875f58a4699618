// The PC's eight colours as an ANSI terminal numbers them: the one palette
// table, for the VT sink of the screen's mirror, the Windows console that
// carries out the companion's colour sequences, and the companion's
// renderers.
#pragma once

namespace kavel {

// PC colour number 0-7 (black, blue, green, cyan, red, magenta, brown,
// light grey) to the ANSI colour of that place (black, red, green, yellow,
// blue, magenta, cyan, white): the PC's red and blue bits swapped. The
// swap is its own inverse, so the same table takes an ANSI colour back to
// the PC's (AnsiToPcColour).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colour number of ANSI colour `ansi` (0-7).
constexpr int AnsiToPcColour(int ansi) { return kAnsiColour[ansi]; }

// The SGR parameter that sets PC colour `pc` (0-15) as the foreground:
// 30-37, or 90-97 for the bright half.
constexpr int AnsiForeground(int pc) { return pc < 8 ? 30 + kAnsiColour[pc] : 90 + kAnsiColour[pc - 8]; }

// The SGR parameter that sets PC colour `pc` (0-7) as the background: 40-47.
constexpr int AnsiBackground(int pc) { return 40 + kAnsiColour[pc]; }

static_assert(
    [] {
      for (int pc = 0; pc < 8; ++pc)
        if (AnsiToPcColour(kAnsiColour[pc]) != pc) return false;
      return true;
    }(),
    "the palette is its own inverse");

}  // namespace kavel
