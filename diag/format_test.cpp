#include "diag/format.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/file_handles.h"
#include "tests/support/temp_dir.h"

namespace {

std::string F(const char* format, ...) {
  static char buffer[8192];
  va_list args;
  va_start(args, format);
  int n = VFormat_String(buffer, format, args);
  va_end(args);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer)) << format;
  return std::string(buffer, static_cast<size_t>(n));
}

void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

struct Case {
  std::string got;
  const char* want;
};

void check(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(Format, LineFeedsOfTheFormatBecomeCrLf) {
  const Case cases[] = {
      {F("a\nb"), "a\r\nb"},
      {F("\nx"), "\nx"},            // nothing written yet: no CR
      {F("x\r\n"), "x\r\n"},        // already preceded by CR
      {F("a\n\nb"), "a\r\n\r\nb"},
      {F("%s\n", "x"), "x\r\n"},
      {F("%s\n", "x\r"), "x\r\n"},  // the CR came from the inserted text
      {F("%s", "a\nb"), "a\nb"},    // inserted text is copied as it is
      {F("%c\n", '\r'), "\r\n"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, StringsCharactersAndFields) {
  const Case cases[] = {
      {F("%5s", "ab"), "   ab"},
      {F("%-5s|", "ab"), "ab   |"},
      {F("%05s", "ab"), "000ab"},
      {F("%.3s", "abcdef"), "abc"},
      {F("%8.3s|", "abcdef"), "  abc|"},  // the cut part gets no padding
      {F("%-8.3s|", "abcdef"), "abc  |"},
      {F("%.0s", "abc"), "abc"},          // precision 0 is no precision
      {F("%*s|", 4, "a"), "   a|"},
      {F("%*s|", -4, "a"), "a   |"},
      {F("%.*s", 2, "abc"), "ab"},
      {F("%.*s", -1, "abc"), "abc"},
      {F("%s", static_cast<const char*>(nullptr)), "(null)"},
      {F("%.3s", static_cast<const char*>(nullptr)), "(nu"},
      {F("%c", 65), "A"},
      {F("%c", 0x141), "A"},             // the low byte only
      {F("%3c", 'z'), "  z"},
      {F("100%%"), "100%"},
      {F("%q"), "q"},
      {F("%5q"), "q"},                    // settings of an unknown directive are dropped
      {F("abc%"), "abc"},                 // a lone percent sign at the end
      {F("%-5"), ""},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, Numbers) {
  const Case cases[] = {
      {F("%d %i %u", -7, 8, 9u), "-7 8 9"},
      {F("%d", INT_MIN), "-2147483648"},
      {F("%u", 4294967295u), "4294967295"},
      {F("%o %x %X", 8, 0xbeef, 0xbeef), "10 beef BEEF"},
      {F("%d", 0), "0"},
      {F("%,d", 1234567), "1,234,567"},
      {F("%,d", -1234), "-1,234"},
      {F("%,u", 999u), "999"},
      {F("%,d", INT_MIN), "-2,147,483,648"},
      {F("%l,d", 1000), "1,000"},        // grouping among the size letters
      {F("%,x", 0x1234567), "1,234,567"},
      {F("%05d", -42), "-0042"},
      {F("%05d", 42), "00042"},
      {F("%+d", 5), "+5"},
      {F("% d", 5), " 5"},
      {F("%6d", -42), "   -42"},
      {F("%-6d|", -42), "-42   |"},
      {F("%-05d|", -42), "-0042|"},      // zeros go in whatever the justification
      {F("%-05d|", 42), "42   |"},
      {F("%+05d", 5), "+0005"},
      {F("%05u", 42u), "00042"},
      {F("%,08d", -1234), "-001,234"},
      {F("%,09d", -1234), "-0,001,234"},  // a separator is always followed by a zero
      {F("%,+07d", 1234), "+01,234"},
      {F("%hx", 32768), "ffff8000"},
      {F("%hu", 65535), "4294967295"},
      {F("%hd", 65535), "-1"},
      {F("%hd", 0x12345), "9029"},
      {F("%08lX", 31), "0000001F"},
      {F("%Nd", 3), "3"},
      {F("%.2d", 12345), "12"},           // the precision cuts any text
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(Format, PointersAreEightZeroPaddedDigits) {
  const Case cases[] = {
      {F("%p", ptr(6699)), "00001a2b"},
      {F("%P", ptr(6699)), "00001A2B"},
      {F("%-p|", ptr(6699)), "1a2b    |"},
      {F("%20p", ptr(1)), "00000001"},    // the width is always 8
      {F("%p", ptr(0)), "00000000"},
      {F("%p %d", ptr(0xdeadbeef), 5), "deadbeef 5"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
  if (sizeof(void*) == 8) {
    // A whole pointer is one item and keeps all its digits.
    uintptr_t wide = static_cast<uintptr_t>(0x12345678ull << 32 | 0x9abcull);
    EXPECT_EQ(F("%p %d", ptr(wide), 7), "1234567800009abc 7");
  }
  EXPECT_EQ(F("Update_Files(%p, %s, %s)\n", ptr(0x1f00), "GAME\\", "X"),
            "Update_Files(00001f00, GAME\\, X)\r\n");
}

TEST(Format, FloatIsSkippedAsEightBytes) {
  EXPECT_EQ(F("%f %d", 2.5, 42), "(float) 42");
  EXPECT_EQ(F("%d %f %s", 1, -1e300, "after"), "1 (float) after");
  EXPECT_EQ(F("%9f|", 0.0), "  (float)|");
}

TEST(Format, BoundedFormsCutAtTheBuffer) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(format_string_n(buf, 8, "%s", "abcdefghij"), 7);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(buf[8], '#');

  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(format_string_n(buf, 1, "abc"), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(format_string_n(buf, 0, "abc"), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');

  // Every producer of characters stops at the end: padding, zero fill,
  // separators and the CR of a line feed.
  const struct {
    const char* format;
    int value;
  } fills[] = {{"%3000d", 1}, {"%-3000d|", 1}, {"%03000d", -1}, {"%,03000d", -1},
               {"%*d", 100000}, {"%,-0*d", -100000}};
  for (const auto& f : fills) {
    static char big[MESSAGE_BUFFER_SIZE + 64];
    std::memset(big, '#', sizeof big);
    int n = (std::strchr(f.format, '*') != nullptr)
                ? format_string_n(big, MESSAGE_BUFFER_SIZE, f.format, f.value, -5)
                : format_string_n(big, MESSAGE_BUFFER_SIZE, f.format, f.value);
    EXPECT_EQ(n, static_cast<int>(MESSAGE_BUFFER_SIZE - 1)) << f.format;
    EXPECT_EQ(big[MESSAGE_BUFFER_SIZE - 1], '\0') << f.format;
    EXPECT_EQ(big[MESSAGE_BUFFER_SIZE], '#') << f.format;
  }
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(format_string_n(buf, 4, "ab\n"), 3);
  EXPECT_STREQ(buf, "ab\r");
  // A signed zero-filled field is emitted in order and cut like the rest.
  EXPECT_EQ(format_string_n(buf, 6, "%,09d", -1234), 5);
  EXPECT_STREQ(buf, "-0,00");
}

TEST(Format, FarSizeIsFatal) {
  char buf[64];
  EXPECT_EXIT(Format_String(buf, "%Fs", "x"), testing::ExitedWithCode(10),
              "Error: Far type lengths not implemented\\.");
  EXPECT_EXIT(format_string_n(buf, 4, "%s%lFd", "truncated away", 1), testing::ExitedWithCode(10),
              "Far type lengths not implemented\\.");
}

TEST(PrintToFile, WritesFormattedTextToTheFileSet) {
  TempDir dir;
  std::string path = dir.file("print.txt");
  EXPECT_EQ(Print_To_File("nowhere %d", 1), 9);  // formatted although no file is set

  FileHandle h = Create_File(path.c_str());
  ASSERT_NE(h, NO_FILE);
  EXPECT_EQ(Set_Print_File(h), NO_FILE);
  EXPECT_EQ(Print_To_File("line %d\n", 1), 8);
  std::string long_text(600, 'x');
  EXPECT_EQ(Print_To_File("%s", long_text.c_str()), static_cast<int>(PRINT_FILE_BUFFER_SIZE - 1));
  EXPECT_EQ(Set_Print_File(NO_FILE), h);
  EXPECT_NE(Close_File(h), 0);
  EXPECT_EQ(read_whole_file(path), "line 1\r\n" + std::string(PRINT_FILE_BUFFER_SIZE - 1, 'x'));
}

}  // namespace
