#include "support/fake_disk.h"

#include <algorithm>
#include <cstring>

namespace kavel::test {

std::string FakeDisk::Key(std::string_view name) {
  std::string key(name.substr(0, kMaxDosName));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void FakeDisk::Put(std::string_view name, std::string bytes) { files_[Key(name)] = std::move(bytes); }

void FakeDisk::Remove(std::string_view name) { files_.erase(Key(name)); }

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

FakeDisk::Handle* FakeDisk::HandleOf(const DosFile& file, Kind kind) {
  if (file.slot < 0 || file.slot >= kHandles) return nullptr;
  Handle& handle = handles_[file.slot];
  if (handle.kind == Kind::kFree || handle.owner != &file) return nullptr;
  return handle.kind == kind ? &handle : nullptr;
}

int FakeDisk::Open(DosFile& file, std::string_view name, Kind kind, Handle** out) {
  ForgetFile(file);
  SetFileName(file, name);
  const std::string key = Key(name);
  if (int code = FaultFor(Op::kOpen, key)) return code;
  if (kind != Kind::kTextWrite && files_.count(key) == 0) return kFileNotFound;
  for (int i = 0; i < kHandles; ++i) {
    if (handles_[i].kind != Kind::kFree) continue;
    handles_[i] = Handle{};
    handles_[i].kind = kind;
    handles_[i].owner = &file;
    handles_[i].key = key;
    file.slot = i;
    *out = &handles_[i];
    return kDosOk;
  }
  return kTooManyOpenFiles;
}

bool FakeDisk::FindFirstFile(std::string_view name) { return files_.count(Key(name)) != 0; }

bool FakeDisk::IsOpen(const DosFile& file) {
  return file.slot >= 0 && file.slot < kHandles && handles_[file.slot].kind != Kind::kFree &&
         handles_[file.slot].owner == &file;
}

int FakeDisk::OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  Handle* handle;
  if (int code = Open(file, name, Kind::kRecord, &handle)) return code;
  handle->recordSize = recordSize;
  return kDosOk;
}

int FakeDisk::SeekRecord(DosFile& file, int32_t record) {
  Handle* handle = HandleOf(file, Kind::kRecord);
  if (!handle) return kAccessDenied;
  handle->position = static_cast<long>(record < 0 ? 0 : record) * handle->recordSize;
  return kDosOk;
}

int FakeDisk::ReadRecord(DosFile& file, unsigned char* record) {
  Handle* handle = HandleOf(file, Kind::kRecord);
  if (!handle) return kAccessDenied;
  if (int code = FaultFor(Op::kRead, handle->key)) return code;
  const std::string& bytes = files_[handle->key];
  const long left = static_cast<long>(bytes.size()) - handle->position;
  int code = kDosOk;
  if (left < static_cast<long>(handle->recordSize)) {
    code = kDiskReadError;
  } else {
    std::memcpy(record, bytes.data() + handle->position, handle->recordSize);
    handle->position += handle->recordSize;
  }
  ReadDone(handle->key);
  return code;
}

int FakeDisk::ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                              int32_t* recordsRead) {
  *recordsRead = 0;
  Handle* handle = HandleOf(file, Kind::kRecord);
  if (!handle) return kAccessDenied;
  if (int code = FaultFor(Op::kRead, handle->key)) return code;
  const std::string& bytes = files_[handle->key];
  const long offset = static_cast<long>(first < 0 ? 0 : first) * handle->recordSize;
  const long left = std::max(0L, static_cast<long>(bytes.size()) - offset);
  const long records = std::min<long>(maxRecords, left / handle->recordSize);
  if (records > 0) std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(records) * handle->recordSize);
  *recordsRead = static_cast<int32_t>(records);
  ReadDone(handle->key);
  return kDosOk;
}

int FakeDisk::RecordCount(DosFile& file, int32_t* count) {
  Handle* handle = HandleOf(file, Kind::kRecord);
  if (!handle) return kAccessDenied;
  *count = static_cast<int32_t>(files_[handle->key].size() / handle->recordSize);
  return kDosOk;
}

int FakeDisk::OpenTextFile(DosFile& file, std::string_view name) {
  Handle* handle;
  if (int code = Open(file, name, Kind::kTextRead, &handle)) return code;
  ResetTextReader(handle->reader);
  return kDosOk;
}

