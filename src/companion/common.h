// What the subcommands of kavel share: the exit statuses, the output with
// its colours, the argument parsing, and the board as the nightly run
// reads it before its scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbsfiles/bbsfiles.h"
#include "driver/driver.h"
#include "pc/failure.h"
#include "rankings/rankings.h"
#include "textutil/textutil.h"

namespace kavel::companion {

struct Arguments;  // commands.h

// Exit statuses: all well, problems found, a usage error.
constexpr int kAllWell = 0;
constexpr int kProblems = 1;
constexpr int kUsage = 2;

// Writes `text` (UTF-8) to standard output at once, through the terminal
// sink: to a pipe or a file as it stands, on a Windows console as the
// console shows UTF-8 and colour sequences.
void Print(std::string_view text);

// Standard output (through Print), with colour only where a person reads
// it: a terminal (not TERM=dumb) without NO_COLOR.
class Out {
 public:
  Out();
  // Writes `text` as it stands.
  void Put(std::string_view text);
  // Writes `text` in bold, or in a colour: 'r' red, 'g' green, 'y' yellow,
  // 'c' cyan, 'd' dim; plain without colour.
  void Bold(std::string_view text);
  void Colour(char colour, std::string_view text);
  // True when colours are written.
  bool colour() const { return colour_; }

 private:
  bool colour_;
};

// Writes "kavel: MESSAGE" and a line end to standard error.
void Error(std::string_view message);

// Writes "kavel: MESSAGE", a hint at `kavel COMMAND --help`, and gives
// kUsage.
int UsageError(std::string_view command, std::string_view message);

// Whether `arg` asks for help: --help, -h, or /? as on Windows (on every
// host: one rule for both).
bool IsHelpOption(std::string_view arg);

// The text of `text` printable on a UTF-8 terminal: CP437 bytes as the
// PC's glyphs.
std::string Glyphs(std::string_view text);
inline std::string Glyphs(const Text& text) { return Glyphs(View(text)); }

// `text` in double quotes, as Glyphs.
std::string Quoted(std::string_view text);
inline std::string Quoted(const Text& text) { return Quoted(View(text)); }

// The host path a DOS name stands for, as the run's opens find it, made
// absolute; when it maps nowhere, why, as the run's notes say it ("drive
// D: is not mapped", the drive's line queued as they queue it).
std::string HostPath(const Text& dosName);

// The host path a DOS name stands for as the run's notes show it (control
// bytes as \xNN), or why it stands for none ("drive D: is not mapped").
std::string ShownHostPath(const Text& dosName);

// What the run's notes add on the drive mapping of the names shown since
// the last call ("drive D: is not mapped: set PELORVAN_DRIVE_D to ...", a
// variable naming no directory), in the run's words.
std::vector<std::string> DriveNotes();

// The run's words for a failure of DOS error `code` at `dosName`, as its
// note says it: "cannot open C:\TG\T.TPL (/srv/tg/T.TPL): access denied".
std::string FailureWords(int code, const Text& dosName);

// `bytes` from the host (a path, a name) as the run's notes show them:
// control bytes as \xNN.
std::string ShownHostText(std::string_view bytes);

// The control file and board as LoadBoard loaded them, the way the nightly
// run loads them before its scan: the board directory found, CONFIG.TG
// read, the run's files protected, USERS.DAT open. Not copied: the open
// control file is bound to its place.
struct LoadedBoard {
  RunSetup setup;              // the run's own set-up, as far as it came
  bool conferencesOk = false;  // CONFRENC.DAT holds its 27 records
  int32_t configBytes = -1;    // the sizes of CONFIG.TG and USERS.DAT; -1
  int32_t usersBytes = -1;     // when not measured
};

// What kept a board from being loaded: nothing, what stops the run before
// its scan or in it (in kavel's words), or a failure of the run's code on
// the way.
struct [[nodiscard]] BoardProblem {
  std::string words;  // "cannot find C:\TG\CONFIG.TG (...)"; empty when none
  Failure failure;    // CONFRENC.DAT there but not to be opened (too many open files, say)
  explicit operator bool() const { return failure || !words.empty(); }
};

// Loads into `board` the run's set-up for the control file `argument`
// (LoadRunSetup: the control file stays open on line 3 in
// board.setup.controlFile, and `board` holds as much as was loaded when it
// stops), and gives back what stops it: a missing control file or
// CONFIG.TG, a short CONFIG.TG, no USERS.DAT, a C condition in line 1
// without a whole CONFRENC.DAT; or a failure of the run's code.
BoardProblem LoadBoard(std::string_view argument, LoadedBoard& board);

// Reports `problem` at the top of a command and gives kProblems: a failure
// as ReportFailure does; kavel's words on standard error, and after them
// the run's notes on the drive mapping of the names they show.
int ReportBoardProblem(const BoardProblem& problem);

// A failure of the run's code inside a command comes back as a Failure
// value, through every function of kavel's in between, to the command's
// top (its Run...), which reports it here as kavel's own and gives
// kProblems: never the run-time error line on standard output, never a DOS
// code as the status. The report is the run's own note on it
// (NoteRunTimeError: what failed, its host path, the reason in the run's
// words) and the notes before it, then "the night would end here with
// "Runtime error NNN at NAME."" and `consequence` after it.
int ReportFailure(Failure failure, std::string_view consequence = "");

// A table value as the tokens print it: a count, or a ratio with two
// decimals.
std::string TableValue(const RankTableInfo& table, int32_t value);

// Reads at most `most` bytes of the host file `host` into `bytes`, and
// sets `whole` to whether that was all of it. Returns 0; 5 when it cannot
// be opened; 30 for a fault while it is read (`bytes` then empty). The
// stream's own read keeps such a fault as its state (it throws nothing),
// which is looked at here.
int ReadHostFile(const std::string& host, size_t most, std::string& bytes, bool& whole);

}  // namespace kavel::companion
