// The board's files: CONFIG.TG, CONFRENC.DAT and USERS.DAT. They are only
// ever read. Each record is read into a byte buffer and its fields decoded
// little-endian at their offsets; nothing else of a record is interpreted.
// A failed file operation ends the run with its DOS error code.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "textutil/textutil.h"

namespace kavel {

constexpr uint32_t kConfigRecSize = 7076;
constexpr uint32_t kConferenceRecSize = 103;
constexpr int kConferenceCount = 27;  // "@", "A" to "Z"
constexpr uint32_t kConferenceFileSize = kConferenceRecSize * kConferenceCount;  // 2781
constexpr uint32_t kUserRecSize = 694;

// CONFIG.TG, the fields the system reads.
struct ConfigRec {
  Text DataPath;           // directory of USERS.DAT and CONFRENC.DAT, as stored
  uint8_t PostRatio[256];  // posts per call in hundredths, by SL
};

// One conference of CONFRENC.DAT.
struct ConferenceRec {
  Text ConfACS;  // at most 102 characters
};

// One USERS.DAT record, the fields the system reads.
struct UserRec {
  Text Name;           // at most 36 characters
  Text AltName;
  Text BirthDate;      // at most 8 characters, MM/DD/YY
  unsigned char Sex;
  uint8_t XCode;
  uint8_t Flags1;
  uint8_t Flags2;      // bit 02h: passed over by the scan
  uint8_t SL;
  uint8_t RFlags[3];
  uint8_t EFlags[4];
  uint8_t FFlags[4];
  uint16_t Posts;
  uint16_t Uploads;
  uint16_t Downloads;
  int32_t UploadK;
  int32_t DownloadK;
  int32_t TimeOn;
  uint16_t Calls;
  int16_t TValue;
};

extern ConfigRec SysConfig;
extern ConferenceRec Conferences[kConferenceCount];  // index: letter - '@'
extern UserRec CurUser;
extern DosFile UserFile;

// Decoders of the raw records (also for tests and fuzzing).
void DecodeConfigRec(const unsigned char* bytes, ConfigRec& out);       // 7076 bytes
void DecodeConferences(const unsigned char* bytes, ConferenceRec* out); // 2781 bytes
void DecodeUserRec(const unsigned char* bytes, UserRec& out);           // 694 bytes

// Reads the first record of `bbsDir` + "CONFIG.TG" into SysConfig.
void ReadSystemConfig(const Text& bbsDir);

// Rereads the first 2781 bytes of DataPath + "CONFRENC.DAT" into
// Conferences. Opened, read and closed at every call.
void ReadConferences();

// Opens DataPath + "USERS.DAT"; it stays open until CloseUserFile.
void OpenUserFile();

// Closes UserFile if it is open; a failure to close is discarded.
void CloseUserFile();

// USERS.DAT's length in whole records, measured now.
int32_t UserRecordCount();

// Reads record `n` (0-based; a negative n reads record 0) into CurUser, or
// does nothing when n is at or past the end of the file as it is now.
void ReadUser(int32_t n);

// Records in the user scan's read-ahead block.
constexpr int32_t kUserAheadRecords = 256;

// The user scan's read of record `n`, for n counting up from 0: the same as
// ReadUser(n), but records come through a read-ahead block whose length is
// measured afresh at every block.
void ReadUserAhead(int32_t n);

// Loads the user of a ranking place: 0 clears CurUser and names it
// "<none>" without touching the file; otherwise ReadUser(userNo - 1).
void LoadRankedUser(uint16_t userNo);

// All of the above back to zero, UserFile closed.
void ResetBbsFiles();

}  // namespace kavel
