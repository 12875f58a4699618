// mkboard DESCRIPTION-FILE OUTPUT-DIRECTORY: writes the board a description
// file describes (the format is in boardwriter.h, and in kavel-board(1)).
// Exit status 0, or 2 with a one-line message on standard error; warnings,
// one line each, go there too. mkboard --version prints the release and
// mkboard --help the usage, on standard output. The build tree's board
// writer, for the tests and the benchmark; an install has it as
// `kavel board`.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "mkboard/boardwriter.h"
#include "version.h"

namespace {

constexpr char kUsage[] =
    "usage: mkboard DESCRIPTION-FILE OUTPUT-DIRECTORY\n"
    "       mkboard --version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "mkboard (KAVEL) " << kavel::kVersion << '\n';
    return std::cout.flush() ? 0 : 2;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage << "       mkboard --help\n"
              << "Writes CONFIG.TG, CONFRENC.DAT and USERS.DAT from a description; the format\n"
                 "is in 'man kavel-board'.\n";
    return std::cout.flush() ? 0 : 2;
  }
  if (argc != 3) {
    std::cerr << kUsage;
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
