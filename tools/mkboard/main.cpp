// mkboard DESCRIPTION-FILE OUTPUT-DIRECTORY: writes the board a description
// file describes (the format is in boardwriter.h). Exit status 0, or 2 with
// a one-line message on standard error; warnings, one line each, go there
// too. mkboard --version prints the release on standard output.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "mkboard/boardwriter.h"
#include "version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "mkboard (KAVEL) " << kavel::kVersion << '\n';
    return std::cout.flush() ? 0 : 2;
  }
  if (argc != 3) {
    std::cerr << "usage: mkboard DESCRIPTION-FILE OUTPUT-DIRECTORY\n"
                 "       mkboard --version\n";
    return 2;
  }
  std::string error;
  std::vector<std::string> warnings;
  const bool made = kavel::board::MakeBoard(argv[1], argv[2], error, &warnings);
  for (const std::string& warning : warnings) std::cerr << "mkboard: warning: " << warning << '\n';
  if (!made) {
    std::cerr << "mkboard: " << error << '\n';
    return 2;
  }
  return 0;
}
