// Test parameters as short readable text, for the names CTest gives the
// cases of a table (GoogleTest's PrintTo): bytes outside printable ASCII as
// \xNN, so that a case's name is one plain line.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace kavel::test {

inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// `bytes` in double quotes, as Printable.
inline std::string Quoted(std::string_view bytes) { return "\"" + Printable(bytes) + "\""; }

}  // namespace kavel::test
