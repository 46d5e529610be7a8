#pragma once
// Which directory an uninstall entry names as the game's. The same rules on
// every target; only the question whether a directory exists is asked of
// the caller, which knows where drive paths lead.
#include <cstdint>
#include <functional>
#include <string>

struct UninstallEntry {
  std::string uninstall_string;  // "UninstallString", the uninstall command
  std::string install_location;  // "InstallLocation", often left out
  bool empty() const { return uninstall_string.empty() && install_location.empty(); }
};

// The longest game directory the install run takes, without its terminator.
constexpr size_t GAME_DIRECTORY_LIMIT = 255;
// The buffer each value of the entry is read into, as the program has always
// read the uninstall command.
constexpr uint32_t UNINSTALL_VALUE_LIMIT = 260;

// The text a query of UNINSTALL_VALUE_LIMIT bytes gave `size` bytes of: up
// to its first zero, and cut by one byte when the data filled the buffer,
// which keeps room for the zero.
std::string uninstall_value_text(const char* data, uint32_t size);

// The program part of an uninstall command. A command that starts with a
// quote ("C:\Games\Quillmoor\unins000.exe" /SILENT) is the text between the
// quotes; any other command is taken whole, so that its directory part ends
// at its last separator, arguments and all, as it always has.
std::string uninstall_program_path(const std::string& command);

// The game directory of an entry, ending in its separator: the directory
// part of the uninstall program when `exists` says that directory is there,
// else InstallLocation when it is there; when neither is, the first of the
// two the entry has, so that the caller can say which directory it did not
// find. Empty when the entry names no directory at all or only one longer
// than GAME_DIRECTORY_LIMIT.
std::string game_directory_of(const UninstallEntry& entry,
                              const std::function<bool(const std::string&)>& exists);
