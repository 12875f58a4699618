// Host paths on a POSIX host: how a HostPath (host_files.h) becomes the
// path the system calls take, how its components are found
// case-insensitively, and which DOS error code a host error stands for.
// Internal to the POSIX file services (files.cpp); kept apart so it can be
// tested on its own.
//
// The part before `dosFrom` (a drive's directory) is read as the host
// reads a path: "/" separates, and it is absolute or from the working
// directory. The DOS part after it hangs from that directory, else from
// "/" when it starts with "\" or "/", else from the working directory:
// "\" and "/" both separate its components; empty components and "."
// vanish; ".." removes the component before it but never leaves the
// directory it hangs from (or "/"), and the ".." that climb above the
// working directory are kept for the host to follow. A sysop's host path
// is taken as it stands.
#pragma once

#include <limits.h>

#include <string_view>

#include "platform/host_files.h"

namespace kavel {

constexpr int kHostPathCapacity = PATH_MAX;

// A lexically normalised host path. The bytes from `base` on are the
// components that came from the DOS name; they are separated by single "/"
// and are the ones found case-insensitively. Everything before `base` (the
// drive's directory, "/", the leading ".." of a relative name) is taken as
// it stands.
struct PosixPath {
  char text[kHostPathCapacity];  // NUL-terminated; "." for an empty relative path
  int length;
  int base;       // first byte of the first DOS component (== length: none)
  int lastStart;  // first byte of the last DOS component; -1 when there is none
};

// Makes `path` from `hostPath` without touching the file system. Returns
// 0, 3 for a sysop's host path that is empty or holds NUL, or 5 when the
// path would not fit.
int ToPosixPath(const HostPath& hostPath, PosixPath& path);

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
int ResolveComponents(PosixPath& path, bool includeLast);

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
void CopyDirectoryOf(const PosixPath& path, int componentStart, char* out);

// True when `component` holds "*" or "?".
bool HasWildcards(std::string_view component);

// True when `name` matches `pattern`, where "*" is any run of characters,
// "?" exactly one, and letters match in either case (ASCII only).
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace kavel
