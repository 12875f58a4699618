// How far ".." may climb in a DOS name, the rule the DOS names
// (dos_names.h) follow as they turn a name into a host path.
//
// A name on a drive never climbs above that drive's root: "C:\..\X" is
// "C:\X", as on DOS. A relative name starts at the working directory, and
// when a mapped drive's directory holds the working directory (the longest
// such, the current drive of "\" names) it stops at that drive's root too,
// as a relative name on DOS stays on the current drive: from C:\TG\KAVEL,
// "..\..\..\X" is C:\X. The working directory is then a number of levels
// below the root, and that many ".." are all the name may climb. Off every
// mapped drive a relative name climbs as far as the host lets it.
#pragma once

#include <string_view>

namespace kavel {

// The climb of a name whose start is on no mapped drive.
constexpr int kUnlimitedClimb = -1;

// The number of directories in `below`, the part of a directory's path
// after the root it lies under ("/" and "\" separate them; empty parts do
// not count): "TG/KAVEL" and "\TG\KAVEL\" are 2, "" is 0.
int LevelsIn(std::string_view below);

// The most levels the components of `name` climb above its start at any
// point ("/" and "\" separate them): "..\X" 1, "A\..\..\..\X" 2, "A\.." 0.
int ClimbOf(std::string_view name);

// Walks the components of one name, in order, and tells which of them to
// keep: every one but a ".." that would climb more than `levels` above the
// start (kUnlimitedClimb: none is dropped). "." and empty components
// neither climb nor descend.
class ClimbLimit {
 public:
  explicit ClimbLimit(int levels) : levels_(levels) {}

  // False for a ".." to drop: the path stays where it is.
  bool Keeps(std::string_view component);

 private:
  int levels_;
  int depth_ = 0;  // levels below the start now; negative above it
};

}  // namespace kavel
