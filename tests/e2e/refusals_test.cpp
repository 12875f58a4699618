// Bulletins the real program refuses to write: the board's own files and
// the control file by any spelling or link, anything that is not an
// ordinary file, and files reached through a symbolic link someone else
// planted. Each ends the run with run-time error 5 at the bulletin's name
// and writes or replaces nothing; the bulletin before it stays complete.
// Also what a replaced bulletin keeps: its link, its mode and its group.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "e2e/two_bulletins.h"
#include "e2e/launched.h"
#include "support/support.h"

namespace kavel::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Type and permission bits, owner, size and bytes of whatever is at `path`
// (not followed when a link).
std::string EntryState(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "absent";
  std::string state = "mode=" + std::to_string(st.st_mode) + " uid=" + std::to_string(st.st_uid) +
                      " size=" + std::to_string(st.st_size);
  if (S_ISREG(st.st_mode)) state += " bytes=" + ReadFile(path);
  if (S_ISLNK(st.st_mode)) state += " to=" + fs::read_symlink(path).string();
  return state;
}

using RefusalTest = TwoBulletinTest;

struct Refusal {
  const char* title;
  // Makes the case in the test's directory (drive C is <dir>/C); gives the
  // bulletin's name on the pair line and the host path it reaches.
  void (*prepare)(const std::string& dir, std::string& bulletin, std::string& reached);
  bool needsRoot;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.title; }

