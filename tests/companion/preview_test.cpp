// kavel preview: the night's bulletins made aside, byte for byte as the run
// makes them, with the real bulletins untouched.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

class PreviewTest : public KavelTest {
 protected:
  void SetUp() override {
    MakeBoard(R"(
      user name="ANN ARBOR" sl=20 posts=50 calls=10
      user name="BOB BAKER" sl=20 posts=90 calls=30
      user name="CY CLOPS" sl=5 posts=20 calls=40
    )");
    // The second template starts with a token naming no table: it prints
    // from the user the first bulletin loaded last, as the run carries it.
    WriteTemplate("ONE.TPL", "|14Top: ~PN01{12|07 ~PP01}04\r\nLast: ~CN02\r\n");
    WriteTemplate("TWO.TPL", "Still ~-N01, ~-C01 calls\r\n");
    WriteTemplate("ONE.BUL", "yesterday's\r\n");
    std::filesystem::create_directories(dir_ / "tmp");
  }

  std::string control_ = Control("S10", {Pair("ONE.TPL", "ONE.BUL"), Pair("TWO.TPL", "TWO.BUL")});
  RunOptions Options() { return {.env = {{"TMPDIR", dir_ / "tmp"}}}; }
};

TEST_F(PreviewTest, ShowsEachBulletinAndLeavesTheRealOnesAlone) {
  RunResult r = Kavel({"preview", "RUN.CTL"}, control_, Options());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "== C:\\TG\\ONE.BUL (from C:\\TG\\ONE.TPL)\n"
            "Top: Bob Baker      90\n"
            "Last: Ann Arbor\n"
            "\n"
            "== C:\\TG\\TWO.BUL (from C:\\TG\\TWO.TPL)\n"
            "Still Ann Arbor, 10 calls\n");
  EXPECT_EQ(Bulletin("ONE.BUL"), "yesterday's\r\n");
  EXPECT_FALSE(PathExists(Tg("TWO.BUL")));
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty()) << "the preview directory was left behind";
  EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(PreviewTest, KeptPreviewsAreTheBytesTheRunWrites) {
  RunResult r = Kavel({"preview", "--keep", "RUN.CTL"}, control_, Options());
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> kept = ListDir(dir_ / "tmp");
  ASSERT_EQ(kept.size(), 1u) << r.output;
  const std::string where = dir_ / ("tmp/" + kept[0]);
  EXPECT_TRUE(HasLine(r.output, "The previews are in " + where)) << r.output;
  EXPECT_EQ(ListDir(where), (std::vector<std::string>{"1-ONE.BUL", "2-TWO.BUL"}));
  const std::string one = ReadFile(where + "/1-ONE.BUL");
  const std::string two = ReadFile(where + "/2-TWO.BUL");
  EXPECT_EQ(one, "|14Top: Bob Baker   |07   90\r\nLast: Ann Arbor\r\n");
  EXPECT_EQ(two, "Still Ann Arbor, 10 calls\r\n");
  // The night's run writes the same bytes.
  RunResult night = Run(control_);
  EXPECT_EQ(night.status, 0) << night.output;
  EXPECT_EQ(Bulletin("ONE.BUL"), one);
  EXPECT_EQ(Bulletin("TWO.BUL"), two);
}

// A template that an earlier pair writes is read as the run would read it:
// the bulletin just made, not yesterday's.
TEST_F(PreviewTest, TemplateMadeByAnEarlierPairIsReadFromThePreview) {
  RunResult r = Kavel({"preview", "RUN.CTL"},
                      Control("", {Pair("ONE.TPL", "ONE.BUL"), Pair("ONE.BUL", "COPY.BUL")}), Options());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "== C:\\TG\\ONE.BUL (from C:\\TG\\ONE.TPL)\n"
            "Top: Bob Baker      90\n"
            "Last: Bob Baker\n"
            "\n"
            "== C:\\TG\\COPY.BUL (from C:\\TG\\ONE.BUL)\n"
            "Top: Bob Baker      90\n"
            "Last: Bob Baker\n");
  EXPECT_EQ(Bulletin("ONE.BUL"), "yesterday's\r\n");
  EXPECT_FALSE(PathExists(Tg("COPY.BUL")));
}

// Where the night would stop, the preview stops: the bulletins before,
// then the night's notes signed kavel:, then where the night ends.
struct StopCase {
  const char* title;
  std::string secondPair;  // the pair line after ONE.TPL ONE.BUL
  std::string errors;      // after the first bulletin, "{dir}" the test directory
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.title; }

