#include "support/fake_disk.h"

#include <algorithm>
#include <cstring>

#include "pc/dos_names.h"
#include "pc/files.h"

namespace kavel::test {

std::string FakeDisk::Key(std::string_view name, bool dosName) {
  std::string key(dosName ? name.substr(0, kMaxDosName) : name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void FakeDisk::Put(std::string_view name, std::string bytes) {
  const std::string key = Key(name);
  files_[key] = std::move(bytes);
  if (identities_.count(key) == 0) identities_[key] = ++lastIdentity_;
  ++changes_[key];
}

void FakeDisk::Replace(std::string_view name, std::string bytes) {
  const std::string key = Key(name);
  Orphan(key);
  identities_.erase(key);
  denied_.erase(key);
  Put(name, std::move(bytes));
}

void FakeDisk::Remove(std::string_view name) {
  const std::string key = Key(name);
  Orphan(key);
  files_.erase(key);
  identities_.erase(key);
  denied_.erase(key);
}

void FakeDisk::Deny(std::string_view name) {
  const std::string key = Key(name);
  denied_[key] = true;
  ++changes_[key];
}

const std::string& FakeDisk::BytesOf(const Handle& handle) const {
  static const std::string kNone;
  if (handle.orphaned) return handle.orphan;
  auto it = files_.find(handle.key);
  return it == files_.end() ? kNone : it->second;
}

void FakeDisk::Orphan(const std::string& key) {
  auto it = files_.find(key);
  if (it == files_.end()) return;
  for (Handle& handle : handles_) {
    if (handle.key != key || handle.created || handle.orphaned) continue;
    handle.orphaned = true;
    handle.orphan = it->second;
  }
}

bool FakeDisk::Has(std::string_view name) const { return files_.count(Key(name)) != 0; }

std::string FakeDisk::Get(std::string_view name) const {
  auto it = files_.find(Key(name));
  return it == files_.end() ? std::string() : it->second;
}

std::vector<std::string> FakeDisk::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) names.push_back(name);
  return names;
}

void FakeDisk::FailAt(Op op, std::string_view name, int nth, int code) {
  faults_.push_back(Fault{op, Key(name), nth - 1, code});
}

void FakeDisk::AfterRead(std::string_view name, std::function<void(int reads)> change) {
  afterRead_[Key(name)] = std::move(change);
}

HostResult FakeDisk::Failure(int code, const std::string& key) {
  HostResult result;
  if (code == kDosOk) return result;
  failedAt_ = key;
  result.code = code;
  result.hostPath = failedAt_;
  return result;
}

int FakeDisk::FaultFor(Op op, const std::string& key) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op != op || it->key != key) continue;
    if (it->remaining-- > 0) continue;
    const int code = it->code;
    faults_.erase(it);
    return code;
  }
  return kDosOk;
}

void FakeDisk::ReadDone(const std::string& key) {
  const int reads = ++reads_[key];
  auto it = afterRead_.find(key);
  if (it != afterRead_.end()) it->second(reads);
}

std::string FakeDisk::DirectoryOf(const std::string& key) {
  const size_t slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
}

bool FakeDisk::HasDirectory(const std::string& directory) const {
  if (directory.empty() || directory.back() == ':' || directory.size() <= 3) return true;  // a drive's root
  auto it = files_.lower_bound(directory);
  return it != files_.end() && it->first.compare(0, directory.size(), directory) == 0;
}

void FakeDisk::PlaceOf(const std::string& key, Placement* place) {
  const std::string directory = DirectoryOf(key);
  const std::string name = key.substr(directory.size());
  place->present = files_.count(key) != 0;
  place->file = FileIdentity{1, place->present ? identities_[key] : 0};
  place->directoryKnown = true;
  place->directory = FileIdentity{2, std::hash<std::string>()(directory)};
  place->name.length = static_cast<int>(std::min<size_t>(name.size(), kNameKeyCapacity));
  std::memcpy(place->name.bytes, name.data(), static_cast<size_t>(place->name.length));
}

HostResult FakeDisk::OpenToRead(int id, const HostPath& path, bool* directory) {
  if (directory != nullptr) *directory = false;
  handles_[id] = Handle{};
  const std::string key = Key(path.text, false);
  if (int code = FaultFor(Op::kOpen, key)) return Failure(code, key);
  if (files_.count(key) == 0) return Failure(HasDirectory(DirectoryOf(key)) ? kFileNotFound : kPathNotFound, key);
  if (denied_.count(key) != 0) return Failure(kAccessDenied, key);
  handles_[id].key = key;
  return HostResult{};
}

