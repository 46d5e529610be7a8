#pragma once
// The monochrome display adapter as this program reaches it. No machine it
// runs on has one, so the adapter is a file mapped into memory: its text
// buffer and the register file of its CRT controller, written through port
// helpers of our own. A viewer (tools/console-view) shows the file live.
//
// The file is named by the environment variable QM_CONSOLE_FILE; without it
// it is default_adapter_file_path(). Layout:
//
//   offset    size   content
//   0         8      "QMMDA01\0", marks the file as ours
//   8         1      CRT controller index register (port 0x3B4)
//   16        32     CRT controller registers 0 to 31 (port 0x3B5)
//   4096      16384  text buffer: two bytes per cell, character then attribute
#include <cstddef>
#include <cstdint>
#include <string>

constexpr char ADAPTER_MAGIC[8] = {'Q', 'M', 'M', 'D', 'A', '0', '1', '\0'};
constexpr size_t ADAPTER_INDEX_OFFSET = 8;
constexpr size_t ADAPTER_REGISTERS_OFFSET = 16;
constexpr size_t ADAPTER_REGISTER_COUNT = 32;
constexpr size_t ADAPTER_TEXT_OFFSET = 4096;
constexpr size_t ADAPTER_TEXT_SIZE = 16384;
constexpr size_t ADAPTER_FILE_SIZE = ADAPTER_TEXT_OFFSET + ADAPTER_TEXT_SIZE;

// The CRT controller's index and data registers. The adapter decodes only
// the low bits of its ports, so every even port of 0x3B0 to 0x3B7 reads as
// the index register and every odd one as the data register.
constexpr uint16_t CRTC_INDEX_PORT = 0x3B4;
constexpr uint16_t CRTC_DATA_PORT = 0x3B5;
constexpr uint16_t CRTC_ALIAS_PORT = 0x3B0;

// The adapter file's path: QM_CONSOLE_FILE when it names one, else
// default_adapter_file_path().
std::string adapter_file_path();

// Maps the adapter file and returns its text buffer, or null when the file
// cannot be used (it cannot be created, or it is some other file).
uint8_t* attach_display_adapter();
// Lets go of the adapter file; port helpers do nothing until the next attach.
void detach_display_adapter();

void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);
