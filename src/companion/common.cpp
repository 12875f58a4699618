#include "companion/common.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "companion/commands.h"
#include "pc/dos_names.h"
#include "pc/files.h"
#include "pc/notes.h"
#include "pc/process.h"
#include "pc/screen.h"
#include "platform/terminal.h"
#include "rankings/rankings.h"

namespace kavel::companion {

Out::Out() : colour_(DetectMirrorMode() == MirrorMode::kTerminal) {}

void Out::Put(std::string_view text) { Print(text); }

void Out::Bold(std::string_view text) {
  if (colour_) Put("\033[1m");
  Put(text);
  if (colour_) Put("\033[0m");
}

void Out::Colour(char colour, std::string_view text) {
  const char* code = colour == 'r' ? "\033[31m"
                     : colour == 'g' ? "\033[32m"
                     : colour == 'y' ? "\033[33m"
                     : colour == 'c' ? "\033[36m"
                                     : "\033[2m";
  if (colour_) Put(code);
  Put(text);
  if (colour_) Put("\033[0m");
}

void Print(std::string_view text) { WriteTerminal(text); }

void Error(std::string_view message) {
  std::string line = "kavel: ";
  line += message;
  line += '\n';
  WriteStandardError(line.data(), line.size());
}

int UsageError(std::string_view command, std::string_view message) {
  Error(message);
  std::string hint = "Try 'kavel ";
  if (!command.empty()) {
    hint += command;
    hint += ' ';
  }
  hint += "--help'.\n";
  WriteStandardError(hint.data(), hint.size());
  return kUsage;
}

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

std::string Glyphs(std::string_view text) {
  std::string out;
  for (char c : text) AppendCp437AsUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict) of a bogus overlap
  // in "literal" + std::string.
  std::string quoted = "\"";
  quoted += Glyphs(text);
  quoted += '"';
  return quoted;
}

std::string HostPath(const Text& dosName) {
  char path[4096];
  const int code = HostPathOf(View(dosName), path, sizeof path);
  // None: why, in the run's words ("drive D: is not mapped").
  if (code != kDosOk) return ShownHostPath(dosName);
  // A relative name is shown from the root, as the sysop would look for it.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.lexically_normal().string();
}

namespace {

std::string NoteString(const NoteLine& line) { return std::string(line.text, static_cast<size_t>(line.length)); }

}  // namespace

std::string ShownHostPath(const Text& dosName) {
  static NoteLine line;
  line = NoteLine{};
  NoteHostPathOf(line, View(dosName));
  return NoteString(line);
}

std::vector<std::string> DriveNotes() {
  static NoteLine lines[4];
  const int count = TakeQueuedNotes(lines, 4);
  std::vector<std::string> notes;
  for (int i = 0; i < count; ++i) notes.push_back(NoteString(lines[i]));
  return notes;
}

std::string FailureWords(int code, const Text& dosName) {
  static NoteLine line;
  line = NoteLine{};
  NoteFailure(line, code, View(dosName));
  return NoteString(line);
}

std::string ShownHostText(std::string_view bytes) {
  static NoteLine line;
  line = NoteLine{};
  NoteHostText(line, bytes);
  return NoteString(line);
}

namespace {

// Whether `name` opens as a file of at least one `recordSize`-byte record;
// the DOS code of what fails (100: shorter than one record) otherwise.
int WholeRecordFile(const Text& name, uint32_t recordSize) {
  DosFile file;
  int code = OpenRecordFile(file, View(name), recordSize);
  if (code != kDosOk) return code;
  int32_t count = 0;
  code = RecordCount(file, &count);
  CloseFile(file);
  if (code != kDosOk) return code;
  return count >= 1 ? kDosOk : kDiskReadError;
}

// The size of `name` in bytes, or -1 when it cannot be opened.
int32_t FileBytes(const Text& name) {
  DosFile file;
  if (OpenRecordFile(file, View(name), 1) != kDosOk) return -1;
  int32_t count = -1;
  if (RecordCount(file, &count) != kDosOk) count = -1;
  CloseFile(file);
  return count;
}

}  // namespace

