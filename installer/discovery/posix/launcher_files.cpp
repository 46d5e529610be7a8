// The launchers that keep their settings in YAML (Lutris, Bottles) and JSON
// (Heroic), read with Debian's yaml-cpp and nlohmann-json.
#include <initializer_list>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "installer/discovery/posix/sources.h"

namespace {

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A scalar of a YAML node as text; empty when it is missing or not a scalar.
std::string scalar(const YAML::Node& node) {
  return node && node.IsScalar() ? node.as<std::string>() : std::string();
}

// A launcher's file is the player's data: one that can't be parsed is
// passed over, never a reason to stop. yaml-cpp goes down one call per
// level of nesting and stops itself, with an exception, a few hundred
// levels down, well within the stack of the thread.
YAML::Node load_yaml(const char* launcher, const std::string& path, std::vector<std::string>* searched) {
  std::string text;
  if (read_text_file(path, &text)) {
    try {
      return YAML::Load(text);
    } catch (const YAML::Exception&) {
    }
  }
  note_unreadable(launcher, path, searched);
  return YAML::Node();
}

// Heroic's files nest a few levels. nlohmann-json parses without going
// down a call per level, but what is nested deeper than any of its files
// is no file of Heroic's.
constexpr int JSON_DEPTH_LIMIT = 64;

// A JSON file, or a discarded value when it can't be read, is not well
// formed or nests deeper than JSON_DEPTH_LIMIT.
nlohmann::json load_json(const char* launcher, const std::string& path, std::vector<std::string>* searched) {
  std::string text;
  if (read_text_file(path, &text)) {
    bool too_deep = false;
    const nlohmann::json::parser_callback_t keep = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                              nlohmann::json&) {
      if (depth > JSON_DEPTH_LIMIT) too_deep = true;
      return !too_deep;
    };
    nlohmann::json parsed = nlohmann::json::parse(text, keep, false);
    if (!parsed.is_discarded() && !too_deep) return parsed;
  }
  note_unreadable(launcher, path, searched);
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

// The launcher's directories of `dirs` that exist, each named in `searched`.
std::vector<std::string> launcher_directories(const char* launcher, std::initializer_list<std::string> dirs,
                                              std::vector<std::string>* searched) {
  std::vector<std::string> found;
  for (const std::string& dir : dirs) {
    if (!is_directory(dir)) continue;
    searched->push_back(std::string(launcher) + ": " + dir);
    found.push_back(dir);
  }
  return found;
}

}  // namespace

void lutris_places(const Home& home, PlaceList* places, std::vector<std::string>* searched) {
  for (const std::string& dir : launcher_directories("Lutris",
                                                     {home.data_home + "/lutris/games",
                                                      home.config_home + "/lutris/games",
                                                      home.home + "/.var/app/net.lutris.Lutris/data/lutris/games"},
                                                     searched)) {
    for (const std::string& name : directory_entries(dir)) {
      if (!ends_with(name, ".yml")) continue;
      const YAML::Node game = load_yaml("Lutris", dir + "/" + name, searched);
      if (!game.IsMap() || !game["game"].IsMap()) continue;
      const std::string prefix = scalar(game["game"]["prefix"]);
      if (!prefix.empty())
        places->push_back({"Lutris: " + name.substr(0, name.size() - 4), expand_home(home, prefix)});
    }
  }
}

void bottles_places(const Home& home, PlaceList* places, std::vector<std::string>* searched) {
  for (const std::string& dir : launcher_directories(
           "Bottles",
           {home.data_home + "/bottles/bottles", home.home + "/.var/app/com.usebottles.bottles/data/bottles/bottles"},
           searched)) {
    for (const std::string& name : directory_entries(dir)) {
      const YAML::Node bottle = load_yaml("Bottles", dir + "/" + name + "/bottle.yml", searched);
      if (!bottle.IsMap()) continue;
      // A bottle kept outside the bottles directory says so with
      // Custom_Path and names its directory in Path; some versions wrote
      // the directory into Custom_Path itself.
      std::string path = dir + "/" + name;
      const YAML::Node custom = bottle["Custom_Path"];
      bool is_flag = false, flag = false;
      if (custom && custom.IsScalar()) {
        try {
          flag = custom.as<bool>();
          is_flag = true;
        } catch (const YAML::Exception&) {
        }
      }
      if (is_flag) {
        if (flag && !scalar(bottle["Path"]).empty()) path = expand_home(home, scalar(bottle["Path"]));
      } else if (!scalar(custom).empty()) {
        path = expand_home(home, scalar(custom));
      }
      const std::string shown = scalar(bottle["Name"]).empty() ? name : scalar(bottle["Name"]);
      places->push_back({"Bottles: " + shown, path});
    }
  }
}

void heroic_places(const Home& home, PlaceList* places, std::vector<std::string>* searched) {
  for (const std::string& dir : launcher_directories(
           "Heroic",
           {home.config_home + "/heroic/GamesConfig",
            home.home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig"},
           searched)) {
    for (const std::string& name : directory_entries(dir)) {
      if (!ends_with(name, ".json")) continue;
      const nlohmann::json config = load_json("Heroic", dir + "/" + name, searched);
      if (!config.is_object()) continue;
      // One object per game, under the game's id, beside a few plain values.
      for (const auto& [id, game] : config.items()) {
        if (!game.is_object() || !game.contains("winePrefix") || !game["winePrefix"].is_string()) continue;
        std::string prefix = expand_home(home, game["winePrefix"].get<std::string>());
        if (prefix.empty()) continue;
        // A Proton runner keeps the Windows side in pfx below the prefix.
        const auto version = game.find("wineVersion");
        const bool proton = version != game.end() && version->is_object() && version->contains("type") &&
                            (*version)["type"].is_string() && (*version)["type"].get<std::string>() == "proton";
        if (proton) prefix += "/pfx";
        places->push_back({"Heroic: " + id, prefix});
      }
    }
  }
}
