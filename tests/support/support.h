// Helpers shared by the test suites.
#pragma once

#include <string>
#include <vector>

namespace kavel::test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, creating missing parent directories.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
// Names in `dir`, sorted, "." and ".." left out.
std::vector<std::string> ListDir(const std::string& dir);

// Sets (or with nullptr unsets) an environment variable for the life of the
// object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

// Changes the working directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

// Resets every subsystem's state (ResetAllState) before each test of a
// fixture derived from it.
// (Declared in reset.h to keep this header free of product headers.)

}  // namespace kavel::test
