// EvalACS on any text, against any user record, any post ratio table, any
// conference file and any date and time.
//
// Input, front to back (a short input reads as zeros past its end):
//   6 bytes   the clock: year (16-bit, any), month, day, hour, minute (each
//             folded into its range)
//   1 byte    n, the length of the ACS; then n bytes of ACS text
//   694 bytes the user record, decoded into CurUser
//   256 bytes SysConfig.PostRatio
//   2781 bytes CONFRENC.DAT, written into the drive C: directory
//
// Properties: every result is a bool holding 0 or 1; evaluating again, and
// through UserPassesACS, gives the same result; the caller's text is not
// changed; "^" anywhere passes and "%" without "^" fails; an ACS without a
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

bool ConferencesEmpty() {
  for (const ConferenceRec& conference : Conferences) {
    if (conference.ConfACS.len != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& drive = fuzz::ScratchDriveC("acs");
  fuzz::ResetProgram();
  fuzz::InputCursor in(data, size);

  const ClockReading clock = TakeClock(in);
  const size_t acsLength = in.Byte();
  const std::string acsBytes(in.Bytes(acsLength));
  const std::string user = in.Padded(kUserRecSize);
  const std::string postRatio = in.Padded(sizeof SysConfig.PostRatio);
  const std::string conferenceFile = in.Padded(kConferenceFileSize);

  fuzz::WriteHostFile(drive + "/CONFRENC.DAT", conferenceFile);
  DecodeUserRec(reinterpret_cast<const unsigned char*>(user.data()), CurUser);
  SysConfig.DataPath = MakeText("C:\\");
  std::memcpy(SysConfig.PostRatio, postRatio.data(), sizeof SysConfig.PostRatio);
  SetFakeClock(&clock);

  const Text acs = MakeText(acsBytes);
  const bool first = EvalACS(acs);
  const bool second = EvalACS(acs);
  const bool entry = UserPassesACS(acs);

  if (BoolByte(first) > 1 || BoolByte(second) > 1 || BoolByte(entry) > 1) {
    Fail("EvalACS gave a bool stored as %u, %u, %u", BoolByte(first), BoolByte(second), BoolByte(entry));
  }
  if (first != second || first != entry) {
    Fail("\"%s\" gave %d, then %d, then %d through UserPassesACS", fuzz::Escaped(acsBytes).c_str(), first,
         second, entry);
  }
  if (View(acs) != acsBytes) Fail("EvalACS changed the caller's text");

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
  if (!reachesConferences && !ConferencesEmpty()) {
    Fail("\"%s\" holds no C condition but the conferences were loaded", fuzz::Escaped(acsBytes).c_str());
  }
  const bool reachesClock =
      HasAnyOf(acsBytes, "AaYy") || (reachesConferences && HasAnyOf(conferenceFile, "AaYy"));
  if (!reachesClock && ClockReadCount() != 0) {
    Fail("\"%s\" can reach no A or Y condition but the clock was read %d times",
         fuzz::Escaped(acsBytes).c_str(), ClockReadCount());
  }
  return 0;
}
