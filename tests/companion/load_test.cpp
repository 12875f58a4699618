// What kavel says when the board cannot be loaded: a control file,
// CONFIG.TG or USERS.DAT that may not be read (kavel run unprivileged),
// that cannot be opened (too few descriptors) or is not there, a drive with
// no mapping, a drive variable naming no directory. Each is the run's own note, word for
// word (what failed, the host path, the reason), followed by the run's
// note on the drive; check lists them as problems, why and preview on
// standard error, and each ends with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

struct LoadCase {
  const char* title;
  std::string description;  // the board; "datapath C:\TG\" comes first
  std::string control;      // RUN.CTL
  std::vector<std::pair<std::string, std::string>> env;  // "{dir}" the test directory
  long openFileLimit;       // -1: none
  const char* closed;       // a file under the test directory made mode 0, kavel run unprivileged; or nullptr
  std::vector<std::string> words;  // why's and preview's lines, without "kavel: "
  std::string check;               // what check --quiet prints
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.title; }

class LoadTest : public KavelTest, public ::testing::WithParamInterface<LoadCase> {
 protected:
  void SetUp() override {
    const LoadCase& c = GetParam();
    if (c.openFileLimit >= 0 && kSanitized) GTEST_SKIP() << "the sanitizers need more open files";
    SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(c.closed != nullptr);
    MakeBoard(c.description);
    std::filesystem::create_directories(dir_ / "tmp");
  }

  RunResult Kavel(std::vector<std::string> args) {
    const LoadCase& c = GetParam();
    RunOptions options{.env = {{"TMPDIR", dir_ / "tmp"}}, .separateStderr = true,
                       .openFileLimit = c.openFileLimit};
    for (const auto& [name, value] : c.env) options.env.push_back({name, At(value)});
    WriteFile(dir_ / "RUN.CTL", c.control);
    if (c.closed != nullptr) {
      OpenToEveryone(dir_.path());
      EXPECT_EQ(chmod((dir_ / c.closed).c_str(), 0), 0) << c.closed;
      options = AsUnprivileged(args, options);
    }
    return KavelTest::Kavel(args, "", options);
  }
};

TEST_P(LoadTest, CheckListsTheRunsWordsAsProblems) {
  const LoadCase& c = GetParam();
  RunResult r = Kavel({"check", "--quiet", "RUN.CTL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At(c.check));
  EXPECT_EQ(r.errors, "");
}

TEST_P(LoadTest, WhyAndPreviewSayTheRunsWordsOnStandardError) {
  const LoadCase& c = GetParam();
  std::string expected;
  for (const auto& words : c.words) expected += "kavel: " + words + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"why", "RUN.CTL"}, {"why", "RUN.CTL", "#1"}, {"preview", "RUN.CTL"}}) {
    RunResult r = Kavel(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.output, "") << args[0];
    EXPECT_EQ(r.errors, At(expected)) << args[0];
  }
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty());
}

const std::string kUsers = "user name=\"ANN ARBOR\" sl=20 posts=50\n";

INSTANTIATE_TEST_SUITE_P(
    Boards, LoadTest,
    ::testing::Values(
        LoadCase{"ControlFileMayNotBeRead", kUsers, Control("S10", {}), {}, -1, "RUN.CTL",
                 {"cannot open RUN.CTL ({dir}/RUN.CTL): access denied"},
                 "RUN.CTL: problem: cannot open RUN.CTL ({dir}/RUN.CTL): access denied\n"},
        LoadCase{"ConfigMayNotBeRead", kUsers, Control("S10", {}), {}, -1, "C/TG/CONFIG.TG",
                 {"cannot open C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG): access denied"},
                 "RUN.CTL:2: problem: cannot open C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG): access denied\n"},
        LoadCase{"UsersMayNotBeRead", kUsers, Control("S10", {}), {}, -1, "C/TG/USERS.DAT",
                 {"cannot open C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT): access denied"},
                 "RUN.CTL: problem: cannot open C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT): access denied\n"},
        LoadCase{"ConfigCannotBeOpened", kUsers, Control("S10", {}), {}, 4, nullptr,
                 {"cannot open C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG): too many open files"},
                 "RUN.CTL:2: problem: cannot open C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG): too many open files\n"},
        LoadCase{"NoUserFile", "datapath C:\\TG\\NOWHERE\\\n" + kUsers, Control("S10", {}), {}, -1, nullptr,
                 {"cannot open C:\\TG\\NOWHERE\\USERS.DAT ({dir}/C/TG/NOWHERE/USERS.DAT): path not found"},
                 "RUN.CTL: problem: cannot open C:\\TG\\NOWHERE\\USERS.DAT ({dir}/C/TG/NOWHERE/USERS.DAT): path not "
                 "found\n"},
        LoadCase{"UnmappedDataDrive", "datapath D:\\DATA\\\n" + kUsers, Control("S10", {}), {}, -1, nullptr,
                 {"cannot open D:\\DATA\\USERS.DAT (drive D: is not mapped): path not found",
                  "drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:"},
                 "RUN.CTL:2: problem: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:\n"
                 "RUN.CTL: problem: cannot open D:\\DATA\\USERS.DAT (drive D: is not mapped): path not found\n"},
        LoadCase{"DataDriveNamesNoDirectory", "datapath D:\\DATA\\\n" + kUsers, Control("S10", {}),
                 {{"PELORVAN_DRIVE_D", "{dir}/NODRIVE"}}, -1, nullptr,
                 {"cannot open D:\\DATA\\USERS.DAT ({dir}/NODRIVE/DATA/USERS.DAT): path not found",
                  "PELORVAN_DRIVE_D={dir}/NODRIVE names no directory: there is no such directory"},
                 "RUN.CTL:2: problem: PELORVAN_DRIVE_D={dir}/NODRIVE names no directory: there is no such directory\n"
                 "RUN.CTL: problem: cannot open D:\\DATA\\USERS.DAT ({dir}/NODRIVE/DATA/USERS.DAT): path not found\n"},
        LoadCase{"UnmappedBoardDrive", kUsers, "S10\r\nD:\\TG\r\n", {}, -1, nullptr,
                 {"cannot find D:\\TG\\CONFIG.TG (drive D: is not mapped)",
                  "drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:"},
                 "RUN.CTL:2: problem: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:\n"
                 "RUN.CTL:2: problem: cannot find D:\\TG\\CONFIG.TG (drive D: is not mapped)\n"}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace kavel::test
