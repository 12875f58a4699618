// The climb of ".." in a DOS name: counted on the components alone, with
// no allocation, for the DOS names (dos_names.cpp).
#include "pc/climb.h"

namespace kavel {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsClimb(std::string_view component) { return component == ".."; }
bool IsStay(std::string_view component) { return component.empty() || component == "."; }

// Calls `visit` with each component of `name`, empty ones included.
template <typename Visit>
void ForEachComponent(std::string_view name, Visit visit) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      visit(name.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace

int LevelsIn(std::string_view below) {
  int levels = 0;
  ForEachComponent(below, [&](std::string_view component) { levels += component.empty() ? 0 : 1; });
  return levels;
}

int ClimbOf(std::string_view name) {
  int depth = 0;
  int climb = 0;
  ForEachComponent(name, [&](std::string_view component) {
    if (IsStay(component)) return;
    depth += IsClimb(component) ? -1 : 1;
    if (-depth > climb) climb = -depth;
  });
  return climb;
}

bool ClimbLimit::Keeps(std::string_view component) {
  if (IsStay(component)) return true;
  if (!IsClimb(component)) {
    ++depth_;
    return true;
  }
  if (levels_ != kUnlimitedClimb && depth_ <= -levels_) return false;
  --depth_;
  return true;
}

}  // namespace kavel
