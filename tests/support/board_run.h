// A board on drive C: for end-to-end runs of the real programs, pelorvan
// and kavel alike.
//
// The board lives in C:\TG (the host directory <temp>/C/TG), with DataPath
// C:\TG\ unless a description says otherwise. The control file is written
// to <temp>/RUN.CTL and the program runs in <temp> with PELORVAN_DRIVE_C set.
// Every run checks that the board's own files kept their bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "mkboard/boardwriter.h"
#include "support/notes_check.h"
#include "support/run.h"
#include "support/support.h"

namespace kavel::test {

// UTF-8 of the CP437 glyphs the banner is drawn with.
inline const std::string kLowerHalf = "\xE2\x96\x84";  // 220
inline const std::string kUpperHalf = "\xE2\x96\x80";  // 223
inline const std::string kFullBlock = "\xE2\x96\x88";  // 219
inline const std::string kDarkShade = "\xE2\x96\x93";  // 178
inline const std::string kMidShade = "\xE2\x96\x92";   // 177
inline const std::string kLightShade = "\xE2\x96\x91"; // 176

inline std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

inline std::string PadTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The banner's five rows as a pipe shows them, then the blank row 6. Its
// texts are written out here, not taken from the program's constants, so a
// changed word shows in every run.
inline std::string PipeBanner() {
  return Repeat(kLowerHalf, 80) + "\n" +
         kDarkShade + " KAVEL v1.00 - Telegard Top Users Bulletin Generator" + std::string(26, ' ') +
         kFullBlock + "\n" +
         kMidShade + " " + PadTo("Freeware for Telegard sysops. Reads the board's files and never writes them.", 77) +
         kFullBlock + "\n" +
         kLightShade + " " + PadTo("Questions, fixes and new versions: see the KAVEL README.", 77) + kFullBlock + "\n" +
         Repeat(kUpperHalf, 80) + "\n" +
         "\n";
}

// Everything a complete run shows through a pipe.
inline std::string PipeGoodRun() { return PipeBanner() + "Done.\n\n"; }

// A control file: line 1 the ACS, line 2 C:\TG, then one line per pair, all
// ended with CR LF.
inline std::string Control(const std::string& acs, const std::vector<std::string>& pairs) {
  std::string text = acs + "\r\nC:\\TG\r\n";
  for (const auto& pair : pairs) text += pair + "\r\n";
  return text;
}

// The pair line "C:\TG\<tpl> C:\TG\<bul>".
inline std::string Pair(const std::string& tpl, const std::string& bul) {
  return "C:\\TG\\" + tpl + " C:\\TG\\" + bul;
}

class BoardRunTest : public ::testing::Test {
 protected:
  // Host path of a name in C:\TG.
  std::string Tg(const std::string& name) const { return dir_ / ("C/TG/" + name); }

  // Writes the board of `description` (the board writer's text format) into
  // C:\TG; "datapath C:\TG\" comes first, so a description may replace it.
  void MakeBoard(const std::string& description) {
    board::Board board;
    std::string error;
    ASSERT_TRUE(board::ParseBoard("datapath C:\\TG\\\n" + description, board, error)) << error;
    MakeBoard(board);
  }

  void MakeBoard(const board::Board& board) {
    std::string error;
    ASSERT_TRUE(board::WriteBoard(board, dir_ / "C/TG", error)) << error;
    std::string dataDir = board.dataDir.empty() ? "C/TG" : "C/TG/" + board.dataDir;
    boardFiles_ = {dir_ / "C/TG/CONFIG.TG", dir_ / (dataDir + "/CONFRENC.DAT"),
                   dir_ / (dataDir + "/USERS.DAT")};
  }

  void WriteTemplate(const std::string& name, const std::string& bytes) { WriteFile(Tg(name), bytes); }
  std::string Bulletin(const std::string& name) const { return ReadFile(Tg(name)); }

  // Runs pelorvan on `control`, through a pipe unless `options` say
  // otherwise; the board's files must come out of the run byte for byte as
  // they went in. Through a pipe, standard error is taken apart from the
  // screen (`errors`), and must hold nothing but well-formed notes, unless
  // `mergeStderr` sends it down the same pipe (as "2>&1" in a cron line
  // does); under a terminal both go to it, as a sysop sees them.
  RunResult Run(const std::string& control, RunOptions options = {}, bool mergeStderr = false) {
    WriteFile(dir_ / "RUN.CTL", control);
    if (!options.terminal && !mergeStderr) options.separateStderr = true;
    RunResult result = RunOnBoard({"RUN.CTL"}, options);
    if (options.separateStderr) ExpectOnlyNotes(result.errors);
    return result;
  }

  // Runs kavel (or options.program) with `args`, after writing `control`
  // to RUN.CTL when it is not empty; standard error goes down the same pipe
  // unless `options` say otherwise. The board's files must come out as they
  // went in.
  RunResult Kavel(const std::vector<std::string>& args, const std::string& control = "", RunOptions options = {}) {
    if (!control.empty()) WriteFile(dir_ / "RUN.CTL", control);
    if (options.program.empty()) options.program = KAVEL_KAVEL;
    return RunOnBoard(args, options);
  }

  // `text` with every "{dir}" replaced by the test directory's path and
  // every "{program}" by the directory of the program under test (with its
  // "/"): the one placeholder convention of the runs' expected texts.
  std::string At(std::string text) const {
    std::string program = options_program_dir();
    for (const auto& [key, by] : {std::pair<std::string, std::string>{"{dir}", dir_.path()}, {"{program}", program}}) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + by.size()))
        text.replace(at, key.size(), by);
    }
    return text;
  }

  // Names in C:\TG starting with "." (the program's temporaries).
  std::vector<std::string> HiddenFiles(const std::string& subdir = "") const {
    std::vector<std::string> hidden;
    for (const auto& name : ListDir(dir_ / ("C/TG/" + subdir)))
      if (name[0] == '.') hidden.push_back(name);
    return hidden;
  }

  TempDir dir_;
  std::vector<std::string> boardFiles_;

 private:
  // Runs `options.program` (pelorvan when empty) with `args` in the test's
  // directory, drive C: mapped; the board's files must keep their bytes.
  RunResult RunOnBoard(const std::vector<std::string>& args, RunOptions options) {
    std::map<std::string, std::string> before;
    for (const auto& file : boardFiles_)
      if (PathExists(file)) before[file] = ReadFile(file);
    if (options.cwd.empty()) options.cwd = dir_.path();
    options.env.push_back({"PELORVAN_DRIVE_C", dir_ / "C"});
    RunResult result = RunProgram(args, options);
    for (const auto& [file, bytes] : before)
      EXPECT_TRUE(ReadFile(file) == bytes) << file << " was changed by the run";
    return result;
  }

  static std::string options_program_dir() {
    const std::string program = PelorvanPath();
    return program.substr(0, program.rfind('/') + 1);
  }
};

}  // namespace kavel::test
