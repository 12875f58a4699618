#include "pc/command_line.h"

#include <cstring>
#include <string_view>

#include "pc/process.h"

namespace kavel {
namespace {

constexpr int kMaxWords = 256;
constexpr int kMaxWordLength = 255;

char commandLine[kCommandLineCapacity];
int wordStart[kMaxWords];
int wordLength[kMaxWords];
int wordCount = 0;

// Splits the first `used` bytes of commandLine into words.
void Split(int used) {
  wordCount = 0;
  int i = 0;
  while (i < used && wordCount < kMaxWords) {
    while (i < used && static_cast<unsigned char>(commandLine[i]) <= 32) ++i;
    if (i == used) break;
    const int start = i;
    while (i < used && static_cast<unsigned char>(commandLine[i]) > 32) ++i;
    wordStart[wordCount] = start;
    wordLength[wordCount] = i - start;
    ++wordCount;
  }
}

}  // namespace

void SetCommandTail(const char* tail, int length) {
  const int used = length < kCommandLineCapacity ? length : kCommandLineCapacity;
  if (used > 0) std::memcpy(commandLine, tail, static_cast<size_t>(used));
  Split(used > 0 ? used : 0);
}

void SetCommandArguments(int argc, const char* const* argv) {
  int used = 0;
  for (int i = 1; i < argc && used < kCommandLineCapacity; ++i) {
    if (i > 1) commandLine[used++] = ' ';
    for (const char* p = argv[i]; *p && used < kCommandLineCapacity; ++p) commandLine[used++] = *p;
  }
  Split(used);
}

void ResetCommandLine() { wordCount = 0; }

int CommandWordCount() { return wordCount; }

std::string_view CommandWord(int index) {
  if (index < 1 || index > wordCount) return {};
  int length = wordLength[index - 1];
  if (length > kMaxWordLength) length = kMaxWordLength;
  return std::string_view(commandLine + wordStart[index - 1], static_cast<size_t>(length));
}

}  // namespace kavel
