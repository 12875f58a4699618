// USERS.DAT records for suites that set only a user's name and figures,
// written by the board writer.
#pragma once

#include <cstdint>
#include <string>

#include "mkboard/boardwriter.h"

namespace kavel::test {

struct UserFigures {
  std::string name;
  std::string altName;
  uint8_t flags2 = 0;
  uint8_t sl = 0;
  uint16_t posts = 0;
  uint16_t calls = 0;
  uint16_t downloads = 0;
  uint16_t uploads = 0;
  int32_t downloadK = 0;
  int32_t uploadK = 0;
  int32_t timeOn = 0;
};

// The 694 bytes of `u` as USERS.DAT stores them.
inline std::string UserRecord(const UserFigures& u) {
  board::User b;
  b.name = u.name;
  b.altName = u.altName;
  b.flags2 = u.flags2;
  b.sl = u.sl;
  b.posts = u.posts;
  b.calls = u.calls;
  b.downloads = u.downloads;
  b.uploads = u.uploads;
  b.downloadK = u.downloadK;
  b.uploadK = u.uploadK;
  b.timeOn = u.timeOn;
  return board::UserBytes(b);
}

}  // namespace kavel::test
