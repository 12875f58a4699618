#include "pc/failure.h"

#include <cstring>

namespace kavel {
namespace {

// The location of the run's failure.
char location[255];
size_t locationLength = 0;

}  // namespace

Failure FailedAt(int code, std::string_view where) {
  if (code == kDosOk) return Failure{};
  locationLength = where.size() < sizeof location ? where.size() : sizeof location;
  std::memmove(location, where.data(), locationLength);
  return Failure{code};
}

std::string_view FailureLocation() { return std::string_view(location, locationLength); }

}  // namespace kavel
