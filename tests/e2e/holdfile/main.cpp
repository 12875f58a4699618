// holdfile PATH: a Windows program that holds the file PATH open for
// reading, sharing reading only, as a DOS program under DOSBox holds the
// bulletin it shows, until its standard input ends. Says "held" once the
// file is open. Built for Windows only: the end-to-end suite starts it
// through wine beside pelorvan.exe (tests/e2e/windows_test.cpp).
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: holdfile PATH\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  CloseHandle(file);
  return 0;
}
