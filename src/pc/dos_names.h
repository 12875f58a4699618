// DOS names as the program builds them, turned into the host paths the
// host's file primitives take (host_files.h): the one place the drive
// mapping and the DOS rules of a name stand, for every host.
//
// A name is cut at its first NUL byte and to its first 79 characters, then:
//   "X:rest" (either case)  the directory PELORVAN_DRIVE_X names, followed
//                           by rest (as if rest began with "\"); unset or
//                           empty: no host path (3) on a host without
//                           drive letters of its own, the host's own drive
//                           X: and rest, as they stand, on one with them
//   "\rest"                 the root of the current drive: the mapped drive
//                           whose directory holds the working directory
//                           (the longest such), else the host's own "\rest"
//                           ("\\rest" on a host with drive letters is its
//                           own network name, as it stands)
//   "/rest", "rest"         as they stand, for the host to read
// A ".." never climbs above a drive's root: "C:\..\X" is "C:\X", as on
// DOS. A relative name stays on the current drive when a mapped drive's
// directory holds the working directory: each ".." that would climb above
// that drive's root is left out (from C:\TG\KAVEL, "..\..\..\X" is C:\X);
// off every mapped drive it climbs as far as the host lets it.
//
// What stays the host's (the host path it hands back): "\" and "/" both
// separate the DOS part's components, and the host resolves "." and ".."
// and finds each component in any case as it reads a path.
#pragma once

#include <string_view>

#include "platform/host_files.h"
#include "platform/host_words.h"

namespace kavel {

// DOS names longer than this are cut before they reach the file system.
constexpr int kMaxDosName = 79;

// Bytes a mapped name may hold: a drive's directory and the name after it.
constexpr int kMappedNameCapacity = 4096;

// A DOS name mapped to a host path, in its own buffer (not copied: the
// path it gives points into it).
struct MappedName {
  char text[kMappedNameCapacity];
  int length = 0;
  int dosFrom = 0;  // first byte of the part that came from the DOS name
  HostPath Path() const { return HostPath{std::string_view(text, static_cast<size_t>(length)), dosFrom}; }
};

// Maps `dosName` into `out` for the host `host` (whether it has drive
// letters of its own), without touching the file system beyond the
// environment, and the working directory the first time a "\" name, or a
// relative name that climbs, needs the current drive. Returns 0, 3 for a
// drive with no mapping on a host without drive letters, or 5 when the
// path does not fit.
int MapDosName(std::string_view dosName, const HostFiles& host, MappedName& out);

// Forgets the current drive, found again when a name next needs it.
void ForgetCurrentDrive();

// The host path the file system would be handed for `name` (cut to 79
// characters): the drive mapped and each existing component found as the
// opens find it (any case); components that do not exist are left as
// spelled. Written NUL-terminated into `out` (`capacity` bytes, cut to
// fit). Returns 0, or the code an open would fail with before it reached
// the file system (3 for an unmapped drive). For the sysop's tools: the
// run itself never needs it.
int HostPathOf(std::string_view name, char* out, int capacity);

// Writes to `line` the host path DOS name `dosName` becomes, found
// regardless of case as far as it exists, and made absolute; or, when it
// becomes none, why ("drive C: is not mapped"). Writes to `lines` what the
// drive mapping the name shows up (as DescribeDrive).
void DescribeHostPath(std::string_view dosName, HostWords& line, HostLines& lines);

// Writes to `lines` the drive-mapping problems of `dosName`: a drive with
// no variable (on a host without drive letters of its own), a variable set
// in lower case, a variable naming no directory. Nothing when the name is
// on no drive or its drive is mapped.
void DescribeDrive(std::string_view dosName, HostLines& lines);

}  // namespace kavel
