/*
 * Tests the debug console through its public functions, with a file in a temporary directory
 * standing in for the adapter. A test picks a mode through DUAL_MONITOR, writes text, and then
 * checks the cursor in the console's record and the cells, read either from memory or back from
 * the file. The console's state belongs to the whole process and is probed once, so a test that
 * wants another mode or a fresh cursor must call reset_debug_console before it starts the console
 * again. The reset leaves the file's contents alone; tests that need an empty screen remove the
 * file as well.
 */
#include "diag/debug_console.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diag/display_adapter.h"
#include "diag/format.h"
#include "diag/process.h"
#include "tests/support/console_screen.h"
#include "tests/support/temp_dir.h"

namespace {

// GoogleTest builds a new fixture for each test, so each has its own directory. The reset on both
// sides keeps one test's console and adapter from reaching the next, and QM_CONSOLE_FILE is set
// before anything probes.
class DebugConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_debug_console();
    set_environment_variable("QM_CONSOLE_FILE", adapter_file().c_str());
  }
  void TearDown() override {
    reset_debug_console();
    set_environment_variable("QM_CONSOLE_FILE", nullptr);
    set_environment_variable("DUAL_MONITOR", nullptr);
  }

  const std::string& adapter_file() {
    // Static because a reference to it is returned; it is assigned anew on each call since dir_
    // differs from test to test.
    static std::string path;
    path = dir_.file("console.mda");
    return path;
  }

  // Switches the console on in `mode` ("1", "2" or "3").
  void start(const char* mode) {
    set_environment_variable("DUAL_MONITOR", mode);
    ASSERT_EQ(Debug_Console_Active(), 1);
  }

  // Reads the screen back from the file, as another process would see it, whereas line() reads the
  // console's own cells.
  std::string screen() {
    const DebugConsole& con = debug_console_record();
    return console_screen_text(adapter_file(), con.columns, con.rows);
  }
  std::string line(int row) {
    const DebugConsole& con = debug_console_record();
    const uint8_t* cells = debug_console_cells();
    std::string text;
    // Cells never written hold zero in a new adapter file; they show as blanks.
    for (int c = 0; c < con.columns; ++c) {
      // The factor 2 steps over the attribute bytes.
      char ch = static_cast<char>(cells[(row * con.columns + c) * 2]);
      text += ch == '\0' ? ' ' : ch;
    }
    return text;
  }
  void expect_cursor(int row, int column) {
    EXPECT_EQ(debug_console_record().cursor_row, row);
    EXPECT_EQ(debug_console_record().cursor_column, column);
  }
  std::string file_bytes() { return read_whole_file(adapter_file()); }

  TempDir dir_;
};

TEST_F(DebugConsoleTest, StaysOffWithoutAValidMode) {
  // " 1" is refused although it holds a valid digit, because only the first character is looked
  // at.
  const char* values[] = {nullptr, "", "0", "4", "x", " 1"};
  for (const char* v : values) {
    reset_debug_console();
    set_environment_variable("DUAL_MONITOR", v);
    EXPECT_EQ(Debug_Console_Active(), 0) << (v ? v : "(unset)");
    Write_Debug_Console("text");
    Clear_Debug_Console();
    Printf_Debug_Console("%s", "more");
    EXPECT_EQ(debug_console_cells(), nullptr);
    EXPECT_EQ(debug_console_record().state, 0);
    // Nothing was attached, so no adapter file was made.
    EXPECT_FALSE(file_exists(adapter_file()));
  }
}

TEST_F(DebugConsoleTest, ModesSetGeometryAndControllerRegisters) {
  const struct {
    const char* value;
    int columns, rows, mode;
    uint8_t registers[12];
    uint8_t register18;
  } modes[] = {
      {"1", 80, 25, 0, {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C}, 0x00},
      {"2 and more", 132, 25, 1, {0xA3, 0x84, 0x88, 0x1B, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C}, 0x01},
      {"3", 132, 43, 2, {0xA3, 0x84, 0x88, 0x1B, 0x2D, 0x02, 0x2B, 0x2B, 0x02, 0x07, 0x06, 0x07}, 0x01},
  };
  for (const auto& m : modes) {
    reset_debug_console();
    // The reset has let go of the file by now, so the next start makes a new one and no register
    // value is carried over from the mode before.
    std::remove(adapter_file().c_str());
    start(m.value);
    const DebugConsole& con = debug_console_record();
    EXPECT_EQ(con.columns, m.columns) << m.value;
    EXPECT_EQ(con.rows, m.rows) << m.value;
    EXPECT_EQ(con.mode_index, m.mode) << m.value;
    expect_cursor(0, 0);
    std::string bytes = file_bytes();
    ASSERT_EQ(bytes.size(), ADAPTER_FILE_SIZE);
    EXPECT_EQ(bytes.compare(0, 8, std::string(ADAPTER_MAGIC, 8)), 0);
    for (int r = 0; r < 12; ++r)
      EXPECT_EQ(static_cast<uint8_t>(bytes[ADAPTER_REGISTERS_OFFSET + r]), m.registers[r])
          << m.value << " register " << r;
    EXPECT_EQ(static_cast<uint8_t>(bytes[ADAPTER_REGISTERS_OFFSET + 18]), m.register18) << m.value;
  }
}

