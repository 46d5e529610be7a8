// No elevation here: a member that can't be written is reported as such.
#include "installer/cli/elevation.h"

#include <unistd.h>

#include "files/posix/native_path.h"

bool platform_directory_writable(const char* directory) {
  return ::access(native_path(directory).c_str(), W_OK | X_OK) == 0;
}
bool platform_can_elevate() { return false; }
bool platform_ask_to_elevate(const char*) { return false; }
int platform_run_elevated(const std::string&) { return -1; }
