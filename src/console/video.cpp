// The video adapter: where the text screen memory lies, whether writes to it
// must wait for the retrace, and the copies to and from it.
#include "console/console.h"

#include <cstring>

#include "pc/screen.h"
#include "pc/video.h"

namespace kavel {

uint16_t VideoSeg = 0;
bool SnowCheck = false;
uint8_t ColourScreen = 0;

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr int kScreenBytes = kScreenCells * 2;

// One full screen, staged for the retrace-synchronised copy of the help
// screen: it holds the screen's cells with the picture laid over them.
uint16_t stagingBuffer[kScreenCells];

// The three EGA/VGA identification calls, in order; the first that answers
// ends the test.
bool AdapterIsEgaOrVga() {
  VideoBios& bios = Video();
  if (bios.VideoStateSize() == 0x1C) return true;
  if (bios.EnableVideoAccess() == 0x12) return true;
  return bios.EgaInformation() != 0xFFFF;
}

// Reads the BIOS mode byte, sets ColourScreen and gives the segment the
// copies use.
uint16_t ScreenSegmentFromModeByte() {
  bool mono = Video().BiosModeByte() == kMonoMode;
  ColourScreen = mono ? 0 : 1;
  return mono ? kMonoSegment : kColourSegment;
}

// On a colour screen: lets a retrace under way run out, then, with
// interrupts off, waits for the next one to begin. The caller accesses one
// cell and enables interrupts again.
void WaitForRetraceStart() {
  VideoBios& bios = Video();
  while (bios.InRetrace()) {
  }
  bios.DisableInterrupts();
  while (!bios.InRetrace()) {
  }
}

// The 16-bit cell of `bytes` at cell `index`: character low, attribute high.
uint16_t CellAt(const unsigned char* bytes, int index) {
  return static_cast<uint16_t>(bytes[index * 2] | (bytes[index * 2 + 1] << 8));
}

}  // namespace

void DetectVideo() {
  SnowCheck = false;
  if (Video().GetVideoMode() == kMonoMode) {
    VideoSeg = kMonoSegment;
    return;
  }
  VideoSeg = kColourSegment;
  SnowCheck = !AdapterIsEgaOrVga();
}

void CopyToScreen(const uint16_t* cells) {
  VideoBios& bios = Video();
  uint16_t segment = ScreenSegmentFromModeByte();
  for (int i = 0; i < kScreenCells; ++i) {
    if (ColourScreen == 1) {
      WaitForRetraceStart();
      bios.WriteCell(segment, i, cells[i]);
      bios.EnableInterrupts();
    } else {
      bios.WriteCell(segment, i, cells[i]);
    }
  }
}

void CopyFromScreen(uint16_t* cells) {
  VideoBios& bios = Video();
  uint16_t segment = ScreenSegmentFromModeByte();
  for (int i = 0; i < kScreenCells; ++i) {
    if (ColourScreen == 1) {
      WaitForRetraceStart();
      cells[i] = bios.ReadCell(segment, i);
      bios.EnableInterrupts();
    } else {
      cells[i] = bios.ReadCell(segment, i);
    }
  }
}

void ShowHelpScreen(const unsigned char* cells, int length) {
  if (length > kScreenBytes) length = kScreenBytes;
  if (length < 0) length = 0;
  int wholeCells = length / 2;
  bool halfCell = length % 2 == 1;  // a last character without its attribute
  VideoBios& bios = Video();
  if (!SnowCheck) {
    for (int i = 0; i < wholeCells; ++i) bios.WriteCell(VideoSeg, i, CellAt(cells, i));
    if (halfCell) {
      uint16_t kept = bios.ReadCell(VideoSeg, wholeCells) & 0xFF00;
      bios.WriteCell(VideoSeg, wholeCells, static_cast<uint16_t>(kept | cells[length - 1]));
    }
    return;
  }
  // Every cell goes through the retrace-synchronised copy, so the cells
  // behind the picture are fetched first and written back unchanged.
  CopyFromScreen(stagingBuffer);
  for (int i = 0; i < wholeCells; ++i) stagingBuffer[i] = CellAt(cells, i);
  if (halfCell)
    stagingBuffer[wholeCells] = static_cast<uint16_t>((stagingBuffer[wholeCells] & 0xFF00) | cells[length - 1]);
  CopyToScreen(stagingBuffer);
}

void ResetConsole() {
  VideoSeg = 0;
  SnowCheck = false;
  ColourScreen = 0;
  std::memset(stagingBuffer, 0, sizeof stagingBuffer);
}

}  // namespace kavel
