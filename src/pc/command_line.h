// The command line as DOS hands it to a program: one tail of bytes, split
// into words at every character of code 32 or less. The backends give the
// tail (process.h's InitCommandLine); CommandWordCount and CommandWord answer from
// it. Internal to the platform layer.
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
