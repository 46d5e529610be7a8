/*
 * Reduces the two texts of an uninstall entry to one directory: the command is cut to its program,
 * then to its directory part, the location is trimmed and unquoted, and the caller's `exists`
 * chooses between them.
 */
#include "installer/discovery/uninstall_entry.h"

#include <vector>

#include "files/path_utils.h"

namespace {

std::string directory_part(const std::string& path) {
  const size_t end = path.find_last_of("\\/");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// InstallLocation names the directory itself, with or without its separator;
// some installers quote it.
std::string location_directory(std::string location) {
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.pop_back();
  // A lone quote is both front and back; without the size test, 1 - 2 would wrap round.
  if (location.size() >= 2 && location.front() == '"' && location.back() == '"')
    location = location.substr(1, location.size() - 2);
  if (!location.empty() && !is_path_separator(location.back())) location += '\\';
  return location;
}

}  // namespace

std::string uninstall_value_text(const char* data, uint32_t size) {
  const uint32_t n = size < UNINSTALL_VALUE_LIMIT ? size : UNINSTALL_VALUE_LIMIT - 1;
  std::string text(data, n);
  // Without a zero, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

std::string uninstall_program_path(const std::string& command) {
  if (command.empty() || command[0] != '"') return command;
  const size_t close = command.find('"', 1);
  return close == std::string::npos ? command.substr(1) : command.substr(1, close - 1);
}

std::string game_directory_of(const UninstallEntry& entry,
                              const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> choices;
  // The order here is the preference. Length counts the added separator, so a 255-character
  // location lacking one becomes 256 and is dropped.
  for (const std::string& dir : {directory_part(uninstall_program_path(entry.uninstall_string)),
                                 location_directory(entry.install_location)})
    if (!dir.empty() && dir.size() <= GAME_DIRECTORY_LIMIT) choices.push_back(dir);
  for (const std::string& dir : choices)
    if (exists(dir)) return dir;
  return choices.empty() ? std::string() : choices.front();
}