TEST_F(DebugConsoleTest, WideModeKeepsOtherBitsOfRegister18) {
  // An adapter file left with register 18 at 0xFE: bits 0x61 survive, bit 0 is set.
  std::string bytes(ADAPTER_FILE_SIZE, '\0');
  bytes.replace(0, 8, std::string(ADAPTER_MAGIC, 8));
  bytes[ADAPTER_REGISTERS_OFFSET + 18] = static_cast<char>(0xFE);
  bytes[ADAPTER_TEXT_OFFSET] = 'K';  // what the screen showed before stays
  write_whole_file(adapter_file(), bytes);
  start("3");
  bytes = file_bytes();
  EXPECT_EQ(static_cast<uint8_t>(bytes[ADAPTER_REGISTERS_OFFSET + 18]), 0x61);
  EXPECT_EQ(bytes[ADAPTER_TEXT_OFFSET], 'K');
}

// The first answer stands both ways: an active console stays on when the variable goes, and an
// inactive one stays off when a valid mode appears, until a reset.
TEST_F(DebugConsoleTest, ProbedOnceOnly) {
  start("1");
  set_environment_variable("DUAL_MONITOR", nullptr);
  EXPECT_EQ(Debug_Console_Active(), 1);
  reset_debug_console();
  EXPECT_EQ(Debug_Console_Active(), 0);
  set_environment_variable("DUAL_MONITOR", "2");
  EXPECT_EQ(Debug_Console_Active(), 0);
}

TEST_F(DebugConsoleTest, RefusesAFileThatIsNotAnAdapterFile) {
  // One text is shorter than an adapter file and one is longer; both must come through byte for
  // byte.
  const std::string contents[] = {"precious notes", std::string(ADAPTER_FILE_SIZE + 10, 'n')};
  for (const std::string& c : contents) {
    reset_debug_console();
    write_whole_file(adapter_file(), c);
    set_environment_variable("DUAL_MONITOR", "1");
    EXPECT_EQ(Debug_Console_Active(), 0);
    Write_Debug_Console("overwrite");
    EXPECT_EQ(file_bytes(), c);
  }
}

TEST_F(DebugConsoleTest, ControlBytes) {
  const struct {
    const char* text;
    const char* first_line;  // the first line's start
    int row, column;
  } cases[] = {
      {"ab\bc", "ac  ", 0, 2},
      {"\b", "    ", 0, 0},
      {"abc\b\b\b\b\bX", "X   ", 0, 1},  // never back to the previous line
      {"\t", "        ", 0, 8},
      {"x\ty", "x       y", 0, 9},
      {"12345678\t|", "12345678        |", 0, 17},
      {"abc\rX", "Xbc ", 0, 1},
      {"ab\ncd", "ab  ", 1, 2},
      {"ab\r\ncd", "ab  ", 1, 2},
      {"\x0b\x0c\x01\x7f\xff", "\x0b\x0c\x01\x7f\xff", 0, 5},
  };
  // In "12345678\t|" the tab starts at column 8, already a tab stop, and still moves on to 16, so
  // the bar lands there and the cursor ends at 17. Control bytes without a case of their own are
  // stored as characters.
  for (const auto& c : cases) {
    reset_debug_console();
    std::remove(adapter_file().c_str());
    start("1");
    Write_Debug_Console(c.text);
    EXPECT_EQ(line(0).substr(0, std::strlen(c.first_line)), c.first_line) << c.text;
    expect_cursor(c.row, c.column);
  }
  // Every written cell carries attribute 7, blanks included.
  reset_debug_console();
  std::remove(adapter_file().c_str());
  start("1");
  Write_Debug_Console("a\tb");
  const uint8_t* cells = debug_console_cells();
  // The tab fills columns 1 to 7 and "b" lands in column 8, so nine cells are written and column 9
  // keeps the zero of the new file.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(cells[c * 2 + 1], 7) << c;
  EXPECT_EQ(cells[9 * 2 + 1], 0);
}

TEST_F(DebugConsoleTest, WrapsAtTheEndOfALine) {
  start("1");
  Write_Debug_Console(std::string(80, 'a').c_str());
  // The 80th character wraps at once, without waiting for an 81st.
  expect_cursor(1, 0);
  Write_Debug_Console(std::string(77, 'b').c_str());
  // From column 77 the tab blanks 77, 78 and 79 and reaches 80, which is both a tab stop and the
  // end of the line.
  Write_Debug_Console("\t");
  expect_cursor(2, 0);
  EXPECT_EQ(line(1), std::string(77, 'b') + "   ");
  Write_Debug_Console(std::string(81, 'c').c_str());
  expect_cursor(3, 1);
}

