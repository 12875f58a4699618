// DOS names on a Windows host: how a name the program builds becomes a
// UTF-16 path for the W API, how text crosses between CP437 and UTF-16, and
// which DOS error code a Windows error stands for. Internal to the Windows
// backend; kept apart so the mapping can be tested on its own.
//
// A name is cut at its first NUL byte and to its first 79 characters, its
// bytes turned into UTF-16 through the screen's CP437 table, then:
//   "X:rest" (either case)  PELORVAN_DRIVE_X set and not empty: that folder
//                           followed by rest (as if rest began with "\");
//                           otherwise the host's own drive X: and rest
//   "\rest"                 the root of the current drive: the mapped
//                           drive whose folder holds the working directory
//                           (the longest such), else the host's own "\rest"
//   "/rest", "\\rest"       as it stands, for the host to resolve
//   "rest"                  relative to the working directory, as it stands
//                           but that it stays on the current drive when a
//                           mapped drive's folder holds the working
//                           directory: each ".." that would climb above that
//                           drive's root is left out (climb.h)
// Windows itself finds names in any case and resolves "." and "..".
#pragma once

#include <windows.h>

#include <string_view>

namespace kavel {

// UTF-16 code units a mapped path may hold, its terminating NUL included.
constexpr int kWidePathCapacity = 1024;

struct WidePath {
  wchar_t text[kWidePathCapacity];  // NUL-terminated
  int length;
};

// Maps `dosName` to a host path without touching the file system (beyond
// the environment, and the working directory when a "\" name, or a
// relative name that climbs above it, meets a mapped drive). Returns 0, or 5 when the path would not fit.
int MapDosName(std::string_view dosName, WidePath& path);

// The DOS error code for Windows error `error` (0 gives 0): 2, 3, 4 and 5
// are their own; disk full (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL) 101;
// a sharing or lock violation 5; read fault 30, write fault 29; anything
// else 5.
int DosCodeFor(DWORD error);

// The UTF-16 unit the screen shows for CP437 byte `c`; ASCII stays itself.
wchar_t Cp437ToWide(unsigned char c);

// The CP437 byte for UTF-16 unit `w`: ASCII stays itself, a character the
// code page has becomes its byte, any other becomes "?".
unsigned char WideToCp437(wchar_t w);

// Writes UTF-16 `text` (NUL-terminated) as UTF-8 into `out` (`capacity`
// bytes, NUL-terminated) and returns its length; a text that does not fit
// is cut at a whole character.
int WideToUtf8(const wchar_t* text, char* out, int capacity);

// Forgets the current drive, found again on the next "\" name.
void ResetNames();

}  // namespace kavel
