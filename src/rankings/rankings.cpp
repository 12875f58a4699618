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

// Offers the ratio dividend / divisor in hundredths (0 without a divisor)
// to `table` for `userNo`. The division is made only when the ratio could
// beat the table's last place: dividing costs more than all the rest of a
// user's ranking, and on a big board nearly every ratio falls short of its
// full table. 100 * dividend <= last * divisor settles that at the cost of
// a multiplication: the quotient's two roundings are below 2^-51 of a
// value under 2^38, so the ratio then rounds to at most `last`, which
// InsertRanked would not take.
inline void OfferRatio(RankTable& table, int64_t dividend, int64_t divisor, uint16_t userNo) {
  if (divisor <= 0) {
    InsertRanked(table, 0, userNo);
    return;
  }
  const int64_t last = table.Places[kRankPlaces - 1].Value;
  if (100 * dividend <= last * divisor) return;
  InsertRanked(table, Hundredths(static_cast<double>(dividend), static_cast<double>(divisor)), userNo);
}

// The table of `letter`, found when the program is compiled.
constexpr int TableIndex(char letter) {
  int index = 0;
  while (kRankTableLetters[index] != letter) ++index;
  return index;
}

// Offers CurUser, as record number `userNo`, to all nine tables, each with
// its own value. The ratios are those of ComputeRatios (RatioR, RatioA,
// RatioB), worked out here only where they could take a place.
void RankCurUser(uint16_t userNo) {
  constexpr int P = TableIndex('P'), C = TableIndex('C'), R = TableIndex('R'),
                D = TableIndex('D'), U = TableIndex('U'), K = TableIndex('K'),
                J = TableIndex('J'), A = TableIndex('A'), B = TableIndex('B');
  InsertRanked(RankTables[P], CurUser.Posts, userNo);
  InsertRanked(RankTables[C], CurUser.Calls, userNo);
  OfferRatio(RankTables[R], CurUser.Posts, CurUser.Calls, userNo);
  InsertRanked(RankTables[D], CurUser.Downloads, userNo);
  InsertRanked(RankTables[U], CurUser.Uploads, userNo);
  InsertRanked(RankTables[K], CurUser.DownloadK, userNo);
  InsertRanked(RankTables[J], CurUser.UploadK, userNo);
  OfferRatio(RankTables[A], CurUser.Downloads, CurUser.Uploads, userNo);
  OfferRatio(RankTables[B], CurUser.DownloadK, CurUser.UploadK, userNo);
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
  // The ratios of a record are read only by its ranking, which works out
  // the ones it needs, and by whatever follows the scan: so they are
  // computed once, for the last record read, as the scan leaves them.
  for (int32_t record = 0; record < records; ++record) {
    ReadUserAhead(record);
    // A deleted user is passed over before his ACS is ever looked at.
    if (CurUser.Flags2 & 0x02) continue;
    if (!UserPassesACS(listAcs)) continue;
    RankCurUser(static_cast<uint16_t>(record + 1));
  }
  if (records > 0) ComputeRatios();
}

void ResetRankings() {
  RatioT = RatioR = RatioA = RatioB = 0;
  ClearRankings();
}

}  // namespace kavel
