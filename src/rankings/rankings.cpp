// PLACEHOLDER: replaced by the real implementation.
#include "rankings/rankings.h"
namespace kavel {
int32_t RatioT, RatioR, RatioA, RatioB;
RankTable RankTables[kRankTableCount];
void ComputeRatios() {}
RankTable* RankTableFor(unsigned char) { return nullptr; }
void ClearRankings() {}
void InsertRanked(RankTable&, int32_t, uint16_t) {}
void ScanUsers(const Text&) {}
void ResetRankings() {}
}  // namespace kavel
