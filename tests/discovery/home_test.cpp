// Discovery on linux against a fixture home (make_home.sh): which launcher
// files lead to which prefixes, what is passed over, and what decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/posix/native_path.h"
#include "files/posix/wine_prefix.h"
#include "installer/discovery/discovery.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds a fresh home directory with a shell script for each test and runs discovery against it,
// comparing labels, prefixes and the report of places searched. SetUp needs QM_SOURCE_DIR and
// QM_DISCOVERY_TREE in the environment and leaves root_ at the built tree, with home_ below it.
// discover() points HOME there for one call, while the ScopedEnv members cover four other
// variables for the whole test. Tests rearrange the tree first and then discover again.
class Home : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected paths are compared as exact strings, so a doubled slash inside them would fail the
    // tests.
    root_ = without_slash(dir_.path());
    const std::string script = std::string(std::getenv("QM_SOURCE_DIR")) + "/tests/discovery/make_home.sh";
    const std::string command = script + " '" + root_ + "/w' '" + std::getenv("QM_DISCOVERY_TREE") + "'";
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-built
    // tree.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Extended only after the command is built, since the command adds "/w" itself.
    root_ += "/w";
    home_ = root_ + "/home";
  }
  // "/tmp/x//" becomes "/tmp/x", while a lone "/" stays, because the loop stops at one character.
  static std::string without_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  // Keeps the order of the candidates, so comparing the result with a list checks the ranking as
  // well as the names.
  std::vector<std::string> labels(const Discovery& d) {
    std::vector<std::string> out;
    for (const GameCandidate& c : d.candidates) out.push_back(c.label);
    return out;
  }
  Discovery discover(const DiscoveryOptions& options = {}) {
    ScopedEnv home("HOME", home_.c_str());
    return discover_game(options);
  }

  TempDir dir_;
  std::string root_, home_;
  // As members these are set before SetUp and last until the fixture is destroyed, so a ScopedEnv
  // inside a test nests within them.
  ScopedEnv no_prefix_{"WINEPREFIX", nullptr};
  ScopedEnv no_data_{"XDG_DATA_HOME", nullptr};
  ScopedEnv no_config_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv no_prefixes_{"WINE_PREFIXES", nullptr};
};

TEST_F(Home, EveryLauncherOnceNewestFirstAndNoDecoy) {
  const Discovery d = discover();
  // The whole list is compared, so a decoy, a duplicate or a changed order fails here, before the
  // indexes below are used.
  ASSERT_EQ(labels(d), (std::vector<std::string>{"Steam app 1001", "Lutris: quillmoor-1704067200",
                                                 "Bottles: Quillmoor", "Heroic: Quillmoor"}));
  EXPECT_EQ(d.candidates[0].prefix, root_ + "/disk2/SteamLibrary/steamapps/compatdata/1001/pfx");
  EXPECT_EQ(d.candidates[3].prefix, home_ + "/Games/Heroic/Prefixes/Quillmoor/pfx");
  for (const GameCandidate& c : d.candidates) {
    EXPECT_EQ(c.game_dir, "C:\\Games\\Quillmoor\\") << c.label;
    // The Lutris directory among these is asked for "QUILLM.EXE" in a later test, so the lookup is
    // expected to ignore case.
    EXPECT_TRUE(game_directory_holds(c, "quillm.exe")) << c.label;
    EXPECT_FALSE(game_directory_holds(c, "SAVE01.SAV")) << c.label;
  }
  // The decoys are named among the places searched, each with its reason.
  const std::string searched = searched_text(d);
  EXPECT_NE(searched.find("Wine: " + home_ + "/.wine (the game is not registered)"), std::string::npos) << searched;
  EXPECT_NE(searched.find("compatdata/1002/pfx (not a Wine prefix)"), std::string::npos) << searched;
  EXPECT_EQ(searched.find("unmounted"), std::string::npos) << searched;
}

