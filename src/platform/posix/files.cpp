// PLACEHOLDER: replaced by the real implementation.
#include "platform/files.h"
namespace kavel {
std::string_view FileName(const DosFile& f) { return std::string_view(reinterpret_cast<const char*>(f.name), f.nameLen); }
bool IsOpen(const DosFile& f) { return f.slot >= 0; }
bool FindFirstFile(std::string_view) { return false; }
int OpenRecordFile(DosFile&, std::string_view, uint32_t) { return kFileNotFound; }
int SeekRecord(DosFile&, int32_t) { return 0; }
int ReadRecord(DosFile&, unsigned char*) { return kDiskReadError; }
int ReadRecordBlock(DosFile&, int32_t, int32_t, unsigned char*, int32_t* n) { *n = 0; return 0; }
int RecordCount(DosFile&, int32_t* c) { *c = 0; return 0; }
int OpenTextFile(DosFile&, std::string_view) { return kFileNotFound; }
int ReadTextLine(DosFile&, unsigned char*, int* len) { *len = 0; return 0; }
int TextAtEnd(DosFile&, bool* e) { *e = true; return 0; }
int CreateTextFile(DosFile&, std::string_view) { return kPathNotFound; }
int WriteTextLine(DosFile&, const unsigned char*, int) { return 0; }
int CloseFile(DosFile& f) { f.slot = -1; return 0; }
void DiscardUnfinishedFiles() {}
void ResetFiles() {}
}  // namespace kavel
