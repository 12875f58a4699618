// kavel show: a bulletin rendered as a caller's terminal shows it, written
// as text, ANSI and HTML, compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#ifdef KAVEL_TEST_PNG
#include <png.h>
#endif

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

// Colour codes (a foreground, a background, a foreground keeping the
// background, a background of black), BEL and BS acting as on the PC, a
// tab shown as its glyph, a row of exactly 80 columns wrapping before its
// line end, and a Ctrl-Z ending the file.
const std::string kBulletin = "|09AB|17C\r\n|15D\aE\bF|16\r\n\tG\r\n" + std::string(80, '=') +
                              "\r\nend\x1Anever shown\r\n";

class ShowTest : public KavelTest {
 protected:
  void SetUp() override { WriteFile(dir_ / "T.BUL", kBulletin); }
};

TEST_F(ShowTest, TextIsTheGlyphsOfEveryRow) {
  RunResult r = Kavel({"show", "--format=txt", "T.BUL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "ABC\nDF\n\xE2\x97\x8BG\n" + std::string(80, '=') + "\n\nend\n");
}

// An option's value after "=", as the next argument, or behind its
// one-letter form: the same picture.
TEST_F(ShowTest, OptionsTakeTheirValuesInEveryUsualForm) {
  const std::string text = "ABC\nDF\n\xE2\x97\x8BG\n" + std::string(80, '=') + "\n\nend\n";
  const std::vector<std::vector<std::string>> forms = {
      {"show", "--format", "txt", "T.BUL"}, {"show", "-f", "txt", "T.BUL"}, {"show", "-ftxt", "T.BUL"},
      {"show", "T.BUL", "--format=txt"}};
  for (const auto& args : forms) {
    RunResult r = Kavel(args);
    EXPECT_EQ(r.status, 0) << args[1];
    EXPECT_EQ(r.output, text) << args[1];
  }
  RunResult written = Kavel({"show", "-f", "ans", "-o", "T.ANS", "T.BUL"});
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.output, "");
  EXPECT_EQ(ReadFile(dir_ / "T.ANS").substr(0, 2), "\033[");
}

// A picture is not poured onto a terminal: kavel says to write it to a file.
TEST_F(ShowTest, APngOntoATerminalIsRefusedWithAHint) {
  RunResult r = Kavel({"show", "--format=png", "T.BUL"}, "", {.terminal = true});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output,
            "kavel: a PNG picture is not written to a terminal: give --output=FILE (or -o FILE)\r\n"
            "Try 'kavel show --help'.\r\n");
}

