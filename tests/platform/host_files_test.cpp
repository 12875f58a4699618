// The promises of the host file primitives (host_files.h), held against
// every implementation: the host's own file system (POSIX or Windows) and
// the in-memory disk the run's fault tests use, so that the two cannot
// drift apart. Each implementation comes with a place for the test's
// files: a temporary directory on the host, a drive of the fake.
#include "platform/host_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/fake_disk.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

// The host's file system, on a temporary directory named as the program
// would name it (a host path stands as a DOS name).
class RealDisk {
 public:
  HostFiles& files() { return HostFileSystem(); }
  std::string Name(const std::string& relative) const {
    std::string name = dir_ / relative;
#ifdef _WIN32
    for (char& c : name)
      if (c == '/') c = '\\';
#endif
    return name;
  }
  void Put(const std::string& relative, const std::string& bytes) { test::WriteFile(dir_ / relative, bytes); }
  // A new file renamed over `relative`.
  void Replace(const std::string& relative, const std::string& bytes) {
    test::WriteFile(dir_ / (relative + ".new"), bytes);
    std::filesystem::rename(dir_ / (relative + ".new"), dir_ / relative);
  }
  // Every permission taken from `relative` (Windows: made read-only).
  void Deny(const std::string& relative) {
    std::filesystem::permissions(dir_ / relative, std::filesystem::perms::none);
  }
  void Remove(const std::string& relative) {
    std::filesystem::permissions(dir_ / relative, std::filesystem::perms::owner_all);
    std::filesystem::remove(dir_ / relative);
  }
  bool Has(const std::string& relative) const { return test::PathExists(dir_ / relative); }
  std::string Get(const std::string& relative) const { return test::ReadFile(dir_ / relative); }
  // Every name in the test's directory: no temporary may be left there.
  std::vector<std::string> Names() const { return test::ListDir(dir_.path()); }

 private:
  test::TempDir dir_;
};

// The fake disk, on its drive C:.
class FakeDrive {
 public:
  HostFiles& files() { return disk_; }
  std::string Name(const std::string& relative) const {
    std::string name = "C:\\T\\" + relative;
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  }
  void Put(const std::string& relative, const std::string& bytes) { disk_.Put(Name(relative), bytes); }
  void Replace(const std::string& relative, const std::string& bytes) { disk_.Replace(Name(relative), bytes); }
  void Deny(const std::string& relative) { disk_.Deny(Name(relative)); }
  void Remove(const std::string& relative) { disk_.Remove(Name(relative)); }
  bool Has(const std::string& relative) const { return disk_.Has(Name(relative)); }
  std::string Get(const std::string& relative) const { return disk_.Get(Name(relative)); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& key : disk_.Names()) names.push_back(key.substr(5));  // less "C:\T\"
    return names;
  }

 private:
  test::FakeDisk disk_;
};

// A path as the primitives take it, holding its text for the call.
struct PathArgument {
  std::string text;
  int dosFrom;
  operator HostPath() const { return HostPath{text, dosFrom}; }
};

template <class Disk>
class HostFilesContract : public test::ResetState {
 protected:
  HostFiles& host() { return disk_.files(); }
  std::string Name(const std::string& relative) const { return disk_.Name(relative); }
  // `relative` as a DOS name reaches the host with no drive mapped: every
  // component of it found regardless of case.
  PathArgument Dos(const std::string& relative) const { return PathArgument{Name(relative), 0}; }
  // `relative` as a sysop's host path, taken as it stands.
  PathArgument AsItStands(const std::string& relative) const { return PathArgument{Name(relative), kAsItStands}; }

  // Reads the whole of `id` with ReadAt calls of `chunk` bytes.
  std::string ReadAll(int id, int chunk) {
    std::string bytes;
    unsigned char buffer[64];
    for (int64_t offset = 0;; offset += chunk) {
      int64_t got = -1;
      HostResult result = host().ReadAt(id, offset, buffer, chunk, &got);
      EXPECT_FALSE(result) << result.code;
      if (result || got <= 0) break;
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
    }
    return bytes;
  }

  // Creates `relative` with `bytes` through the primitives, committed,
  // its name a DOS name's, or a host path `asItStands`.
  HostResult Create(const std::string& relative, const std::string& bytes, bool asItStands = false) {
    Placement place;
    HostResult result = host().PlaceBeside(0, asItStands ? AsItStands(relative) : Dos(relative), &place);
    if (result) return result;
    result = host().CreateTemporary(0);
    if (result) return result;
    result = host().Write(0, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    if (result) {
      host().Abandon(0);
      return result;
    }
    CommitStep step;
    return host().Commit(0, &step);
  }

  Disk disk_;
};

using Implementations = ::testing::Types<RealDisk, FakeDrive>;

class Named {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, RealDisk> ? "Host" : "FakeDisk";
  }
};

