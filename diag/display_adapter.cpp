#include "diag/display_adapter.h"

#include <cstdlib>
#include <cstring>

#include "diag/adapter_file.h"

namespace {

// The mapping is made once and kept to the end of the process, as the
// adapter's memory would be; it is never destroyed, so that output written
// while the program shuts down still has somewhere to go.
AdapterFile& adapter_file() {
  static AdapterFile* file = new AdapterFile;
  return *file;
}

uint8_t* g_memory = nullptr;

bool is_adapter_port(uint16_t port) { return port >= 0x3B0 && port <= 0x3B7; }

}  // namespace

std::string adapter_file_path() {
  const char* named = std::getenv("QM_CONSOLE_FILE");
  return (named != nullptr && *named != '\0') ? named : default_adapter_file_path();
}

uint8_t* attach_display_adapter() {
  if (g_memory != nullptr) return g_memory + ADAPTER_TEXT_OFFSET;
  AdapterFile& file = adapter_file();
  if (!file.open(adapter_file_path())) return nullptr;
  // A file that is not ours is left exactly as it was.
  uint64_t before = file.size();
  if (before != 0 && before < ADAPTER_FILE_SIZE) {
    file.close();
    return nullptr;
  }
  uint8_t* memory = file.map(ADAPTER_FILE_SIZE);
  if (memory == nullptr) {
    file.close();
    return nullptr;
  }
  if (before == 0) {
    std::memcpy(memory, ADAPTER_MAGIC, sizeof ADAPTER_MAGIC);
  } else if (std::memcmp(memory, ADAPTER_MAGIC, sizeof ADAPTER_MAGIC) != 0) {
    file.close();
    return nullptr;
  }
  g_memory = memory;
  return g_memory + ADAPTER_TEXT_OFFSET;
}

void detach_display_adapter() {
  g_memory = nullptr;
  adapter_file().close();
}

void port_out(uint16_t port, uint8_t value) {
  if (g_memory == nullptr || !is_adapter_port(port)) return;
  if ((port & 1) == 0) {
    g_memory[ADAPTER_INDEX_OFFSET] = value;
    return;
  }
  uint8_t index = g_memory[ADAPTER_INDEX_OFFSET];
  if (index < ADAPTER_REGISTER_COUNT) g_memory[ADAPTER_REGISTERS_OFFSET + index] = value;
}

uint8_t port_in(uint16_t port) {
  // An absent device reads as all ones on the bus.
  if (g_memory == nullptr || !is_adapter_port(port)) return 0xFF;
  uint8_t index = g_memory[ADAPTER_INDEX_OFFSET];
  if ((port & 1) == 0) return index;
  return index < ADAPTER_REGISTER_COUNT ? g_memory[ADAPTER_REGISTERS_OFFSET + index] : 0xFF;
}
