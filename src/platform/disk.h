// The file services of files.h behind one small interface: the host
// backend implements it on the real file system, and tests put an
// in-memory disk in its place (tests/support/fake_disk.h) to drive every
// fault a caller must handle (a read or write fault, a full disk, a denied
// open, a file that shrinks between two calls) deterministically.
//
// Each member does exactly what the files.h function of the same name
// says; the free functions of files.h call the disk in use. A disk that
// knows the host side of a failure records it (RecordFileFailure, notes.h);
// one that does not leaves the note to the DOS name and the code.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace kavel {

class Disk {
 public:
  virtual bool FindFirstFile(std::string_view name) = 0;
  virtual bool IsOpen(const DosFile& file) = 0;

  virtual int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) = 0;
  virtual int SeekRecord(DosFile& file, int32_t record) = 0;
  virtual int ReadRecord(DosFile& file, unsigned char* record) = 0;
  virtual int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                              int32_t* recordsRead) = 0;
  virtual int RecordCount(DosFile& file, int32_t* count) = 0;

  virtual int OpenTextFile(DosFile& file, std::string_view name) = 0;
  virtual int ReadTextLine(DosFile& file, unsigned char* line, int* length) = 0;
  virtual int TextAtEnd(DosFile& file, bool* atEnd) = 0;

  virtual int CreateTextFile(DosFile& file, std::string_view name) = 0;
  virtual int OpenHostTextFile(DosFile& file, std::string_view hostPath) = 0;
  virtual int CreateHostTextFile(DosFile& file, std::string_view hostPath) = 0;
  virtual void ProtectFromWriting(std::string_view name) = 0;
  virtual int WriteTextLine(DosFile& file, const unsigned char* text, int length) = 0;
  virtual int WriteFileBytes(DosFile& file, const unsigned char* bytes, int length) = 0;

  virtual int CloseFile(DosFile& file) = 0;
  virtual void ForgetFile(DosFile& file) = 0;
  virtual void DiscardUnfinishedFiles() = 0;
  virtual void ResetFiles() = 0;

 protected:
  ~Disk() = default;
};

// The host's own file system (the backend's disk). Always the same object.
Disk& HostDisk();

// The disk the files.h functions use: the host's unless UseDisk chose
// another.
Disk& CurrentDisk();

// Tests: routes every files.h function to `disk` from now on; nullptr goes
// back to the host's. The caller keeps `disk` alive while it is in use.
// ResetPlatform keeps the choice (a whole run may start on a chosen disk).
void UseDisk(Disk* disk);

// Records `name` (cut to the DosFile's capacity) as the name `file` was
// opened or created under, the location its errors report. For disks.
void SetFileName(DosFile& file, std::string_view name);

}  // namespace kavel
