// The command line as DOS hands it to a program: one tail of bytes, split
// into words at every character of code 32 or less. The tail is set by
// process.h's InitCommandLine, from the host's own line or its arguments; CommandWordCount and CommandWord answer from it. Internal to
// the PC's model.
#pragma once

namespace kavel {

// The longest tail kept; the rest is cut. (DOS's is at most 127 bytes, a
// host's may be longer.)
constexpr int kCommandLineCapacity = 4096;

// Takes `length` bytes of `tail` (cut to kCommandLineCapacity) as the
// command line's tail and splits it into words.
void SetCommandTail(const char* tail, int length);

// Takes `argv[1 .. argc - 1]` joined with single spaces as the tail, as DOS
// hands a program its tail, and splits it again.
void SetCommandArguments(int argc, const char* const* argv);

// No words (start-up, tests).
void ResetCommandLine();

}  // namespace kavel