TEST_F(Home, SteamLibrariesInEitherShapeAndInEveryKindOfInstallation) {
  const std::string library = root_ + "/disk2/SteamLibrary";
  // Here the library's path is a "path" value inside block "1"; in the older text below it is the
  // value of "1" itself, next to entries that must not be taken for libraries.
  const std::string current = "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library +
                              "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n}\n";
  const std::string old = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1629396581\"\n"
                          "\t\"ContentStatsID\"\t\t\"-4535328213843433457\"\n\t\"1\"\t\t\"" + library + "\"\n}\n";
  struct Case {
    const char* root;  // below the home directory
    const std::string* vdf;
  } cases[] = {
      {".local/share/Steam", &old},
      {".var/app/com.valvesoftware.Steam/.local/share/Steam", &current},
      {".var/app/com.valvesoftware.Steam/data/Steam", &old},
      {"snap/steam/common/.local/share/Steam", &current},
  };
  // Every round first removes all the Steam locations, so a hit can come only from the one root
  // written in that round.
  for (const Case& c : cases) {
    fs::remove_all(home_ + "/.steam");
    fs::remove_all(home_ + "/.local/share/Steam");
    fs::remove_all(home_ + "/.var");
    fs::remove_all(home_ + "/snap");
    const std::string steamapps = home_ + "/" + c.root + "/steamapps";
    fs::create_directories(steamapps);
    write_whole_file(steamapps + "/libraryfolders.vdf", *c.vdf);
    const std::vector<std::string> found = labels(discover());
    // The other launchers are still in the tree, so only this label is counted; exactly 1 also
    // rules out the same library being listed twice.
    EXPECT_EQ(std::count(found.begin(), found.end(), "Steam app 1001"), 1) << c.root;
  }
}

TEST_F(Home, WhatThePlayerNamesIsTheOnlyPlaceLookedIn) {
  const std::string lutris = home_ + "/Games/quillmoor";
  {
    // The slash is added on purpose: the prefix expected below has none, so discovery has to strip
    // it.
    ScopedEnv prefix("WINEPREFIX", (lutris + "/").c_str());
    const Discovery d = discover();
    ASSERT_EQ(d.candidates.size(), 1u);
    EXPECT_EQ(d.candidates[0].label, "WINEPREFIX");
    EXPECT_EQ(d.candidates[0].prefix, lutris);
  }
  DiscoveryOptions options;
  // The WINEPREFIX scope has ended by now, so this option alone decides the place.
  options.prefix = home_ + "/.local/share/bottles/bottles/Quillmoor";
  Discovery d = discover(options);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].prefix, options.prefix);

  // A prefix without the game: nothing found, and the message says where
  // it was looked for.
  options.prefix = home_ + "/.wine";
  d = discover(options);
  EXPECT_TRUE(d.candidates.empty());
  EXPECT_NE(not_found_message(d).find("Cannot find installed game path.\nSearched:\n  prefix given: " +
                                      options.prefix + " (the game is not registered)"),
            std::string::npos)
      << not_found_message(d);

  // A game directory given is taken as it is, in any prefix or none.
  options = {};
  // This is a host path rather than a drive path, so the result gains "/" at its end where the
  // registered directories end in a backslash.
  options.game_dir = lutris + "/drive_c/Games/Quillmoor";
  d = discover(options);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].game_dir, options.game_dir + "/");
  EXPECT_TRUE(game_directory_holds(d.candidates[0], "QUILLM.EXE"));
}

TEST_F(Home, LauncherFilesInTheirOtherForms) {
  // A bottle kept elsewhere, a Lutris prefix written with "~", a Heroic
  // game on plain Wine, and launcher files that do not parse.
  const std::string bottle = home_ + "/.local/share/bottles/bottles/Quillmoor";
  fs::rename(bottle, home_ + "/Elsewhere");
  fs::create_directories(bottle);
  write_whole_file(bottle + "/bottle.yml", "Name: Moved\nCustom_Path: true\nPath: " + home_ + "/Elsewhere\n");
  // With the moved copy's own file set aside, the label "Moved" and the new path can come only
  // from the file left at the old place.
  fs::rename(home_ + "/Elsewhere/bottle.yml", home_ + "/Elsewhere/bottle.yml.old");
  const std::string games = home_ + "/.local/share/lutris/games/";
  std::string yml = read_whole_file(games + "quillmoor-1704067200.yml");
  // Replaces the 8 characters of "prefix: " plus the home path and keeps the rest, giving "prefix:
  // ~/Games/quillmoor". If the text were not found, replace would throw.
  yml.replace(yml.find("prefix: " + home_), 8 + home_.size(), "prefix: ~");
  write_whole_file(games + "quillmoor-1704067200.yml", yml);
  write_whole_file(games + "broken.yml", "game: [prefix: {\n");
  const std::string heroic = home_ + "/.config/heroic/GamesConfig/";
  // Overwrites the fixture's Heroic entry, so its earlier prefix ending in "/pfx" is no longer
  // named by any launcher file here.
  write_whole_file(heroic + "Quillmoor.json",
                   "{\"Quillmoor\": {\"winePrefix\": \"" + home_ + "/Games/quillmoor\", "
                   "\"wineVersion\": {\"type\": \"wine\"}}}");
  // One unreadable file must not cost its neighbours: the good Lutris entry is still expected
  // below.
  write_whole_file(heroic + "broken.json", "{\"x\": ");

  const Discovery d = discover();
  // The Heroic game shares the Lutris prefix, which counts once.
  ASSERT_EQ(labels(d), (std::vector<std::string>{"Steam app 1001", "Lutris: quillmoor-1704067200",
                                                 "Bottles: Moved"}));
  EXPECT_EQ(d.candidates[2].prefix, home_ + "/Elsewhere");
}

