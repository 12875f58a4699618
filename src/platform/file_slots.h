// The open files of a host backend: a small fixed table of slots, one per
// open DosFile and bound to its address, and the write buffer of a created
// file. The same on every host; what a host keeps of its own file (a
// descriptor, a handle, paths) is the backend's Slot, which extends
// SlotCommon. Internal to the platform layer; nothing here allocates.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/text_reader.h"

namespace kavel {

enum class SlotKind : uint8_t { kFree, kRecord, kTextRead, kTextWrite };

constexpr int kSlotCount = 8;
constexpr int kWriteBufferSize = 4096;

// What a slot holds on every host.
struct SlotCommon {
  SlotKind kind;
  const DosFile* owner;  // the DosFile this slot belongs to (a stale copy is not open)
  uint32_t recordSize;
  int64_t position;  // byte offset of the next record
  TextReader reader;  // text reading
  // Text writing: the bytes not yet handed to the host, and the first
  // failure (the file is never put in place after one).
  unsigned char writeBuffer[kWriteBufferSize];
  int writeLength;
  int writeError;
};

// The table. `Slot` derives from SlotCommon and has Clear(), which gives
// its host part the state of a slot just taken (no host file yet).
template <class Slot>
class SlotTable {
 public:
  // The slot `file` is open in, or nullptr (never opened, closed, or a
  // slot since given to another DosFile).
  Slot* Of(const DosFile& file) {
    if (file.slot < 0 || file.slot >= kSlotCount) return nullptr;
    Slot& slot = slots_[file.slot];
    if (slot.kind == SlotKind::kFree || slot.owner != &file) return nullptr;
    return &slot;
  }
  // The same, only when it is open as `kind`.
  Slot* Of(const DosFile& file, SlotKind kind) {
    Slot* slot = Of(file);
    return slot != nullptr && slot->kind == kind ? slot : nullptr;
  }
  // A free slot given to `file` as `kind`, its common part as a fresh
  // file has it and its host part cleared; nullptr when all are taken
  // (`file` is then not open).
  Slot* Take(DosFile& file, SlotKind kind) {
    file.slot = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      Slot& slot = slots_[i];
      if (slot.kind != SlotKind::kFree) continue;
      slot.kind = kind;
      slot.owner = &file;
      slot.recordSize = 0;
      slot.position = 0;
      ResetTextReader(slot.reader);
      slot.writeLength = 0;
      slot.writeError = kDosOk;
      slot.Clear();
      file.slot = i;
      return &slot;
    }
    return nullptr;
  }
  Slot* begin() { return slots_; }
  Slot* end() { return slots_ + kSlotCount; }

 private:
  Slot slots_[kSlotCount];
};

// Appends `length` bytes to the slot's write buffer, handing a full buffer
// to `flush(slot)` (which writes it, sets writeError on a failure, empties
// the buffer and returns writeError). Gives the slot's writeError.
template <class Slot, class Flush>
int PutBuffered(Slot& slot, const unsigned char* bytes, int length, Flush flush) {
  while (length > 0 && slot.writeError == kDosOk) {
    if (slot.writeLength == kWriteBufferSize && flush(slot) != kDosOk) break;
    const int room = kWriteBufferSize - slot.writeLength;
    const int chunk = length < room ? length : room;
    std::memcpy(slot.writeBuffer + slot.writeLength, bytes, static_cast<size_t>(chunk));
    slot.writeLength += chunk;
    bytes += chunk;
    length -= chunk;
  }
  return slot.writeError;
}

}  // namespace kavel
