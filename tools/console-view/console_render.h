#pragma once
// Turns the bytes of an adapter file into what the monochrome monitor would
// show, as text for a terminal.
#include <cstdint>
#include <string>

struct ScreenGeometry {
  int columns = 0;  // 0 until the console has set a mode
  int rows = 0;
  uint8_t mode_register = 0;  // CRT controller register 18
};

// The geometry the CRT controller was programmed with: its horizontal and
// vertical displayed registers. Zero columns or rows when the file is not an
// adapter file or no mode has been set yet.
ScreenGeometry screen_geometry(const std::string& adapter_bytes);

// One frame: a title line, then the grid inside a border. With `ansi` the
// cells' attributes become terminal renditions; without it the frame is
// plain text. Characters are shown in the adapter's code page 437.
std::string render_screen(const std::string& adapter_bytes, const std::string& title, bool ansi);
