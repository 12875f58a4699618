// The files.h functions: each hands its call to the disk in use.
#include "platform/files.h"

#include <cstring>

#include "platform/disk.h"

namespace kavel {
namespace {

// The disk chosen by UseDisk; null is the host's own.
Disk* chosen = nullptr;

}  // namespace

Disk& CurrentDisk() { return chosen != nullptr ? *chosen : HostDisk(); }

void UseDisk(Disk* disk) { chosen = disk; }

void SetFileName(DosFile& file, std::string_view name) {
  const size_t length = name.size() < sizeof file.name ? name.size() : sizeof file.name;
  std::memcpy(file.name, name.data(), length);
  file.nameLen = static_cast<uint8_t>(length);
}

std::string_view FileName(const DosFile& file) {
  return std::string_view(reinterpret_cast<const char*>(file.name), file.nameLen);
}

bool IsOpen(const DosFile& file) { return CurrentDisk().IsOpen(file); }

bool FindFirstFile(std::string_view name) { return CurrentDisk().FindFirstFile(name); }

int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  return CurrentDisk().OpenRecordFile(file, name, recordSize);
}

int SeekRecord(DosFile& file, int32_t record) { return CurrentDisk().SeekRecord(file, record); }

int ReadRecord(DosFile& file, unsigned char* record) { return CurrentDisk().ReadRecord(file, record); }

int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                    int32_t* recordsRead) {
  return CurrentDisk().ReadRecordBlock(file, first, maxRecords, buffer, recordsRead);
}

int RecordCount(DosFile& file, int32_t* count) { return CurrentDisk().RecordCount(file, count); }

int OpenTextFile(DosFile& file, std::string_view name) { return CurrentDisk().OpenTextFile(file, name); }

int ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  return CurrentDisk().ReadTextLine(file, line, length);
}

int TextAtEnd(DosFile& file, bool* atEnd) { return CurrentDisk().TextAtEnd(file, atEnd); }

int CreateTextFile(DosFile& file, std::string_view name) { return CurrentDisk().CreateTextFile(file, name); }

int OpenHostTextFile(DosFile& file, std::string_view hostPath) {
  return CurrentDisk().OpenHostTextFile(file, hostPath);
}

int CreateHostTextFile(DosFile& file, std::string_view hostPath) {
  return CurrentDisk().CreateHostTextFile(file, hostPath);
}

int WriteFileBytes(DosFile& file, const unsigned char* bytes, int length) {
  return CurrentDisk().WriteFileBytes(file, bytes, length);
}

void ProtectFromWriting(std::string_view name) { CurrentDisk().ProtectFromWriting(name); }

int WriteTextLine(DosFile& file, const unsigned char* text, int length) {
  return CurrentDisk().WriteTextLine(file, text, length);
}

int CloseFile(DosFile& file) { return CurrentDisk().CloseFile(file); }

void ForgetFile(DosFile& file) { CurrentDisk().ForgetFile(file); }

void DiscardUnfinishedFiles() { CurrentDisk().DiscardUnfinishedFiles(); }

void ResetFiles() { CurrentDisk().ResetFiles(); }

}  // namespace kavel
