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

// "2 (file not found)" for DOS error code 2, and so on.
std::string DosErrorText(int code);

// The control file and board as the nightly run reads them before its
// scan: the board directory found, CONFIG.TG read, the run's files
// protected, USERS.DAT open. Everything the run would die on is found
// first and reported instead.
struct Board {
  Text controlFile;  // ControlFileName
  Text line1;        // ListACS
  Text line2;
  bool controlOk = false;      // the control file opened, lines 1 and 2 read
  BoardDirFrom located;  // what LocateBBSDir found before line 2
  bool fromLine2 = false;
  bool configOk = false;       // CONFIG.TG is there and whole: SysConfig read
  bool usersOk = false;        // USERS.DAT opened: UserFile open
  bool conferencesOk = false;  // CONFRENC.DAT holds its 27 records
  int32_t configBytes = -1;    // the sizes of CONFIG.TG and USERS.DAT; -1
  int32_t usersBytes = -1;     // when not measured
  std::string problem;         // why the board cannot be read, when it cannot
};

// Reads what the run reads up to its scan for the control file `argument`
// (lines 1 and 2 read from ControlFile, which stays open on line 3). False
// with board.problem set when the run would end before its scan or in it
// (a missing control file or CONFIG.TG, a short CONFIG.TG, no USERS.DAT,
// a C condition in line 1 without a whole CONFRENC.DAT).
bool OpenBoard(std::string_view argument, Board& board);

// The run's reads as kavel calls them. A failure in the run's code ends
// kavel as it ends the night: the run-time error line and the DOS code as
// the status.
void EndOnFailure(Failure failure);
Text NextLine(DosFile& file);                   // ReadLine
bool AtEnd(DosFile& file);                      // TextFileAtEnd
int32_t UserCount();                            // UserRecordCount
std::optional<UserRec> UserAt(int32_t record);  // ReadUser
UserRec RankedUser(uint16_t userNo);            // LoadRankedUser


// A table value as the tokens print it: a count, or a ratio with two
// decimals.
std::string TableValue(const RankTableInfo& table, int32_t value);

}  // namespace kavel::companion
