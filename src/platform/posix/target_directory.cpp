// The walk to a created file's directory, one component at a time on open
// directory handles. Nothing here allocates: the path still to walk and
// the path shown in notes live in fixed buffers.
#include "platform/posix/target_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace kavel {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel: more is a loop
// A directory on the way, held without following a link: a link there is
// seen as one (the open fails) and walked by hand, so its owner is checked.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNoFold = INT_MAX;
#if defined(__linux__) && defined(SYS_openat2)
// openat2's resolve flags (linux/openat2.h, which older C libraries lack).
constexpr uint64_t kResolveNoMagicLinks = 0x02;
constexpr uint64_t kResolveNoSymlinks = 0x04;
#endif

// The walk's state: the path still to walk is text[at, length); the
// components starting at or after `foldFrom` are DOS components.
struct Walk {
  char text[kHostPathCapacity];
  int length;
  int at;
  int foldFrom;
  int dir;    // the directory reached so far
  int links;  // links followed so far
  char* shown;  // the host path walked so far (place.shown)
  int shownLength;
};

void CloseHandle(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A host path being shown: `text` holds kHostPathCapacity bytes.
void Append(char* text, int& length, const char* s, int n) {
  if (length + n >= kHostPathCapacity) n = kHostPathCapacity - 1 - length;
  std::memcpy(text + length, s, static_cast<size_t>(n));
  length += n;
  text[length] = '\0';
}

// Adds component `name` to a shown path: ".." takes the last one off
// where there is one ("/.." is "/").
void AppendComponent(char* text, int& length, const char* name, int n) {
  const bool up = n == 2 && name[0] == '.' && name[1] == '.';
  const bool atRoot = length == 1 && text[0] == '/';
  if (up && atRoot) return;
  if (up && length > 0) {
    int p = length - 1;
    while (p > 0 && text[p] != '/') --p;
    const char* lastOne = text + (text[p] == '/' ? p + 1 : p);
    if (std::strcmp(lastOne, "..") != 0) {
      length = p == 0 && text[0] == '/' ? 1 : p;
      text[length] = '\0';
      return;
    }
  }
  if (length > 0 && text[length - 1] != '/') Append(text, length, "/", 1);
  Append(text, length, name, n);
}

void Show(Walk& w, const char* s, int n) { Append(w.shown, w.shownLength, s, n); }

void ShowComponent(Walk& w, const char* name, int n) { AppendComponent(w.shown, w.shownLength, name, n); }

// The shown path with component `name` added, into `out`.
void ShownWith(const Walk& w, const char* name, int n, char* out) {
  int length = w.shownLength;
  std::memcpy(out, w.shown, static_cast<size_t>(length) + 1);
  AppendComponent(out, length, name, n);
}

// The shown path of a walk that failed: what was walked, then the rest as
// spelled.
void ShowRest(Walk& w) {
  int at = w.at;
  while (at < w.length && w.text[at] == '/') ++at;
  if (at >= w.length) return;
  if (w.shownLength > 0 && w.shown[w.shownLength - 1] != '/') Show(w, "/", 1);
  Show(w, w.text + at, w.length - at);
}

bool Fail(PlaceFailure& failure, int hostErrno, HostStage stage) {
  failure.hostErrno = hostErrno;
  failure.stage = stage;
  return false;
}

bool Refuse(PlaceFailure& failure, FailureDetail refusal) {
  failure.refusal = refusal;
  return false;
}

// Continues the walk at the symbolic link `linkFd` (opened without
// following it), which stands at component text[p, e): its owner is
// checked, and its target takes the component's place in the path still to
// walk, from "/" for an absolute target.
bool EnterLink(Walk& w, int linkFd, int p, int e, PlaceFailure& failure) {
  struct stat st;
  if (fstat(linkFd, &st) != 0) return Fail(failure, errno, HostStage::kDirectory);
  const uid_t self = geteuid();
  if (st.st_uid != self && st.st_uid != 0) {
    ShownWith(w, w.text + p, e - p, failure.link.path);  // the link's own path, for the note
    failure.link.owner = st.st_uid;
    return Refuse(failure, FailureDetail::kForeignLink);
  }
  if (++w.links > kMaxLinks) return Refuse(failure, FailureDetail::kTooManyLinks);
  char target[kHostPathCapacity];
  const ssize_t n = readlinkat(linkFd, "", target, sizeof target);
  if (n < 0) return Fail(failure, errno, HostStage::kDirectory);
  const int rest = w.length - e;
  if (n == static_cast<ssize_t>(sizeof target) || n + rest >= kHostPathCapacity) {
    return Refuse(failure, FailureDetail::kNameTooLong);
  }
  const int targetLength = static_cast<int>(n);
  std::memmove(w.text + targetLength, w.text + e, static_cast<size_t>(rest));
  std::memcpy(w.text, target, static_cast<size_t>(targetLength));
  w.length = targetLength + rest;
  w.text[w.length] = '\0';
  // The rest stays as it was: DOS components when the link was one.
  w.foldFrom = w.foldFrom <= p ? targetLength : (w.foldFrom == kNoFold ? kNoFold : targetLength + w.foldFrom - e);
  w.at = 0;
  if (target[0] == '/') {
    const int root = open("/", kDirectoryFlags);
    if (root < 0) return Fail(failure, errno, HostStage::kDirectory);
    CloseHandle(w.dir);
    w.dir = root;
    w.shownLength = 0;
    Show(w, "/", 1);
  }
  return true;
}

// Opens component `name` of the walk as a link when it is one: the handle,
// or -1 (errno set) when it is not a link or cannot be opened.
int OpenIfLink(int dir, const char* name) {
  const int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) return fd;
  close(fd);
  errno = ENOTDIR;
  return -1;
}

