#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/driver.h"
#include "pc/screen.h"
#include "support/printable.h"

namespace kavel::fuzz {

uint8_t InputCursor::Byte() { return pos < size ? data[pos++] : 0; }

uint16_t InputCursor::U16() {
  const uint16_t lo = Byte();
  return static_cast<uint16_t>(lo | (Byte() << 8));
}

int32_t InputCursor::I32() {
  const uint32_t lo = U16();
  return static_cast<int32_t>(lo | (static_cast<uint32_t>(U16()) << 16));
}

std::string_view InputCursor::Bytes(size_t count) {
  if (count > Left()) count = Left();
  std::string_view part(reinterpret_cast<const char*>(data + pos), count);
  pos += count;
  return part;
}

std::string InputCursor::Padded(size_t count) {
  std::string part(Bytes(count));
  part.resize(count, '\0');
  return part;
}

std::string_view InputCursor::Chunk() { return Bytes(U16()); }

std::string_view InputCursor::Rest() { return Bytes(Left()); }

namespace {

std::string scratchDir;

void RemoveScratchDir() {
  if (!scratchDir.empty()) RemoveTree(scratchDir);
}

std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

const std::string& ProcessScratchDir(const char* tag) {
  if (scratchDir.empty()) {
    std::string pattern = TempRoot() + "/kavel-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory %s", pattern.c_str());
    scratchDir = pattern;
    std::atexit(RemoveScratchDir);
  }
  return scratchDir;
}

const std::string& ScratchDriveC(const char* tag) {
  static const std::string dir = [tag] {
    const std::string& scratch = ProcessScratchDir(tag);
    setenv("PELORVAN_DRIVE_C", scratch.c_str(), 1);
    return scratch;
  }();
  return dir;
}

std::string MakeFreshDir(const std::string& parent) {
  std::string pattern = parent + "/d-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a directory in %s", parent.c_str());
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write %s", path.c_str());
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read %s", path.c_str());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Fail(const char* format, ...) {
  std::fputs("\n*** property failed: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::abort();
}

std::string Escaped(std::string_view bytes, size_t limit) { return test::Printable(bytes, limit); }

void ResetProgram() {
  ResetAllState();
  InitScreen(MirrorMode::kNone);
}

}  // namespace kavel::fuzz