TEST_F(DebugConsoleTest, ScrollsAtTheBottom) {
  start("1");
  for (int r = 0; r < 25; ++r) {
    std::string text(1, static_cast<char>('A' + r));
    // The last line, "Y", gets no newline, so all 25 lines are on the screen and nothing has
    // scrolled yet.
    if (r < 24) text += '\n';
    Write_Debug_Console(text.c_str());
  }
  expect_cursor(24, 1);
  Write_Debug_Console("\n");
  expect_cursor(24, 0);
  // One scroll drops "A" and moves "Y" from row 24 to row 23.
  EXPECT_EQ(line(0)[0], 'B');
  EXPECT_EQ(line(23)[0], 'Y');
  EXPECT_EQ(line(24), std::string(80, ' '));

  // A full last line scrolls before the cursor goes to its start.
  Write_Debug_Console(std::string(80, 'z').c_str());
  expect_cursor(24, 0);
  EXPECT_EQ(line(23), std::string(80, 'z'));
  EXPECT_EQ(line(24), std::string(80, ' '));
  EXPECT_EQ(line(0)[0], 'C');
}

TEST_F(DebugConsoleTest, TabNearTheEndOfAWideLineStaysOnItsLine) {
  start("2");
  Write_Debug_Console("\n");
  Write_Debug_Console(std::string(132, 'y').c_str());  // fills line 1
  reset_debug_console();
  start("2");  // cursor back at the top, screen kept
  EXPECT_EQ(line(1), std::string(132, 'y'));
  Write_Debug_Console(std::string(130, 'x').c_str());
  Write_Debug_Console("\t");
  expect_cursor(1, 0);
  EXPECT_EQ(line(0), std::string(130, 'x') + "  ");
  EXPECT_EQ(line(1), std::string(132, 'y'));

  // On the last line of the tallest screen nothing lands past the screen.
  reset_debug_console();
  start("3");
  for (int r = 0; r < 42; ++r) Write_Debug_Console("\n");
  Write_Debug_Console(std::string(129, 'w').c_str());
  Write_Debug_Console("\t");
  expect_cursor(42, 0);
  EXPECT_EQ(line(41), std::string(129, 'w') + "   ");
  std::string bytes = file_bytes();
  // The screen takes 132 * 43 * 2 = 11352 bytes; the bytes right after it must still be zero.
  size_t end_of_screen = ADAPTER_TEXT_OFFSET + 132 * 43 * 2;
  EXPECT_EQ(bytes.substr(end_of_screen, 16), std::string(16, '\0'));
}

TEST_F(DebugConsoleTest, ClearKeepsTheCursor) {
  start("1");
  Write_Debug_Console("hello\nworld");
  Clear_Debug_Console();
  // A blank screen reads back as 25 empty lines joined by 24 newlines.
  EXPECT_EQ(screen(), std::string(24, '\n'));
  expect_cursor(1, 5);
  Write_Debug_Console("!");
  EXPECT_EQ(line(1).substr(0, 6), "     !");
}

TEST_F(DebugConsoleTest, PrintfGoesThroughTheFormatter) {
  start("1");
  Printf_Debug_Console("Copyfile: %s to %s\n", "A.DAT", "C:\\GAME\\A.DAT");
  Printf_Debug_Console("%,d", 1234567);
  EXPECT_EQ(line(0).substr(0, 30), "Copyfile: A.DAT to C:\\GAME\\A.D");
  EXPECT_EQ(line(1).substr(0, 10), "1,234,567 ");
  // A message longer than the formatting buffer is cut, not overrun.
  reset_debug_console();
  start("1");
  Printf_Debug_Console("%3000s", "end");
  // LongMessagesKeepTheirWholeText expects 2047 characters to survive, so the buffer is 2048
  // bytes. 2047 is 25 full lines and 47 characters: the 25th wrap scrolls, and the cursor ends on
  // row 24 at column 47.
  expect_cursor(25 - 1, (MESSAGE_BUFFER_SIZE - 1) % 80);
}

// VPrintf_Debug_Console takes a va_list, which only a variadic function like this one can make
// from plain arguments.
void vprintf_console(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf_Debug_Console(format, args);
  va_end(args);
}

TEST_F(DebugConsoleTest, PrintfSkipsFormattingWithoutAConsoleButVPrintfDoesNot) {
  set_environment_variable("DUAL_MONITOR", nullptr);
  // Printf_Debug_Console returns before formatting, so a bad directive goes
  // unnoticed; VPrintf_Debug_Console formats first and finds it.
  Printf_Debug_Console("%Fd", 1);
  EXPECT_EQ(Debug_Console_Active(), 0);
  // EXPECT_EXIT runs the call in a child process, so the exit with code 10 does not end the test
  // program.
  EXPECT_EXIT(vprintf_console("%Fd", 1), testing::ExitedWithCode(10),
              "Far type lengths not implemented\\.");
}

}  // namespace
