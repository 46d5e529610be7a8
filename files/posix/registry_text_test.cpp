// Reading values out of saved hives in Wine's text format, as a 32-bit
// program's query would give them.
#include "files/posix/registry_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_utils.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_prefix.h"

namespace {

const char* const UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor";

// A 32-bit prefix as Wine writes it, with the values under test.
const char* const HIVE32 =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Quillmoor2] 1703171296\n"
    "#time=1da3f0c2b6e8a10\n"
    "\"UninstallString\"=\"C:\\\\Wrong\\\\uninst.exe\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\QUILLMOOR] 1703171296\n"
    "#time=1da3f0c2b6e8a10\n"
    "@=\"default\"\n"
    "\"DisplayName\"=\"Quillmoor \\\"Gold\\\"\"\n"
    "\"uninstallstring\"=\"C:\\\\Games\\\\Quillmoor\\\\UNINST.EXE /U C:\\\\Games\\\\Quillmoor\\\\INSTALL.LOG\"\n"
    "\"Escapes\"=\"a\\tb\\nc\\101\\x00e9\\x20ac\\x4e2d\"\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\Quillmoor\\\\uninst.exe\"\n"
    "\"Plain\"=str:\"C:\\\\Plain\\\\\"\n"
    "\"Multi\"=str(7):\"C:\\\\First\\\\\\0C:\\\\Second\\\\\\0\"\n"
    "\"HexSz\"=hex(1):43,00,3a,00,5c,00,48,00,65,00,78,00,5c,00,75,00,6e,00,2e,00,\\\n"
    "  65,00,78,00,65,00\n"
    "\"HexExpand\"=hex(2):43,00,3a,00,5c,00,00,00,41,00\n"
    "\"Binary\"=hex:41,42,43,00,44\n"
    "\"Word\"=dword:00434241\n"
    "\"Empty\"=\"\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Quillmoor] 1703171296\n"
    "\"UninstallString\"=\"C:\\\\Redirected\\\\uninst.exe\"\n";

struct Lookup {
  RegistryLookup result;
  std::string data;  // what the query gives, terminator included for texts
};

// The capacity the machine registry's queries give.
constexpr uint32_t CAPACITY = PATH_BUFFER_SIZE;

Lookup lookup(const std::string& hive, const char* key, const char* value,
              RegistryView view = RegistryView::program32) {
  unsigned char data[CAPACITY + 8] = {};
  uint32_t size = 0;
  RegistryLookup r = find_registry_value(hive.data(), hive.size(), key, value, data, CAPACITY,
                                         &size, view);
  return {r, std::string(reinterpret_cast<char*>(data), size)};
}

std::string text(const char* s) { return std::string(s) + '\0'; }

TEST(RegistryText, ValueFormsAsAQueryGivesThem) {
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {"UninstallString", text("C:\\Games\\Quillmoor\\UNINST.EXE /U C:\\Games\\Quillmoor\\INSTALL.LOG")},
      {"@", text("default")},
      {"DisplayName", text("Quillmoor \"Gold\"")},
      // Latin-1 and the Windows-1252 euro sign survive; what the code page
      // can't hold turns into "?".
      {"Escapes", text("a\tb\ncA\xe9\x80?")},
      {"Expand", text("%ProgramFiles%\\Quillmoor\\uninst.exe")},
      {"Plain", text("C:\\Plain\\")},
      {"Multi", text("C:\\First\\")},
      {"HexSz", text("C:\\Hex\\un.exe")},
      {"HexExpand", text("C:\\")},
      {"Binary", std::string("ABC\0D", 5)},
      {"Word", std::string("ABC\0", 4)},
      {"Empty", text("")},
  };
  for (const Case& c : cases) {
    Lookup got = lookup(HIVE32, UNINSTALL, c.value);
    EXPECT_EQ(got.result, RegistryLookup::found) << c.value;
    EXPECT_EQ(got.data, c.expected) << c.value;
  }
}

TEST(RegistryText, KeysAndValuesMatchWholeAndWithoutRegardToCase) {
  EXPECT_EQ(lookup(HIVE32, "software\\microsoft\\windows\\currentversion\\uninstall\\quillmoor",
                   "UNINSTALLSTRING").data,
            lookup(HIVE32, UNINSTALL, "UninstallString").data);
  EXPECT_EQ(lookup(HIVE32, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quill",
                   "UninstallString").result,
            RegistryLookup::not_found);
  EXPECT_EQ(lookup(HIVE32, UNINSTALL, "Uninstall").result, RegistryLookup::not_found);
  EXPECT_EQ(lookup(HIVE32, "Software\\Nothing", "UninstallString").result, RegistryLookup::not_found);
  EXPECT_EQ(lookup("", UNINSTALL, "UninstallString").result, RegistryLookup::not_found);
}

