// The host's video adapter: a VGA in text mode 3 whose screen memory at
// B800h is the screen model. There is no snow on it, so the retrace bit
// simply alternates, which keeps any wait on it short.
#include "pc/video.h"

#include "pc/screen.h"

namespace kavel {
namespace {

struct HostVideoBios final : VideoBios {
  uint8_t GetVideoMode() override { return 3; }
  uint8_t VideoStateSize() override { return 0x1C; }
  uint8_t EnableVideoAccess() override { return 0x12; }
  uint16_t EgaInformation() override { return 0x0003; }
  uint8_t BiosModeByte() override { return 3; }
  bool InRetrace() override { return retrace = !retrace; }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  void WriteCell(uint16_t segment, int index, uint16_t cell) override {
    if (segment == kColourSegment && index >= 0 && index < kScreenCells) WriteScreenMemory(index, cell);
  }
  uint16_t ReadCell(uint16_t segment, int index) override {
    if (segment == kColourSegment && index >= 0 && index < kScreenCells) return ReadScreenMemory(index);
    return 0;
  }
  bool retrace = false;
};

HostVideoBios hostVideo;
VideoBios* current = &hostVideo;

}  // namespace

VideoBios& Video() { return *current; }

void SetVideoBios(VideoBios* bios) { current = bios ? bios : &hostVideo; }

}  // namespace kavel
