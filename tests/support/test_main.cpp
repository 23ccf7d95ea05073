// The entry of every test program: the tests run inside a temporary folder of their own, made
// fresh under the system temp folder and removed with everything in it when they end. TMPDIR and
// TEST_TMPDIR point there, so the test framework's TempDir(), std::filesystem's
// temp_directory_path() and every program a test starts (which inherit the environment) write
// there and nothing is left behind. STARFOLD_KEEP_TEST_TMP=1 keeps the folder and names it, for
// looking at what a failing test wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  std::error_code ec;
  const std::string base = std::filesystem::temp_directory_path(ec).string();
  std::string templ = (ec ? std::string("/tmp") : base) + "/starfold-test-XXXXXX";
  const bool made = ::mkdtemp(templ.data()) != nullptr;
  if (made) {
    ::setenv("TMPDIR", templ.c_str(), 1);
    ::setenv("TEST_TMPDIR", templ.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (made) {
    const char* keep = std::getenv("STARFOLD_KEEP_TEST_TMP");
    if (keep != nullptr && *keep != '\0' && *keep != '0') {
      std::fprintf(stderr, "test files kept in %s\n", templ.c_str());
    } else {
      std::filesystem::remove_all(templ, ec);
    }
  }
  return result;
}