TEST(RegistryText, A64BitPrefixShowsTheWow6432NodeView) {
  std::string hive64 = HIVE32;
  hive64.replace(hive64.find("#arch=win32"), 11, "#arch=win64");
  EXPECT_EQ(lookup(hive64, UNINSTALL, "UninstallString").data, text("C:\\Redirected\\uninst.exe"));
  // A key named with its Wow6432Node part is not redirected twice.
  EXPECT_EQ(lookup(hive64,
                   "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmoor",
                   "UninstallString").data,
            text("C:\\Redirected\\uninst.exe"));
  // The 64-bit view's own value is not what a 32-bit program sees.
  EXPECT_EQ(lookup(hive64, UNINSTALL, "DisplayName").result, RegistryLookup::not_found);
  // The saved view takes the keys as they stand, in either kind of prefix.
  for (const std::string& hive : {std::string(HIVE32), hive64})
    EXPECT_EQ(lookup(hive, UNINSTALL, "UninstallString", RegistryView::saved).data,
              text("C:\\Games\\Quillmoor\\UNINST.EXE /U C:\\Games\\Quillmoor\\INSTALL.LOG"));
}

TEST(RegistryText, TheBufferLimitCountsTheTerminator) {
  auto hive_with = [](size_t length) {
    return std::string("WINE REGISTRY Version 2\r\n\r\n[Software\\\\Q] 1\r\n\"V\"=\"") +
           std::string(length, 'x') + "\"\r\n";
  };
  Lookup fits = lookup(hive_with(259), "Software\\Q", "V");
  EXPECT_EQ(fits.result, RegistryLookup::found);
  EXPECT_EQ(fits.data.size(), 260u);
  EXPECT_EQ(lookup(hive_with(260), "Software\\Q", "V").result, RegistryLookup::too_long);
}

TEST(RegistryText, DamagedValueLinesAreNotFound) {
  const char* lines[] = {
      "\"V\"=\"unterminated\n",
      "\"V\"=hex(1):4\n",
      "\"V\"=str(zz):\"x\"\n",
      "\"V\"=weird:\"x\"\n",
      "\"V\"=hex:41,\\\n",
  };
  for (const char* line : lines) {
    std::string hive = std::string("WINE REGISTRY Version 2\n[Software\\\\Q] 1\n") + line;
    EXPECT_EQ(lookup(hive, "Software\\Q", "V").result, RegistryLookup::not_found) << line;
  }
}

// What lies in place of a prefix's system.reg is read only when it is a
// regular file of a hive's size: a FIFO must not block, a huge sparse file
// must not be taken into memory.
TEST(RegistryText, OnlyARegularHiveOfAHivesSizeIsRead) {
  TempDir dir;
  TestPrefix prefix(dir.path() + "prefix");
  const std::string hive = prefix.path() + "/system.reg";
  unsigned char data[PATH_BUFFER_SIZE];
  uint32_t size = 0;
  auto lookup_in_prefix = [&] {
    return find_prefix_registry_value("Software\\Q", "V", data, sizeof data, &size);
  };
  EXPECT_EQ(lookup_in_prefix(), RegistryLookup::not_found);  // none there

  prefix.write_registry("[Software\\\\Q] 1\n\"V\"=\"found\"\n");
  EXPECT_EQ(lookup_in_prefix(), RegistryLookup::found);
  std::filesystem::remove(hive);

  ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);
  EXPECT_EQ(lookup_in_prefix(), RegistryLookup::not_a_file);
  std::filesystem::remove(hive);

  std::filesystem::create_directory(hive);
  EXPECT_EQ(lookup_in_prefix(), RegistryLookup::not_a_file);
  std::filesystem::remove(hive);

  // 8 GiB that take no room on the disk, and one byte past the limit.
  for (uint64_t length : {uint64_t{8} << 30, REGISTRY_FILE_LIMIT + 1}) {
    prefix.write_registry("[Software\\\\Q] 1\n\"V\"=\"found\"\n");
    ASSERT_EQ(::truncate(hive.c_str(), static_cast<off_t>(length)), 0);
    EXPECT_EQ(lookup_in_prefix(), RegistryLookup::too_large) << length;
  }
}

}  // namespace
