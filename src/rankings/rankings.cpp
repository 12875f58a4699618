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

// std::round's result, half away from zero, for |x| below 2^52, without a
// library call or a branch on the value: the whole part is exact as an
// int64_t, and so is the fraction that remains. The scan rounds four
// ratios for every user, and a quotient of 32-bit counts times 100 stays
// far below that bound.
double RoundHalfAway(double x) {
  const double whole = static_cast<double>(static_cast<int64_t>(x));
  const double fraction = x - whole;
  return whole + static_cast<double>(fraction >= 0.5) - static_cast<double>(fraction <= -0.5);
}

// dividend / divisor in hundredths: the quotient first, then times 100,
// rounded half away from zero and held at the signed 32-bit bounds when it
// would leave them. `divisor` is at least 1.
int32_t Hundredths(double dividend, double divisor) {
  const double rounded = RoundHalfAway(dividend / divisor * 100.0);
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
  // No divisor, no ratio: 0. A negative UploadK counts as none uploaded.
  const bool hasCalls = CurUser.Calls != 0;
  const bool hasUploads = CurUser.Uploads != 0;
  const bool hasUploadK = CurUser.UploadK > 0;
  // Every quotient is taken, 1 standing in for a missing divisor and the
  // result then dropped: the scan does this for every user, and the four
  // divisions run side by side when none of them waits on a branch.
  const double calls = hasCalls ? CurUser.Calls : 1.0;
  const double uploads = hasUploads ? CurUser.Uploads : 1.0;
  const double uploadK = hasUploadK ? CurUser.UploadK : 1.0;
  const int32_t t = Hundredths(CurUser.TimeOn, calls);
  const int32_t r = Hundredths(CurUser.Posts, calls);
  const int32_t a = Hundredths(CurUser.Downloads, uploads);
  const int32_t b = Hundredths(CurUser.DownloadK, uploadK);
  RatioT = hasCalls ? t : 0;
  RatioR = hasCalls ? r : 0;
  RatioA = hasUploads ? a : 0;
  RatioB = hasUploadK ? b : 0;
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
