// A whole run of the real program on a board made of random bytes.
//
// Each input becomes a fresh board directory, mapped as drive C:, holding
// the control file CTL.TXT, up to two templates T1.TPL and T2.TPL, CONFIG.TG,
// CONFRENC.DAT and USERS.DAT of any size (short and empty ones included),
// and an empty bulletin directory BUL. The program runs as a child process
// with its output thrown away. The fuzzer chooses every byte of the files,
// but names only from the lists below: the pair lines are built from them,
// so no run can write outside the board whatever the input holds.
//
// Input, front to back (a short input reads as zeros past its end):
//   1 byte   files written: bit 0 T1.TPL, 1 T2.TPL, 2 CONFIG.TG,
//            3 CONFRENC.DAT, 4 USERS.DAT
//   1 byte   bits 0-2 DataPath (kDataPaths); bit 3: CONFIG.TG is the
//            chunk's bytes as they stand (else 7076 bytes, zero but for the
//            chunk as PostRatio and the chosen DataPath); bit 4: CONFRENC.DAT
//            is the chunk as it stands (else padded with zeros to 2781)
//   1 byte   bits 0-1 the control file's line end, bits 2-3 its line 2,
//            bit 4 TELEGARD set to C:\, bits 5-6 the argument, bit 7 a
//            Ctrl-Z and a further pair after the last line
//   1 byte   number of pair lines, folded to 0..7; then one byte per pair:
//            bits 0-2 template, bits 3-5 bulletin, bits 6-7 the line's form
//   chunks   (16-bit length, then bytes) the ACS (CR, LF and Ctrl-Z left
//            out, so it stays line 1), T1.TPL, T2.TPL, CONFIG.TG,
//            CONFRENC.DAT, USERS.DAT
//
// Properties: the run ends within 10 seconds, by an exit and never by a
// signal, with 0, 1 or a DOS error code, and without a sanitizer report
// (the child's sanitizers exit with 77); every file of the board is
// byte-identical afterwards and no file is added beside them; the bulletin
// directory holds only bulletins named by pair lines (no temporary file
// left), each made of lines of at most 255 characters, each ending in CR
// LF; after status 0 every pair with an existing template has made its
// bulletin.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

using kavel::fuzz::Fail;
namespace fuzz = kavel::fuzz;

#ifndef KAVEL_PELORVAN
#error "KAVEL_PELORVAN must name the program under test"
#endif

