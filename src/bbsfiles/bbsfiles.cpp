// PLACEHOLDER: replaced by the real implementation.
#include "bbsfiles/bbsfiles.h"
namespace kavel {
ConfigRec SysConfig;
ConferenceRec Conferences[kConferenceCount];
UserRec CurUser;
DosFile UserFile;
void DecodeConfigRec(const unsigned char*, ConfigRec&) {}
void DecodeConferences(const unsigned char*, ConferenceRec*) {}
void DecodeUserRec(const unsigned char*, UserRec&) {}
void ReadSystemConfig(const Text&) {}
void ReadConferences() {}
void OpenUserFile() {}
void CloseUserFile() {}
int32_t UserRecordCount() { return 0; }
void ReadUser(int32_t) {}
void ReadUserAhead(int32_t) {}
void LoadRankedUser(uint16_t) {}
void ResetBbsFiles() {}
}  // namespace kavel
