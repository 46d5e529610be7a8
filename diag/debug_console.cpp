// The debug console: a teletype on the monochrome adapter's text screen.
#include "diag/debug_console.h"

#include <cstdlib>
#include <cstring>

#include "diag/display_adapter.h"

namespace {

struct Mode {
  uint16_t columns;
  uint16_t rows;
  uint8_t registers[12];  // CRT controller registers 0 to 11
};

const Mode MODES[3] = {
    {80, 25, {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C}},
    {132, 25, {0xA3, 0x84, 0x88, 0x1B, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C}},
    {132, 43, {0xA3, 0x84, 0x88, 0x1B, 0x2D, 0x02, 0x2B, 0x2B, 0x02, 0x07, 0x06, 0x07}},
};

constexpr uint8_t ATTRIBUTE = 7;
constexpr uint8_t WIDE_MODE_REGISTER = 18;

DebugConsole g_console;
uint8_t* g_cells = nullptr;

// Init_Debug_Console leaves the state at 0 or 1, so a console found off is not probed again until
// reset_debug_console.
void ensure_probed() {
  if (g_console.state == 2) Init_Debug_Console();
}

// A cell is two bytes, the character and then its attribute: with 80 columns, row 1 column 5
// starts at (80 + 5) * 2 = 170. Nothing is checked here, so callers must keep row and column on
// the screen.
void put_cell(int32_t row, int32_t column, uint8_t c) {
  size_t at = (static_cast<size_t>(row) * g_console.columns + column) * 2;
  g_cells[at] = c;
  g_cells[at + 1] = ATTRIBUTE;
}

void new_line() {
  g_console.cursor_column = 0;
  // On the last row the text moves up and the cursor row stays, so it never passes rows - 1.
  if (g_console.cursor_row >= g_console.rows - 1) {
    Scroll_Debug_Console();
  } else {
    ++g_console.cursor_row;
  }
}

}  // namespace

void Init_Debug_Console() {
  // Set to off first, so that every early return below leaves the console probed and inactive.
  g_console.state = 0;
  const char* value = std::getenv("DUAL_MONITOR");
  if (value == nullptr) return;
  char first = value[0];
  // Only the first character counts: "2 and more" selects mode 2, and an empty value is refused by
  // its terminator.
  if (first != '1' && first != '2' && first != '3') return;
  // Without the adapter file there is no screen to write to; the console
  // then stays off rather than write into nothing.
  uint8_t* cells = attach_display_adapter();
  if (cells == nullptr) return;
  g_cells = cells;

  uint8_t index = static_cast<uint8_t>(first - '1');
  const Mode& mode = MODES[index];
  g_console.mode_index = index;
  g_console.columns = mode.columns;
  g_console.rows = mode.rows;
  g_console.state = 1;

  for (uint8_t r = 0; r < 12; ++r) {
    port_out(CRTC_INDEX_PORT, r);
    port_out(CRTC_DATA_PORT, mode.registers[r]);
  }
  if (index == 1 || index == 2) {
    port_out(CRTC_INDEX_PORT, WIDE_MODE_REGISTER);
    port_in(CRTC_ALIAS_PORT);
    port_in(CRTC_ALIAS_PORT);
    // Bits 0, 5 and 6 are kept and bit 0 is set: 0xFE becomes 0x60, then 0x61.
    uint8_t value18 = static_cast<uint8_t>((port_in(CRTC_DATA_PORT) & 0x61) | 0x01);
    port_out(CRTC_INDEX_PORT, WIDE_MODE_REGISTER);
    port_in(CRTC_ALIAS_PORT);
    port_in(CRTC_ALIAS_PORT);
    port_out(CRTC_DATA_PORT, value18);
  }
}

uint8_t Debug_Console_Active() {
  ensure_probed();
  return g_console.state == 1 ? 1 : 0;
}

void Write_Debug_Console(const char* text) {
  ensure_probed();
  if (g_console.state != 1 || text == nullptr) return;
  DebugConsole& con = g_console;
  for (const char* p = text; *p != '\0'; ++p) {
    uint8_t c = static_cast<uint8_t>(*p);
    switch (c) {
      case 8:
        if (con.cursor_column > 0) {
          --con.cursor_column;
          put_cell(con.cursor_row, con.cursor_column, ' ');
        }
        break;
      case 9:
        // Blanks that would fall past the end of a line that is not a
        // multiple of eight wide are dropped, so that a tab never writes
        // into the next line or past the screen.
        do {
          if (con.cursor_column < con.columns) put_cell(con.cursor_row, con.cursor_column, ' ');
          ++con.cursor_column;
        } while (con.cursor_column % 8 != 0);
        // With 132 columns, a tab at column 130 blanks 130 and 131 and counts on to 136, which
        // ends the line here.
        if (con.cursor_column >= con.columns) new_line();
        break;
      case 10:
        new_line();
        break;
      case 13:
        con.cursor_column = 0;
        break;
      default:
        put_cell(con.cursor_row, con.cursor_column, c);
        ++con.cursor_column;
        // The line wraps as soon as its last column is filled, so the cursor is on the screen
        // before each character. A newline straight after a full line therefore leaves an empty
        // line.
        if (con.cursor_column == con.columns) new_line();
        break;
    }
  }
}

void Clear_Debug_Console() {
  ensure_probed();
  if (g_console.state != 1) return;
  for (int32_t r = 0; r < g_console.rows; ++r)
    for (int32_t c = 0; c < g_console.columns; ++c) put_cell(r, c, ' ');
}

void Scroll_Debug_Console() {
  if (g_console.state != 1) return;
  size_t line = static_cast<size_t>(g_console.columns) * 2;
  // Source and target overlap, which memmove allows. In mode 1 this moves 24 lines of 160 bytes;
  // the cursor is left to the caller.
  std::memmove(g_cells, g_cells + line, line * (g_console.rows - 1));
  for (int32_t c = 0; c < g_console.columns; ++c) put_cell(g_console.rows - 1, c, ' ');
}

const DebugConsole& debug_console_record() { return g_console; }

const uint8_t* debug_console_cells() { return g_console.state == 1 ? g_cells : nullptr; }

void reset_debug_console() {
  g_console = DebugConsole();
  g_cells = nullptr;
  detach_display_adapter();
}
