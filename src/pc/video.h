// The PC's video BIOS and adapter, as far as the console uses them: the
// mode query, the three EGA/VGA identification calls, the BIOS mode byte,
// the retrace bit of status port 3DAh and the text screen memory. The host
// answers as a VGA in mode 3 whose screen memory is the screen model; tests
// put fakes of other adapters in its place.
#pragma once

#include <cstdint>

namespace kavel {

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

struct VideoBios {
  virtual ~VideoBios() = default;
  // INT 10h AH=0Fh: the current video mode (AL).
  virtual uint8_t GetVideoMode() = 0;
  // INT 10h AX=1C00h CX=0007h: AL on return (1Ch when supported).
  virtual uint8_t VideoStateSize() = 0;
  // INT 10h AX=1200h BL=32h: AL on return (12h when supported).
  virtual uint8_t EnableVideoAccess() = 0;
  // INT 10h AH=12h BL=10h CX=FFFFh: CX on return (changed on an EGA).
  virtual uint16_t EgaInformation() = 0;
  // The BIOS data area byte at 0040:0049, the current mode.
  virtual uint8_t BiosModeByte() = 0;
  // Bit 0 of port 3DAh: true while the display is in retrace.
  virtual bool InRetrace() = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  // Text screen memory at `segment`, cell `index` (0..1999): character in
  // the low byte, attribute in the high byte, one 16-bit access.
  virtual void WriteCell(uint16_t segment, int index, uint16_t cell) = 0;
  virtual uint16_t ReadCell(uint16_t segment, int index) = 0;
};

// The adapter in use: the host's unless a test has set another.
VideoBios& Video();

// Tests: use `bios` from now on; nullptr restores the host's.
void SetVideoBios(VideoBios* bios);

}  // namespace kavel
