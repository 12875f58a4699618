// What the fuzz targets share: a cursor that splits any input into the
// parts a target needs, a scratch directory per process, whole-file reads
// and writes on the host, and the one way a property failure is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavel::fuzz {

// Reads the fuzzer's input front to back. A read past the end gives what is
// left (or zeros for numbers), so every input, however short, splits into
// the same parts and no input is ever rejected.
struct InputCursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  InputCursor(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}

  size_t Left() const { return size - pos; }
  uint8_t Byte();
  uint16_t U16();  // little-endian
  int32_t I32();   // little-endian
  // Up to `count` bytes: fewer when the input ends first.
  std::string_view Bytes(size_t count);
  // Exactly `count` bytes, zeros standing in for a missing tail.
  std::string Padded(size_t count);
  // A part of any length: a 16-bit length, then up to that many bytes.
  std::string_view Chunk();
  // Everything not read yet.
  std::string_view Rest();
};

// A directory under $TMPDIR (or /tmp) made once for this process and
// removed with its content when the process exits normally. `tag` names it.
const std::string& ProcessScratchDir(const char* tag);

// ProcessScratchDir(tag), mapped as drive C: for the product's file names
// (PELORVAN_DRIVE_C is set the first time).
const std::string& ScratchDriveC(const char* tag);

// A fresh, empty directory inside `parent`; RemoveTree takes it away again.
std::string MakeFreshDir(const std::string& parent);
void RemoveTree(const std::string& path);

// Whole host files. A failure here is a failure of the harness: it aborts.
void WriteHostFile(const std::string& path, std::string_view bytes);
std::string ReadHostFile(const std::string& path);

// Reports a broken property on standard error and aborts, which libFuzzer
// records as a crash with the input that caused it.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `bytes` as C-escaped text, cut to `limit` characters, for failure reports.
std::string Escaped(std::string_view bytes, size_t limit = 300);

// The start of every in-process input: all program state zeroed and the
// screen model mirrored nowhere, so the fuzzer's output stays its own.
void ResetProgram();

}  // namespace kavel::fuzz