// A DOS component `name` (`n` bytes, at text[p] of the walk) not there as
// spelled, looked for regardless of case in the directory reached: true
// with the spelling found in `name` and the path; false with errno ENOENT
// when nothing matches, or with the host's error in `*error` when the
// directory cannot be read.
bool FoundInAnyCase(Walk& w, char* name, int n, int p, int* error) {
  *error = FindInDirectoryAt(w.dir, name, n);
  if (*error == 0) {
    std::memcpy(w.text + p, name, static_cast<size_t>(n));
    return true;
  }
  if (*error == ENOENT) *error = 0;
  errno = ENOENT;
  return false;
}

#if defined(__linux__) && defined(SYS_openat2)
// The directories on the way opened in one call, where that walk is
// certain to arrive where the walk one component at a time would: when
// every component up to the last is there as spelled and none is a
// symbolic link (RESOLVE_NO_SYMLINKS refuses any), there is no link to
// check and no name to look for regardless of case, and ".." is the parent
// the walk would go up to. Anything else (a link, a name in another case,
// a kernel without openat2, any error at all) leaves it to the walk, which
// then settles the place, or the failure, as it always does. On success
// the walk goes on at the last component in directory w.dir, with the
// shown path built as the walk builds it.
bool OpenDirectoriesAtOnce(Walk& w) {
  int lastStart = w.length;
  while (lastStart > 0 && w.text[lastStart - 1] != '/') --lastStart;
  // No directory to walk, or a name ending in "/" (the walk refuses it).
  if (lastStart == 0 || lastStart == w.length) return false;
  char directories[kHostPathCapacity];
  std::memcpy(directories, w.text, static_cast<size_t>(lastStart));
  directories[lastStart] = '\0';
  struct {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
  } how = {O_PATH | O_DIRECTORY | O_CLOEXEC, 0, kResolveNoSymlinks | kResolveNoMagicLinks};
  const long fd = syscall(SYS_openat2, AT_FDCWD, directories, &how, sizeof how);
  if (fd < 0) return false;
  w.dir = static_cast<int>(fd);
  if (w.text[0] == '/') Show(w, "/", 1);
  for (int p = 0; p < lastStart;) {
    while (p < lastStart && w.text[p] == '/') ++p;
    int e = p;
    while (e < lastStart && w.text[e] != '/') ++e;
    const int n = e - p;
    if (n > 0 && !(n == 1 && w.text[p] == '.')) ShowComponent(w, w.text + p, n);
    p = e;
  }
  w.at = lastStart;
  return true;
}
#else
bool OpenDirectoriesAtOnce(Walk&) { return false; }
#endif

}  // namespace