namespace {

constexpr size_t kConfigSize = 7076;
constexpr size_t kDataPathAt = 2;
constexpr size_t kPostRatioAt = 3167;
constexpr size_t kConferenceFileSize = 2781;
constexpr int kSanitizerStatus = 77;
constexpr int kTimeoutMs = 10000;

// Where DataPath may send the program; the last entry keeps CONFIG.TG's own.
constexpr const char* kDataPaths[] = {"C:\\", "", "\\", "C:", "c:\\.\\", "C:\\NOPE\\", "C:\\BUL\\", nullptr};
constexpr const char* kLineEnds[] = {"\r\n", "\n", "\r", "\r\n"};
constexpr const char* kLine2[] = {"", "C:\\", "  c:\\  ", "\\"};
constexpr const char* kArguments[] = {"CTL.TXT", "C:\\CTL.TXT", "ctl.txt", "c:ctl.txt"};
constexpr const char* kTemplates[] = {"T1.TPL", "T2.TPL", "t1.tpl", "C:\\T2.TPL",
                                      "BUL\\B1.BUL", "MISSING.TPL", "T?.TPL", "BUL"};
constexpr const char* kBulletins[] = {"BUL\\B1.BUL", "BUL\\B2.BUL", "bul\\b1.bul", "C:\\BUL\\B3.BUL",
                                      "\\BUL\\B2.BUL", "NODIR\\B.BUL", "BUL", "BUL\\B1.BUL   "};
// The host file each bulletin choice names inside BUL, or "" for none.
constexpr const char* kBulletinFiles[] = {"B1.BUL", "B2.BUL", "B1.BUL", "B3.BUL", "B2.BUL", "", "", "B1.BUL"};
constexpr const char* kSpacedBulletin = " BUL";

// One pair line as the fuzzer chose it.
struct Pair {
  int templ;
  int bulletin;
  int form;  // 0 "T B", 1 with blanks around, 2 a comment, 3 two spaces between
};

struct Board {
  uint8_t present;
  std::map<std::string, std::string> files;  // host name in the board -> bytes
  std::vector<Pair> pairs;
  bool telegard;
  std::string argument;
};

std::string WithoutLineBreaks(std::string_view acs) {
  std::string out;
  for (char c : acs) {
    if (c != '\r' && c != '\n' && c != 0x1A) out += c;
  }
  return out;
}

std::string PairLine(const Pair& pair) {
  const std::string t = kTemplates[pair.templ];
  const std::string b = kBulletins[pair.bulletin];
  switch (pair.form) {
    case 0: return t + " " + b;
    case 1: return "  " + t + " " + b + "  ";
    case 2: return ";" + t + " " + b;
    default: return t + "  " + b;
  }
}

std::string ConfigFile(std::string_view chunk, bool raw, const char* dataPath) {
  if (raw) return std::string(chunk);
  std::string config(kConfigSize, '\0');
  config.replace(kPostRatioAt, std::min<size_t>(chunk.size(), 256), chunk.substr(0, 256));
  if (dataPath != nullptr) {
    config[kDataPathAt] = static_cast<char>(std::strlen(dataPath));
    config.replace(kDataPathAt + 1, std::strlen(dataPath), dataPath);
  }
  return config;
}

Board TakeBoard(fuzz::InputCursor& in) {
  Board board;
  board.present = in.Byte();
  const uint8_t boardChoice = in.Byte();
  const uint8_t runChoice = in.Byte();
  const int pairCount = in.Byte() % 8;
  for (int i = 0; i < pairCount; ++i) {
    const uint8_t choice = in.Byte();
    board.pairs.push_back({choice & 7, (choice >> 3) & 7, choice >> 6});
  }
  const std::string acs = WithoutLineBreaks(in.Chunk());
  const std::string_view templates[2] = {in.Chunk(), in.Chunk()};
  const std::string_view config = in.Chunk();
  const std::string_view conferences = in.Chunk();
  const std::string_view users = in.Chunk();

  const char* eol = kLineEnds[runChoice & 3];
  std::string control = acs + eol + kLine2[(runChoice >> 2) & 3] + eol;
  for (const Pair& pair : board.pairs) control += PairLine(pair) + eol;
  if (runChoice & 0x80) control += "\x1A" "T1.TPL BUL\\B3.BUL" + std::string(eol);
  board.telegard = (runChoice & 0x10) != 0;
  board.argument = kArguments[(runChoice >> 5) & 3];

  board.files["CTL.TXT"] = control;
  if (board.present & 1) board.files["T1.TPL"] = templates[0];
  if (board.present & 2) board.files["T2.TPL"] = templates[1];
  if (board.present & 4) board.files["CONFIG.TG"] = ConfigFile(config, boardChoice & 8, kDataPaths[boardChoice & 7]);
  if (board.present & 8) {
    std::string file(conferences);
    if (!(boardChoice & 0x10) && file.size() < kConferenceFileSize) file.resize(kConferenceFileSize, '\0');
    board.files["CONFRENC.DAT"] = file;
  }
  if (board.present & 16) board.files["USERS.DAT"] = users;
  return board;
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.insert(entry.path().filename().string());
  }
  if (error) Fail("cannot list %s", dir.c_str());
  return names;
}

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs the program in `dir` and gives its wait status; a run that outlives
// the time limit is killed and reported.
int RunProgram(const std::string& dir, const Board& board) {
  std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "TERM=dumb",
      "PELORVAN_DRIVE_C=" + dir,
      "ASAN_OPTIONS=exitcode=77:detect_leaks=1:abort_on_error=0",
      "UBSAN_OPTIONS=halt_on_error=1:exitcode=77:print_stacktrace=1",
  };
  if (board.telegard) env.push_back("TELEGARD=C:\\");
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = KAVEL_PELORVAN;
  std::string argument = board.argument;
  char* argv[] = {program.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) Fail("cannot start %s: %s", program.c_str(), std::strerror(spawned));

  const int64_t deadline = MonotonicMs() + kTimeoutMs;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) Fail("waitpid failed: %s", std::strerror(errno));
    if (MonotonicMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      Fail("the run did not end within %d ms", kTimeoutMs);
    }
    const timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
}

void CheckStatus(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) Fail("the run was ended by signal %d", WTERMSIG(waitStatus));
  if (!WIFEXITED(waitStatus)) Fail("the run neither exited nor was killed (%d)", waitStatus);
  const int status = WEXITSTATUS(waitStatus);
  if (status == kSanitizerStatus) Fail("the run ended with a sanitizer report (above)");
  static const std::set<int> kAllowed = {0, 1, 2, 3, 4, 5, 29, 30, 100, 101};
  if (!kAllowed.count(status)) Fail("the run ended with status %d", status);
}