class PreviewStopTest : public PreviewTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PreviewStopTest, StopsWhereTheNightStops) {
  const StopCase& c = GetParam();
  RunResult r = Kavel({"preview", "RUN.CTL"},
                      Control("S10", {Pair("ONE.TPL", "ONE.BUL"), c.secondPair, Pair("TWO.TPL", "TWO.BUL")}),
                      Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At("== C:\\TG\\ONE.BUL (from C:\\TG\\ONE.TPL)\n"
                         "Top: Bob Baker      90\n"
                         "Last: Ann Arbor\n" +
                         c.errors));
  EXPECT_EQ(Bulletin("ONE.BUL"), "yesterday's\r\n");
  EXPECT_FALSE(PathExists(Tg("TWO.BUL")));
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty()) << "the preview directory was left behind";
  EXPECT_TRUE(HiddenFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewStopTest,
    ::testing::Values(
        StopCase{"TheUserFile", Pair("TWO.TPL", "USERS.DAT"),
                 "kavel: cannot create C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT): access denied: it is the "
                 "control file or one of the board's own files, which are never written\n"
                 "kavel: the night would end here with \"Runtime error 005 at C:\\TG\\USERS.DAT.\", and no "
                 "later bulletin would be written\n"},
        StopCase{"AMissingDirectory", Pair("TWO.TPL", "NODIR\\X.BUL"),
                 "kavel: cannot create C:\\TG\\NODIR\\X.BUL ({dir}/C/TG/NODIR/X.BUL): path not found\n"
                 "kavel: the night would end here with \"Runtime error 003 at C:\\TG\\NODIR\\X.BUL.\", and "
                 "no later bulletin would be written\n"},
        // Two spaces: the bulletin's name starts with one, which the night
        // warns of and then cannot create.
        StopCase{"TwoSpaces", "C:\\TG\\TWO.TPL  C:\\TG\\TWO.BUL",
                 "kavel: RUN.CTL line 4: two spaces after the template, so the bulletin's name starts with a "
                 "space: \" C:\\TG\\TWO.BUL\"\n"
                 "kavel: cannot create  C:\\TG\\TWO.BUL ({dir}/ C:/TG/TWO.BUL): path not found\n"
                 "kavel: the night would end here with \"Runtime error 003 at  C:\\TG\\TWO.BUL.\", and no "
                 "later bulletin would be written\n"}),
    [](const auto& info) { return std::string(info.param.title); });

// A pair the night passes over for its missing template: the other
// bulletins are shown, and the night's warning, and the status is 1.
TEST_F(PreviewTest, APairSkippedForItsTemplateIsNamedAndIsAProblem) {
  RunResult r = Kavel({"preview", "RUN.CTL"},
                      Control("S10", {Pair("GONE.TPL", "GONE.BUL"), Pair("TWO.TPL", "TWO.BUL")}), Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At("== C:\\TG\\TWO.BUL (from C:\\TG\\TWO.TPL)\n"
                         "Still Cy Clops, 40 calls\n"
                         "kavel: RUN.CTL line 3: no template C:\\TG\\GONE.TPL ({dir}/C/TG/GONE.TPL), so the pair "
                         "is skipped and C:\\TG\\GONE.BUL is not written\n"));
}

// A failure of the run's code inside kavel is reported as kavel's own, on
// standard error in the run's words, status 1; never the run-time error
// line on standard output, and nothing left in the temporary directory.
struct FailureCase {
  const char* title;
  long openFileLimit;
  std::string errors;  // "{dir}" the test directory
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.title; }

class PreviewFailureTest : public PreviewTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PreviewFailureTest, IsKavelsOwnReport) {
  const FailureCase& c = GetParam();
  if (UnderLauncher()) GTEST_SKIP() << "a descriptor limit on the Linux kavel alone";
  if (c.openFileLimit >= 0 && kSanitized) GTEST_SKIP() << "the sanitizers need more open files";
  RunOptions options = Options();
  options.openFileLimit = c.openFileLimit;
  options.separateStderr = true;
  RunResult r = Kavel({"preview", "RUN.CTL"}, control_, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors, At(c.errors));
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty()) << "the preview directory was left behind";
  EXPECT_TRUE(HiddenFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFailureTest,
    ::testing::Values(
        FailureCase{"NoDescriptorForTheTemplate", 5,
                    "kavel: cannot open C:\\TG\\ONE.TPL ({dir}/C/TG/ONE.TPL): too many open files\n"
                    "kavel: the night would end here with \"Runtime error 004 at C:\\TG\\ONE.TPL.\", and no "
                    "later bulletin would be written\n"},
        FailureCase{"NoDescriptorForTheBulletin", 6,
                    "kavel: cannot create C:\\TG\\ONE.BUL ({dir}/C/TG/ONE.BUL): too many open files\n"
                    "kavel: the night would end here with \"Runtime error 004 at C:\\TG\\ONE.BUL.\", and no "
                    "later bulletin would be written\n"}),
    [](const auto& info) { return std::string(info.param.title); });

