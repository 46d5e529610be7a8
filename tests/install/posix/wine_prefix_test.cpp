// Machine registry values out of prefixes that Wine itself wrote, 32-bit and
// 64-bit, as a 32-bit program reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "installer/registry.h"
#include "tests/support/temp_dir.h"

namespace {

// Looks up machine registry values through read_machine_value while WINEPREFIX or HOME decides
// which prefix directory it reads. The prefixes live under the directory named by
// QM_INSTALL_PREFIXES, and without it the tests skip. One table of lookups runs against both win32
// and win64; the last test covers the choice of prefix itself. Both change the environment of the
// whole process, so they must not overlap within it.
const char* const UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";
const char* const TEST_KEY = "Software\\QuillmoorTest";

std::string prefixes() {
  const char* dir = std::getenv("QM_INSTALL_PREFIXES");
  return dir ? dir : "";
}

class WinePrefix : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The skip returns from here, so WINEPREFIX is never set to a path built from an empty root.
    if (prefixes().empty()) GTEST_SKIP() << "QM_INSTALL_PREFIXES is not set";
    setenv("WINEPREFIX", (prefixes() + "/" + GetParam()).c_str(), 1);
  }
  void TearDown() override { unsetenv("WINEPREFIX"); }
};

// The buffer becomes a string even when the lookup fails, so the not-found cases also require an
// empty, terminated result.
std::string read_value(const char* key, const char* value, bool* ok) {
  char buffer[PATH_BUFFER_SIZE];
  *ok = read_machine_value(key, value, buffer);
  return buffer;
}

TEST_P(WinePrefix, ReadsWhatWineWrote) {
  struct Case {
    const char* key;
    const char* value;
    // Separates an empty value from an absent one: "Empty" and "Missing" both give "", but only
    // "Empty" reports true.
    bool found;
    std::string text;
  } cases[] = {
      {UNINSTALL, "UninstallString", true, "C:\\Games\\Quillmoor\\UNINST.EXE"},
      {"SOFTWARE\\microsoft\\WINDOWS\\CurrentVersion\\uninstall\\QUILLMOOR", "uninstallstring",
       true, "C:\\Games\\Quillmoor\\UNINST.EXE"},
      {TEST_KEY, "Args", true, "C:\\WIN\\UNINST.EXE /U C:\\GAME\\INSTALL.LOG"},
      {TEST_KEY, "Expand", true, "%ProgramFiles%\\Quillmoor\\UNINST.EXE"},
      {TEST_KEY, "Escapes", true, "tab\there \"quoted\" back\\slash"},
      {TEST_KEY, "Empty", true, ""},
      {TEST_KEY, "Binary", true, "ABC"},
      {TEST_KEY, "Long", false, ""},
      {TEST_KEY, "Missing", false, ""},
      {"Software\\QuillmoorTest\\Missing", "Args", false, ""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(read_value(c.key, c.value, &ok), c.text) << c.key << " " << c.value;
    EXPECT_EQ(ok, c.found) << c.key << " " << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(Arch, WinePrefix, ::testing::Values("win32", "win64"));

TEST(WinePrefixDefault, IsDotWineInTheHomeDirectory) {
  if (prefixes().empty()) GTEST_SKIP() << "QM_INSTALL_PREFIXES is not set";
  TempDir home;
  ASSERT_EQ(::symlink((prefixes() + "/win32").c_str(), home.file(".wine").c_str()), 0);
  // Copied into a string because the setenv below can invalidate the pointer getenv returned.
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  unsetenv("WINEPREFIX");
  setenv("HOME", home.path().c_str(), 1);
  bool ok = false;
  EXPECT_EQ(read_value(UNINSTALL, "UninstallString", &ok), "C:\\Games\\Quillmoor\\UNINST.EXE");
  EXPECT_TRUE(ok);
  // An empty WINEPREFIX is no prefix at all and means the default too.
  setenv("WINEPREFIX", "", 1);
  EXPECT_EQ(read_value(UNINSTALL, "UninstallString", &ok), "C:\\Games\\Quillmoor\\UNINST.EXE");
  // A named prefix that doesn't exist must fail, not fall back to .wine, which would still supply
  // the value here.
  setenv("WINEPREFIX", home.file("nothing-here").c_str(), 1);
  EXPECT_EQ(read_value(UNINSTALL, "UninstallString", &ok), "");
  EXPECT_FALSE(ok);
  unsetenv("WINEPREFIX");
  setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