// Every line of `bulletin` ends in CR LF and holds at most 255 characters.
void CheckBulletin(const std::string& name, const std::string& bulletin) {
  size_t start = 0;
  while (start < bulletin.size()) {
    const size_t end = bulletin.find("\r\n", start);
    if (end == std::string::npos) {
      Fail("%s ends without CR LF: \"%s\"", name.c_str(), fuzz::Escaped(bulletin.substr(start)).c_str());
    }
    if (end - start > 255) Fail("%s has a line of %zu characters", name.c_str(), end - start);
    start = end + 2;
  }
}

void CheckBoard(const std::string& dir, const Board& board, int status) {
  std::set<std::string> expected = {"BUL"};
  for (const auto& [name, bytes] : board.files) {
    expected.insert(name);
    if (fuzz::ReadHostFile(dir + "/" + name) != bytes) Fail("the run changed the board's %s", name.c_str());
  }
  // Two spaces before the bulletin name "BUL" make the bulletin " BUL": the
  // name reaches the file system with its leading space.
  std::set<std::string> listing = Listing(dir);
  if (listing.count(kSpacedBulletin) && std::filesystem::is_regular_file(dir + "/" + kSpacedBulletin)) {
    bool named = false;
    for (const Pair& pair : board.pairs) named |= pair.form == 3 && pair.bulletin == 6;
    if (!named) Fail("the board's directory holds \"%s\", which no pair names", kSpacedBulletin);
    CheckBulletin(kSpacedBulletin, fuzz::ReadHostFile(dir + "/" + kSpacedBulletin));
    listing.erase(kSpacedBulletin);
  }
  if (listing != expected) Fail("the run added or removed a file in the board's directory");

  std::set<std::string> named;
  for (const Pair& pair : board.pairs) {
    if (pair.form <= 1 && *kBulletinFiles[pair.bulletin] != '\0') named.insert(kBulletinFiles[pair.bulletin]);
  }
  for (const std::string& name : Listing(dir + "/BUL")) {
    if (!named.count(name)) Fail("the bulletin directory holds %s, which no pair names", name.c_str());
    CheckBulletin(name, fuzz::ReadHostFile(dir + "/BUL/" + name));
  }

  if (status != 0) return;
  for (const Pair& pair : board.pairs) {
    const bool templateThere = ((pair.templ == 0 || pair.templ == 2) && (board.present & 1)) ||
                               ((pair.templ == 1 || pair.templ == 3) && (board.present & 2));
    if (pair.form == 2 || pair.form == 3 || !templateThere || *kBulletinFiles[pair.bulletin] == '\0') continue;
    struct stat info;
    const std::string path = dir + "/BUL/" + kBulletinFiles[pair.bulletin];
    if (stat(path.c_str(), &info) != 0) Fail("a complete run did not make %s", path.c_str());
  }
}

// The child's coverage does not reach the fuzzer, so the outcome stands in
// for it: each exit status and each set of bulletins made is a branch of
// its own, and an input that reaches a new one is kept in the corpus.
volatile int sink;

__attribute__((noinline)) void NoteOutcome(int status, const std::string& dir) {
  switch (status) {
    case 0: sink = 0; break;
    case 1: sink = 1; break;
    case 2: sink = 2; break;
    case 3: sink = 3; break;
    case 4: sink = 4; break;
    case 5: sink = 5; break;
    case 29: sink = 29; break;
    case 30: sink = 30; break;
    case 100: sink = 100; break;
    case 101: sink = 101; break;
    default: sink = -1; break;
  }
  int made = 0;
  for (const std::string& name : Listing(dir + "/BUL")) {
    if (name == "B1.BUL") made |= 1;
    if (name == "B2.BUL") made |= 2;
    if (name == "B3.BUL") made |= 4;
  }
  switch (made) {
    case 0: sink = 10; break;
    case 1: sink = 11; break;
    case 2: sink = 12; break;
    case 3: sink = 13; break;
    case 4: sink = 14; break;
    case 5: sink = 15; break;
    case 6: sink = 16; break;
    default: sink = 17; break;
  }
  if (std::getenv("KAVEL_FUZZ_RUN_VERBOSE") != nullptr) {
    std::fprintf(stderr, "fuzz_run: status %d, bulletins made %d\n", status, made);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor in(data, size);
  const Board board = TakeBoard(in);
  const std::string dir = fuzz::MakeFreshDir(fuzz::ProcessScratchDir("run"));
  for (const auto& [name, bytes] : board.files) fuzz::WriteHostFile(dir + "/" + name, bytes);
  if (mkdir((dir + "/BUL").c_str(), 0777) != 0) Fail("cannot make %s/BUL", dir.c_str());

  const int waitStatus = RunProgram(dir, board);
  CheckStatus(waitStatus);
  CheckBoard(dir, board, WEXITSTATUS(waitStatus));
  NoteOutcome(WEXITSTATUS(waitStatus), dir);
  fuzz::RemoveTree(dir);
  return 0;
}
