#include "support/support.h"

#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <algorithm>

namespace kavel::test {

#ifdef _WIN32
// The suites built for Windows: the same helpers through the W32 API and
// std::filesystem, names in the system code page (ASCII in the tests).
namespace {

// A death test runs again in a process of its own (Windows has no fork),
// which sets up the test again: its temporary directories must have the
// same names there, so that the child works on the parent's files and the
// parent's expectations name the child's. A name is made of the first
// process of the run (passed on through the environment), the test and
// the directory's number within the test.
std::string TempDirName(bool* inDeathTest) {
  char root[32];
  if (GetEnvironmentVariableA("KAVEL_TEST_ROOT", root, sizeof root) == 0) {
    std::snprintf(root, sizeof root, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    SetEnvironmentVariableA("KAVEL_TEST_ROOT", root);
  }
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  static std::string lastTest;
  static int count = 0;
  if (test != lastTest) {
    lastTest = test;
    count = 0;
  }
  *inDeathTest = std::strstr(GetCommandLineA(), "gtest_internal_run_death_test") != nullptr;
  char name[64];
  std::snprintf(name, sizeof name, "kv-%s-%08zx-%d", root, std::hash<std::string>{}(test) & 0xFFFFFFFFu, ++count);
  return name;
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  bool inDeathTest = false;
  std::string candidate = std::string(base) + TempDirName(&inDeathTest);
  if (!CreateDirectoryA(candidate.c_str(), nullptr) &&
      !(inDeathTest && GetLastError() == ERROR_ALREADY_EXISTS))
    throw std::runtime_error("cannot make " + candidate);
  path_ = candidate;
  for (char& c : path_)
    if (c == '\\') c = '/';
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files behind; give them back.
  std::filesystem::path root(path_);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(root, ignored);
}
#else
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavel-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave directories without permissions behind; give them back.
  std::filesystem::path root(path_);
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(root, ignored);
}
#endif

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A link counts as there, whether or not what it names is.
bool PathExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator(dir, ignored); it != std::filesystem::directory_iterator();
       it.increment(ignored))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  hadOld_ = old != nullptr;
  if (old) old_ = old;
  // Both the C runtime's copy (getenv) and the process's (GetEnvironmentVariable).
  _putenv_s(name, value ? value : "");
  SetEnvironmentVariableA(name, value);
}

ScopedEnv::~ScopedEnv() {
  _putenv_s(name_.c_str(), hadOld_ ? old_.c_str() : "");
  SetEnvironmentVariableA(name_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  old_ = std::filesystem::current_path().string();
  if (!SetCurrentDirectoryA(dir.c_str())) throw std::runtime_error("cannot change to " + dir);
}

ScopedCwd::~ScopedCwd() {
  if (!old_.empty()) SetCurrentDirectoryA(old_.c_str());
}
#else
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  hadOld_ = old != nullptr;
  if (old) old_ = old;
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer)) old_ = buffer;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedCwd::~ScopedCwd() {
  if (!old_.empty() && chdir(old_.c_str()) != 0) {
  }
}
#endif

}  // namespace kavel::test