TYPED_TEST_SUITE(HostFilesContract, Implementations, Named);

TYPED_TEST(HostFilesContract, ReadAtGivesTheBytesThereAndFewerAtTheEnd) {
  this->disk_.Put("DATA.DAT", "0123456789");
  bool directory = true;
  ASSERT_FALSE(this->host().OpenToRead(0, this->Dos("DATA.DAT"), &directory));
  EXPECT_FALSE(directory);
  unsigned char bytes[8];
  int64_t got = -1;
  ASSERT_FALSE(this->host().ReadAt(0, 6, bytes, 8, &got));
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "6789");
  ASSERT_FALSE(this->host().ReadAt(0, 2, bytes, 3, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(got)), "234");
  ASSERT_FALSE(this->host().ReadAt(0, 10, bytes, 8, &got));
  EXPECT_EQ(got, 0);
  ASSERT_FALSE(this->host().ReadAt(0, 100, bytes, 8, &got));
  EXPECT_EQ(got, 0);
  EXPECT_EQ(this->ReadAll(0, 3), "0123456789");
  EXPECT_FALSE(this->host().Close(0));
}

// Eight threads reading one file at once, each at offsets of its own, as
// the scan's parts do: every read gives the bytes at its offset. (A seek
// and then a read, one thread's seek coming between another's two steps,
// gives the bytes of the wrong offset.)
TYPED_TEST(HostFilesContract, ReadAtFromSeveralThreadsAtOnceGivesEachItsOffset) {
  constexpr int kWords = 4096;
  std::string bytes;
  for (uint32_t word = 0; word < kWords; ++word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
  this->disk_.Put("USERS.DAT", bytes);
  bool directory = true;
  ASSERT_FALSE(this->host().OpenToRead(0, this->Dos("USERS.DAT"), &directory));
  constexpr int kThreads = 8;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([this, t, &wrong, &failed] {
      for (int round = 0; round < 20; ++round) {
        for (uint32_t word = static_cast<uint32_t>(t); word < kWords; word += kThreads) {
          unsigned char got[4];
          int64_t count = 0;
          if (this->host().ReadAt(0, int64_t{word} * 4, got, 4, &count) || count != 4) {
            ++failed;
            continue;
          }
          const uint32_t seen = got[0] | (got[1] << 8) | (got[2] << 16) | (uint32_t{got[3]} << 24);
          if (seen != word) ++wrong;
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "reads that gave another offset's bytes";
  EXPECT_FALSE(this->host().Close(0));
}

TYPED_TEST(HostFilesContract, ReadGoesOnWhereTheLastReadEndedAndGivesNothingAtTheEnd) {
  this->disk_.Put("T.TPL", "abcdefg");
  // Not asked: a directory or not.
  ASSERT_FALSE(this->host().OpenToRead(1, this->Dos("T.TPL"), nullptr));
  unsigned char bytes[4];
  std::string all;
  for (int guard = 0; guard < 10; ++guard) {
    int got = -1;
    ASSERT_FALSE(this->host().Read(1, bytes, 4, &got));
    ASSERT_GE(got, 0);
    if (got == 0) break;
    all.append(reinterpret_cast<char*>(bytes), static_cast<size_t>(got));
  }
  EXPECT_EQ(all, "abcdefg");
  int got = -1;
  ASSERT_FALSE(this->host().Read(1, bytes, 4, &got));
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(this->host().Close(1));
}

TYPED_TEST(HostFilesContract, SizeIsMeasuredNow) {
  this->disk_.Put("USERS.DAT", std::string(100, 'u'));
  bool directory = false;
  ASSERT_FALSE(this->host().OpenToRead(2, this->Dos("USERS.DAT"), &directory));
  int64_t size = -1;
  ASSERT_FALSE(this->host().Size(2, &size));
  EXPECT_EQ(size, 100);
  this->disk_.Put("USERS.DAT", std::string(40, 'u'));
  ASSERT_FALSE(this->host().Size(2, &size));
  EXPECT_EQ(size, 40);
  EXPECT_FALSE(this->host().Close(2));
}

TYPED_TEST(HostFilesContract, NamesAreFoundInAnyCase) {
  this->disk_.Put("CONFIG.TG", "x");
  bool directory = false;
  ASSERT_FALSE(this->host().OpenToRead(0, this->Dos("config.tg"), &directory));
  EXPECT_FALSE(this->host().Close(0));
  EXPECT_TRUE(this->host().FindOrdinaryFile(this->Dos("Config.Tg")));
  EXPECT_TRUE(this->host().FindOrdinaryFile(this->Dos("CONFIG.TG")));
  EXPECT_FALSE(this->host().FindOrdinaryFile(this->Dos("CONFIG.NOT")));
}

// A missing file is 2 and a missing directory 3; either names its host
// path, and leaves the id closed (abandoning it does nothing).
TYPED_TEST(HostFilesContract, AFailedOpenGivesItsCodeAndHostPath) {
  this->disk_.Put("HERE.DAT", "x");
  struct Case {
    const char* name;
    int code;
  };
  for (const Case& c : {Case{"NOPE.DAT", kFileNotFound}, Case{"NODIR/NOPE.DAT", kPathNotFound}}) {
    SCOPED_TRACE(c.name);
    bool directory = false;
    HostResult result = this->host().OpenToRead(3, this->Dos(c.name), &directory);
    EXPECT_EQ(result.code, c.code);
    EXPECT_FALSE(result.hostPath.empty());
    this->host().Abandon(3);
  }
}

TYPED_TEST(HostFilesContract, ACommittedFileHasExactlyItsBytesAndReplacesTheEarlierOne) {
  this->disk_.Put("TOP.BUL", "earlier");
  ASSERT_FALSE(this->Create("TOP.BUL", "new\r\nlines\r\n"));
  EXPECT_EQ(this->disk_.Get("TOP.BUL"), "new\r\nlines\r\n");
  ASSERT_FALSE(this->Create("NEW.BUL", ""));
  EXPECT_TRUE(this->disk_.Has("NEW.BUL"));
  EXPECT_EQ(this->disk_.Get("NEW.BUL"), "");
  EXPECT_EQ(this->disk_.Names(), (std::vector<std::string>{"NEW.BUL", "TOP.BUL"}));
}

// Until Commit the name keeps the earlier file; Abandon leaves it so and
// leaves no temporary.
TYPED_TEST(HostFilesContract, NothingIsInPlaceBeforeCommitAndAbandonLeavesTheEarlierFile) {
  this->disk_.Put("TOP.BUL", "earlier");
  Placement place;
  ASSERT_FALSE(this->host().PlaceBeside(4, this->Dos("TOP.BUL"), &place));
  ASSERT_FALSE(this->host().CreateTemporary(4));
  const std::string bytes = "half a bulletin";
  ASSERT_FALSE(this->host().Write(4, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size())));
  EXPECT_EQ(this->disk_.Get("TOP.BUL"), "earlier");
  this->host().Abandon(4);
  EXPECT_EQ(this->disk_.Get("TOP.BUL"), "earlier");
  EXPECT_EQ(this->disk_.Names(), std::vector<std::string>{"TOP.BUL"});

  ASSERT_FALSE(this->host().PlaceBeside(4, this->Dos("NEW.BUL"), &place));
  ASSERT_FALSE(this->host().CreateTemporary(4));
  this->host().Abandon(4);
  EXPECT_FALSE(this->disk_.Has("NEW.BUL"));
}

TYPED_TEST(HostFilesContract, ABulletinInAMissingDirectoryIs3) {
  Placement place;
  HostResult result = this->host().PlaceBeside(5, this->Dos("NODIR/TOP.BUL"), &place);
  EXPECT_EQ(result.code, kPathNotFound);
  EXPECT_FALSE(result.hostPath.empty());
  this->host().Abandon(5);
  EXPECT_FALSE(this->host().Identify(this->Dos("NODIR/TOP.BUL"), &place));
}

// What the protected files are compared by: the same file under any case
// of its name, its directory, and its name's key there.
TYPED_TEST(HostFilesContract, PlacementsTellFilesApartAndAgreeOnOneFile) {
  this->disk_.Put("CONFIG.TG", "c");
  this->disk_.Put("USERS.DAT", "u");
  Placement config;
  Placement users;
  Placement absent;
  ASSERT_TRUE(this->host().Identify(this->Dos("CONFIG.TG"), &config));
  ASSERT_TRUE(this->host().Identify(this->Dos("USERS.DAT"), &users));
  ASSERT_TRUE(this->host().Identify(this->Dos("x.bul"), &absent));
  EXPECT_TRUE(config.present);
  EXPECT_TRUE(users.present);
  EXPECT_FALSE(absent.present);
  EXPECT_FALSE(config.file == users.file);
  EXPECT_TRUE(config.directoryKnown && users.directoryKnown && absent.directoryKnown);
  EXPECT_TRUE(config.directory == users.directory);
  EXPECT_TRUE(config.directory == absent.directory);
  EXPECT_FALSE(config.name == users.name);

  Placement lower;
  ASSERT_TRUE(this->host().Identify(this->Dos("config.tg"), &lower));
  EXPECT_TRUE(lower.name == config.name);

  // The place a creation settles is the same file, directory and key.
  Placement settled;
  ASSERT_FALSE(this->host().PlaceBeside(6, this->Dos("Config.Tg"), &settled));
  this->host().Abandon(6);
  EXPECT_TRUE(settled.present);
  EXPECT_TRUE(settled.file == config.file);
  EXPECT_TRUE(settled.directoryKnown);
  EXPECT_TRUE(settled.directory == config.directory);
  EXPECT_TRUE(settled.name == config.name);
  ASSERT_FALSE(this->host().PlaceBeside(6, this->Dos("X.BUL"), &settled));
  this->host().Abandon(6);
  EXPECT_FALSE(settled.present);
  EXPECT_TRUE(settled.name == absent.name);
}

// A host path is taken as it stands: two long names that agree in their
// first 79 characters are two files, created and read back whole.
TYPED_TEST(HostFilesContract, AHostPathIsNotCutLikeADosName) {
  const std::string stem(100, 'L');
  this->disk_.Put("HERE.TXT", "");
  ASSERT_FALSE(this->Create(stem + "A.OUT", "first", true));
  ASSERT_FALSE(this->Create(stem + "B.OUT", "second", true));
  bool directory = true;
  ASSERT_FALSE(this->host().OpenToRead(1, this->AsItStands(stem + "A.OUT"), &directory));
  EXPECT_FALSE(directory);
  EXPECT_EQ(this->ReadAll(1, 16), "first");
  EXPECT_FALSE(this->host().Close(1));
  ASSERT_FALSE(this->host().OpenToRead(1, this->AsItStands(stem + "B.OUT"), nullptr));
  EXPECT_EQ(this->ReadAll(1, 16), "second");
  EXPECT_FALSE(this->host().Close(1));
  EXPECT_EQ(this->disk_.Names().size(), 3u);

  // A missing directory on the way is 3, as for a DOS name.
  Placement place;
  EXPECT_EQ(this->host().PlaceBeside(2, this->AsItStands("NODIR/" + stem), &place).code,
            kPathNotFound);
  this->host().Abandon(2);
}

// A name's stamp stays while nothing is done to its file, under any case
// of the name; it changes when the name is given another file (a rename
// over it) and when the file's permissions change; a name that leads to
// nothing has none.
TYPED_TEST(HostFilesContract, AStampChangesWithWhatTheNameOpens) {
  this->disk_.Put("CONFRENC.DAT", "first");
  FileStamp first;
  FileStamp again;
  ASSERT_TRUE(this->host().Stamp(this->Dos("CONFRENC.DAT"), &first));
  ASSERT_TRUE(this->host().Stamp(this->Dos("CONFRENC.DAT"), &again));
  EXPECT_TRUE(again == first);
  ASSERT_TRUE(this->host().Stamp(this->Dos("confrenc.dat"), &again));
  EXPECT_TRUE(again == first);

  this->disk_.Replace("CONFRENC.DAT", "first");
  FileStamp replaced;
  ASSERT_TRUE(this->host().Stamp(this->Dos("CONFRENC.DAT"), &replaced));
  EXPECT_FALSE(replaced.file == first.file);
  EXPECT_FALSE(replaced == first);

  this->disk_.Deny("CONFRENC.DAT");
  FileStamp denied;
  ASSERT_TRUE(this->host().Stamp(this->Dos("CONFRENC.DAT"), &denied));
  EXPECT_TRUE(denied.file == replaced.file);
  EXPECT_FALSE(denied == replaced);

  this->disk_.Remove("CONFRENC.DAT");
  EXPECT_FALSE(this->host().Stamp(this->Dos("CONFRENC.DAT"), &again));
  EXPECT_FALSE(this->host().Stamp(this->Dos("NODIR/CONFRENC.DAT"), &again));
}

TYPED_TEST(HostFilesContract, EveryIdHoldsItsOwnFile) {
  for (int id = 0; id < kHostFileCount; ++id) this->disk_.Put("F" + std::to_string(id), std::string(1, 'a' + id));
  bool directory = false;
  for (int id = 0; id < kHostFileCount; ++id)
    ASSERT_FALSE(this->host().OpenToRead(id, this->Dos("F" + std::to_string(id)), &directory));
  for (int id = kHostFileCount - 1; id >= 0; --id) {
    EXPECT_EQ(this->ReadAll(id, 4), std::string(1, 'a' + id));
    EXPECT_FALSE(this->host().Close(id));
  }
}

}  // namespace
}  // namespace kavel
