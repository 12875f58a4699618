// Video adapter detection and the screen copies, against fake adapters that
// keep their own screen memory per segment and a retrace bit that toggles.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/screen.h"
#include "pc/video.h"
#include "support/reset.h"

namespace kavel {
namespace {

using ScreenMemory = std::array<uint16_t, kScreenCells>;

// An adapter in a given mode that answers a chosen set of the EGA/VGA calls.
// It logs the BIOS calls and checks the retrace protocol of every access to
// its memory: on the way in, a retrace under way was waited out, then
// interrupts were disabled, then the start of the next retrace was seen.
class FakeVideo final : public VideoBios {
 public:
  FakeVideo(uint8_t mode, bool answersStateSize, bool answersEnableAccess, bool answersEgaInfo)
      : mode_(mode), stateSize_(answersStateSize), enableAccess_(answersEnableAccess), egaInfo_(answersEgaInfo) {
    memory_[kMonoSegment].fill(0);
    memory_[kColourSegment].fill(0);
  }

  uint8_t GetVideoMode() override {
    calls.push_back("mode");
    return mode_;
  }
  uint8_t VideoStateSize() override {
    calls.push_back("1C00");
    return stateSize_ ? 0x1C : 0x00;
  }
  uint8_t EnableVideoAccess() override {
    calls.push_back("1200");
    return enableAccess_ ? 0x12 : 0x00;
  }
  uint16_t EgaInformation() override {
    calls.push_back("12/10");
    return egaInfo_ ? 0x0103 : 0xFFFF;
  }
  uint8_t BiosModeByte() override { return mode_; }

  // The bit stays 0 for three reads, then 1 for three, so both waits of the
  // synchronised copy actually loop.
  bool InRetrace() override {
    bool bit = (retraceReads++ / 3) % 2 == 1;
    if (!interruptsEnabled_ && bit) retraceSeenSinceDisable_ = true;
    lastRetrace_ = bit;
    return bit;
  }
  void DisableInterrupts() override {
    ++disables;
    if (!interruptsEnabled_ || retraceReads == 0 || lastRetrace_) ++protocolFaults;
    interruptsEnabled_ = false;
    retraceSeenSinceDisable_ = false;
  }
  void EnableInterrupts() override {
    ++enables;
    if (interruptsEnabled_) ++protocolFaults;
    interruptsEnabled_ = true;
  }
  void WriteCell(uint16_t segment, int index, uint16_t cell) override {
    CheckAccess(segment, index);
    ++writes;
    memory_[segment][static_cast<std::size_t>(index)] = cell;
  }
  uint16_t ReadCell(uint16_t segment, int index) override {
    CheckAccess(segment, index);
    ++reads;
    return memory_[segment][static_cast<std::size_t>(index)];
  }

  ScreenMemory& Memory(uint16_t segment) { return memory_[segment]; }
  // The retrace protocol is expected on every access (colour screen) or on
  // none (mono screen).
  void ExpectSynchronised(bool on) { synchronised_ = on; }

  std::vector<std::string> calls;
  int retraceReads = 0;
  int disables = 0, enables = 0, reads = 0, writes = 0;
  int protocolFaults = 0;
  int badAccesses = 0;

 private:
  void CheckAccess(uint16_t segment, int index) {
    if ((segment != kMonoSegment && segment != kColourSegment) || index < 0 || index >= kScreenCells)
      ++badAccesses;
    bool inRetraceWithInterruptsOff = !interruptsEnabled_ && lastRetrace_ && retraceSeenSinceDisable_;
    if (synchronised_ != inRetraceWithInterruptsOff) ++protocolFaults;
    if (!synchronised_ && retraceReads != 0) ++protocolFaults;
  }