// The text reader's fill: the file's bytes from the read position, as they
// are now.
int FakeDisk::Fill(void* context, unsigned char* bytes, int capacity, int* count) {
  auto* call = static_cast<std::pair<FakeDisk*, Handle*>*>(context);
  FakeDisk& disk = *call->first;
  Handle& handle = *call->second;
  *count = 0;
  if (int code = disk.FaultFor(Op::kRead, handle.key)) return code;
  const std::string& file = disk.files_[handle.key];
  const long left = std::max(0L, static_cast<long>(file.size()) - handle.position);
  const long n = std::min<long>(capacity, left);
  if (n > 0) std::memcpy(bytes, file.data() + handle.position, static_cast<size_t>(n));
  handle.position += n;
  *count = static_cast<int>(n);
  disk.ReadDone(handle.key);
  return kDosOk;
}

int FakeDisk::ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  *length = 0;
  Handle* handle = HandleOf(file, Kind::kTextRead);
  if (!handle) return kAccessDenied;
  std::pair<FakeDisk*, Handle*> context{this, handle};
  return ReadBufferedLine(handle->reader, Fill, &context, line, length);
}

int FakeDisk::TextAtEnd(DosFile& file, bool* atEnd) {
  *atEnd = true;
  Handle* handle = HandleOf(file, Kind::kTextRead);
  if (!handle) return kAccessDenied;
  std::pair<FakeDisk*, Handle*> context{this, handle};
  return BufferedTextAtEnd(handle->reader, Fill, &context, atEnd);
}

int FakeDisk::CreateTextFile(DosFile& file, std::string_view name) {
  const std::string key = Key(name);
  if (std::find(protected_.begin(), protected_.end(), key) != protected_.end()) {
    ForgetFile(file);
    SetFileName(file, name);
    return kAccessDenied;
  }
  Handle* handle;
  int code = Open(file, name, Kind::kTextWrite, &handle);
  if (code != kDosOk) file.slot = -1;
  return code;
}

void FakeDisk::ProtectFromWriting(std::string_view name) { protected_.push_back(Key(name)); }

int FakeDisk::WriteTextLine(DosFile& file, const unsigned char* text, int length) {
  std::string line(reinterpret_cast<const char*>(text), static_cast<size_t>(length > 0 ? length : 0));
  line += "\r\n";
  return WriteFileBytes(file, reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
}

int FakeDisk::WriteFileBytes(DosFile& file, const unsigned char* text, int length) {
  Handle* handle = HandleOf(file, Kind::kTextWrite);
  if (!handle) return kAccessDenied;
  if (handle->writeError != kDosOk) return handle->writeError;
  int code = FaultFor(Op::kWrite, handle->key);
  const long bytes = length > 0 ? length : 0;
  if (code == kDosOk && freeSpace_ >= 0 && bytes > freeSpace_) code = kDiskWriteError;
  if (code != kDosOk) {
    handle->writeError = code;
    return code;
  }
  if (freeSpace_ >= 0) freeSpace_ -= bytes;
  handle->written.append(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
  return kDosOk;
}

int FakeDisk::CloseFile(DosFile& file) {
  if (!IsOpen(file)) {
    file.slot = -1;
    return kDosOk;
  }
  Handle& handle = handles_[file.slot];
  file.slot = -1;
  int code = FaultFor(Op::kClose, handle.key);
  if (handle.kind == Kind::kTextWrite) {
    if (code == kDosOk) code = handle.writeError;
    if (code == kDosOk) files_[handle.key] = handle.written;
  }
  handle = Handle{};
  return code;
}

void FakeDisk::ForgetFile(DosFile& file) {
  if (IsOpen(file)) handles_[file.slot] = Handle{};
  file.slot = -1;
  file.nameLen = 0;
  std::memset(file.name, 0, sizeof file.name);
}

void FakeDisk::DiscardUnfinishedFiles() {
  for (Handle& handle : handles_) {
    if (handle.kind == Kind::kTextWrite) handle = Handle{};
  }
  if (whenRunEnds_) whenRunEnds_(*this);
}

void FakeDisk::ResetFiles() {
  for (Handle& handle : handles_) handle = Handle{};
  protected_.clear();
}

}  // namespace kavel::test
