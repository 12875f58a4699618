#include "platform/platform.h"

#include "platform/notes.h"

namespace kavel {

void ResetPlatform() {
  ResetFiles();
  ResetProcess();
  SetVideoBios(nullptr);
  ResetScreen();
  ResetNotes();
}

}  // namespace kavel
