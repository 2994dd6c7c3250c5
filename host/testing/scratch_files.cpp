#include "host/testing/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <system_error>

namespace {

// This process's directory: made by the first ScratchPath, removed at exit. Creating it is
// what makes it this process's own: create_directory fails on a name that is taken.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    std::error_code failed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path path =
          std::filesystem::path(testing::TempDir()) / ("asciidrv-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path, failed)) {
        path_ = path;
        return;
      }
      if (failed) break;
    }
    ADD_FAILURE() << "cannot make a scratch directory in " << testing::TempDir()
                  << (failed ? ": " + failed.message() : std::string());
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string ScratchPath(const std::string& name) {
  static const ScratchDirectory directory;
  std::string file = name;
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
    file = std::string(test->test_suite_name()) + "_" + test->name() + "_" + name;
  }
  for (char& c : file) {
    if (c == '/') c = '_';  // parameterised tests have slashes in their names
  }
  return (directory.Path() / file).string();
}
