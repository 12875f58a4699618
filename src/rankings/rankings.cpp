#include "rankings/rankings.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/host.h"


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

namespace {

// Puts `entry` at index `place` of `table`, the entries from there on one
// place down and the last one out.
void PutAtPlace(RankTable& table, int place, const RankEntry& entry) {
  std::memmove(&table.Places[place + 1], &table.Places[place], sizeof(RankEntry) * (kRankPlaces - 1 - place));
  table.Places[place] = entry;
}

}  // namespace

void InsertRanked(RankTable& table, int32_t value, uint16_t userNo) {
  // Values only fall from place 1 to 50: if the last place is not below the
  // new value, no place is, and most users of a big board stop here.
  if (table.Places[kRankPlaces - 1].Value >= value) return;
  int place = 0;
  while (table.Places[place].Value >= value) ++place;
  PutAtPlace(table, place, RankEntry{userNo, value});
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

namespace {

// How a part of a scan ended.
enum class PartEnd : uint8_t {
  kDone,
  kRead,         // a read of the user file failed
  kPastEnd,      // a counted record is no longer in the file
  kConferences,  // a read of CONFRENC.DAT failed (BoardConferences::failure)
};

// One part of a scan: the stretches of the user file it took from the
// scan's queue (ScanQueue), each in record order, read through a block of
// its own into tables and counts of its own, and how it ended: its first
// failure ends it, at record failedAt.
struct ScanPart {
  UserAheadBlock ahead;
  Rankings* rankings;
  UserRec user{};
  int32_t deleted = 0;
  int32_t failedAcs = 0;
  PartEnd ended = PartEnd::kDone;
  int32_t failedAt = 0;
  bool readLast = false;  // `user` is the file's last record
  int readCode = kDosOk;
  HostResult readFailure;
};

// The user file in stretches of `stretch` records, handed out in record
// order to whichever part asks next: a part slowed down (its processor
// taken by another program, its thread made last) reads fewer of them,
// and the scan ends when the last stretch does, not when the slowest of
// equal shares would. A scan in one part takes the whole file as one
// stretch. Once a part has failed no more are handed out: every stretch
// before the failure's has been handed out already, and is read whole.
struct ScanQueue {
  std::atomic<int32_t> next{0};
  std::atomic<bool> failed{false};
  int32_t stretch;
  int32_t stretches;
};

// A conference source for a scan whose ACS meets no C condition: nothing
// asks it.
class NoConferences final : public ConferenceSource {
 public:
  bool Load() override { return false; }
  AcsView Conference(int) override { return AcsView{}; }
};

// The conferences as `board` read them once, every one prepared before the
// parts start, so that the parts only ever read them.
class OneReading final : public ConferenceSource {
 public:
  explicit OneReading(BoardConferences& board) {
    for (int i = 0; i < kConferenceCount; ++i) views_[i] = board.Conference(i);
  }
  bool Load() override { return true; }
  AcsView Conference(int index) override { return views_[index]; }

 private:
  AcsView views_[kConferenceCount];
};

// What the parts of one scan share, none of which any part changes while
// they run: the conferences read once a block only a scan in one part has.
struct ScanShared {
  AcsView acs;
  const ConfigRec& config;
  BoardConferences* conferences;  // read again with each block; else null
  ConferenceSource& source;       // *conferences, a OneReading or a NoConferences
  bool mayPassOver;
  int32_t records;
};

// Offers records begin .. end - 1 to the tables of `part`, as the scan does
// each record: the deleted ones counted and passed over, a user who could
// take no place passed over where `shared` allows, the others offered when
// they pass the ACS. A failure ends the part (part.ended, at
// part.failedAt).
void ScanStretch(const ScanShared& shared, ScanPart& part, LastPlaces& lastPlaces, int32_t begin, int32_t end) {
  UserRec& user = part.user;
  const AcsContext context{.user = user, .config = shared.config, .conferences = shared.source};
  for (int32_t record = begin; record < end; ++record) {
    // Only the last record is handed on whole: the names are for tokens.
    // The others come in two steps: what the tables rank, then what only
    // the ACS looks at, for a user whose ACS is evaluated.
    const bool last = record + 1 == shared.records;
    const UserFields fields = last ? UserFields::kAll : UserFields::kValues;
    AheadRead found;
    part.readCode = ReadUserAhead(part.ahead, record, end, user, found, fields, &part.readFailure);
    if (part.readCode != kDosOk) {
      part.ended = PartEnd::kRead;
      part.failedAt = record;
      return;
    }
    switch (found) {
      case AheadRead::kPastEnd:
        part.ended = PartEnd::kPastEnd;
        part.failedAt = record;
        return;
      case AheadRead::kNewBlock:  // reread with each block
        if (shared.conferences != nullptr) shared.conferences->Expire();
        break;
      case AheadRead::kSameBlock: break;
    }
    part.readLast = last;
    // A deleted user is passed over before his ACS is ever looked at.
    if (UserIsDeleted(user)) {
      ++part.deleted;
      continue;
    }
    // Nothing the ACS could say would change the tables, and evaluating it
    // would do nothing else (a C condition reads CONFRENC.DAT, which can
    // fail the run, once per block).
    if (shared.mayPassOver && (shared.conferences == nullptr || shared.conferences->current()) &&
        !lastPlaces.CouldTake(user)) {
      continue;
    }
    if (!last) DecodeAheadFields(part.ahead, user, UserFields::kConditions);
    const bool passes = UserPassesACS(shared.acs, context);
    if (shared.conferences != nullptr && shared.conferences->failure()) {
      part.ended = PartEnd::kConferences;
      part.failedAt = record;
      return;
    }
    if (!passes) {
      ++part.failedAcs;
      continue;
    }
    RankUser(*part.rankings, user, static_cast<uint16_t>(record + 1));
    lastPlaces.Take(*part.rankings);
  }
}

// Offers the records of every stretch `part` takes from `queue`, until
// none is left or the part fails.
void ScanPartOf(const ScanShared& shared, ScanPart& part, ScanQueue& queue) {
  LastPlaces lastPlaces;
  lastPlaces.Take(*part.rankings);
  while (!queue.failed.load(std::memory_order_relaxed)) {
    const int32_t taken = queue.next.fetch_add(1, std::memory_order_relaxed);
    if (taken >= queue.stretches) return;
    const int32_t begin = taken * queue.stretch;
    const int32_t end = shared.records - begin > queue.stretch ? begin + queue.stretch : shared.records;
    ScanStretch(shared, part, lastPlaces, begin, end);
    if (part.ended != PartEnd::kDone) {
      queue.failed.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

// `entry`'s place in `table` as one scan in record order would have given
// it: behind every greater value and every equal value of an earlier
// record (a lower UserNo), ahead of the empty places (an entry is there
// because InsertRanked found its value above theirs); kRankPlaces when it
// takes none.
int MergedPlace(const RankTable& table, const RankEntry& entry) {
  int place = 0;
  while (place < kRankPlaces && table.Places[place].UserNo != 0 &&
         (table.Places[place].Value > entry.Value ||
          (table.Places[place].Value == entry.Value && table.Places[place].UserNo < entry.UserNo))) {
    ++place;
  }
  return place;
}

// Puts the entries of `side` into `rankings` where one scan would have
// ranked them. Each part's table holds the best 50 of the records it
// read, ties in record order (it read its stretches in order, and
// InsertRanked keeps ties in the order they are offered); a user who took
// no place in his part's table had 50 users of that part ahead of him, as
// he would have had in one scan. So the board's 50 best are among the
// parts' tables, and ordering them by value, then by record, gives the
// tables of one scan.
void MergeSide(Rankings& rankings, const Rankings& side) {
  for (int t = 0; t < kRankTableCount; ++t) {
    RankTable& table = rankings.Tables[t];
    for (const RankEntry& entry : side.Tables[t].Places) {
      if (entry.UserNo == 0) break;  // the empty places are the last
      const int place = MergedPlace(table, entry);
      if (place >= kRankPlaces) break;  // the side's later entries rank lower still
      PutAtPlace(table, place, entry);
    }
  }
}

struct SideBySideScan {
  const ScanShared* shared;
  ScanPart* parts;
  ScanQueue* queue;

  static void Run(void* self, int part) {
    const auto& scan = *static_cast<const SideBySideScan*>(self);
    ScanPartOf(*scan.shared, scan.parts[part], *scan.queue);
  }
};

}  // namespace

namespace {

// The part whose failure a scan in order would have met first: the one
// that failed at the lowest record. Null when every part ended well.
const ScanPart* FirstFailed(int parts, const ScanPart* part) {
  const ScanPart* first = nullptr;
  for (int i = 0; i < parts; ++i) {
    if (part[i].ended != PartEnd::kDone && (first == nullptr || part[i].failedAt < first->failedAt)) first = &part[i];
  }
  return first;
}

// Sets up `parts` parts of the `records` records for `rankings` (the first
// part's tables; the others' are `sideTables`), runs them side by side,
// and gives how the part that failed at the lowest record ended, if one
// failed.
PartEnd RunParts(const ScanShared& shared, int parts, Rankings& rankings, Rankings* sideTables, ScanPart* part) {
  const int32_t records = shared.records;
  for (int i = 0; i < parts; ++i) {
    part[i].ahead = UserAheadPart(i, parts);
    part[i].rankings = i == 0 ? &rankings : &sideTables[i - 1];
  }
  // Stretches of whole blocks, about kStretchesPerPart a part; one part
  // reads the file as one stretch, as a scan in order does.
  constexpr int32_t kStretchesPerPart = 8;
  ScanQueue queue;
  const int32_t block = part[0].ahead.capacity;
  int32_t stretch = records;
  if (parts > 1) {
    const int32_t blocks = (records / (kStretchesPerPart * parts) + block - 1) / block;
    stretch = (blocks > 0 ? blocks : 1) * block;
  }
  queue.stretch = stretch > 0 ? stretch : 1;
  queue.stretches = (records + queue.stretch - 1) / queue.stretch;
  SideBySideScan scan{&shared, part, &queue};
  RunSideBySide(parts, SideBySideScan::Run, &scan);
  const ScanPart* first = FirstFailed(parts, part);
  return first != nullptr ? first->ended : PartEnd::kDone;
}

// The parts' counts and last record into `result`, their tables into
// `rankings`, after parts that all ended well.
void GatherParts(int parts, const ScanPart* part, Rankings& rankings, const Rankings* sideTables,
                 int32_t records, ScanResult& result) {
  for (int i = 0; i < parts; ++i) {
    result.deleted += part[i].deleted;
    result.failedAcs += part[i].failedAcs;
  }
  for (int i = 1; i < parts; ++i) MergeSide(rankings, sideTables[i - 1]);
  for (int i = 0; i < parts; ++i) {
    if (part[i].readLast) result.lastRead = part[i].user;
  }
  result.records = records;
}

// The failure of the part that failed at the lowest record (none when
// every part ended well): the one a scan in order would have met first,
// since every record before it was read. Recorded here, on the run's
// thread.
Failure FirstFailure(int parts, const ScanPart* part, const BoardConferences& conferences) {
  const ScanPart* first = FirstFailed(parts, part);
  if (first == nullptr) return {};
  switch (first->ended) {
    case PartEnd::kDone: break;
    case PartEnd::kRead: {
      const int code = first->readFailure ? RecordReadFailure(UserFile.file, first->readFailure) : first->readCode;
      return FailedAt(code, UserFile.file);
    }
    case PartEnd::kPastEnd: return FailedAt(kDiskReadError, UserFile.file);
    case PartEnd::kConferences: return conferences.failure();
  }
  return {};
}

// A scan whose ACS meets C conditions, side by side: CONFRENC.DAT is read
// once before the parts start, and every part evaluates against that
// reading. Read again after them, the file must give the same bytes: then
// every block's reading in order would have given them too, had the board
// written nothing while the file was read, and the tables, the counts and
// a failure of the user file are those of the scan in order. Otherwise
// (the file changed, or a read of it failed) nothing of the parts' work
// is kept, and false says the scan is to be made in order, which meets
// the board's changes and failures where it always does.
bool ScanAgainstOneReading(const ScanShared& base, int parts, Rankings& rankings, ScanResult& result,
                           Failure& failure) {
  BoardConferences conferences(base.config);
  if (!conferences.Load()) return false;
  OneReading reading(conferences);
  const ScanShared shared{base.acs, base.config, nullptr, reading, base.mayPassOver, base.records};
  const Rankings before = rankings;
  Rankings sideTables[kMostScanSides - 1]{};
  ScanPart part[kMostScanSides] = {};
  const PartEnd ended = RunParts(shared, parts, rankings, sideTables, part);
  if (!conferences.ReadsTheSame()) {
    rankings = before;
    return false;
  }
  failure = FirstFailure(parts, part, conferences);
  if (ended == PartEnd::kDone) GatherParts(parts, part, rankings, sideTables, base.records, result);
  return true;
}

}  // namespace

int DefaultScanSides(int32_t records) {
  int sides = records / kRecordsPerScanSide;
  const int width = SideBySideWidth();
  if (sides > width) sides = width;
  if (sides > kMostScanSides) sides = kMostScanSides;
  return sides < 1 ? 1 : sides;
}

Failure ScanUsers(const PreparedAcs& listAcs, const ConfigRec& config, Rankings& rankings, ScanResult& result,
                  ScanCounts counts, int sides) {
  result = ScanResult{};
  const AcsView acs = listAcs;
  const bool mayReadConferences = AcsMayReadConferences(acs);
  int32_t records = 0;
  if (Failure failed = UserRecordCount(records)) return failed;
  if (records > kLastRankableRecord) records = kLastRankableRecord;
  int parts = sides > 0 ? sides : DefaultScanSides(records);
  if (parts > kMostScanSides) parts = kMostScanSides;
  if (parts > records) parts = records > 0 ? records : 1;
  NoConferences none;
  const bool mayPassOver = counts == ScanCounts::kTablesOnly;
  if (mayReadConferences && parts > 1) {
    const ScanShared base{acs, config, nullptr, none, mayPassOver, records};
    Failure failure;
    if (ScanAgainstOneReading(base, parts, rankings, result, failure)) return failure;
    parts = 1;
  }
  // In order where C conditions meet CONFRENC.DAT: it is read again with
  // each block, and its failure ends the scan at the user who met it.
  BoardConferences conferences(config);
  const ScanShared shared{acs, config, mayReadConferences ? &conferences : nullptr,
                          mayReadConferences ? static_cast<ConferenceSource&>(conferences) : none, mayPassOver,
                          records};
  Rankings sideTables[kMostScanSides - 1]{};
  ScanPart part[kMostScanSides] = {};
  RunParts(shared, parts, rankings, sideTables, part);
  if (Failure failed = FirstFailure(parts, part, conferences)) return failed;
  GatherParts(parts, part, rankings, sideTables, records, result);
  return {};
}

}  // namespace kavel