TEST_F(ShowTest, WithoutAFormatAPipeGetsText) {
  RunResult r = Kavel({"show", "T.BUL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "ABC\nDF\n\xE2\x97\x8BG\n" + std::string(80, '=') + "\n\nend\n");
}

TEST_F(ShowTest, AnsiIsCp437WithColourSequences) {
  RunResult r = Kavel({"show", "--format=ans", "--output=T.ANS", "T.BUL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(ReadFile(dir_ / "T.ANS"),
            "\033[0;1;34;40mAB\033[0;1;34;44mC\033[0m\r\n"
            "\033[0;1;37;44mDF\033[0m\r\n"
            "\033[0;1;37;40m G\033[0m\r\n"
            "\033[0;1;37;40m" + std::string(80, '=') +
            "\033[0m\r\n"
            "\033[0;1;37;40mend\033[0m\r\n"
            "\033[0m");
}

TEST_F(ShowTest, HtmlIsASelfContainedPageInTheVgaPalette) {
  RunResult r = Kavel({"show", "--format=html", "T.BUL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "<!DOCTYPE html>\n"
            "<html>\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<title>T.BUL</title>\n"
            "<style>\n"
            "body { background: #000000; margin: 0; }\n"
            "pre { font-family: \"Perfect DOS VGA 437\", \"Px437 IBM VGA 8x16\", \"Courier New\", monospace; "
            "font-size: 16px; line-height: 16px; color: #aaaaaa; background: #000000; margin: 0; padding: 8px; }\n"
            ".f0 { color: #000000; }\n"
            ".f1 { color: #0000aa; }\n"
            ".f2 { color: #00aa00; }\n"
            ".f3 { color: #00aaaa; }\n"
            ".f4 { color: #aa0000; }\n"
            ".f5 { color: #aa00aa; }\n"
            ".f6 { color: #aa5500; }\n"
            ".f7 { color: #aaaaaa; }\n"
            ".f8 { color: #555555; }\n"
            ".f9 { color: #5555ff; }\n"
            ".f10 { color: #55ff55; }\n"
            ".f11 { color: #55ffff; }\n"
            ".f12 { color: #ff5555; }\n"
            ".f13 { color: #ff55ff; }\n"
            ".f14 { color: #ffff55; }\n"
            ".f15 { color: #ffffff; }\n"
            ".b0 { background: #000000; }\n"
            ".b1 { background: #0000aa; }\n"
            ".b2 { background: #00aa00; }\n"
            ".b3 { background: #00aaaa; }\n"
            ".b4 { background: #aa0000; }\n"
            ".b5 { background: #aa00aa; }\n"
            ".b6 { background: #aa5500; }\n"
            ".b7 { background: #aaaaaa; }\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<pre><span class=\"f9 b0\">AB</span><span class=\"f9 b1\">C</span>\n"
            "<span class=\"f15 b1\">DF</span>\n"
            "<span class=\"f15 b0\">\xE2\x97\x8BG</span>\n"
            "<span class=\"f15 b0\">" + std::string(80, '=') + "</span>\n"
            "\n"
            "<span class=\"f15 b0\">end</span>\n"
            "</pre>\n"
            "</body>\n"
            "</html>\n");
}

TEST_F(ShowTest, HtmlEscapesMarkupAndShowsCp437Glyphs) {
  WriteFile(dir_ / "M.BUL", "<b>&\xC9\xCD\xBB\r\n");
  RunResult r = Kavel({"show", "--format=html", "M.BUL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("<pre><span class=\"f7 b0\">&lt;b&gt;&amp;\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97</span>\n</pre>"),
            std::string::npos)
      << r.output;
}

// Every row, not only the 25 of a screen; rows scrolled in past the 25th
// take the background of the moment.
TEST_F(ShowTest, EveryRowIsKeptAndRowsScrolledInTakeTheCurrentBackground) {
  std::string bulletin;
  for (int i = 1; i <= 30; ++i) bulletin += "row " + std::to_string(i) + (i == 26 ? "|20" : "") + "\r\n";
  WriteFile(dir_ / "L.BUL", bulletin);
  RunResult text = Kavel({"show", "--format=txt", "L.BUL"});
  std::string expected;
  for (int i = 1; i <= 30; ++i) expected += "row " + std::to_string(i) + "\n";
  EXPECT_EQ(text.output, expected);
  RunResult html = Kavel({"show", "--format=html", "L.BUL"});
  // Row 27 starts red from its first cell and, scrolled in, is red to
  // column 80; row 31 (after the last line end) is too.
  EXPECT_NE(html.output.find("<span class=\"f7 b4\">row 27" + std::string(74, ' ') + "</span>\n"),
            std::string::npos)
      << html.output;
  EXPECT_NE(html.output.find("row 30" + std::string(74, ' ') + "</span>\n<span class=\"f7 b4\">" +
                             std::string(80, ' ') + "</span>\n</pre>"),
            std::string::npos)
      << html.output;
}

TEST_F(ShowTest, DosNamesAreMappedAsTheRunMapsThem) {
  WriteFile(dir_ / "C/TG/BULLETIN/TOP.BUL", "|12hi\r\n");
  RunResult r = Kavel({"show", "--format=txt", "c:\\tg\\bulletin\\top.bul"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "hi\n");
}

#ifdef KAVEL_TEST_PNG

// The picture's colours, cell by cell: each cell 9 by 16 pixels of the VGA
// palette.
std::vector<std::set<uint32_t>> CellColours(const std::string& png, int* rows) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(image.width, 80u * 9u);
  EXPECT_EQ(image.height % 16, 0u);
  *rows = static_cast<int>(image.height / 16);
  std::vector<std::set<uint32_t>> cells(static_cast<size_t>(80 * *rows));
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const unsigned char* p = &pixels[(y * image.width + x) * 3];
      cells[(y / 16) * 80 + x / 9].insert(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
    }
  }
  return cells;
}

TEST_F(ShowTest, PngIsEightyColumnsOfVgaCellsInTheirColours) {
  // Full blocks in red and light green, a blank on blue, a letter in
  // yellow on blue; on the next row a yellow full block on black.
  WriteFile(dir_ / "P.BUL", "|04\xDB|10\xDB|17 |14X\r\n|16\xDB\r\n");
  RunResult r = Kavel({"show", "--format=png", "--output=P.PNG", "P.BUL"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  int rows = 0;
  const auto cells = CellColours(ReadFile(dir_ / "P.PNG"), &rows);
  ASSERT_EQ(rows, 2);
  const std::set<uint32_t> black{0x000000};
  const std::map<int, std::set<uint32_t>> expected = {
      {0, {0xAA0000}},           {1, {0x55FF55}}, {2, {0x0000AA}},
      {3, {0xFFFF55, 0x0000AA}}, {80, {0xFFFF55}},
  };
  for (int cell = 0; cell < 160; ++cell) {
    const auto it = expected.find(cell);
    EXPECT_EQ(cells[cell], it == expected.end() ? black : it->second)
        << "column " << cell % 80 + 1 << ", row " << cell / 80 + 1;
  }
}

#else

TEST_F(ShowTest, PngWithoutLibansiloveSaysWhatToInstall) {
  RunResult r = Kavel({"show", "--format=png", "--output=T.PNG", "T.BUL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "kavel: png needs libansilove, and this kavel was built without it. Install it\n"
            "(Debian and Ubuntu: apt-get install libansilove-dev) and build kavel again.\n");
  EXPECT_FALSE(PathExists(dir_ / "T.PNG"));
}

#endif

const UsageCase kUsageCases[] = {
    {"UnknownFormat", {"show", "--format=gif", "T.BUL"},
     "kavel: unknown format 'gif' (txt, ans, html or png)\nTry 'kavel show --help'.\n"},
    {"UnknownOption", {"show", "--colour", "T.BUL"}, "kavel: unknown option --colour\nTry 'kavel show --help'.\n"},
    {"NoFile", {"show"}, "kavel: no file given\nTry 'kavel show --help'.\n"},
    {"TwoFiles", {"show", "A", "B"}, "kavel: too many arguments\nTry 'kavel show --help'.\n"},
};

class ShowUsageTest : public KavelTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ShowUsageTest, IsAUsageError) {
  RunResult r = Kavel(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Show, ShowUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A FILE that names an existing host file is that file, whatever it looks
// like as a DOS name; any other FILE is a DOS name through the mapping.
TEST_F(ShowTest, AnExistingHostFileComesBeforeTheDosName) {
  WriteFile(dir_ / "C/TG/TOP.BUL", "mapped\r\n");
  WriteFile(dir_ / "C:\\TG\\TOP.BUL", "host file\r\n");  // one file of that name in the working directory
  RunResult host = Kavel({"show", "C:\\TG\\TOP.BUL"});
  EXPECT_EQ(host.status, 0);
  EXPECT_EQ(host.output, "host file\n");
  RunResult mapped = Kavel({"show", "c:\\tg\\top.bul"});  // no host file of that spelling
  EXPECT_EQ(mapped.status, 0);
  EXPECT_EQ(mapped.output, "mapped\n");
}

// --output is a host path, written as a bulletin is: in place only once
// complete (an earlier file's mode kept, nothing left beside it), and
// never through the drive mapping.
TEST_F(ShowTest, OutputReplacesTheFileOnlyOnceCompleteAndIsAHostPath) {
  WriteFile(dir_ / "OUT.TXT", "earlier\n");
  ASSERT_EQ(chmod((dir_ / "OUT.TXT").c_str(), 0640), 0);
  RunResult r = Kavel({"show", "--format=txt", "--output=OUT.TXT", "T.BUL"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir_ / "OUT.TXT"), "ABC\nDF\n\xE2\x97\x8BG\n" + std::string(80, '=') + "\n\nend\n");
  struct stat st;
  ASSERT_EQ(stat((dir_ / "OUT.TXT").c_str(), &st), 0);
  if (!UnderLauncher()) {
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  EXPECT_TRUE(HiddenFiles().empty());
  // A name with a drive letter is the host's name as it stands.
  RunResult lettered = Kavel({"show", "--format=txt", "--output=C:OUT.TXT", "T.BUL"});
  EXPECT_EQ(lettered.status, 0) << lettered.output;
  EXPECT_TRUE(PathExists(dir_ / "C:OUT.TXT"));
  EXPECT_FALSE(PathExists(dir_ / "C/OUT.TXT"));
}

// What the nightly run would not write, --output does not write either:
// status 1, the run's own words for why, and the file left as it was.
struct OutputRefusal {
  const char* title;
  std::function<void(const std::string& dir)> make;  // sets up OUT under the test directory
  std::string output;                                // the --output value, "{dir}" the test directory
  std::string error;
};

void PrintTo(const OutputRefusal& c, std::ostream* os) { *os << c.title; }

constexpr uid_t kNobody = 65534;

class ShowOutputRefusalTest : public ShowTest, public ::testing::WithParamInterface<OutputRefusal> {};

TEST_P(ShowOutputRefusalTest, IsRefused) {
  const OutputRefusal& c = GetParam();
  if (UnderLauncher()) GTEST_SKIP() << "the Linux kavel's own host files";
  if (geteuid() != 0 && std::string(c.title).find("Link") != std::string::npos)
    GTEST_SKIP() << "needs root to give a link to another user";
  c.make(dir_.path());
  RunResult r = Kavel({"show", "--format=txt", "--output=" + At(c.output), "T.BUL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At(c.error));
  EXPECT_EQ(ReadFile(dir_ / "C/SECRET"), "secret\n");
}

const std::string kNotRegular = "): access denied: not a regular file (a directory, device, FIFO or socket)\n";

INSTANTIATE_TEST_SUITE_P(
    Show, ShowOutputRefusalTest,
    ::testing::Values(
        OutputRefusal{"AFifo",
                      [](const std::string& d) {
                        WriteFile(d + "/C/SECRET", "secret\n");
                        ASSERT_EQ(mkfifo((d + "/PIPE").c_str(), 0600), 0);
                      },
                      "PIPE", "kavel: cannot create PIPE ({dir}/PIPE" + kNotRegular},
        OutputRefusal{"ADevice", [](const std::string& d) { WriteFile(d + "/C/SECRET", "secret\n"); },
                      "/dev/null", "kavel: cannot create /dev/null (/dev/null" + kNotRegular},
        OutputRefusal{"ADirectory",
                      [](const std::string& d) {
                        WriteFile(d + "/C/SECRET", "secret\n");
                        std::filesystem::create_directories(d + "/SUB");
                      },
                      "SUB", "kavel: cannot create SUB ({dir}/SUB" + kNotRegular},
        OutputRefusal{"AnotherUsersLink",
                      [](const std::string& d) {
                        WriteFile(d + "/C/SECRET", "secret\n");
                        ASSERT_EQ(symlink("C/SECRET", (d + "/EVIL").c_str()), 0);
                        ASSERT_EQ(lchown((d + "/EVIL").c_str(), kNobody, kNobody), 0);
                      },
                      "{dir}/EVIL",
                      "kavel: cannot create {dir}/EVIL ({dir}/EVIL): access denied: the symbolic link {dir}/EVIL "
                      "on the way belongs to another user (nobody, uid 65534)\n"},
        // The sysop's own link to a directory another user's link leads on from.
        OutputRefusal{"AnotherUsersLinkFurtherOn",
                      [](const std::string& d) {
                        WriteFile(d + "/C/SECRET", "secret\n");
                        ASSERT_EQ(symlink("C", (d + "/PLANTED").c_str()), 0);
                        ASSERT_EQ(lchown((d + "/PLANTED").c_str(), kNobody, kNobody), 0);
                        ASSERT_EQ(symlink("PLANTED", (d + "/MINE").c_str()), 0);
                      },
                      "MINE/SECRET",
                      "kavel: cannot create MINE/SECRET ({dir}/PLANTED/SECRET): access denied: the symbolic link "
                      "PLANTED on the way belongs to another user (nobody, uid 65534)\n"}),
    [](const auto& info) { return std::string(info.param.title); });

// With a board found as the run finds one before a control file names it
// (TELEGARD, TG or BBS), its own files are refused as outputs too, by any
// spelling of their host paths, with status 1; the fixture sees their
// bytes kept. show needs no board: without one, nothing more is refused.
TEST_F(ShowTest, TheFoundBoardsOwnFilesAreRefusedAsOutputs) {
  if (UnderLauncher()) GTEST_SKIP() << "the Linux kavel's own host files";
  MakeBoard("datapath C:\\TG\\DATA\\\ndatadir DATA\nuser name=\"ANN ARBOR\" posts=5\n");
  const struct {
    const char* variable;
    std::string output;  // "{dir}" the test directory
  } kCases[] = {
      {"TELEGARD", "C/TG/CONFIG.TG"},
      {"TG", "C/TG/DATA/users.dat"},
      {"BBS", "{dir}/C/TG/DATA/CONFRENC.DAT"},
  };
  for (const auto& c : kCases) {
    RunResult r = Kavel({"show", "--format=txt", "--output=" + At(c.output), "T.BUL"}, "",
                        {.env = {{c.variable, "C:\\TG"}}});
    EXPECT_EQ(r.status, 1) << c.variable;
    const std::string host = c.output[0] == '{' ? c.output : "{dir}/" + c.output;
    EXPECT_EQ(r.output, At("kavel: cannot create " + c.output + " (" + host +
                           "): access denied: it is the control file or one of the board's own files, which are "
                           "never written\n"))
        << c.variable;
  }
  // Another file beside them is written as ever.
  RunResult beside = Kavel({"show", "--format=txt", "--output=C/TG/DATA/T.TXT", "T.BUL"}, "",
                           {.env = {{"TELEGARD", "C:\\TG"}}});
  EXPECT_EQ(beside.status, 0) << beside.output;
  EXPECT_EQ(ReadFile(dir_ / "C/TG/DATA/T.TXT"), "ABC\nDF\n\xE2\x97\x8BG\n" + std::string(80, '=') + "\n\nend\n");
}

// A file far bigger than any bulletin is shown cut, in bounded memory,
// and says so: status 1.
TEST_F(ShowTest, AHugeFileIsShownCutInBoundedMemory) {
  if (UnderLauncher()) GTEST_SKIP() << "a memory limit on the Linux kavel alone";
  if (kSanitized) GTEST_SKIP() << "the address sanitizer maps more than any memory limit lets it";
  std::string huge;
  huge.reserve(100u << 20);
  while (huge.size() < (100u << 20)) huge += "x\r\n";
  WriteFile(dir_ / "HUGE.BUL", huge);
  huge = std::string();
  RunResult r = Kavel({"show", "--format=html", "--output=HUGE.HTML", "HUGE.BUL"},
                      "", {.separateStderr = true, .addressSpaceLimit = 300000L * 1024});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "kavel: HUGE.BUL is longer than kavel shows (1048576 bytes, 10000 rows): only its start "
                      "is shown\n");
  const std::string page = ReadFile(dir_ / "HUGE.HTML");
  size_t rows = 0;
  for (size_t at = page.find("x"); at != std::string::npos; at = page.find("\n<span", at + 1)) ++rows;
  EXPECT_GT(rows, 9000u);
  EXPECT_LT(rows, 10002u);
}

TEST_F(ShowTest, MissingFileIsAProblem) {
  RunResult r = Kavel({"show", "NOSUCH.BUL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At("kavel: cannot read NOSUCH.BUL ({dir}/NOSUCH.BUL): file not found\n"));
  // A directory is no bulletin either.
  std::filesystem::create_directories(dir_ / "BULLETIN");
  RunResult directory = Kavel({"show", "BULLETIN"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.output, At("kavel: cannot read BULLETIN ({dir}/BULLETIN): not a regular file\n"));
  // A DOS name on a drive no variable maps has no host path at all.
  RunResult unmapped = Kavel({"show", "Q:\\X.BUL"});
  EXPECT_EQ(unmapped.status, 1);
  EXPECT_EQ(unmapped.output, "kavel: cannot read Q:\\X.BUL (drive Q: is not mapped): path not found\n");
}

}  // namespace
}  // namespace kavel::test
