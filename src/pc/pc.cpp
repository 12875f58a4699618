#include "pc/pc.h"

#include "pc/notes.h"

namespace kavel {

void ResetPlatform() {
  ResetFiles();
  ResetProcess();
  SetVideoBios(nullptr);
  ResetScreen();
  ResetNotes();
}

}  // namespace kavel