TEST_F(Home, WinetricksAndPlayOnLinuxPrefixes) {
  const auto copy_of_lutris = [&](const std::string& to) {
    // fs::copy creates only the last directory of its target, so the parents have to exist first.
    fs::create_directories(fs::path(to).parent_path());
    // Links are copied as links; followed, one that leads out of the prefix would pull in whatever
    // it points to.
    fs::copy(home_ + "/Games/quillmoor", to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };
  copy_of_lutris(home_ + "/.local/share/wineprefixes/quill");
  copy_of_lutris(home_ + "/.PlayOnLinux/wineprefix/Quillmoor");
  copy_of_lutris(root_ + "/elsewhere/tricks");
  std::vector<std::string> found = labels(discover());
  EXPECT_EQ(std::count(found.begin(), found.end(), "winetricks: quill"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "PlayOnLinux: Quillmoor"), 1);
  // Four from the fixture plus two copies; the third copy lies outside the places searched until
  // WINE_PREFIXES names its parent.
  EXPECT_EQ(found.size(), 6u);

  // WINE_PREFIXES names winetricks' directory in place of the default one.
  ScopedEnv tricks("WINE_PREFIXES", (root_ + "/elsewhere").c_str());
  found = labels(discover());
  EXPECT_EQ(std::count(found.begin(), found.end(), "winetricks: tricks"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "winetricks: quill"), 0);
}

TEST_F(Home, FilesThatAreNoPlainFilesArePassedOverWithoutWaiting) {
  // A FIFO where a launcher's file or a registry is expected would never
  // end a read.
  const std::string bottle = home_ + "/.local/share/bottles/bottles/Quillmoor/";
  fs::remove(bottle + "bottle.yml");
  ASSERT_EQ(::mkfifo((bottle + "bottle.yml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((home_ + "/.local/share/lutris/games/fifo.yml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((home_ + "/.config/heroic/GamesConfig/fifo.json").c_str(), 0600), 0);
  const std::string lutris_user = home_ + "/Games/quillmoor/user.reg";
  // mkfifo fails if the name exists, so this also shows that the prefix had no user.reg. The
  // Lutris game is still expected, so its registration must be found in another file.
  ASSERT_EQ(::mkfifo(lutris_user.c_str(), 0600), 0);
  const std::vector<std::string> found = labels(discover());
  // Only Bottles drops out, because its one description was replaced; the Lutris and Heroic pipes
  // were added beside good files.
  EXPECT_EQ(found, (std::vector<std::string>{"Steam app 1001", "Lutris: quillmoor-1704067200", "Heroic: Quillmoor"}));
}

// A launcher's file nested far deeper than any launcher writes (deep enough
// to take the whole stack of a reader that goes down a call per level) is
// passed over and named as unreadable; the other launchers are still read.
TEST_F(Home, DeeplyNestedLauncherFilesArePassedOverAndNamed) {
  const auto repeated = [](const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
  };
  const std::string vdf = home_ + "/.local/share/Steam/steamapps/libraryfolders.vdf";
  const std::string lutris = home_ + "/.local/share/lutris/games/quillmoor-1704067200.yml";
  const std::string bottle = home_ + "/.local/share/bottles/bottles/Quillmoor/bottle.yml";
  const std::string heroic = home_ + "/.config/heroic/GamesConfig/Quillmoor.json";
  struct Case {
    const std::string* file;
    std::string text;
    const char* line;  // the launcher it is named under
    const char* lost;  // the candidate it led to
  } cases[] = {
      {&vdf, "\"libraryfolders\"" + repeated("{\"0\"", 1000000) + repeated("}", 1000000), "Steam: ",
       "Steam app 1001"},
      {&lutris, "game:\n  prefix: " + repeated("[", 50000) + repeated("]", 50000) + "\n", "Lutris: ",
       "Lutris: quillmoor-1704067200"},
      {&bottle, repeated("- ", 50000) + "x\n", "Bottles: ", "Bottles: Quillmoor"},
      {&heroic, repeated("{\"Quillmoor\": ", 50000) + "{}" + repeated("}", 50000), "Heroic: ", "Heroic: Quillmoor"},
  };
  const std::vector<std::string> all = labels(discover());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost);
    const std::string before = read_whole_file(*c.file);
    write_whole_file(*c.file, c.text);
    const Discovery d = discover();
    std::vector<std::string> expected = all;
    expected.erase(std::find(expected.begin(), expected.end(), c.lost));
    EXPECT_EQ(labels(d), expected);
    // Steam's file is named as the first of Steam's places reaches it.
    std::string named = *c.file;
    if (c.file == &vdf) named = home_ + "/.steam/steam/steamapps/libraryfolders.vdf";
    EXPECT_NE(std::find(d.searched.begin(), d.searched.end(), c.line + named + " (unreadable)"), d.searched.end())
        << searched_text(d);
    write_whole_file(*c.file, before);
  }
  // A file that is missing is not one that can't be read.
  fs::remove(vdf);
  const Discovery d = discover();
  EXPECT_NE(std::find(d.searched.begin(), d.searched.end(),
                      "Steam: " + home_ + "/.steam/steam/steamapps/libraryfolders.vdf"),
            d.searched.end())
      << searched_text(d);
}

// Copies that no Windows installer set up, so that no registry holds them:
// a Steam app in a second library with its Proton prefix in a third,
// Heroic's GOG and Epic lists, a Lutris file with only the program, and the
// folder the patch is started in. Each is kept only with the game's marker
// file, once however often it is reached, and the registry's copy of a
// directory is the one kept.
TEST_F(Home, CopiesThatLaunchersNameOutsideAnyRegistry) {
  const std::string game = home_ + "/Games/quillmoor/drive_c/Games/Quillmoor";
  const auto copy_game = [&](const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy(game, to, fs::copy_options::recursive);
  };
  const auto fake_prefix = [&](const std::string& dir) {
    fs::create_directories(dir + "/drive_c");
    write_whole_file(dir + "/system.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n");
  };

  // Steam: the app in disk2's library, its prefix in a third library that
  // only Steam's own list names; beside it an app that is another game.
  const std::string vdf = home_ + "/.local/share/Steam/steamapps/libraryfolders.vdf";
  std::string libraries = read_whole_file(vdf);
  libraries.insert(libraries.rfind('}'), "\t\"4\"\n\t{\n\t\t\"path\"\t\t\"" + root_ +
                                           "/disk3/SteamLibrary\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n");
  write_whole_file(vdf, libraries);
  const std::string steamapps = root_ + "/disk2/SteamLibrary/steamapps";
  const auto manifest = [&](const char* id, const char* name, const char* dir) {
    write_whole_file(steamapps + "/appmanifest_" + id + ".acf",
                     std::string("\"AppState\"\n{\n\t\"appid\"\t\t\"") + id +
                         "\"\n\t\"universe\"\t\t\"1\"\n\t\"LauncherPath\"\t\t\"" + home_ +
                         "/.local/share/Steam/ubuntu12_32/steam\"\n\t\"name\"\t\t\"" + name +
                         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + dir +
                         "\"\n\t\"LastUpdated\"\t\t\"1704067200\"\n\t\"SizeOnDisk\"\t\t\"22151453\"\n"
                         "\t\"buildid\"\t\t\"13006151\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"2400021\"\n\t\t{\n"
                         "\t\t\t\"manifest\"\t\t\"7160541539389420537\"\n\t\t\t\"size\"\t\t\"22151453\"\n\t\t}\n\t}\n"
                         "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n");
  };
  manifest("2400020", "Quillmoor", "Quillmoor");
  copy_game(steamapps + "/common/Quillmoor");
  manifest("2400030", "Another Game", "Another Game");
  fs::create_directories(steamapps + "/common/Another Game");
  manifest("2400040", "Elsewhere", "..");
  const std::string proton = root_ + "/disk3/SteamLibrary/steamapps/compatdata/2400020";
  fake_prefix(proton + "/pfx");
  write_whole_file(proton + "/pfx.lock", "");
  // Proton's prefix has the drive for the host's root, as every prefix Wine
  // makes; Steam's depot spells the game's program in capitals.
  fs::create_directories(proton + "/pfx/dosdevices");
  fs::create_directory_symlink("/", proton + "/pfx/dosdevices/z:");
  fs::rename(steamapps + "/common/Quillmoor/quillm.exe", steamapps + "/common/Quillmoor/QUILLM.EXE");

  // Heroic: a GOG game and an Epic game installed without their setups, the
  // GOG one with its own prefix in GamesConfig.
  const std::string heroic = home_ + "/.config/heroic";
  fs::create_directories(heroic + "/gog_store");
  fs::create_directories(heroic + "/legendaryConfig/legendary");
  copy_game(home_ + "/Games/Heroic/Quillmoor");
  write_whole_file(heroic + "/gog_store/installed.json",
                   "{\n  \"installed\": [\n    {\n      \"platform\": \"windows\",\n      \"executable\": \"\",\n"
                   "      \"install_path\": \"" + home_ + "/Games/Heroic/Quillmoor\",\n      \"install_size\": \"21.1 MiB\",\n"
                   "      \"is_dlc\": false,\n      \"version\": \"1.10\",\n      \"appName\": \"1207658924\",\n"
                   "      \"installedWithDLCs\": false,\n      \"language\": \"en-US\",\n      \"versionEtag\": \"\",\n"
                   "      \"buildId\": \"55137498520950496\"\n    }\n  ]\n}\n");
  const std::string gog_prefix = home_ + "/Games/Heroic/Prefixes/default/Quillmoor";
  fake_prefix(gog_prefix);
  write_whole_file(heroic + "/GamesConfig/1207658924.json",
                   "{\"1207658924\": {\"winePrefix\": \"" + gog_prefix + "\", \"wineVersion\": {\"type\": \"wine\"}}}");
  copy_game(home_ + "/Games/Heroic/QuillmoorEpic");
  write_whole_file(heroic + "/legendaryConfig/legendary/installed.json",
                   "{\n  \"Quill\": {\n    \"app_name\": \"Quill\",\n    \"can_run_offline\": true,\n"
                   "    \"executable\": \"QUILLM.EXE\",\n    \"install_path\": \"" + home_ +
                       "/Games/Heroic/QuillmoorEpic\",\n    \"install_size\": 22151453,\n    \"is_dlc\": false,\n"
                       "    \"platform\": \"Windows\",\n    \"title\": \"Quillmoor Epic\",\n    \"version\": \"1.10\"\n  }\n}\n");

  // Lutris: a game file with only the program, and one whose directory is
  // the Lutris prefix's game, which the registry found already.
  copy_game(home_ + "/Games/gog/Quillmoor");
  write_whole_file(home_ + "/.local/share/lutris/games/quillmoor-gog-1704067300.yml",
                   "game:\n  exe: " + home_ + "/Games/gog/Quillmoor/QUILLM.EXE\ngame_slug: quillmoor\nname: Quillmoor GOG\n"
                   "runner: wine\nslug: quillmoor-gog\n");
  // The same copy reached again through a link counts once.
  fs::create_directory_symlink(home_ + "/Games/gog/Quillmoor", home_ + "/Games/gog-link");
  write_whole_file(home_ + "/.local/share/lutris/games/quillmoor-link.yml",
                   "game:\n  working_dir: " + home_ + "/Games/gog-link\nname: Linked\n");

  // The folder the player started in.
  copy_game(root_ + "/started/Quillmoor");
  const std::string before = fs::current_path();
  fs::current_path(root_ + "/started/Quillmoor");
  const Discovery d = discover();
  fs::current_path(before);

  std::vector<std::string> found = labels(d);
  std::sort(found.begin() + 4, found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"the current folder", "Steam app 1001", "Lutris: quillmoor-1704067200",
                                             "Bottles: Quillmoor", "Heroic (Epic): Quillmoor Epic",
                                             "Heroic (GOG): Quillmoor", "Heroic: Quillmoor", "Lutris: Quillmoor GOG",
                                             "Steam: Quillmoor"}))
      << searched_text(d);
  const auto with = [&](const std::string& label) -> const GameCandidate& {
    for (const GameCandidate& c : d.candidates)
      if (c.label == label) return c;
    static const GameCandidate none;
    ADD_FAILURE() << "no " << label;
    return none;
  };
  // Outside the prefix, seen through its Z: drive, the game's files are
  // matched without regard to case, as Wine matches them: the patch's
  // quillm.exe is the Steam copy's QUILLM.EXE, not a new file beside it.
  const GameCandidate& steam = with("Steam: Quillmoor");
  std::string wine_path = "Z:" + steamapps + "/common/Quillmoor/";
  std::replace(wine_path.begin(), wine_path.end(), '/', '\\');
  EXPECT_EQ(steam.game_dir, wine_path);
  EXPECT_EQ(steam.prefix, proton + "/pfx");
  EXPECT_EQ(steam.prefix_why, "Steam's Proton prefix of app 2400020");
  EXPECT_EQ(candidate_host_directory(steam), proton + "/pfx/dosdevices/z:" + steamapps + "/common/Quillmoor/");
  use_candidate(steam);
  EXPECT_EQ(fs::path(native_path((steam.game_dir + "quillm.exe").c_str())).filename(), "QUILLM.EXE");
  select_wine_prefix("");
  EXPECT_EQ(with("Heroic (GOG): Quillmoor").prefix, gog_prefix);
  EXPECT_EQ(with("Heroic (Epic): Quillmoor Epic").prefix, "");
  EXPECT_EQ(with("Lutris: Quillmoor GOG").game_dir, home_ + "/Games/gog/Quillmoor/");
  EXPECT_EQ(with("the current folder").game_dir, root_ + "/started/Quillmoor/");
  for (const GameCandidate& c : d.candidates) {
    EXPECT_TRUE(game_directory_holds(c, "quillm.exe")) << c.label;
    const std::vector<std::string> registered = {"Steam app 1001", "Lutris: quillmoor-1704067200",
                                                 "Bottles: Quillmoor", "Heroic: Quillmoor"};
    EXPECT_EQ(c.host_directory, std::count(registered.begin(), registered.end(), c.label) == 0)
        << c.label;
  }
  // What is not the game is named among the places searched, and why.
  const std::string searched = searched_text(d);
  EXPECT_NE(searched.find("Steam: Another Game: " + steamapps + "/common/Another Game (no QUILLM.EXE)"),
            std::string::npos)
      << searched;
  EXPECT_NE(searched.find("Steam app 2400020: " + proton + "/pfx (the game is not registered)"), std::string::npos)
      << searched;
  // A manifest whose directory is no plain name below common is passed over.
  EXPECT_NE(searched.find(steamapps + "/appmanifest_2400040.acf (unreadable)"), std::string::npos) << searched;
  // Each place is named once, however often it is reached.
  std::vector<std::string> places = d.searched;
  std::sort(places.begin(), places.end());
  EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end()) << searched;
  EXPECT_EQ(searched.find("disk2-link"), std::string::npos) << searched;
}