bool SettleTargetPlace(const PosixPath& path, TargetPlace& place, PlaceFailure& failure) {
  Walk w;
  failure = PlaceFailure{};
  place.dirFd = -1;
  place.present = false;
  place.shown[0] = '\0';
  std::memcpy(w.text, path.text, static_cast<size_t>(path.length) + 1);
  w.length = path.length;
  w.at = 0;
  w.foldFrom = path.base;
  w.links = 0;
  w.shown = place.shown;
  w.shownLength = 0;
  w.dir = -1;
  if (!OpenDirectoriesAtOnce(w)) {
    w.dir = open(path.text[0] == '/' ? "/" : ".", kDirectoryFlags);
    if (w.dir < 0) return Fail(failure, errno, HostStage::kDirectory);
    if (path.text[0] == '/') Show(w, "/", 1);
  }

  // The link the last component was, while its chain is followed: where
  // the link itself stands, to be replaced when the chain ends at nothing.
  int linkDir = -1;
  char linkName[NAME_MAX + 1];
  char linkShown[kHostPathCapacity];
  bool ok = true;
  for (;;) {
    while (w.at < w.length && w.text[w.at] == '/') ++w.at;
    if (w.at >= w.length) {  // the path ends in "/": a directory
      ok = Refuse(failure, FailureDetail::kNotOrdinaryFile);
      break;
    }
    const int p = w.at;
    int e = p;
    while (e < w.length && w.text[e] != '/') ++e;
    int last = e;
    while (last < w.length && w.text[last] == '/') ++last;
    const bool isLast = last >= w.length;
    const int n = e - p;
    if (n > NAME_MAX) {
      ok = Refuse(failure, FailureDetail::kNameTooLong);
      break;
    }
    char name[NAME_MAX + 1];
    std::memcpy(name, w.text + p, static_cast<size_t>(n));
    name[n] = '\0';
    const bool fold = p >= w.foldFrom;
    const bool dot = n == 1 && name[0] == '.';
    const bool up = n == 2 && name[0] == '.' && name[1] == '.';

    if (isLast && (dot || up)) {
      ok = Refuse(failure, FailureDetail::kNotOrdinaryFile);
      break;
    }
    if (dot) {
      w.at = e;
      continue;
    }
    if (!isLast) {
      int next = openat(w.dir, name, kDirectoryFlags);
      if (next < 0 && errno == ENOENT && fold && !up) {
        int error = 0;
        if (FoundInAnyCase(w, name, n, p, &error)) {
          next = openat(w.dir, name, kDirectoryFlags);
        } else if (error != 0) {
          ok = Fail(failure, error, HostStage::kDirectory);
          break;
        }
      }
      if (next < 0 && (errno == ENOTDIR || errno == ELOOP)) {
        const int linkFd = OpenIfLink(w.dir, name);
        if (linkFd >= 0) {
          ok = EnterLink(w, linkFd, p, e, failure);
          close(linkFd);
          if (!ok) break;
          continue;
        }
      }
      if (next < 0) {
        const int error = errno;
        if (linkDir >= 0 && (error == ENOENT || error == ENOTDIR)) break;  // a dangling chain
        ok = Fail(failure, error, HostStage::kDirectory);
        break;
      }
      CloseHandle(w.dir);
      w.dir = next;
      ShowComponent(w, name, n);
      w.at = e;
      continue;
    }

    // The last component: the file itself.
    struct stat st;
    int status = fstatat(w.dir, name, &st, AT_SYMLINK_NOFOLLOW);
    if (status != 0 && errno == ENOENT && fold) {
      int error = 0;
      if (FoundInAnyCase(w, name, n, p, &error)) {
        status = fstatat(w.dir, name, &st, AT_SYMLINK_NOFOLLOW);
      } else if (error != 0) {
        ok = Fail(failure, error, HostStage::kDirectory);
        break;
      }
    }
    if (status != 0 && errno != ENOENT) {
      ok = Fail(failure, errno, HostStage::kDirectory);
      break;
    }
    if (status != 0 && linkDir >= 0) break;  // a dangling chain
    if (status == 0 && S_ISLNK(st.st_mode)) {
      const int linkFd = OpenIfLink(w.dir, name);
      if (linkFd < 0) {
        ok = Fail(failure, errno == ENOTDIR ? EAGAIN : errno, HostStage::kDirectory);
        break;
      }
      if (linkDir < 0) {  // the bulletin's own name is a link: keep its place
        linkDir = fcntl(w.dir, F_DUPFD_CLOEXEC, 0);
        if (linkDir < 0) {
          const int error = errno;
          close(linkFd);
          ok = Fail(failure, error, HostStage::kDirectory);
          break;
        }
        std::memcpy(linkName, name, static_cast<size_t>(n) + 1);
        ShownWith(w, name, n, linkShown);
      }
      ok = EnterLink(w, linkFd, p, e, failure);
      close(linkFd);
      if (!ok) break;
      continue;
    }
    place.present = status == 0;
    if (place.present) place.info = st;
    place.nameLength = n;
    std::memcpy(place.name, name, static_cast<size_t>(n) + 1);
    ShowComponent(w, name, n);
    place.dirFd = w.dir;
    w.dir = -1;
    CloseHandle(linkDir);
    return true;
  }

  if (ok && linkDir >= 0) {
    // The chain ends at nothing: the link itself is replaced.
    CloseHandle(w.dir);
    place.dirFd = linkDir;
    place.present = false;
    place.nameLength = static_cast<int>(std::strlen(linkName));
    std::memcpy(place.name, linkName, static_cast<size_t>(place.nameLength) + 1);
    std::memcpy(place.shown, linkShown, std::strlen(linkShown) + 1);
    return true;
  }
  ShowRest(w);
  CloseHandle(w.dir);
  CloseHandle(linkDir);
  return false;
}

}  // namespace kavel
