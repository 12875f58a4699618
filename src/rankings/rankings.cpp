#include "rankings/rankings.h"

#include <cmath>
#include <cstring>


namespace kavel {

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

// Offers the ratio dividend / divisor in hundredths (0 without a divisor,
// which no table takes) to `table` for `userNo`, dividing only when the
// ratio could beat the last place: 100 * dividend <= last * divisor settles
// that (the quotient's two roundings are below 2^-51 of a value under 2^38).
// Why: the division costs more than the rest of a user's ranking.
inline void OfferRatio(RankTable& table, int64_t dividend, int64_t divisor, uint16_t userNo) {
  if (divisor <= 0) return;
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

}  // namespace

Ratios ComputeRatios(const UserRec& user) {
  Ratios ratios;
  ratios.T = user.Calls != 0 ? Hundredths(user.TimeOn, user.Calls) : 0;
  ratios.R = user.Calls != 0 ? Hundredths(user.Posts, user.Calls) : 0;
  ratios.A = user.Uploads != 0 ? Hundredths(user.Downloads, user.Uploads) : 0;
  // A negative UploadK counts as none uploaded.
  ratios.B = user.UploadK > 0 ? Hundredths(user.DownloadK, user.UploadK) : 0;
  return ratios;
}

const RankTable* RankTableFor(const Rankings& rankings, unsigned char letter) {
  for (int table = 0; table < kRankTableCount; ++table)
    if (static_cast<unsigned char>(kRankTableLetters[table]) == letter) return &rankings.Tables[table];
  return nullptr;
}

namespace {
constexpr bool TablesInLetterOrder() {
  for (int i = 0; i < kRankTableCount; ++i)
    if (kRankTables[i].letter != kRankTableLetters[i]) return false;
  return true;
}
static_assert(TablesInLetterOrder(), "kRankTables follows kRankTableLetters");
}  // namespace

const RankTableInfo* RankTableInfoFor(unsigned char letter) {
  for (const RankTableInfo& info : kRankTables)
    if (static_cast<unsigned char>(info.letter) == letter) return &info;
  return nullptr;
}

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

void RankUser(Rankings& rankings, const UserRec& user, uint16_t userNo) {
  constexpr int P = TableIndex('P'), C = TableIndex('C'), R = TableIndex('R'),
                D = TableIndex('D'), U = TableIndex('U'), K = TableIndex('K'),
                J = TableIndex('J'), A = TableIndex('A'), B = TableIndex('B');
  RankTable* tables = rankings.Tables;
  InsertRanked(tables[P], user.Posts, userNo);
  InsertRanked(tables[C], user.Calls, userNo);
  OfferRatio(tables[R], user.Posts, user.Calls, userNo);
  InsertRanked(tables[D], user.Downloads, userNo);
  InsertRanked(tables[U], user.Uploads, userNo);
  InsertRanked(tables[K], user.DownloadK, userNo);
  InsertRanked(tables[J], user.UploadK, userNo);
  OfferRatio(tables[A], user.Downloads, user.Uploads, userNo);
  OfferRatio(tables[B], user.DownloadK, user.UploadK, userNo);
}

namespace {

// The last place of each table, as the scan's passing over compares with:
// taken again whenever a user is ranked, the only time they change.
// CouldTake is false when RankUser would change nothing for `user`; it may
// be true for a ratio that rounds to the last place's value.
struct LastPlaces {
  int64_t value[kRankTableCount];

  void Take(const Rankings& rankings) {
    for (int t = 0; t < kRankTableCount; ++t) value[t] = rankings.Tables[t].Places[kRankPlaces - 1].Value;
  }

  bool CouldTake(const UserRec& user) const {
    constexpr int P = TableIndex('P'), C = TableIndex('C'), R = TableIndex('R'),
                  D = TableIndex('D'), U = TableIndex('U'), K = TableIndex('K'),
                  J = TableIndex('J'), A = TableIndex('A'), B = TableIndex('B');
    // A ratio as OfferRatio first tests it: above the last place, undivided.
    auto ratioAbove = [this](int table, int64_t dividend, int64_t divisor) {
      return divisor > 0 && 100 * dividend > value[table] * divisor;
    };
    return user.Posts > value[P] || user.Calls > value[C] || user.Downloads > value[D] ||
           user.Uploads > value[U] || user.DownloadK > value[K] || user.UploadK > value[J] ||
           ratioAbove(R, user.Posts, user.Calls) || ratioAbove(A, user.Downloads, user.Uploads) ||
           ratioAbove(B, user.DownloadK, user.UploadK);
  }
};

}  // namespace

Failure ScanUsers(const PreparedAcs& listAcs, const ConfigRec& config, Rankings& rankings, ScanResult& result,
                  ScanCounts counts) {
  result = ScanResult{};
  UserRec& user = result.lastRead;
  BoardConferences conferences(config);
  const AcsContext context{.user = user, .config = config, .conferences = conferences};
  const AcsView acs = listAcs;
  const bool mayReadConferences = AcsMayReadConferences(acs);
  const bool mayPassOver = counts == ScanCounts::kTablesOnly;
  LastPlaces lastPlaces;
  lastPlaces.Take(rankings);
  int32_t records = 0;
  if (Failure failed = UserRecordCount(records)) return failed;
  if (records > kLastRankableRecord) records = kLastRankableRecord;
  for (int32_t record = 0; record < records; ++record) {
    // Only the last record is handed on whole: the names are for tokens.
    // The others come in two steps: what the tables rank, then what only
    // the ACS looks at, for a user whose ACS is evaluated.
    const bool last = record + 1 == records;
    const UserFields fields = last ? UserFields::kAll : UserFields::kValues;
    AheadRead found;
    if (Failure failed = ReadUserAhead(record, user, found, fields)) return failed;
    switch (found) {
      case AheadRead::kPastEnd: return FailedAt(kDiskReadError, UserFile.file);
      case AheadRead::kNewBlock: conferences.Expire(); break;  // reread with each block
      case AheadRead::kSameBlock: break;
    }
    // A deleted user is passed over before his ACS is ever looked at.
    if (UserIsDeleted(user)) {
      ++result.deleted;
      continue;
    }
    // Nothing the ACS could say would change the tables, and evaluating it
    // would do nothing else (a C condition reads CONFRENC.DAT, which can
    // fail the run, once per block).
    if (mayPassOver && (!mayReadConferences || conferences.current()) && !lastPlaces.CouldTake(user)) {
      continue;
    }
    if (!last) DecodeAheadFields(user, UserFields::kConditions);
    const bool passes = UserPassesACS(acs, context);
    if (Failure failed = conferences.failure()) return failed;
    if (!passes) {
      ++result.failedAcs;
      continue;
    }
    RankUser(rankings, user, static_cast<uint16_t>(record + 1));
    lastPlaces.Take(rankings);
  }
  result.records = records;
  return {};
}

}  // namespace kavel
