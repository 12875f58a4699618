// Bytes as one plain line of text, for test and fuzz output and the names
// CTest gives the cases of a table (GoogleTest's PrintTo): printable ASCII
// as it stands, every other byte and the backslash and double quote as
// \xNN, cut with "..." after `limit` characters.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace kavel::test {

inline std::string Printable(std::string_view bytes, size_t limit = std::string_view::npos) {
  std::string out;
  size_t used = 0;
  for (; used < bytes.size() && out.size() < limit; ++used) {
    const unsigned char c = static_cast<unsigned char>(bytes[used]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out.append(hex, 4);
    }
  }
  if (used < bytes.size()) {
    for (int dot = 0; dot < 3; ++dot) out.push_back('.');
  }
  return out;
}

// `bytes` in double quotes, as Printable (appended piece by piece: GCC 12
// warns, -Wrestrict, of a bogus overlap in "literal" + std::string).
inline std::string Quoted(std::string_view bytes) {
  std::string quoted = "\"";
  quoted += Printable(bytes);
  quoted += '"';
  return quoted;
}

}  // namespace kavel::test
