#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "rankings/rankings.h"
#include "support/reset.h"
#include "support/printable.h"

namespace kavel {
namespace {

using Entries = std::vector<std::pair<uint16_t, int32_t>>;  // UserNo, Value

// The occupied places of `table`, best first; checks that every place after
// them is empty.
Entries Occupied(const RankTable& table) {
  Entries out;
  int place = 0;
  for (; place < kRankPlaces && table.Places[place].UserNo != 0; ++place)
    out.emplace_back(table.Places[place].UserNo, table.Places[place].Value);
  for (; place < kRankPlaces; ++place) {
    EXPECT_EQ(table.Places[place].UserNo, 0) << "place " << place + 1;
    EXPECT_EQ(table.Places[place].Value, 0) << "place " << place + 1;
  }
  return out;
}

// A full table holding users 1 to 50 with the values 59 down to 10.
RankTable FullTable() {
  RankTable table{};
  for (int i = 0; i < kRankPlaces; ++i)
    InsertRanked(table, 59 - i, static_cast<uint16_t>(i + 1));
  return table;
}

class RankTableTest : public test::ResetState {};

struct InsertCase {
  const char* what;
  Entries inserts;  // in order
  Entries expected;
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.what; }

class InsertRankedTest : public test::ResetState,
                         public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertRankedTest, KeepsPlacesInOrder) {
  const InsertCase& c = GetParam();
  RankTable table{};
  for (auto [userNo, value] : c.inserts) InsertRanked(table, value, userNo);
  EXPECT_EQ(Occupied(table), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertRankedTest,
    ::testing::Values(
        InsertCase{"best first", {{1, 5}, {2, 9}, {3, 7}}, {{2, 9}, {3, 7}, {1, 5}}},
        InsertCase{"ties keep insertion order", {{1, 5}, {2, 5}, {3, 9}, {4, 5}},
                   {{3, 9}, {1, 5}, {2, 5}, {4, 5}}},
        InsertCase{"a tie goes below all of its value", {{7, 5}, {3, 5}, {1, 6}, {9, 5}},
                   {{1, 6}, {7, 5}, {3, 5}, {9, 5}}},
        InsertCase{"0 never takes an empty place", {{1, 0}, {2, 3}, {3, 0}}, {{2, 3}}},
        InsertCase{"negative values are never ranked", {{1, -5}, {2, INT32_MIN}}, {}},
        InsertCase{"the largest value", {{1, 1}, {2, INT32_MAX}}, {{2, INT32_MAX}, {1, 1}}},
        InsertCase{"the user number is kept as given", {{65535, 4}}, {{65535, 4}}}));

TEST_F(RankTableTest, FullTableAdmitsOnlyAValueAboveItsFiftieth) {
  RankTable table = FullTable();
  const RankTable before = table;

  InsertRanked(table, 10, 99);  // equal to place 50
  InsertRanked(table, 9, 99);
  InsertRanked(table, 0, 99);
  EXPECT_EQ(Occupied(table), Occupied(before));

  InsertRanked(table, 11, 100);
  Entries got = Occupied(table);
  ASSERT_EQ(got.size(), 50u);
  // 11 goes directly below the old entry of 11 (user 49) and user 50 drops out.
  EXPECT_EQ(got[48], (std::pair<uint16_t, int32_t>{49, 11}));
  EXPECT_EQ(got[49], (std::pair<uint16_t, int32_t>{100, 11}));
  for (int i = 0; i < 48; ++i) EXPECT_EQ(got[i].first, i + 1);
}

TEST_F(RankTableTest, NewBestShiftsTheWholeTableDown) {
  RankTable table = FullTable();
  InsertRanked(table, 1000, 77);
  Entries got = Occupied(table);
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[0], (std::pair<uint16_t, int32_t>{77, 1000}));
  for (int i = 1; i < 50; ++i) {
    EXPECT_EQ(got[i].first, i) << "place " << i + 1;
    EXPECT_EQ(got[i].second, 60 - i) << "place " << i + 1;
  }
}

TEST_F(RankTableTest, InsertInTheMiddleOfAFullTable) {
  RankTable table = FullTable();
  InsertRanked(table, 35, 500);  // user 25 holds 35
  Entries got = Occupied(table);
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[24].first, 25);
  EXPECT_EQ(got[25], (std::pair<uint16_t, int32_t>{500, 35}));
  EXPECT_EQ(got[26].first, 26);
  EXPECT_EQ(got[49].first, 49);
}

TEST_F(RankTableTest, TablesAreNamedByTheirLettersInOrder) {
  const Rankings rankings{};
  for (int i = 0; i < kRankTableCount; ++i)
    EXPECT_EQ(RankTableFor(rankings, static_cast<unsigned char>("PCRDUKJAB"[i])),
              &rankings.Tables[i]);
  for (unsigned char c : {'p', 'c', 'b', 'T', 'N', ' ', '-', '\0', '~'})
    EXPECT_EQ(RankTableFor(rankings, c), nullptr) << static_cast<int>(c);
}

TEST_F(RankTableTest, ValueInitialisedRankingsAreNineEmptyTables) {
  // Built over storage that held full tables, as a run's rankings may be.
  alignas(Rankings) unsigned char storage[sizeof(Rankings)];
  Rankings* full = new (storage) Rankings;
  for (RankTable& table : full->Tables) table = FullTable();
  full->~Rankings();
  const Rankings* rankings = new (storage) Rankings{};
  for (const RankTable& table : rankings->Tables) EXPECT_TRUE(Occupied(table).empty());
}

}  // namespace
}  // namespace kavel