BoardProblem LoadBoard(std::string_view argument, LoadedBoard& board) {
  BoardProblem problem;
  InitScreen(MirrorMode::kText);
  RunSetup& setup = board.setup;
  const SetupResult loaded = LoadRunSetup(argument, setup);
  const Text& control = setup.controlFileName;
  const Text config = Concat(setup.boardDir, "CONFIG.TG");
  // A file the set-up could not open or read is said in the run's own
  // words (what failed, the host path, the reason), taken while its
  // failure is the last one recorded; a CONFIG.TG cut short is said below.
  const int code = loaded.failure.code;
  const Text failedAt = MakeText(loaded.stop == SetupStop::kFailure ? FailureLocation() : "");
  if (loaded.stop == SetupStop::kFailure && !(setup.controlRead && !setup.configRead && code == kDiskReadError))
    problem.words = FailureWords(code, failedAt);
  const Text conferences = Concat(SysConfig.DataPath, "CONFRENC.DAT");
  int conferencesCode = kDosOk;
  if (setup.configRead) {
    conferencesCode = WholeRecordFile(conferences, kConferenceFileSize);
    board.conferencesOk = conferencesCode == kDosOk;
  }
  if (loaded.stop != SetupStop::kReady) {
    // kavel says it in its own words: the run's notes for it are dropped,
    // and the notes on the drive of the name that failed come again after
    // them (DriveNotes).
    ResetNotes();
    if (!problem.words.empty()) {
      NoteDriveOf(View(failedAt));
    } else if (loaded.stop == SetupStop::kNoControlFile) {
      problem.words = "cannot find the control file " + Glyphs(control) + " (" + ShownHostPath(control) + ")";
    } else if (loaded.stop == SetupStop::kNoConfig) {
      problem.words = "cannot find " + Glyphs(config) + " (" + ShownHostPath(config) + ")";
    } else {
      board.configBytes = FileBytes(config);
      problem.words = Glyphs(config) + " (" + ShownHostPath(config) + ") is " + std::to_string(board.configBytes) +
                      " bytes, shorter than the " + std::to_string(kConfigRecSize) +
                      " of Telegard's CONFIG.TG (another layout?): the run ends with Runtime error 100";
    }
    return problem;
  }
  const bool readsConferences = AcsMayReadConferences(PrepareACS(setup.listAcs));
  // CONFRENC.DAT is there but the host would not let it be read (too many
  // open files, say): the scan meets the same failure, the run's own.
  if (readsConferences && conferencesCode != kDosOk && conferencesCode != kFileNotFound &&
      conferencesCode != kPathNotFound && conferencesCode != kDiskReadError) {
    problem.failure = FailedAt(conferencesCode, View(conferences));
    return problem;
  }
  board.configBytes = FileBytes(config);
  board.usersBytes = FileBytes(Concat(SysConfig.DataPath, "USERS.DAT"));
  if (!board.conferencesOk && readsConferences) {
    problem.words = "the ACS of line 1 has a C condition, and " +
                    Glyphs(Concat(SysConfig.DataPath, "CONFRENC.DAT")) +
                    " cannot be read whole: the run would end at it";
  }
  return problem;
}

int ReportBoardProblem(const BoardProblem& problem) {
  if (problem.failure) return ReportFailure(problem.failure);
  Error(ShownHostText(problem.words));
  for (const std::string& note : DriveNotes()) Error(note);
  return kProblems;
}

int ReportFailure(Failure failure, std::string_view consequence) {
  const std::string_view location = FailureLocation();
  const RunTimeErrorLine line = RunTimeErrorText(failure.code, location);
  NoteRunTimeError(failure.code, location);
  WriteNotes();
  Error("the night would end here with \"" + Glyphs(line.view()) + "\"" + std::string(consequence));
  return kProblems;
}

std::string TableValue(const RankTableInfo& table, int32_t value) {
  const Text text = table.ratio ? RatioForm(value) : IntStr(value);
  return std::string(View(text));
}

int ReadHostFile(const std::string& host, size_t most, std::string& bytes, bool& whole) {
  bytes.clear();
  whole = true;
  std::ifstream in(host, std::ios::binary);
  if (!in) return kAccessDenied;
  char block[1 << 16];
  while (bytes.size() <= most && (in.read(block, sizeof block) || in.gcount() > 0))
    bytes.append(block, static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    bytes.clear();
    return kReadFault;
  }
  if (bytes.size() > most) {
    bytes.resize(most);
    whole = false;
  }
  return kDosOk;
}

}  // namespace kavel::companion
