#include "rankings/rankings.h"

#include <cmath>
#include <cstring>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "console/console.h"

namespace kavel {

int32_t RatioT = 0;
int32_t RatioR = 0;
int32_t RatioA = 0;
int32_t RatioB = 0;

RankTable RankTables[kRankTableCount];

namespace {

// A UserNo is 16 bits and 0 marks an empty place, so only the first 65,535
// records can be ranked; the scan stops there.
constexpr int32_t kLastRankableRecord = 65535;

// dividend / divisor in hundredths: the quotient first, then times 100,
// rounded half away from zero (std::round) and held at the signed 32-bit
// bounds when it would leave them.
int32_t Hundredths(double dividend, double divisor) {
  double rounded = std::round(dividend / divisor * 100.0);
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

// Offers CurUser, as record number `userNo`, to all nine tables, each with
// its own value, in table order.
void RankCurUser(uint16_t userNo) {
  const int32_t values[kRankTableCount] = {
      CurUser.Posts,     CurUser.Calls,   RatioR, CurUser.Downloads, CurUser.Uploads,
      CurUser.DownloadK, CurUser.UploadK, RatioA, RatioB,
  };
  for (int table = 0; table < kRankTableCount; ++table)
    InsertRanked(RankTables[table], values[table], userNo);
}

}  // namespace

void ComputeRatios() {
  RatioT = CurUser.Calls != 0 ? Hundredths(CurUser.TimeOn, CurUser.Calls) : 0;
  RatioR = CurUser.Calls != 0 ? Hundredths(CurUser.Posts, CurUser.Calls) : 0;
  RatioA = CurUser.Uploads != 0 ? Hundredths(CurUser.Downloads, CurUser.Uploads) : 0;
  // A negative UploadK counts as none uploaded.
  RatioB = CurUser.UploadK > 0 ? Hundredths(CurUser.DownloadK, CurUser.UploadK) : 0;
}

RankTable* RankTableFor(unsigned char letter) {
  for (int table = 0; table < kRankTableCount; ++table)
    if (static_cast<unsigned char>(kRankTableLetters[table]) == letter) return &RankTables[table];
  return nullptr;
}

void ClearRankings() { std::memset(RankTables, 0, sizeof RankTables); }

void InsertRanked(RankTable& table, int32_t value, uint16_t userNo) {
  // Values only fall from place 1 to 50: if the last place is not below the
  // new value, no place is, and most users of a big board stop here.
  if (table.Places[kRankPlaces - 1].Value >= value) return;
  int place = 0;
  while (table.Places[place].Value >= value) ++place;
  std::memmove(&table.Places[place + 1], &table.Places[place],
               sizeof(RankEntry) * (kRankPlaces - 1 - place));
  table.Places[place] = RankEntry{userNo, value};
}

void ScanUsers(const Text& listAcs) {
  ShowBanner();
  int32_t records = UserRecordCount();
  if (records > kLastRankableRecord) records = kLastRankableRecord;
  for (int32_t record = 0; record < records; ++record) {
    ReadUserAhead(record);
    ComputeRatios();
    // A deleted user is passed over before his ACS is ever looked at.
    if (CurUser.Flags2 & 0x02) continue;
    if (!UserPassesACS(listAcs)) continue;
    RankCurUser(static_cast<uint16_t>(record + 1));
  }
}

void ResetRankings() {
  RatioT = RatioR = RatioA = RatioB = 0;
  ClearRankings();
}

}  // namespace kavel
