// The install run's platform layer: machine registry values and the staged
// replacement of files.
#include <gtest/gtest.h>

#include <string>

#include "files/file_handles.h"
#include "installer/registry.h"
#include "installer/staged_file.h"
#include "tests/install/platform_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const KEY = "Software\\QuillmoorTest\\Uninstall";

// The buffer has one byte more than read_machine_value may use, and the 'z' in it must survive the
// call. The returned text ends at the first zero, so even a failed read has to leave a terminated
// buffer.
std::string read_value(const char* key, const char* value, bool* ok = nullptr) {
  char buffer[PATH_BUFFER_SIZE + 1];
  buffer[PATH_BUFFER_SIZE] = 'z';
  bool r = read_machine_value(key, value, buffer);
  EXPECT_EQ(buffer[PATH_BUFFER_SIZE], 'z') << "wrote past the buffer";
  if (ok) *ok = r;
  return buffer;
}

TEST(MachineRegistry, ReadsTextValuesUpToTheBufferLimit) {
  MachineRegistry registry;
  registry.set_string(KEY, "UninstallString", "C:\\Games\\Quillmoor\\UNINST.EXE /U");
  // The last argument stores the expandable type. The read must return %SystemRoot% as written,
  // not the directory it stands for.
  registry.set_string(KEY, "Expand", "%SystemRoot%\\uninst.exe", true);
  registry.set_string(KEY, "Empty", "");
  // With its zero, this text fills the 260-byte buffer exactly. One character more leaves no room
  // for the zero, and the read must fail with empty text instead of a shortened path.
  registry.set_string(KEY, "Longest", std::string(259, 'a'));
  registry.set_string(KEY, "TooLong", std::string(260, 'b'));

  bool ok = false;
  EXPECT_EQ(read_value(KEY, "UninstallString", &ok), "C:\\Games\\Quillmoor\\UNINST.EXE /U");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_value(KEY, "Expand", &ok), "%SystemRoot%\\uninst.exe");
  EXPECT_TRUE(ok);
  // An empty value is still a value: only the flag tells it from a missing one, which also reads
  // as "".
  EXPECT_EQ(read_value(KEY, "Empty", &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_value(KEY, "Longest", &ok), std::string(259, 'a'));
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_value(KEY, "TooLong", &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_value(KEY, "Missing", &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_value("Software\\QuillmoorTest\\Nothing", "UninstallString", &ok), "");
  EXPECT_FALSE(ok);
}

TEST(MachineRegistry, FinishedTextAlwaysEndsWithItsZero) {
  char buffer[PATH_BUFFER_SIZE];
  std::string full(PATH_BUFFER_SIZE, 'y');
  // std::string::copy writes no terminating zero, so the buffer is 'y' to its last byte before the
  // finishing call.
  full.copy(buffer, sizeof buffer);
  // All 260 bytes are taken, so the zero must replace the last one, leaving 259 characters.
  finish_registry_text(buffer, PATH_BUFFER_SIZE);
  EXPECT_EQ(std::string(buffer), std::string(259, 'y'));
  full.copy(buffer, sizeof buffer);
  // Here there is room: the zero goes to index 3, behind the text, and no character is lost.
  finish_registry_text(buffer, 3);
  EXPECT_EQ(std::string(buffer), "yyy");
}

// A failed ASSERT returns only from this helper, so the calling test carries on with its next
// step.
void write_through(StagedFile& staged, FileHandle h, const std::string& bytes) {
  ASSERT_NE(h, NO_FILE);
  ASSERT_EQ(Write_File(h, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
}

TEST(StagedFile, ReplacesOnlyOnCommit) {
  TempDir dir;
  std::string game = dir.file("GAME.EXE");
  // The old text is longer than the new one, so a write over it without truncation would leave a
  // visible tail.
  write_whole_file(game, "old contents that are longer");
  {
    StagedFile staged;
    write_through(staged, staged.open(game.c_str()), "new");
    // Until the commit the game file is untouched.
    EXPECT_EQ(read_whole_file(game), "old contents that are longer");
    EXPECT_TRUE(staged.commit());
  }
  EXPECT_EQ(read_whole_file(game), "new");
  EXPECT_EQ(list_directory(dir.path()), "GAME.EXE");

  {
    StagedFile staged;
    // Neither an explicit discard nor a destructor without a commit may change the game file or
    // leave a staging file beside it.
    write_through(staged, staged.open(game.c_str()), "half");
    staged.discard();
  }
  {
    StagedFile staged;
    write_through(staged, staged.open(game.c_str()), "dropped by the destructor");
  }
  EXPECT_EQ(read_whole_file(game), "new");
  EXPECT_EQ(list_directory(dir.path()), "GAME.EXE");

  StagedFile fresh;
  // Nothing is written to a file that did not exist before; the commit must still create it, with
  // length zero.
  write_through(fresh, fresh.open(dir.file("NEW.DAT").c_str()), "");
  EXPECT_TRUE(fresh.commit());
  EXPECT_TRUE(file_exists(dir.file("NEW.DAT")));
  EXPECT_EQ(read_whole_file(dir.file("NEW.DAT")), "");
  // The first commit used up the staged file, so a second one has nothing to put in place.
  EXPECT_FALSE(fresh.commit());
}

TEST(StagedFile, RefusesWhatCannotBeReplaced) {
  TempDir dir;
  std::string locked = dir.file("LOCKED.DAT");
  write_whole_file(locked, "keep");
  set_read_only(locked, true);
  StagedFile staged;
  EXPECT_EQ(staged.open(locked.c_str()), NO_FILE);
  EXPECT_EQ(staged.open(dir.file("missing\\FILE.DAT").c_str()), NO_FILE);
  EXPECT_EQ(staged.open(dir.path().c_str()), NO_FILE);
  // Three refused opens leave nothing staged, hence nothing to commit.
  EXPECT_FALSE(staged.commit());
  // Windows does not delete read-only files, so the mark is lifted before the directory is cleaned
  // up.
  set_read_only(locked, false);
  EXPECT_EQ(read_whole_file(locked), "keep");
  EXPECT_EQ(list_directory(dir.path()), "LOCKED.DAT");
}

}  // namespace