  uint8_t mode_;
  bool stateSize_, enableAccess_, egaInfo_;
  std::map<uint16_t, ScreenMemory> memory_;
  bool interruptsEnabled_ = true;
  bool lastRetrace_ = false;
  bool retraceSeenSinceDisable_ = false;
  bool synchronised_ = false;
};

class VideoTest : public test::ResetState {
 protected:
  void TearDown() override {
    SetVideoBios(nullptr);
    test::ResetState::TearDown();
  }
};

struct DetectCase {
  const char* name;
  uint8_t mode;
  bool stateSize, enableAccess, egaInfo;
  uint16_t segment;
  bool snowCheck;
  std::vector<std::string> calls;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

const DetectCase kDetectCases[] = {
    {"Mono", 7, true, true, true, kMonoSegment, false, {"mode"}},
    {"MonoAnsweringNothing", 7, false, false, false, kMonoSegment, false, {"mode"}},
    {"Vga", 3, true, true, true, kColourSegment, false, {"mode", "1C00"}},
    {"AnswersOnlyCall2", 3, false, true, false, kColourSegment, false, {"mode", "1C00", "1200"}},
    {"Ega", 3, false, false, true, kColourSegment, false, {"mode", "1C00", "1200", "12/10"}},
    {"PlainColour", 3, false, false, false, kColourSegment, true, {"mode", "1C00", "1200", "12/10"}},
    {"PlainColourMode2", 2, false, false, false, kColourSegment, true, {"mode", "1C00", "1200", "12/10"}},
};

class DetectVideoTable : public VideoTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectVideoTable, SegmentSnowCheckAndCallsMade) {
  const DetectCase& c = GetParam();
  FakeVideo fake(c.mode, c.stateSize, c.enableAccess, c.egaInfo);
  SetVideoBios(&fake);
  SnowCheck = !c.snowCheck;  // DetectVideo sets it either way
  DetectVideo();
  EXPECT_EQ(VideoSeg, c.segment);
  EXPECT_EQ(SnowCheck, c.snowCheck);
  EXPECT_EQ(fake.calls, c.calls);
  EXPECT_EQ(fake.reads + fake.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, DetectVideoTable, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoTest, HostAdapterIsAVgaInColourMode) {
  DetectVideo();
  EXPECT_EQ(VideoSeg, kColourSegment);
  EXPECT_FALSE(SnowCheck);
}

// Distinct content in every cell, so a misplaced or skipped cell shows.
void FillPattern(ScreenMemory& memory, uint16_t salt) {
  for (int i = 0; i < kScreenCells; ++i) memory[static_cast<std::size_t>(i)] = static_cast<uint16_t>(i * 7919 + salt);
}

ScreenMemory PictureOver(const ScreenMemory& before) {
  ScreenMemory expected = before;
  for (int i = 0; i < kHelpScreenBytes / 2; ++i)
    expected[static_cast<std::size_t>(i)] = static_cast<uint16_t>(HelpScreen[i * 2] | (HelpScreen[i * 2 + 1] << 8));
  return expected;
}

TEST_F(VideoTest, HelpScreenThroughTheRetraceCopyMatchesTheBlockCopy) {
  FakeVideo vga(3, true, false, false);
  FakeVideo plain(3, false, false, false);
  FillPattern(vga.Memory(kColourSegment), 0x1234);
  FillPattern(plain.Memory(kColourSegment), 0x1234);
  const ScreenMemory before = plain.Memory(kColourSegment);

  SetVideoBios(&vga);
  DetectVideo();
  ASSERT_FALSE(SnowCheck);
  vga.ExpectSynchronised(false);
  ShowHelpScreen(HelpScreen, kHelpScreenBytes);
  EXPECT_EQ(vga.writes, kHelpScreenBytes / 2);  // the block copy touches the picture only
  EXPECT_EQ(vga.retraceReads, 0);
  EXPECT_EQ(vga.disables, 0);

  ResetConsole();
  SetVideoBios(&plain);
  DetectVideo();
  ASSERT_TRUE(SnowCheck);
  plain.ExpectSynchronised(true);
  ShowHelpScreen(HelpScreen, kHelpScreenBytes);

  EXPECT_EQ(plain.Memory(kColourSegment), vga.Memory(kColourSegment));
  EXPECT_EQ(plain.Memory(kColourSegment), PictureOver(before));  // rows 18-25 keep their content
  EXPECT_EQ(plain.reads, kScreenCells);
  EXPECT_EQ(plain.writes, kScreenCells);
  // Interrupts off and on again once per cell, read and written.
  EXPECT_EQ(plain.disables, 2 * kScreenCells);
  EXPECT_EQ(plain.enables, 2 * kScreenCells);
  EXPECT_GT(plain.retraceReads, 4 * kScreenCells);  // both waits looped
  EXPECT_EQ(plain.protocolFaults, 0);
  EXPECT_EQ(plain.badAccesses, 0);
  EXPECT_EQ(ColourScreen, 1);
}

TEST_F(VideoTest, HelpScreenOnMonoGoesToB000) {
  FakeVideo mono(7, false, false, false);
  FillPattern(mono.Memory(kColourSegment), 0x55);
  const ScreenMemory colourBefore = mono.Memory(kColourSegment);
  const ScreenMemory monoBefore = mono.Memory(kMonoSegment);
  SetVideoBios(&mono);
  DetectVideo();
  ShowHelpScreen(HelpScreen, kHelpScreenBytes);
  EXPECT_EQ(mono.Memory(kMonoSegment), PictureOver(monoBefore));
  EXPECT_EQ(mono.Memory(kColourSegment), colourBefore);
  EXPECT_EQ(mono.protocolFaults, 0);
}

TEST_F(VideoTest, CopiesTakeTheirTargetFromTheModeByteNotVideoSeg) {
  struct ModeCase {
    uint8_t mode;
    uint16_t segment, other;
    uint8_t colourScreen;
  };
  for (const ModeCase& c : {ModeCase{7, kMonoSegment, kColourSegment, 0}, ModeCase{3, kColourSegment, kMonoSegment, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    FakeVideo fake(c.mode, false, false, false);
    fake.ExpectSynchronised(c.colourScreen == 1);
    SetVideoBios(&fake);
    VideoSeg = c.other;
    ColourScreen = static_cast<uint8_t>(1 - c.colourScreen);

    static uint16_t buffer[kScreenCells];
    ScreenMemory source;
    FillPattern(source, 0x0BAD);
    std::copy(source.begin(), source.end(), buffer);
    CopyToScreen(buffer);
    EXPECT_EQ(ColourScreen, c.colourScreen);
    EXPECT_EQ(fake.Memory(c.segment), source);
    EXPECT_EQ(fake.Memory(c.other), ScreenMemory{});

    FillPattern(fake.Memory(c.segment), 0x4321);
    ColourScreen = static_cast<uint8_t>(1 - c.colourScreen);
    CopyFromScreen(buffer);
    EXPECT_EQ(ColourScreen, c.colourScreen);
    EXPECT_TRUE(std::equal(buffer, buffer + kScreenCells, fake.Memory(c.segment).begin()));

    int expectedWaits = c.colourScreen == 1 ? 2 * kScreenCells : 0;
    EXPECT_EQ(fake.disables, expectedWaits);
    EXPECT_EQ(fake.enables, expectedWaits);
    EXPECT_EQ(fake.protocolFaults, 0);
    EXPECT_EQ(fake.badAccesses, 0);
    EXPECT_TRUE(fake.calls.empty());  // no BIOS call, the mode byte only
  }
}

TEST_F(VideoTest, ShortPictureLeavesTheRestOfTheScreen) {
  FakeVideo plain(3, false, false, false);
  FillPattern(plain.Memory(kColourSegment), 0x77);
  ScreenMemory expected = plain.Memory(kColourSegment);
  SetVideoBios(&plain);
  DetectVideo();
  plain.ExpectSynchronised(true);
  const unsigned char cells[] = {'H', 0x1F, 'i', 0x1E, '!'};  // the last cell's character only
  ShowHelpScreen(cells, 5);
  expected[0] = 0x1F00 | 'H';
  expected[1] = 0x1E00 | 'i';
  expected[2] = static_cast<uint16_t>((expected[2] & 0xFF00) | '!');
  EXPECT_EQ(plain.Memory(kColourSegment), expected);
  EXPECT_EQ(plain.protocolFaults, 0);
}

TEST_F(VideoTest, ResetConsoleClearsTheVideoState) {
  FakeVideo plain(3, false, false, false);
  SetVideoBios(&plain);
  DetectVideo();
  uint16_t buffer[kScreenCells] = {};
  CopyToScreen(buffer);
  ResetConsole();
  EXPECT_EQ(VideoSeg, 0);
  EXPECT_FALSE(SnowCheck);
  EXPECT_EQ(ColourScreen, 0);
}

}  // namespace
}  // namespace kavel
