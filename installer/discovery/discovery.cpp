/*
 * Turns candidates and searched places into text, and holds two settings shared by the whole
 * process: the discovery options and the marker file's name. Both can be replaced for a time:
 * Set_Discovery_Options hands back the earlier options for the caller to restore, while
 * GameMarkerScope restores the earlier marker itself.
 */
#include "installer/discovery/discovery.h"

#include <cstring>

#ifndef QM_GAME_MARKER
#error "QM_GAME_MARKER names the game's marker file; the build sets it"
#endif

namespace {
DiscoveryOptions g_options;
const char* g_marker = QM_GAME_MARKER;
}

std::string candidate_line(const GameCandidate& candidate) {
  std::string line = candidate.label;
  if (!candidate.prefix.empty()) line += "  " + candidate.prefix;
  return line + "  " + candidate.game_dir;
}

std::vector<std::string> candidate_lines(const Discovery& discovery) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < discovery.candidates.size(); ++i)
    lines.push_back(std::to_string(i + 1) + ". " + candidate_line(discovery.candidates[i]));
  return lines;
}

std::string searched_text(const Discovery& discovery) {
  std::string text = "Searched:";
  if (discovery.searched.empty()) text += " nothing";
  for (const std::string& place : discovery.searched) text += "\n  " + place;
  return text;
}

const char* game_marker_name() { return g_marker; }

// Only the pointer is stored, so `name` must outlive the scope. Nested scopes must end in reverse
// order, or an outer name comes back too late.
GameMarkerScope::GameMarkerScope(const char* name) : before_(g_marker) {
  if (name != nullptr && name[0] != '\0' && std::strpbrk(name, "\\/:") == nullptr) g_marker = name;
}

GameMarkerScope::~GameMarkerScope() { g_marker = before_; }

DiscoveryOptions Set_Discovery_Options(const DiscoveryOptions& next) {
  DiscoveryOptions previous = g_options;
  g_options = next;
  return previous;
}

const DiscoveryOptions& Get_Discovery_Options() { return g_options; }
