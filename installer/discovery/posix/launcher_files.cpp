// The launchers that keep their settings in YAML (Lutris, Bottles) and JSON
// (Heroic), read with Debian's yaml-cpp and nlohmann-json.
#include <initializer_list>
#include <map>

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

void lutris_places(const Home& home, PlaceList* places, GameList* games, std::vector<std::string>* searched) {
  for (const std::string& dir : launcher_directories("Lutris",
                                                     {home.data_home + "/lutris/games",
                                                      home.config_home + "/lutris/games",
                                                      home.home + "/.var/app/net.lutris.Lutris/data/lutris/games"},
                                                     searched)) {
    for (const std::string& name : directory_entries(dir)) {
      if (!ends_with(name, ".yml")) continue;
      const std::string file = dir + "/" + name;
      const YAML::Node config = load_yaml("Lutris", file, searched);
      if (!config.IsMap() || !config["game"].IsMap()) continue;
      const YAML::Node game = config["game"];
      const std::string stem = name.substr(0, name.size() - 4);
      const std::string prefix = scalar(game["prefix"]).empty() ? std::string() : expand_home(home, scalar(game["prefix"]));
      if (!prefix.empty()) places->push_back({"Lutris: " + stem, prefix});
      // A game Lutris runs without having run its setup is known by its
      // program (exe, relative to the prefix when not absolute) and the
      // directory it starts in.
      const std::string shown = "Lutris: " + (scalar(config["name"]).empty() ? stem : scalar(config["name"]));
      const std::string exe = expand_home(home, scalar(game["exe"]));
      const std::string working = expand_home(home, scalar(game["working_dir"]));
      std::vector<std::string> dirs;
      if (!exe.empty() && exe[0] == '/') dirs.push_back(parent_directory(exe));
      if (!exe.empty() && exe[0] != '/' && !prefix.empty()) dirs.push_back(parent_directory(prefix + "/" + exe));
      if (!working.empty() && working[0] == '/') dirs.push_back(working);
      for (const std::string& game_dir : dirs)
        games->push_back({shown, game_dir, prefix, prefix.empty() ? std::string() : "Lutris's game file " + file});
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

namespace {

// The prefix each game of Heroic's GamesConfig runs in, by the game's id
// (its appName).
std::map<std::string, std::string> heroic_prefixes(const Home& home, const std::string& dir,
                                                   std::vector<std::string>* searched) {
  std::map<std::string, std::string> prefixes;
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
      prefixes.emplace(id, prefix);
    }
  }
  return prefixes;
}

std::string text_of(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The games of one of Heroic's lists of installed games, each with its
// install_path and the prefix GamesConfig gives it. GOG's list holds an
// array "installed" of objects with an appName; Epic's (legendary's) an
// object per appName with a title.
void heroic_installed(const std::string& store, const std::string& file, const nlohmann::json& list,
                      const std::map<std::string, std::string>& prefixes, GameList* games) {
  std::vector<std::pair<std::string, const nlohmann::json*>> entries;
  if (list.is_object() && list.contains("installed") && list["installed"].is_array()) {
    for (const nlohmann::json& game : list["installed"])
      if (game.is_object()) entries.emplace_back(text_of(game, "appName"), &game);
  } else if (list.is_object()) {
    for (const auto& [id, game] : list.items())
      if (game.is_object()) entries.emplace_back(id, &game);
  }
  for (const auto& [id, game] : entries) {
    const std::string path = text_of(*game, "install_path");
    if (path.empty() || path[0] != '/') continue;
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string title = text_of(*game, "title");
    const std::string shown = !title.empty() ? title : dir.substr(dir.find_last_of('/') + 1);
    const auto prefix = prefixes.find(id);
    GamePlace place{"Heroic (" + store + "): " + shown, dir, std::string(), std::string()};
    if (prefix != prefixes.end()) {
      place.prefix = prefix->second;
      place.prefix_why = "Heroic's settings of " + id + " beside " + file;
    }
    games->push_back(place);
  }
}

}  // namespace

void heroic_places(const Home& home, PlaceList* places, GameList* games, std::vector<std::string>* searched) {
  for (const std::string& root : {home.config_home + "/heroic",
                                  home.home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic"}) {
    if (!is_directory(root)) continue;
    const std::string config = root + "/GamesConfig";
    std::map<std::string, std::string> prefixes;
    if (is_directory(config)) {
      searched->push_back("Heroic: " + config);
      prefixes = heroic_prefixes(home, config, searched);
      for (const auto& [id, prefix] : prefixes) places->push_back({"Heroic: " + id, prefix});
    }
    const struct {
      const char* store;
      const char* file;
    } lists[] = {{"GOG", "/gog_store/installed.json"}, {"Epic", "/legendaryConfig/legendary/installed.json"}};
    for (const auto& list : lists) {
      const std::string file = root + list.file;
      if (!is_file(file)) {
        note_unreadable("Heroic", file, searched);
        continue;
      }
      const nlohmann::json installed = load_json("Heroic", file, searched);
      if (installed.is_discarded()) continue;
      searched->push_back("Heroic: " + file);
      heroic_installed(list.store, file, installed, prefixes, games);
    }
  }
}
