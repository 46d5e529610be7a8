// The offer to start again as administrator: when it is made, what the run
// then ends with, and the arguments the elevated run gets, through hooks in
// place of the system (Wine has no elevation).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/cli/elevation.h"
#include "installer/cli/exit_codes.h"
#include "tests/support/temp_dir.h"

namespace {

// The hooks below capture nothing, so they take their answers from this one global and leave their
// record of calls in it.
struct Fake {
  bool writable = false;
  bool available = true;
  bool answer = true;
  int elevated_code = 0;
  int asked = 0;
  std::vector<std::string> launched;
} fake;

// Filled by position: writable, available, ask, launch. The order has to follow the fields of
// ElevationHooks.
const ElevationHooks fake_hooks = {
    [](const char*) { return fake.writable; },
    [] { return fake.available; },
    [](const char* text) {
      ++fake.asked;
      // The question has to name the directory that could not be written.
      EXPECT_NE(std::string(text).find("C:\\Games\\Quillmoor\\"), std::string::npos) << text;
      return fake.answer;
    },
    [](const std::string& parameters) {
      fake.launched.push_back(parameters);
      return fake.elevated_code;
    },
};

TEST(Elevation, OfferedOnlyWhenTheDirectoryIsNotWritableAndSomeoneCanAnswer) {
  struct Case {
    const char* what;
    bool writable, available, unattended, answer;
    int elevated_code;
    int code;  // -1: the install goes on here
    bool asks, launches;
  };
  // A code of 9 shows that the elevated run's own code comes back unchanged. Both refusals end in
  // EXIT_NO_ROOM, but only the one at the system prompt, a launch giving -1, counts as launched.
  const Case cases[] = {
      {"writable", true, true, false, true, 0, -1, false, false},
      {"no elevation on this platform", false, false, false, true, 0, -1, false, false},
      {"accepted", false, true, false, true, 9, 9, true, true},
      {"accepted, elevated run complete", false, true, false, true, 0, 0, true, true},
      {"declined", false, true, false, false, 0, EXIT_NO_ROOM, true, false},
      {"unattended", false, true, true, true, 0, EXIT_NO_ROOM, false, false},
      {"the system prompt declined", false, true, false, true, -1, EXIT_NO_ROOM, true, true},
  };
  const ElevationHooks* before = Set_Elevation_Hooks(&fake_hooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Fake clears the count and the launches, so the checks below see this case alone.
    fake = Fake();
    fake.writable = c.writable;
    fake.available = c.available;
    fake.answer = c.answer;
    fake.elevated_code = c.elevated_code;
    EXPECT_EQ(Offer_Elevation("C:\\Games\\Quillmoor\\", {"/SILENT", "/LOG=C:\\my logs\\p.log"}, c.unattended),
              c.code);
    EXPECT_EQ(fake.asked, c.asks ? 1 : 0);
    // Asserted rather than expected, because launched[0] is read next and must exist.
    ASSERT_EQ(fake.launched.size(), c.launches ? 1u : 0u);
    // The same arguments, each coming back whole.
    if (c.launches) {
      EXPECT_EQ(fake.launched[0], "/SILENT \"/LOG=C:\\my logs\\p.log\"");
    }
  }
  Set_Elevation_Hooks(before);
}

TEST(Elevation, ArgumentsSurviveTheWindowsCommandLine) {
  EXPECT_EQ(Windows_Command_Line({}), "");
  EXPECT_EQ(Windows_Command_Line({"--silent", "--log", "C:\\x.log"}), "--silent --log C:\\x.log");
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(Windows_Command_Line({""}), "\"\"");
  EXPECT_EQ(Windows_Command_Line({"a b", "say \"hi\""}), "\"a b\" \"say \\\"hi\\\"\"");
  // Backslashes stay single unless a quote follows them.
  EXPECT_EQ(Windows_Command_Line({"C:\\Program Files\\Q\\"}), "\"C:\\Program Files\\Q\\\\\"");
  // Two backslashes before a quote become four, and a fifth escapes the quote itself.
  EXPECT_EQ(Windows_Command_Line({"a\\\\\"b"}), "\"a\\\\\\\\\\\"b\"");
}

TEST(Elevation, AWritableDirectoryIsSeenAsSuchAndLeftAsItWas) {
  TempDir dir;
  EXPECT_TRUE(platform_directory_writable(dir.path().c_str()));
  // The check must not leave a file of this name behind.
  EXPECT_FALSE(file_exists(dir.file("~qmprobe.tmp")));
}

}  // namespace
