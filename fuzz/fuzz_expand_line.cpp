// ExpandLine on any template line, against any filled ranking tables and a
// small user file of any records.
//
// Input, front to back (a short input reads as zeros past its end):
//   1 byte    n, the length of the template line; then n bytes of line
//   1 byte    k, folded to 0..5: the number of records in USERS.DAT
//   k x 694   the records; the current user starts as the first one, as a
//             scan hands it over (zeros if none)
//   1 byte    m, folded to 0..63: the number of table entries set
//   m x 7     an entry each: table (folded to 0..8), place (folded to
//             1..50), UserNo (folded to 0..k: an empty place or a record of
//             the file), Value (32-bit, any)
//
// A UserNo past the end of the file is left out: a ranked record the board
// has cut from the file ends the run, which the unit tests cover.
//
// Properties: the expansion ends; a line in which no "~" has four
// characters after it comes back unchanged; everything before the first
// token is kept as it stands; expanding the same line again from the same
// current user gives the same line. (A result longer than 255 characters
// cannot be formed at all: the length of a Text is one byte.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "fuzz_support.h"
#include "rankings/rankings.h"

using namespace kavel;
using kavel::fuzz::Fail;

namespace {

constexpr int kMaxRecords = 5;
constexpr int kMaxEntries = 63;

// Position (1-based) of the first "~" with at least four characters after
// it, where ExpandLine expands its first token; 0 when there is none.
size_t FirstTokenAt(std::string_view line) {
  for (size_t i = 0; i + 4 < line.size(); ++i) {
    if (line[i] == '~') return i + 1;
  }
  return 0;
}

void FillTables(fuzz::InputCursor& in, int records, Rankings& rankings) {
  const int entries = in.Byte() % (kMaxEntries + 1);
  for (int i = 0; i < entries; ++i) {
    RankTable& table = rankings.Tables[in.Byte() % kRankTableCount];
    RankEntry& entry = table.Places[in.Byte() % kRankPlaces];
    entry.UserNo = static_cast<uint16_t>(in.Byte() % (records + 1));
    entry.Value = in.I32();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& drive = fuzz::ScratchDriveC("expand");
  fuzz::ResetProgram();
  fuzz::InputCursor in(data, size);

  const size_t lineLength = in.Byte();
  const std::string lineBytes(in.Bytes(lineLength));
  const int records = in.Byte() % (kMaxRecords + 1);
  std::string userFile;
  for (int i = 0; i < records; ++i) userFile += in.Padded(kUserRecSize);
  Rankings rankings{};
  FillTables(in, records, rankings);

  fuzz::WriteHostFile(drive + "/USERS.DAT", userFile);
  SysConfig.DataPath = MakeText("C:\\");
  if (OpenUserFile(SysConfig)) Fail("the user file could not be opened");
  UserRec lastScanned{};
  if (records > 0) DecodeUserRec(reinterpret_cast<const unsigned char*>(userFile.data()), lastScanned);
  const TokenUser firstUser = FirstTokenUser(lastScanned);

  TokenUser current = firstUser;
  const Text line = MakeText(lineBytes);
  Text expanded = line;
  if (ExpandLine(expanded, rankings, current)) Fail("a ranked user in the file could not be read");
  const std::string_view result = View(expanded);

  const size_t firstToken = FirstTokenAt(lineBytes);
  if (firstToken == 0) {
    if (result != lineBytes) {
      Fail("a line without tokens changed: \"%s\" became \"%s\"", fuzz::Escaped(lineBytes).c_str(),
           fuzz::Escaped(result).c_str());
    }
  } else if (result.substr(0, firstToken - 1) != std::string_view(lineBytes).substr(0, firstToken - 1)) {
    Fail("the text before the first token changed: \"%s\" became \"%s\"", fuzz::Escaped(lineBytes).c_str(),
         fuzz::Escaped(result).c_str());
  }

  current = firstUser;
  Text again = line;
  if (ExpandLine(again, rankings, current)) Fail("a ranked user in the file could not be read");
  if (!(again == expanded)) {
    Fail("the same line from the same user expanded twice differently: \"%s\" then \"%s\"",
         fuzz::Escaped(result).c_str(), fuzz::Escaped(View(again)).c_str());
  }
  CloseUserFile();
  return 0;
}
