// Where a created file goes, settled once and held: the directory that
// will hold it, open as a handle, and its name in that directory. Internal
// to the POSIX file services (files.cpp), which decide every refusal on
// that handle and create, link and rename relative to it, so that whatever
// is renamed or replaced in the tree while a bulletin is written, the file
// put in place is the one that was checked, in the directory that was
// checked.
//
// The path is walked one component at a time from "/" (or the working
// directory), each directory opened without following a link. Every
// symbolic link met on the way, at any depth and through any chain, must
// belong to the running user or the superuser; a link of anyone else's is
// refused, as the kernel's protected-symlinks rule refuses them in shared
// directories, so a link another user planted anywhere on the way cannot
// aim the run at another file.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/host_files.h"
#include "platform/posix/names.h"

namespace kavel {

// The settled place of a created file.
struct TargetPlace {
  int dirFd = -1;                 // the directory, O_PATH; -1 when none
  char name[NAME_MAX + 1] = {};   // the file's name in it, NUL-terminated
  int nameLength = 0;
  bool present = false;           // an entry of that name is there now
  struct stat info = {};          // when present: what the walk found there (never a link)
  // The host path the walk arrived at (links followed), for notes; as far
  // as it was walked, then the rest as spelled, when the walk failed.
  char shown[kHostPathCapacity] = {};
};

// The link a refusal is about, when the walk refused one.
struct RefusedLink {
  char path[kHostPathCapacity] = {};  // the link's host path, as walked
  uid_t owner = 0;
};

// Why SettleTargetPlace failed.
struct PlaceFailure {
  int hostErrno = 0;  // the host's error, to be read at `stage`, or 0
  HostStage stage = HostStage::kDirectory;
  // A refusal of the walk's own (access denied): a foreign link (`link`
  // says which and whose), more than 40 links, a name that does not fit,
  // a name that is a directory.
  FailureDetail refusal = FailureDetail::kNone;
  RefusedLink link;
};

// Walks host path `path` (a ToPosixPath result: the components from
// path.base on are DOS components, found regardless of case when not there
// as spelled; the rest, and every link's target, are taken as spelled) to
// the place of the file it names, into `place` (its dirFd is the caller's
// to close, also on failure). The last component, when a symbolic link,
// is followed to the file the chain ends at, which is then the one to
// replace; a chain that ends at nothing leaves the link's own place (the
// link itself is replaced). Returns true, or false with `failure` filled
// (a missing directory is ENOENT at the directory stage).
bool SettleTargetPlace(const PosixPath& path, TargetPlace& place, PlaceFailure& failure);

}  // namespace kavel
