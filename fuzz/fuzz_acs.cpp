// UserPassesACS on any text, against any user record, any post ratio table,
// any conference file and any date and time.
//
// Input, front to back (a short input reads as zeros past its end):
//   6 bytes   the clock: year (16-bit, any), month, day, hour, minute (each
//             folded into its range)
//   1 byte    n, the length of the ACS; then n bytes of ACS text
//   694 bytes the user record
//   256 bytes the configuration's PostRatio
//   2781 bytes CONFRENC.DAT, written into the drive C: directory
//
// Properties: every result is a bool holding 0 or 1; evaluating the same
// prepared text again, and a text prepared again against conferences read
// again, gives the same result; preparing leaves the caller's text alone; "^" anywhere passes and "%" without "^" fails; an ACS without a
// C condition never loads the conferences; the clock is read only when an
// A or Y condition can be reached. Cycles between conferences must end (a
// hang is reported by libFuzzer's -timeout, deep recursion by ASan).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bbsfiles/bbsfiles.h"
#include "acs/acs.h"
#include "fuzz_support.h"
#include "platform/clock.h"

using namespace kavel;
using kavel::fuzz::Fail;

namespace {

// The evaluator's clock for one input, counted: a condition the input
// cannot reach must not read it.
ClockReading fuzzClock{};
int fuzzClockReads = 0;
ClockReading ReadFuzzClock() {
  ++fuzzClockReads;
  return fuzzClock;
}

ClockReading TakeClock(fuzz::InputCursor& in) {
  ClockReading clock;
  clock.year = in.U16();
  clock.month = static_cast<uint8_t>(1 + in.Byte() % 12);
  clock.day = static_cast<uint8_t>(1 + in.Byte() % 31);
  clock.hour = static_cast<uint8_t>(in.Byte() % 24);
  clock.minute = static_cast<uint8_t>(in.Byte() % 60);
  return clock;
}

// The byte a bool is stored as: anything but 0 or 1 is a broken bool.
uint8_t BoolByte(const bool& value) {
  uint8_t byte;
  std::memcpy(&byte, &value, 1);
  return byte;
}

bool HasAnyOf(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

bool AllSpaces(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The board's conferences, counting how often an evaluation loads them.
class CountedConferences final : public ConferenceSource {
 public:
  explicit CountedConferences(const ConfigRec& config) : board_(config) {}
  bool Load() override {
    ++loads;
    return board_.Load();
  }
  AcsView Conference(int index) override { return board_.Conference(index); }

  int loads = 0;

 private:
  BoardConferences board_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& drive = fuzz::ScratchDriveC("acs");
  fuzz::ResetProgram();
  fuzz::InputCursor in(data, size);

  const ClockReading clock = TakeClock(in);
  const size_t acsLength = in.Byte();
  const std::string acsBytes(in.Bytes(acsLength));
  const std::string user = in.Padded(kUserRecSize);
  const std::string postRatio = in.Padded(sizeof ConfigRec::PostRatio);
  const std::string conferenceFile = in.Padded(kConferenceFileSize);

  fuzz::WriteHostFile(drive + "/CONFRENC.DAT", conferenceFile);
  UserRec record{};
  DecodeUserRec(reinterpret_cast<const unsigned char*>(user.data()), record);
  ConfigRec config{};
  config.DataPath = MakeText("C:\\");
  std::memcpy(config.PostRatio, postRatio.data(), sizeof config.PostRatio);
  fuzzClock = clock;
  fuzzClockReads = 0;

  const Text acs = MakeText(acsBytes);
  const PreparedAcs prepared = PrepareACS(acs);
  if (View(acs) != acsBytes) Fail("PrepareACS changed the caller's text");
  CountedConferences conferences(config);
  const AcsContext context{.user = record, .config = config, .conferences = conferences, .readClock = ReadFuzzClock};
  const bool first = UserPassesACS(prepared, context);
  const int firstLoads = conferences.loads;
  const bool second = UserPassesACS(prepared, context);
  CountedConferences fresh(config);
  const bool again = UserPassesACS(PrepareACS(acs),
                                   AcsContext{.user = record, .config = config, .conferences = fresh, .readClock = ReadFuzzClock});

  if (BoolByte(first) > 1 || BoolByte(second) > 1 || BoolByte(again) > 1) {
    Fail("UserPassesACS gave a bool stored as %u, %u, %u", BoolByte(first), BoolByte(second), BoolByte(again));
  }
  if (first != second || first != again) {
    Fail("\"%s\" gave %d, then %d, then %d prepared again", fuzz::Escaped(acsBytes).c_str(), first, second,
         again);
  }

  // "^" and "%" decide the whole ACS wherever they stand; an empty ACS passes.
  if (acsBytes.find('^') != std::string::npos) {
    if (!first) Fail("\"%s\" holds ^ but failed", fuzz::Escaped(acsBytes).c_str());
  } else if (acsBytes.find('%') != std::string::npos) {
    if (first) Fail("\"%s\" holds %% and no ^ but passed", fuzz::Escaped(acsBytes).c_str());
  } else if (AllSpaces(acsBytes) && !first) {
    Fail("an empty ACS failed");
  }

  // Only a C condition loads the conferences, and only A and Y read the clock.
  const bool reachesConferences = HasAnyOf(acsBytes, "Cc");
  if (!reachesConferences && firstLoads != 0) {
    Fail("\"%s\" holds no C condition but the conferences were loaded", fuzz::Escaped(acsBytes).c_str());
  }
  const bool reachesClock =
      HasAnyOf(acsBytes, "AaYy") || (reachesConferences && HasAnyOf(conferenceFile, "AaYy"));
  if (!reachesClock && fuzzClockReads != 0) {
    Fail("\"%s\" can reach no A or Y condition but the clock was read %d times",
         fuzz::Escaped(acsBytes).c_str(), fuzzClockReads);
  }
  return 0;
}
