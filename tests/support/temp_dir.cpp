/*
 * Makes a directory under a random name, drawing again while that name is taken, and removes it
 * with its contents.
 */
#include "support/temp_dir.hpp"

#include <random>
#include <string>

namespace mirelan::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  do {
    path_ = fs::temp_directory_path() / ("mirelan-test-" + std::to_string(random()));
  } while (!fs::create_directory(path_));
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace mirelan::test