class BoardFileRefusal : public RefusalTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BoardFileRefusal, EndsWith5AndWritesNothing) {
  const Refusal& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  if (c.needsRoot && UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  std::string bulletin;
  std::string reached;
  c.prepare(dir_.path(), bulletin, reached);
  if (bulletin.empty()) GTEST_SKIP() << reached;
  WriteFile(dir_ / "RUN.CTL", TwoBulletins(bulletin));  // Run writes the same bytes again
  const std::string nameState = EntryState(reached);
  std::vector<std::string> before = ListDir(Tg(""));
  before.push_back("FIRST.BUL");
  std::sort(before.begin(), before.end());

  RunResult r = Run(TwoBulletins(bulletin));  // also checks that the board's files kept their bytes
  ExpectRefused(r, bulletin);
  EXPECT_EQ(EntryState(reached), nameState) << "what the bulletin reaches is untouched";
  EXPECT_EQ(ReadFile(dir_ / "RUN.CTL"), TwoBulletins(bulletin)) << "the control file is untouched";
  EXPECT_EQ(ListDir(Tg("")), before) << "nothing created in C:\\TG but the first bulletin";
}

INSTANTIATE_TEST_SUITE_P(
    SameFile, BoardFileRefusal,
    ::testing::Values(
        Refusal{"UsersByItsName",
                [](const std::string& dir, std::string& b, std::string& r) {
                  b = "C:\\TG\\USERS.DAT";
                  r = dir + "/C/TG/USERS.DAT";
                },
                false},
        // The host path, upper-cased as every pair line is, found again
        // case-insensitively.
        Refusal{"ConfigByItsHostPathInCapitals",
                [](const std::string& dir, std::string& b, std::string& r) {
                  r = dir + "/C/TG/CONFIG.TG";
                  b = Upper(fs::canonical(r).string());
                },
                false},
        Refusal{"ConfigThroughASymbolicLink",
                [](const std::string& dir, std::string& b, std::string& r) {
                  ASSERT_EQ(symlink("CONFIG.TG", (dir + "/C/TG/LINK.BUL").c_str()), 0);
                  b = "C:\\TG\\LINK.BUL";
                  r = dir + "/C/TG/CONFIG.TG";
                },
                false},
        Refusal{"ConferencesThroughAHardLink",
                [](const std::string& dir, std::string& b, std::string& r) {
                  ASSERT_EQ(link((dir + "/C/TG/CONFRENC.DAT").c_str(), (dir + "/C/TG/HARD.BUL").c_str()), 0);
                  b = "C:\\TG\\HARD.BUL";
                  r = dir + "/C/TG/CONFRENC.DAT";
                },
                false},
        Refusal{"ControlFileByItsName",
                [](const std::string& dir, std::string& b, std::string& r) {
                  b = "RUN.CTL";
                  r = dir + "/RUN.CTL";
                },
                false},
        // C:\TG\UP is a link to the directory that holds the control file.
        Refusal{"ControlFileThroughALinkedDirectory",
                [](const std::string& dir, std::string& b, std::string& r) {
                  ASSERT_EQ(symlink("../..", (dir + "/C/TG/UP").c_str()), 0);
                  b = "C:\\TG\\UP\\RUN.CTL";
                  r = dir + "/RUN.CTL";
                },
                false},
        // CONFRENC.DAT is read only at a C condition, so a board may lack it;
        // no bulletin may create it, under any spelling of its directory.
        Refusal{"MissingConferencesFileIsNotCreated",
                [](const std::string& dir, std::string& b, std::string& r) {
                  ASSERT_EQ(unlink((dir + "/C/TG/CONFRENC.DAT").c_str()), 0);
                  ASSERT_EQ(symlink(".", (dir + "/C/TG/SAME").c_str()), 0);
                  b = "C:\\TG\\SAME\\CONFRENC.DAT";
                  r = dir + "/C/TG/CONFRENC.DAT";
                },
                false}),
    [](const auto& info) { return info.param.title; });

INSTANTIATE_TEST_SUITE_P(
    NotAFile, BoardFileRefusal,
    ::testing::Values(
        Refusal{"Fifo",
                [](const std::string& dir, std::string& b, std::string& r) {
                  r = dir + "/C/TG/FIFO.BUL";
                  ASSERT_EQ(mkfifo(r.c_str(), 0666), 0);
                  b = "C:\\TG\\FIFO.BUL";
                },
                false},
        Refusal{"Socket",
                [](const std::string& dir, std::string& b, std::string& r) {
                  r = dir + "/C/TG/SOCK.BUL";
                  sockaddr_un address{};
                  address.sun_family = AF_UNIX;
                  ASSERT_LT(r.size(), sizeof address.sun_path);
                  std::memcpy(address.sun_path, r.c_str(), r.size() + 1);
                  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                  ASSERT_GE(fd, 0);
                  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                  close(fd);
                  b = "C:\\TG\\SOCK.BUL";
                },
                false},
        // A null device of the test's own, reached through a link as a
        // sysop's link to /dev/null would be.
        Refusal{"LinkToACharacterDevice",
                [](const std::string& dir, std::string& b, std::string& r) {
                  r = dir + "/C/TG/NULLDEV";
                  if (mknod(r.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                    r = "no device node can be made here";
                    return;
                  }
                  ASSERT_EQ(symlink("NULLDEV", (dir + "/C/TG/NULL.BUL").c_str()), 0);
                  b = "C:\\TG\\NULL.BUL";
                },
                false}),
    [](const auto& info) { return info.param.title; });

// A user who may write the bulletin directory plants a link there to a
// file only root may write; the root cron job must not follow it.
void SecretFile(const std::string& dir, std::string& r) {
  r = dir + "/C/SECRET/KEY";
  WriteFile(r, "private key\n");
  ASSERT_EQ(chmod(r.c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir + "/C/SECRET").c_str(), 0700), 0);
}

// Another user owns C:\TG\BULLETIN and has linked BULLETIN\WEB to the
// directory of SecretFile.
void ForeignBulletinDirectory(const std::string& dir) {
  const std::string bulletins = dir + "/C/TG/BULLETIN";
  fs::create_directories(bulletins);
  ASSERT_EQ(chown(bulletins.c_str(), kNobody, kNobody), 0);
  const std::string web = bulletins + "/WEB";
  ASSERT_EQ(symlink("../../SECRET", web.c_str()), 0);
  ASSERT_EQ(lchown(web.c_str(), kNobody, kNobody), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ForeignLink, BoardFileRefusal,
    ::testing::Values(
        Refusal{"OwnedByAnotherUser",
                [](const std::string& dir, std::string& b, std::string& r) {
                  SecretFile(dir, r);
                  const std::string linkPath = dir + "/C/TG/EVIL.BUL";
                  ASSERT_EQ(symlink("../SECRET/KEY", linkPath.c_str()), 0);
                  ASSERT_EQ(lchown(linkPath.c_str(), kNobody, kNobody), 0);
                  b = "C:\\TG\\EVIL.BUL";
                },
                true},
        // The sysop's own link leads to one someone else made.
        Refusal{"AnotherUsersLinkFurtherOn",
                [](const std::string& dir, std::string& b, std::string& r) {
                  SecretFile(dir, r);
                  const std::string planted = dir + "/C/TG/PLANTED";
                  ASSERT_EQ(symlink(r.c_str(), planted.c_str()), 0);
                  ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
                  ASSERT_EQ(symlink("PLANTED", (dir + "/C/TG/MINE.BUL").c_str()), 0);
                  b = "C:\\TG\\MINE.BUL";
                },
                true},
        // Another user owns the bulletin directory and links a directory
        // in it to one only root may write: the link is on the way to the
        // bulletin, not the bulletin itself.
        Refusal{"AnotherUsersDirectoryLinkOnTheWay",
                [](const std::string& dir, std::string& b, std::string& r) {
                  SecretFile(dir, r);
                  ForeignBulletinDirectory(dir);
                  b = "C:\\TG\\BULLETIN\\WEB\\KEY";
                },
                true},
        // The sysop's own link to a directory, whose target goes on
        // through the other user's link.
        Refusal{"ASysopsLinkLeadingThroughAnotherUsersLink",
                [](const std::string& dir, std::string& b, std::string& r) {
                  SecretFile(dir, r);
                  ForeignBulletinDirectory(dir);
                  ASSERT_EQ(symlink("BULLETIN/WEB", (dir + "/C/TG/PUB").c_str()), 0);
                  b = "C:\\TG\\PUB\\KEY";
                },
                true}),
    [](const auto& info) { return info.param.title; });

// The note of a refused link says which link it is and whose.
TEST_F(RefusalTest, TheNoteNamesTheForeignLinkAndItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  if (UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  const std::string bulletins = Tg("BULLETIN");
  fs::create_directories(bulletins);
  ASSERT_EQ(chown(bulletins.c_str(), 4242, 4242), 0);
  fs::create_directories(dir_ / "C/WWW");
  ASSERT_EQ(symlink("../../WWW", (bulletins + "/WEB").c_str()), 0);
  ASSERT_EQ(lchown((bulletins + "/WEB").c_str(), 4242, 4242), 0);
  RunResult r = Run(TwoBulletins("C:\\TG\\BULLETIN\\WEB\\TOP.BUL"));
  ExpectRefused(r, "C:\\TG\\BULLETIN\\WEB\\TOP.BUL");
  const std::string tg = fs::canonical(Tg("")).string();
  EXPECT_EQ(r.errors, "pelorvan: cannot create C:\\TG\\BULLETIN\\WEB\\TOP.BUL (" + tg +
                          "/BULLETIN/WEB/TOP.BUL): access denied: the symbolic link " + tg +
                          "/BULLETIN/WEB on the way belongs to another user (uid 4242)\n");
  EXPECT_TRUE(ListDir(dir_ / "C/WWW").empty());

  // An owner with an account is named by it as well.
  if (ReadFile("/etc/passwd").find("\nnobody:x:65534:") == std::string::npos) return;
  ASSERT_EQ(lchown((bulletins + "/WEB").c_str(), kNobody, kNobody), 0);
  r = Run(TwoBulletins("C:\\TG\\BULLETIN\\WEB\\TOP.BUL"));
  EXPECT_NE(r.errors.find("/BULLETIN/WEB on the way belongs to another user (nobody, uid 65534)\n"),
            std::string::npos)
      << r.errors;
}

// The sysop's link (into a web directory, say) is followed as before: the
// file it names gets the bulletin and the link stays.
TEST_F(RefusalTest, ASysopsLinkIsWrittenThroughAndKept) {
  if (UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  WriteFile(dir_ / "C/WEB/top.txt", "old");
  ASSERT_EQ(symlink("../WEB/top.txt", Tg("TOP.BUL").c_str()), 0);
  RunResult r = Run(Control("S10", {Pair("T.TPL", "TOP.BUL")}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, PipeGoodRun());
  EXPECT_TRUE(fs::is_symlink(Tg("TOP.BUL")));
  EXPECT_EQ(ReadFile(dir_ / "C/WEB/top.txt"), kBulletin);
  EXPECT_EQ(ListDir(dir_ / "C/WEB"), std::vector<std::string>{"top.txt"});
}

// The sysop's links to directories, anywhere on the way, are followed as
// before: the bulletin is written where they lead.
TEST_F(RefusalTest, ASysopsDirectoryLinksOnTheWayAreFollowed) {
  if (UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  fs::create_directories(dir_ / "C/WWW/BBS");
  ASSERT_EQ(symlink("../WWW", (dir_ / "C/TG/SITE").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir_ / "C/WWW/HERE").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "C/WWW/HERE/BBS").c_str(), (dir_ / "C/TG/OUT").c_str()), 0);
  RunResult r = Run(Control("S10", {Pair("T.TPL", "SITE\\BBS\\ONE.BUL"), Pair("T.TPL", "OUT\\TWO.BUL")}));
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(ReadFile(dir_ / "C/WWW/BBS/ONE.BUL"), kBulletin);
  EXPECT_EQ(ReadFile(dir_ / "C/WWW/BBS/TWO.BUL"), kBulletin);
  EXPECT_TRUE(fs::is_symlink(dir_ / "C/TG/SITE"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "C/TG/OUT"));
}

// The host path the run has open inside directory `dir`, if any: a file
// there, open for writing a bulletin (the unnamed temporary shows as
// "dir/#inode (deleted)", a named one by its hidden name).
bool HasFileOpenIn(int pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& name : ListDir(fds)) {
    std::error_code error;
    const std::string target = fs::read_symlink(fds + "/" + name, error).string();
    if (!error && target.rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

// While the bulletin is being written, its directory is swapped for a link
// to the directory of the board's files, which hold a file of the
// bulletin's name: the finished bulletin still goes into the directory
// that was checked, and the board's file keeps its bytes.
TEST_F(RefusalTest, ADirectorySwappedForALinkWhileTheBulletinIsWrittenRedirectsNothing) {
  if (UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  fs::create_directories(Tg("BULLETIN"));
  std::string long_template;
  for (int i = 0; i < 40000; ++i) long_template += "~PN01 ~PP01 ~PN02 ~PP02\r\n";
  WriteTemplate("LONG.TPL", long_template);
  const std::string bulletins = fs::canonical(Tg("BULLETIN")).string();
  RunOptions options;
  options.pauseWhen = [&](int pid) { return HasFileOpenIn(pid, bulletins); };
  options.whilePaused = [&] {
    fs::rename(Tg("BULLETIN"), Tg("BULLETIN.OLD"));
    ASSERT_EQ(symlink(".", Tg("BULLETIN").c_str()), 0);
  };
  RunResult r = Run(Control("S10", {Pair("LONG.TPL", "BULLETIN\\USERS.DAT")}), options);  // checks USERS.DAT
  ASSERT_TRUE(r.paused) << "the run was not caught while writing";
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, PipeGoodRun());
  const std::string written = ReadFile(Tg("BULLETIN.OLD/USERS.DAT"));
  EXPECT_EQ(written.size(), 40000u * std::string("Bob 20 Alice 10\r\n").size());
  EXPECT_EQ(written.substr(0, 17), "Bob 20 Alice 10\r\n");
  EXPECT_TRUE(HiddenFiles().empty());
  EXPECT_TRUE(HiddenFiles("BULLETIN.OLD").empty());
}

// The sysop's chmod, chgrp (and, for a run as root, chown) of a bulletin
// survive the nightly run, whatever the run's umask.
TEST_F(RefusalTest, AReplacedBulletinKeepsItsModeOwnerAndGroup) {
  if (UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  const uid_t owner = 4243;
  const gid_t group = 4242;
  const bool root = geteuid() == 0;
  WriteFile(Tg("T.BUL"), "old");
  ASSERT_EQ(chmod(Tg("T.BUL").c_str(), 0640), 0);
  if (root) {
    ASSERT_EQ(chown(Tg("T.BUL").c_str(), owner, group), 0);
  }
  mode_t saved = umask(077);
  RunResult r = Run(Control("S10", {Pair("T.TPL", "T.BUL")}));
  umask(saved);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Bulletin("T.BUL"), kBulletin);
  struct stat st;
  ASSERT_EQ(stat(Tg("T.BUL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
  }
  EXPECT_TRUE(HiddenFiles().empty());
}

// A new bulletin is the running user's, with 0666 less the umask.
TEST_F(RefusalTest, ANewBulletinIsTheRunningUsersOwn) {
  if (UnderLauncher()) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
  mode_t saved = umask(027);
  RunResult r = Run(Control("S10", {Pair("T.TPL", "NEW.BUL")}));
  umask(saved);
  EXPECT_EQ(r.status, 0) << r.output;
  struct stat st;
  ASSERT_EQ(stat(Tg("NEW.BUL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, geteuid());
}

}  // namespace
}  // namespace kavel::test
