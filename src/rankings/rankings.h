// Rankings: the four ratios of CurUser and the nine 50-place tables filled
// by one pass over the user file.
#pragma once

#include <cstdint>

#include "textutil/textutil.h"

namespace kavel {

// Ratios of CurUser in hundredths, set by ComputeRatios.
extern int32_t RatioT;  // TimeOn per call
extern int32_t RatioR;  // posts per call
extern int32_t RatioA;  // downloads per upload
extern int32_t RatioB;  // download K per upload K

// Recomputes the four ratios from CurUser.
void ComputeRatios();

constexpr int kRankPlaces = 50;
constexpr int kRankTableCount = 9;
// The tables in their order, by the letter tokens name them with.
constexpr char kRankTableLetters[] = "PCRDUKJAB";

struct RankEntry {
  uint16_t UserNo;  // 1-based record number; 0 marks an empty place
  int32_t Value;
};

struct RankTable {
  RankEntry Places[kRankPlaces];  // place 1 is Places[0]; best first
};

extern RankTable RankTables[kRankTableCount];

// The table named by `letter` (upper case only), or nullptr.
RankTable* RankTableFor(unsigned char letter);

// Empties all nine tables.
void ClearRankings();

// Puts `userNo` with `value` above the first place holding a smaller value
// (signed); the entry at place 50 drops out. Ties keep insertion order;
// a value of 0 or less never takes an empty place.
void InsertRanked(RankTable& table, int32_t value, uint16_t userNo);

// Shows the banner, then offers every record of the open user file that is
// not flagged as deleted and passes `listAcs` to all nine tables.
void ScanUsers(const Text& listAcs);

// Ratios zero, tables empty.
void ResetRankings();

}  // namespace kavel
