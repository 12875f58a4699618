// EXPECT_RUN_ENDS: a statement that ends the run, its exit status and the
// run-time error line it shows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "pc/screen.h"

namespace kavel::test {

// `literal` as a death test's regular expression matching it exactly.
inline std::string Escaped(const std::string& literal) {
  std::string out;
  for (char c : literal) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace kavel::test

// Death tests match what the process wrote to standard error, and the
// run-time error line goes to the screen: the screen is mirrored as text to
// standard output, which is sent to standard error first.
#define EXPECT_RUN_ENDS(statement, code, line)                 \
  EXPECT_EXIT(                                                 \
      {                                                        \
        dup2(STDERR_FILENO, STDOUT_FILENO);                    \
        ::kavel::InitScreen(::kavel::MirrorMode::kText);       \
        statement;                                             \
      },                                                       \
      ::testing::ExitedWithCode(code), ::kavel::test::Escaped(line))
