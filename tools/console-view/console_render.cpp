/*
 * Turns the bytes of a display adapter file into a framed picture of its text screen for a UTF-8
 * terminal. screen_geometry checks the file and takes the size from the adapter's registers;
 * render_screen then walks the cells, maps each character through CP437 and, if asked, turns
 * attributes into ANSI sequences. A file that is not ready gives a one-line message in place of a
 * frame.
 */
#include "tools/console-view/console_render.h"

#include <cstdio>
#include <cstring>

#include "diag/display_adapter.h"

namespace {

// Code page 437 as UTF-8, the glyphs the adapter's character generator has.
const char* const CP437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

bool is_adapter_file(const std::string& bytes) {
  // The size is tested first, so a file still being created is turned down before its contents are
  // looked at.
  return bytes.size() >= ADAPTER_FILE_SIZE &&
         std::memcmp(bytes.data(), ADAPTER_MAGIC, sizeof ADAPTER_MAGIC) == 0;
}

// The monochrome adapter's renditions: 0x70 is reverse video, low bits 001
// underline, bit 3 high intensity, 0x00 and 0x08 nothing visible.
std::string rendition(uint8_t attribute) {
  uint8_t fg = attribute & 0x07;
  uint8_t bg = (attribute >> 4) & 0x07;
  // Bit 7 is not part of the background, so 0x80 and 0x88 are concealed too.
  if (fg == 0 && bg == 0) return "\x1b[0;8m";
  // Starting with 0 clears the previous rendition, so a sequence doesn't depend on the one before.
  // 0x89 gives 0;4;1;5: underlined, bright and blinking.
  std::string sgr = "\x1b[0";
  if (bg == 7 && fg == 0) sgr += ";7";
  if (fg == 1) sgr += ";4";
  if (attribute & 0x08) sgr += ";1";
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

}  // namespace

ScreenGeometry screen_geometry(const std::string& bytes) {
  ScreenGeometry g;
  if (!is_adapter_file(bytes)) return g;
  // The cast matters where char is signed: a register of 0x80 or more would otherwise come out
  // negative.
  auto reg = [&bytes](int n) { return static_cast<uint8_t>(bytes[ADAPTER_REGISTERS_OFFSET + n]); };
  int columns = reg(1);
  int rows = reg(6);
  // A screen bigger than the text buffer cannot be shown.
  if (static_cast<size_t>(columns) * rows * 2 > ADAPTER_TEXT_SIZE) return g;
  g.columns = columns;
  g.rows = rows;
  g.mode_register = reg(18);
  return g;
}

std::string render_screen(const std::string& bytes, const std::string& title, bool ansi) {
  ScreenGeometry g = screen_geometry(bytes);
  std::string out = title;
  if (g.columns == 0 || g.rows == 0) {
    out += is_adapter_file(bytes) ? " (no mode set yet)\n" : " (not an adapter file yet)\n";
    return out;
  }
  char heading[64];
  std::snprintf(heading, sizeof heading, " %dx%d, register 18 = %02X\n", g.columns, g.rows,
                g.mode_register);
  out += heading;

  std::string rule;
  for (int c = 0; c < g.columns; ++c) rule += "─";
  out += "┌" + rule + "┐\n";
  for (int r = 0; r < g.rows; ++r) {
    out += "│";
    // Attribute 7 is the terminal's plain rendition, in which each row begins.
    uint8_t current = 7;
    for (int c = 0; c < g.columns; ++c) {
      // Cells lie row by row, two bytes each, character first. With 80 columns, row 1 and column 2
      // is at (80 + 2) * 2 = 164 past the start of the text.
      size_t at = ADAPTER_TEXT_OFFSET + (static_cast<size_t>(r) * g.columns + c) * 2;
      uint8_t ch = static_cast<uint8_t>(bytes[at]);
      uint8_t attribute = static_cast<uint8_t>(bytes[at + 1]);
      // A cell never written (a new file) shows as a blank.
      if (ch == 0 && attribute == 0) attribute = 7;
      // A sequence is written only where the attribute changes, which keeps runs of equal cells
      // short.
      if (ansi && attribute != current) {
        out += rendition(attribute);
        current = attribute;
      }
      // A byte index can't leave the table's 256 entries; character 0 is drawn as a blank.
      out += CP437[ch];
    }
    // Back to plain before the border, so that neither the frame nor the next row takes on the
    // last cell's rendition.
    if (ansi && current != 7) out += "\x1b[0m";
    out += "│\n";
  }
  out += "└" + rule + "┘\n";
  return out;
}
