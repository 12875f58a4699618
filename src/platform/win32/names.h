// Host paths on a Windows host: how a HostPath (host_files.h) becomes a
// UTF-16 path for the W API, how text crosses between CP437 and UTF-16, and
// which DOS error code a Windows error stands for. Internal to the Windows
// backend; kept apart so it can be tested on its own.
//
// A mapped DOS name is its drive's folder in UTF-8, as the environment's
// UTF-16 gave it (GetEnvHostPath), and then the DOS name's CP437 bytes,
// which become UTF-16 through the screen's CP437 table, as they stand:
// Windows itself finds names in any case and resolves "." and "..". A
// sysop's host path is in the ANSI code page, as the C runtime hands over
// arguments.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/host_files.h"

namespace kavel {

// UTF-16 code units a mapped path may hold, its terminating NUL included.
constexpr int kWidePathCapacity = 1024;

struct WidePath {
  wchar_t text[kWidePathCapacity];  // NUL-terminated
  int length;
};

// Makes `out` from `path` without touching the file system: a mapped
// name's part before `dosFrom` from UTF-8, the rest from CP437. Returns 0,
// 3 for a sysop's host path that is empty or holds NUL, or 5 when the path
// does not fit or is no text in its code page (its part before `dosFrom`
// no UTF-8).
int ToWidePath(const HostPath& path, WidePath& out);

// Writes UTF-8 `text` as UTF-16 into `out` (`capacity` units,
// NUL-terminated) and returns its length; -1 when it does not fit or is no
// UTF-8. A surrogate half on its own, as WideToUtf8 writes it, is read
// back as itself.
int Utf8ToWide(std::string_view text, wchar_t* out, int capacity);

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
// is cut at a whole character. A pair of surrogates is its character's
// four bytes; a surrogate half on its own is three bytes of its own.
int WideToUtf8(const wchar_t* text, char* out, int capacity);

}  // namespace kavel