// The file's bytes from the read position, as they are now.
HostResult FakeDisk::Read(int id, unsigned char* bytes, int capacity, int* got) {
  Handle& handle = handles_[id];
  *got = 0;
  if (int code = FaultFor(Op::kRead, handle.key)) return Failure(code, handle.key);
  const std::string& file = BytesOf(handle);
  const long left = std::max(0L, static_cast<long>(file.size()) - handle.position);
  const long n = std::min<long>(capacity, left);
  if (n > 0) std::memcpy(bytes, file.data() + handle.position, static_cast<size_t>(n));
  handle.position += n;
  *got = static_cast<int>(n);
  ReadDone(handle.key);
  return HostResult{};
}

HostResult FakeDisk::ReadAt(int id, int64_t offset, unsigned char* bytes, int64_t count, int64_t* got) {
  const std::lock_guard<std::mutex> turn(readLock_);
  const Handle& handle = handles_[id];
  *got = 0;
  if (int code = FaultFor(Op::kRead, handle.key)) return Failure(code, handle.key);
  const std::string& file = BytesOf(handle);
  const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(file.size()) - offset);
  const int64_t n = std::min(count, left);
  if (n > 0) std::memcpy(bytes, file.data() + offset, static_cast<size_t>(n));
  *got = n;
  ReadDone(handle.key);
  return HostResult{};
}

HostResult FakeDisk::Size(int id, int64_t* bytes) {
  *bytes = static_cast<int64_t>(BytesOf(handles_[id]).size());
  return HostResult{};
}

HostResult FakeDisk::Close(int id) {
  const std::string key = handles_[id].key;
  handles_[id] = Handle{};
  return Failure(FaultFor(Op::kClose, key), key);
}

HostResult FakeDisk::PlaceBeside(int id, const HostPath& path, Placement* place) {
  handles_[id] = Handle{};
  const std::string key = Key(path.text, false);
  if (int code = FaultFor(Op::kOpen, key)) return Failure(code, key);
  if (!HasDirectory(DirectoryOf(key))) return Failure(kPathNotFound, key);
  PlaceOf(key, place);
  handles_[id].key = key;
  handles_[id].created = true;
  return HostResult{};
}

HostResult FakeDisk::CreateTemporary(int) { return HostResult{}; }

HostResult FakeDisk::Write(int id, const unsigned char* bytes, int length) {
  Handle& handle = handles_[id];
  const long lines = handle.lines + std::count(bytes, bytes + length, '\n');
  for (long line = handle.lines + 1; line <= lines; ++line) {
    if (int code = FaultFor(Op::kWrite, handle.key)) return Failure(code, handle.key);
  }
  if (freeSpace_ >= 0 && length > freeSpace_) return Failure(kDiskWriteError, handle.key);
  if (freeSpace_ >= 0) freeSpace_ -= length;
  handle.lines = lines;
  handle.written.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  return HostResult{};
}

HostResult FakeDisk::Commit(int id, CommitStep* step) {
  Handle handle = std::move(handles_[id]);
  handles_[id] = Handle{};
  *step = CommitStep::kWrite;
  if (int code = FaultFor(Op::kClose, handle.key)) return Failure(code, handle.key);
  // The key as it stands: a host path's is not cut again.
  Orphan(handle.key);
  files_[handle.key] = std::move(handle.written);
  identities_[handle.key] = ++lastIdentity_;
  ++changes_[handle.key];
  denied_.erase(handle.key);
  return HostResult{};
}

void FakeDisk::Abandon(int id) { handles_[id] = Handle{}; }

bool FakeDisk::FindOrdinaryFile(const HostPath& path) { return files_.count(Key(path.text, false)) != 0; }

bool FakeDisk::Identify(const HostPath& path, Placement* place) {
  const std::string key = Key(path.text, false);
  if (!HasDirectory(DirectoryOf(key))) return false;
  PlaceOf(key, place);
  return true;
}

bool FakeDisk::Stamp(const HostPath& path, FileStamp* stamp) {
  const std::string key = Key(path.text, false);
  if (files_.count(key) == 0) return false;
  stamp->file = FileIdentity{1, identities_[key]};
  stamp->changed = changes_[key];
  stamp->mode = denied_.count(key) != 0 ? 0 : 0644;
  stamp->owner = 0;
  stamp->group = 0;
  return true;
}

std::string_view FakeDisk::PathOf(int id) {
  failedAt_ = handles_[id].key;
  return failedAt_;
}

void FakeDisk::Reset() {
  for (Handle& handle : handles_) handle = Handle{};
}

bool FakeDisk::HasDriveLetters() const { return true; }

int FakeDisk::SpelledPath(const HostPath& path, bool, char* out, int capacity) const {
  const std::string key = Key(path.text, false);
  if (capacity <= 0) return kAccessDenied;
  const size_t fits = std::min(key.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(out, key.data(), fits);
  out[fits] = '\0';
  return fits == key.size() ? kDosOk : kAccessDenied;
}

void FakeDisk::RunEnded() {
  if (whenRunEnds_) whenRunEnds_(*this);
}

}  // namespace kavel::test
