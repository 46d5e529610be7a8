// The parts of discovery that are the same on every target: Valve's
// KeyValues text as Steam writes libraryfolders.vdf, and which directory an
// uninstall entry names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "installer/discovery/discovery.h"
#include "installer/discovery/keyvalues.h"
#include "installer/discovery/uninstall_entry.h"

namespace {

// The shape Steam has written since 2021: one block per library.
const char* const CURRENT_VDF = R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/player/.local/share/Steam"
		"label"		""
		"contentid"		"7203917351427418034"
		"totalsize"		"0"
		"update_clean_bytes_tally"		"31446829"
		"time_last_update_corruption"		"0"
		"apps"
		{
			"228980"		"457839121"
			"1493710"		"1190734012"
		}
	}
	"1"
	{
		"path"		"/mnt/games/SteamLibrary"
		"label"		"Games \"B\""
		"contentid"		"-2591043562818129815"
		"totalsize"		"1000202039296"
		"apps"
		{
			"2218750"		"32918443"
		}
	}
}
)";

// The older shape: a plain value per extra library, under its number, beside
// values that are not libraries; a Windows path with escaped separators.
const char* const OLD_VDF = R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1629396581"
	"ContentStatsID"		"-4535328213843433457"
	"1"		"D:\\SteamLibrary"
	// a comment Steam does not write, but a hand-edited file may hold
	"2"		"/media/player/disk/SteamLibrary" [$LINUX]
}
)";

// Checks the text rules of discovery on literal input, without reading a disk or a registry.
// parse_keyvalues turns text into a tree whose nodes are either plain values or blocks with
// children, and its return value separates malformed text from text that is merely empty. The
// uninstall tests cut a program path out of a command and then choose a directory, with a callback
// standing in for the file system. The last test fills a Discovery by hand to pin down the printed
// lines.
TEST(KeyValues, ReadsBothShapesOfLibraryFolders) {
  std::vector<KeyValue> top;
  ASSERT_TRUE(parse_keyvalues(CURRENT_VDF, &top));
  ASSERT_EQ(top.size(), 1u);
  ASSERT_TRUE(top[0].is_block);
  ASSERT_EQ(top[0].children.size(), 2u);
  // Children keep the order of the file, so index 1 is the second library's block.
  const KeyValue& second = top[0].children[1];
  EXPECT_EQ(second.key, "1");
  // find gives a null pointer for a missing key, hence the fatal check before the result is
  // dereferenced.
  ASSERT_NE(second.find("PATH"), nullptr);  // keys match without regard to case
  EXPECT_EQ(second.find("path")->value, "/mnt/games/SteamLibrary");
  EXPECT_EQ(second.find("label")->value, "Games \"B\"");
  ASSERT_NE(second.find("apps"), nullptr);
  EXPECT_TRUE(second.find("apps")->is_block);
  EXPECT_EQ(second.find("apps")->children[0].key, "2218750");

  // The vector still holds the first tree; a size of 1 afterwards shows that parsing replaces the
  // old content instead of adding to it.
  ASSERT_TRUE(parse_keyvalues(OLD_VDF, &top));
  ASSERT_EQ(top.size(), 1u);
  // Two statistics and two libraries: the comment line makes no node, and the [$LINUX] condition
  // becomes neither a node nor part of the value.
  ASSERT_EQ(top[0].children.size(), 4u);
  // The file's text has two backslashes here, and the parsed value has one.
  EXPECT_EQ(top[0].children[2].value, "D:\\SteamLibrary");
  EXPECT_EQ(top[0].children[3].value, "/media/player/disk/SteamLibrary");
}

TEST(KeyValues, RefusesWhatIsNotWellFormed) {
  const char* const broken[] = {
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/x\"\n",  // unclosed blocks
      "\"libraryfolders\"\n{\n\t\"path\"\t\t\"/x\n}\n",                  // unclosed quote
      "\"libraryfolders\"\n",                                           // a key without a value
      "}\n",
  };
  for (const char* text : broken) {
    std::vector<KeyValue> top;
    EXPECT_FALSE(parse_keyvalues(text, &top)) << text;
  }
  std::vector<KeyValue> top;
  // Empty text is well formed and has no nodes, so callers have to tell this result from a failure
  // by the return value.
  EXPECT_TRUE(parse_keyvalues("", &top));
  EXPECT_TRUE(top.empty());
}

// Blocks nested as deep as the reader goes are read; deeper ones, up to
// far more than the stack of a thread would hold one call each for (1 MiB
// on Windows), make the file one that is not read, and nothing else.
TEST(KeyValues, NestingPastTheDepthLimitIsRefusedWithoutExhaustingTheStack) {
  const auto nested = [](int depth, bool closed) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "\"k\"{";
    text += "\"path\" \"/x\"";
    if (closed) text += std::string(static_cast<size_t>(depth), '}');
    return text;
  };
  std::vector<KeyValue> top;
  ASSERT_TRUE(parse_keyvalues(nested(KEYVALUES_DEPTH_LIMIT, true), &top));
  const KeyValue* deepest = &top[0];
  for (int level = 1; level < KEYVALUES_DEPTH_LIMIT; ++level) deepest = &deepest->children[0];
  ASSERT_NE(deepest->find("path"), nullptr);
  EXPECT_EQ(deepest->find("path")->value, "/x");
  for (int depth : {KEYVALUES_DEPTH_LIMIT + 1, 50000, 1000000})
    for (bool closed : {true, false}) {
      EXPECT_FALSE(parse_keyvalues(nested(depth, closed), &top)) << depth;
      EXPECT_TRUE(top.empty());
    }
  EXPECT_FALSE(parse_keyvalues(std::string(1000000, '{'), &top));
}

