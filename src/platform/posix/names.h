// DOS names on a POSIX host: how a name the program builds becomes a host
// path, how its components are found case-insensitively, and which DOS
// error code a host error stands for. Internal to the POSIX file services
// (files.cpp); kept apart so the mapping can be tested on its own.
//
// A name is cut at its first NUL byte and to its first 79 characters, then:
//   "X:rest" (either case)  the directory named by PELORVAN_DRIVE_X, taken
//                           from the working directory when relative;
//                           unset or empty: path not found (3)
//   "\rest"                 the root of the current drive (the mapped drive
//                           whose directory holds the working directory, the
//                           longest such), else the host root "/"
//   "/rest"                 an absolute host path
//   "rest"                  relative to the working directory
// "\" and "/" both separate components; empty components and "." vanish;
// ".." removes the component before it but never leaves a drive's root (or
// "/"). In a relative name the ".." that climb above the working directory
// are kept for the host to follow, as many as lead up to the root of the
// current drive when one holds the working directory (climb.h), without
// end when none does.
#pragma once

#include <limits.h>

#include <string_view>

namespace kavel {

constexpr int kHostPathCapacity = PATH_MAX;

// A lexically normalised host path. The bytes from `base` on are the
// components that came from the DOS name; they are separated by single "/"
// and are the ones found case-insensitively. Everything before `base` (the
// drive's directory, "/", the leading ".." of a relative name) is taken as
// it stands.
struct HostPath {
  char text[kHostPathCapacity];  // NUL-terminated; "." for an empty relative path
  int length;
  int base;       // first byte of the first DOS component (== length: none)
  int lastStart;  // first byte of the last DOS component; -1 when there is none
};

// Maps `dosName` to a host path without touching the file system (beyond
// the environment, and the working directory and the drives' directories
// the first time a "\" name, or a relative name that climbs above the
// working directory, needs the current drive). Returns 0, 3 for an unmapped drive, or 5 when
// the host path would not fit.
int MapDosName(std::string_view dosName, HostPath& path);

// What was being done when a host call failed; it decides the codes that
// depend on it.
enum class HostStage {
  kDirectory,  // finding a directory on the way to a file: ENOENT is 3
  kFile,       // finding or opening the file itself: ENOENT is 2
  kRead,       // reading: EIO is 30
  kWrite,      // creating or writing: EIO is 29
};

// The DOS error code for host error `hostErrno` (0 gives 0): ENOENT 2 for
// the file itself, else 3; ENOTDIR 3; EACCES, EPERM, EROFS, EISDIR, ETXTBSY
// 5; EMFILE, ENFILE 4; ENOSPC, EFBIG, EDQUOT 101; EIO 29 when writing, else
// 30; anything else 5.
int DosCodeFor(int hostErrno, HostStage stage);

// Finds the DOS components of `path` one by one, each an exact match first,
// else the first case-insensitive match in byte order, and writes the found
// spelling over the component (ASCII case only changes, so the length
// stays). The last component is included only when `includeLast`. Returns
// 0, or the DOS code: a missing directory 3, a missing last component 2.
int ResolveComponents(HostPath& path, bool includeLast);

// Looks for `name` (`length` bytes) in the directory `dirFd` (any handle,
// O_PATH included): an exact match first, else the first case-insensitive
// match in byte order, whose spelling is copied over `name`. Returns 0,
// ENOENT when nothing matches, or the host error of reading the directory.
int FindInDirectoryAt(int dirFd, char* name, int length);

// Looks for `name` (`length` bytes) in directory `dir`: an exact match
// first, else the first case-insensitive match in byte order, whose
// spelling is copied over `name`. Returns 0, ENOENT when nothing matches,
// or the host error of reading the directory.
int FindInDirectory(const char* dir, char* name, int length);

// Copies the directory that holds the component starting at
// `componentStart` into `out` (kHostPathCapacity bytes), NUL-terminated:
// "." or "/" when the component is the first of a bare relative or root
// path.
void CopyDirectoryOf(const HostPath& path, int componentStart, char* out);

// True when `component` holds "*" or "?".
bool HasWildcards(std::string_view component);

// True when `name` matches `pattern`, where "*" is any run of characters,
// "?" exactly one, and letters match in either case (ASCII only).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Forgets the current drive, found again on the next "\" name.
void ResetNames();

}  // namespace kavel
