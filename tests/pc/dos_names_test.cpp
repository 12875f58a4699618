// The DOS rules of a name, which stand once above every host: the host
// path a host with drive letters of its own (the test's disk) is handed,
// byte for byte, so that they run alike on every host. What a POSIX host
// makes of the path it is handed is tested with its primitives.
#include "pc/dos_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_disk.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ScopedEnv;

// Drive C mapped to "/b" (a directory that holds no working directory),
// every other drive unmapped, whatever the environment held.
class DosNames : public test::ResetState {
 protected:
  DosNames() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string name = std::string("PELORVAN_DRIVE_") + letter;
      drives_.push_back(std::make_unique<ScopedEnv>(name.c_str(), letter == 'C' ? "/b" : nullptr));
    }
  }

  test::FakeDisk disk_;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> drives_;
};

struct MapCase {
  const char* title;
  std::string dosName;
  std::string text;  // the host path handed to the host
  int dosFrom;       // where its DOS part starts
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.title; }

class MapTable : public DosNames, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapTable, HandsTheHostThePath) {
  const MapCase& c = GetParam();
  MappedName mapped;
  ASSERT_EQ(MapDosName(c.dosName, disk_, mapped), kDosOk);
  EXPECT_EQ(mapped.Path().text, c.text);
  EXPECT_EQ(mapped.Path().dosFrom, c.dosFrom);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MapTable,
    ::testing::Values(
        MapCase{"MappedDrive", "C:\\TG\\X", "/b\\TG\\X", 2},
        MapCase{"NoBackslashAfterTheColon", "c:TG", "/b\\TG", 2},
        MapCase{"DriveAlone", "C:", "/b", 2},
        // ".." never climbs above a drive's root; the rest is the host's.
        MapCase{"ClimbStopsAtTheDrivesRoot", "C:\\TG\\..\\..\\X", "/b\\TG\\..\\X", 2},
        MapCase{"RootClimbsNoFurther", "\\..\\..\\X", "\\X", 0},
        // The host's own names, as they stand.
        MapCase{"UnmappedDriveIsTheHostsOwn", "D:\\..\\X", "D:\\..\\X", 0},
        MapCase{"NetworkNameAsItStands", "\\\\SERVER\\SHARE\\X", "\\\\SERVER\\SHARE\\X", 0},
        MapCase{"RelativeAsItStands", "TG\\..\\X", "TG\\..\\X", 0},
        MapCase{"HostPathAsItStands", "/tmp/../X", "/tmp/../X", 0},
        // The name itself: cut at NUL and to 79 characters.
        MapCase{"CutAtTheFirstNul", std::string("A.BUL\0B", 7), "A.BUL", 0},
        MapCase{"CutTo79Characters", "D:\\" + std::string(90, 'N'), "D:\\" + std::string(76, 'N'), 0},
        MapCase{"Cp437BytesPass", "C:\\\x8E\x94.BUL", "/b\\\x8E\x94.BUL", 2}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(DosNames, APathThatDoesNotFitIs5) {
  const std::string directory(kMappedNameCapacity, 'd');
  ScopedEnv c("PELORVAN_DRIVE_C", directory.c_str());
  MappedName mapped;
  EXPECT_EQ(MapDosName("C:\\X", disk_, mapped), kAccessDenied);
}

// A name on a drive no variable maps becomes no host path (3) on a host
// without drive letters of its own.
#ifndef _WIN32
TEST_F(DosNames, AnUnmappedDriveIsNoPathOnAHostWithoutDriveLetters) {
  MappedName mapped;
  EXPECT_EQ(MapDosName("D:\\X", HostFileSystem(), mapped), kPathNotFound);
  EXPECT_EQ(MapDosName("C:\\X", HostFileSystem(), mapped), kDosOk);
}
#endif

}  // namespace
}  // namespace kavel