TEST(UninstallEntry, TheProgramPartOfTheCommand) {
  // A leading quote decides: the program then ends at the next quote, or at the end of the text if
  // none follows. Without one nothing is cut off, not even at a space.
  struct Case {
    const char* command;
    const char* program;
  } cases[] = {
      {"\"C:\\Games\\Quillmoor\\unins000.exe\" /SILENT", "C:\\Games\\Quillmoor\\unins000.exe"},
      {"\"C:\\Program Files\\Quillmoor\\UNINST.EXE\"", "C:\\Program Files\\Quillmoor\\UNINST.EXE"},
      {"\"C:\\Games\\Quillmoor\\UNINST.EXE", "C:\\Games\\Quillmoor\\UNINST.EXE"},  // never closed
      // Unquoted, the whole text, as the directory part has always been taken.
      {"C:\\WIN\\UNINST.EXE /U C:\\GAME\\INSTALL.LOG", "C:\\WIN\\UNINST.EXE /U C:\\GAME\\INSTALL.LOG"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(uninstall_program_path(c.command), c.program) << c.command;
}

TEST(UninstallEntry, TheGameDirectoryOfAnEntry) {
  // The entries end in a separator and are matched exactly, so the callback finds a directory only
  // when it is asked with the separator already appended.
  const std::set<std::string> present = {"C:\\Games\\Quillmoor\\", "D:\\Quillmoor\\"};
  auto exists = [&](const std::string& dir) { return present.count(dir) > 0; };
  // The command's directory wins if it exists, then InstallLocation if that exists. When neither
  // does, the command's directory is still returned, and InstallLocation is used only if the
  // command has no directory part.
  struct Case {
    const char* what;
    UninstallEntry entry;
    std::string directory;
  } cases[] = {
      {"quoted with arguments", {"\"C:\\Games\\Quillmoor\\unins000.exe\" /SILENT", ""}, "C:\\Games\\Quillmoor\\"},
      {"plain", {"C:\\Games\\Quillmoor\\UNINST.EXE", "D:\\Quillmoor"}, "C:\\Games\\Quillmoor\\"},
      {"broken command, InstallLocation", {"C:\\Gone\\UNINST.EXE", "D:\\Quillmoor"}, "D:\\Quillmoor\\"},
      {"quoted InstallLocation with its separator", {"", "\"D:\\Quillmoor\\\""}, "D:\\Quillmoor\\"},
      {"neither exists: the command's", {"C:\\Gone\\UNINST.EXE", "E:\\Gone"}, "C:\\Gone\\"},
      {"no directory part: InstallLocation", {"UNINST.EXE", "E:\\Gone"}, "E:\\Gone\\"},
      {"nothing", {"UNINST.EXE", ""}, ""},
      {"too long", {"C:\\" + std::string(252, 'd') + "\\X", ""}, ""},
      {"unquoted arguments", {"C:\\WIN\\UNINST.EXE /U C:\\GAME\\INSTALL.LOG", ""}, "C:\\WIN\\UNINST.EXE /U C:\\GAME\\"},
  };
  // In the "too long" case the directory would be 3 + 252 + 1 = 256 characters, and the answer is
  // empty, not shortened. The last case cuts at the final backslash, which lies inside the
  // arguments.
  for (const Case& c : cases) EXPECT_EQ(game_directory_of(c.entry, exists), c.directory) << c.what;
}

TEST(CandidateLines, NumberedWithLabelPrefixAndDirectory) {
  Discovery d;
  d.candidates = {{"Steam app 228980", "/home/p/.local/share/Steam/steamapps/compatdata/228980/pfx",
                   "C:\\Games\\Quillmoor\\", 20, "", false, "", "", false, ""},
                  {"registry, HKEY_CURRENT_USER", "", "C:\\Games\\Quillmoor\\", 10, "", false, "", "", false, ""}};
  const std::vector<std::string> lines = candidate_lines(d);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1. Steam app 228980  /home/p/.local/share/Steam/steamapps/compatdata/228980/pfx  "
                      "C:\\Games\\Quillmoor\\");
  EXPECT_EQ(lines[1], "2. registry, HKEY_CURRENT_USER  C:\\Games\\Quillmoor\\");
  d.searched = {"Wine: /home/p/.wine (missing)", "Steam: /x"};
  EXPECT_EQ(searched_text(d), "Searched:\n  Wine: /home/p/.wine (missing)\n  Steam: /x");
}

}  // namespace
