// Rankings: the four ratios of a user and the nine 50-place tables filled
// by one pass over the user file.
#pragma once

#include <cstdint>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"

namespace kavel {

// A user's ratios in hundredths.
struct Ratios {
  int32_t T;  // TimeOn per call
  int32_t R;  // posts per call
  int32_t A;  // downloads per upload
  int32_t B;  // download K per upload K
};

// The four ratios of `user`; each is 0 without a divisor.
Ratios ComputeRatios(const UserRec& user);

constexpr int kRankPlaces = 50;
constexpr int kRankTableCount = 9;
// The tables in their order, by the letter tokens name them with.
constexpr char kRankTableLetters[] = "PCRDUKJAB";

// The nine tables as the sysop's tools name them, in the order of
// kRankTableLetters: the letter, what the table ranks, and whether its
// values are ratios (in hundredths).
struct RankTableInfo {
  char letter;
  const char* title;
  bool ratio;
};
inline constexpr RankTableInfo kRankTables[kRankTableCount] = {
    {'P', "posts", false},
    {'C', "calls", false},
    {'R', "posts per call", true},
    {'D', "downloads", false},
    {'U', "uploads", false},
    {'K', "kilobytes downloaded", false},
    {'J', "kilobytes uploaded", false},
    {'A', "downloads per upload", true},
    {'B', "download K per upload K", true},
};

// The description of the table named by `letter` (upper case only), or
// nullptr when the letter names none.
const RankTableInfo* RankTableInfoFor(unsigned char letter);

struct RankEntry {
  uint16_t UserNo;  // 1-based record number; 0 marks an empty place
  int32_t Value;
};

struct RankTable {
  RankEntry Places[kRankPlaces];  // place 1 is Places[0]; best first
};

// The nine tables, in the order of kRankTableLetters. A value-initialised
// Rankings ({}) is nine empty tables.
struct Rankings {
  RankTable Tables[kRankTableCount];
};

// The table of `rankings` named by `letter` (upper case only), or nullptr.
const RankTable* RankTableFor(const Rankings& rankings, unsigned char letter);

// Puts `userNo` with `value` above the first place holding a smaller value
// (signed); the entry at place 50 drops out. Ties keep insertion order;
// a value of 0 or less never takes an empty place.
void InsertRanked(RankTable& table, int32_t value, uint16_t userNo);

// Offers `user`, as record number `userNo`, to all nine tables, each with
// its own value (the ratios worked out only where they could take a place).
void RankUser(Rankings& rankings, const UserRec& user, uint16_t userNo);

// What the scan leaves behind besides the tables.
struct ScanResult {
  UserRec lastRead;  // the last record read (zeros when there was none)
  int32_t records = 0;    // records read
  int32_t deleted = 0;    // of them, flagged as deleted
  int32_t failedAcs = 0;  // of the others, failing the ACS
};

// How exactly the scan counts.
enum class ScanCounts : uint8_t {
  // Every user not deleted is evaluated against the ACS, and failedAcs
  // counts those failing it: for the tools that report the counts.
  kExact,
  // A user who could take no place is passed over without his ACS where
  // evaluating it could do nothing else (no C condition can be met, or
  // the conferences were read for this block already): the tables come
  // out the same, and failedAcs counts only the users evaluated.
  kTablesOnly,
};

// A scan reads the user file in parts side by side (RunSideBySide): at
// most kMostScanSides, one per kRecordsPerScanSide records unless the
// caller asks for more parts.
constexpr int kMostScanSides = 8;
constexpr int32_t kRecordsPerScanSide = 2048;

// How many parts a scan of `records` records is read in when its caller
// does not say: one per kRecordsPerScanSide records, no more than the
// host runs side by side or kMostScanSides, at least one.
int DefaultScanSides(int32_t records);

// Offers every record of the open user file that is not flagged as
// deleted and passes `listAcs` to the tables of `rankings`, and tells what
// it saw in `result`. Records are counted once at the start and only the
// first 65,535 can be ranked; a counted record that is no longer in the
// file when it is read (the board cut the file short) is a failure of 100
// at the user file. Conference conditions read `config`.DataPath's
// CONFRENC.DAT once per read-ahead block; a failed read of it is the
// scan's failure, before the user whose ACS met it is ranked.
//
// The records are read in `sides` parts (DefaultScanSides for 0) side by
// side, each taking the next stretch of the file as it comes free and
// reading into its own tables, which are then merged, ties by record: the
// tables, the counts and the failure (the one at the lowest record) are
// those of one scan in order. Where `listAcs` meets C conditions, the
// parts evaluate them against one reading of CONFRENC.DAT, made before
// they start; when the file reads otherwise after them, or that reading
// failed, the parts' work is set aside and the scan made again in one
// part, in order, which reads the file once a block.
Failure ScanUsers(const PreparedAcs& listAcs, const ConfigRec& config, Rankings& rankings, ScanResult& result,
                  ScanCounts counts = ScanCounts::kExact, int sides = 0);

}  // namespace kavel