// A game directory given as a host path, outside any prefix, over a copy
// that spells its program in capitals: through the prefix's drive for the
// host's root the patch's quillm.exe is that QUILLM.EXE, as Wine would see
// it, not a second file beside it. Without such a drive it stays the path.
TEST_F(Home, AGameDirectoryGivenOutsideAnyPrefixIsMatchedWithoutRegardToCase) {
  const std::string copy = root_ + "/outside/Quillmoor";
  fs::create_directories(copy);
  write_whole_file(copy + "/QUILLM.EXE", "version 1.0");
  const std::string lutris = home_ + "/Games/quillmoor";
  ScopedEnv prefix("WINEPREFIX", lutris.c_str());
  DiscoveryOptions options;
  options.game_dir = copy;
  Discovery d = discover(options);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].game_dir, copy + "/");
  fs::create_directory_symlink("/", lutris + "/dosdevices/z:");
  d = discover(options);
  ASSERT_EQ(d.candidates.size(), 1u);
  std::string wine_path = "Z:" + copy + "/";
  std::replace(wine_path.begin(), wine_path.end(), '/', '\\');
  EXPECT_EQ(d.candidates[0].game_dir, wine_path);
  EXPECT_TRUE(game_directory_holds(d.candidates[0], "quillm.exe"));
  EXPECT_EQ(fs::path(native_path((d.candidates[0].game_dir + "quillm.exe").c_str())).filename(), "QUILLM.EXE");
}

TEST_F(Home, TheChosenPrefixIsWhereDrivePathsLead) {
  const Discovery d = discover();
  ASSERT_GE(d.candidates.size(), 2u);
  use_candidate(d.candidates[1]);
  EXPECT_EQ(wine_prefix_dir(), d.candidates[1].prefix);
  // The selection is process-wide, as wine_prefix_dir takes no argument; left in place, it would
  // point later tests into a deleted directory.
  select_wine_prefix("");
}

}  // namespace