// A temporary directory without room is kavel's problem, not the night's:
// said so, status 1, and the directory gone.
TEST_F(PreviewTest, AFullTemporaryDirectoryIsSaidSoAndLeftEmpty) {
  if (UnderLauncher()) GTEST_SKIP() << "a file-size limit on the Linux kavel alone";
  RunOptions options = Options();
  options.fileSizeLimit = 10;
  options.separateStderr = true;
  RunResult r = Kavel({"preview", "RUN.CTL"}, control_, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  const std::string tmp = dir_ / "tmp/kavel-preview-";
  const std::vector<std::string> lines = Lines(r.errors);
  ASSERT_EQ(lines.size(), 2u) << r.errors;
  // The scratch directory's name ends in six random characters.
  const std::string where = lines[1].substr(lines[1].find(tmp), tmp.size() + 6);
  EXPECT_EQ(lines[0], "kavel: cannot write " + where + "/1-ONE.BUL (" + where +
                          "/1-ONE.BUL): disk write error: the file-size limit (ulimit -f) was reached");
  EXPECT_EQ(lines[1], "kavel: the preview cannot be made in " + where + " (set TMPDIR to a directory with room)");
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty()) << "the preview directory was left behind";
  EXPECT_TRUE(HiddenFiles().empty());
  EXPECT_EQ(Bulletin("ONE.BUL"), "yesterday's\r\n");
}

// A temporary directory that is not there: said so, in the run's words.
TEST_F(PreviewTest, AMissingTemporaryDirectoryIsSaidSo) {
  RunResult r = Kavel({"preview", "RUN.CTL"}, control_, {.env = {{"TMPDIR", dir_ / "gone"}}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At("kavel: cannot create {dir}/gone/kavel-preview-XXXXXX ({dir}/gone/kavel-preview-XXXXXX): "
                         "path not found\n"
                         "kavel: the preview needs a directory of its own in the temporary directory (TMPDIR)\n"));
}

// Whatever signal ends kavel in the middle of a preview, it leaves neither
// its directory nor a probe of a real bulletin behind.
struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class PreviewSignalTest : public PreviewTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PreviewSignalTest, LeavesNothingBehind) {
  if (UnderLauncher()) GTEST_SKIP() << "signals to the Linux kavel alone";
  std::vector<std::string> pairs;
  for (int i = 0; i < 2000; ++i) pairs.push_back(Pair("ONE.TPL", "B" + std::to_string(i) + ".BUL"));
  RunOptions options = Options();
  int child = 0;
  // Stopped once the directory holds a preview, then sent the signal.
  options.pauseWhen = [&](int pid) {
    child = pid;
    for (const std::string& name : ListDir(dir_ / "tmp"))
      if (!ListDir(dir_ / ("tmp/" + name)).empty()) return true;
    return false;
  };
  options.whilePaused = [&] { kill(child, GetParam().signal); };
  RunResult r = Kavel({"preview", "RUN.CTL"}, Control("S10", pairs), options);
  ASSERT_TRUE(r.paused) << "the preview ended before it was seen at work";
  EXPECT_EQ(r.status, 128 + GetParam().signal);
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty()) << "the preview directory was left behind";
  EXPECT_TRUE(HiddenFiles().empty());
  EXPECT_FALSE(PathExists(Tg("B0.BUL")));
}

INSTANTIATE_TEST_SUITE_P(Signals, PreviewSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, BoardThatCannotBeReadIsAProblem) {
  RunResult r = Kavel({"preview", "RUN.CTL"}, "S10\r\nC:\\NOBOARD\r\n", Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At("kavel: cannot find C:\\NOBOARD\\CONFIG.TG ({dir}/C/NOBOARD/CONFIG.TG)\n"));
}

}  // namespace
}  // namespace kavel::test
