/*
 * Exercises the program's embedded resources at three levels: the raw lookup, writing a resource
 * to a file, and loading one into a heap block. The lookup tests compare sizes, bytes and binary
 * layouts with known values and with the source files. The write and load tests then use the
 * looked-up bytes as their reference, so a wrong lookup shows up in its own tests first. The
 * loader tests share a fixture that gives each of them a fresh heap, while the others need only a
 * temporary directory or the build's environment variables.
 */
#include "resources/resource_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "files/byte_order.h"
#include "files/path_utils.h"
#include "files/temp_files.h"
#include "heap/heap.h"
#include "resources/expand_file.h"
#include "resources/resource_lookup.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives an empty text both for a missing resource and for one of size 0, so tests that must tell
// the two apart call find_resource and look at the pointer.
std::string resource_bytes(ResourceName type, ResourceName name) {
  uint32_t size = 0;
  const uint8_t* bytes = find_resource(type, name, &size);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

// Reads the parts of a dialog template: a text of 16-bit characters, or
// 0xFFFF and a number, aligned as the template requires.
struct TemplateReader {
  const uint8_t* base;
  // Byte offset from `base`, so align4 aligns relative to the start of the template, not to the
  // address it happens to have in memory.
  size_t at;
  uint32_t u16() {
    uint32_t v = get_le16(base + at);
    at += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t v = get_le32(base + at);
    at += 4;
    return v;
  }
  std::string text_or_ordinal() {
    // Only peeks: when the word is not 0xFFFF, `at` stays put and the loop below reads it as the
    // first character. The words FFFF 0080 give "#128"; a single zero word gives "".
    if (get_le16(base + at) == 0xFFFF) {
      at += 2;
      return "#" + std::to_string(u16());
    }
    std::string s;
    while (uint32_t c = u16()) s += static_cast<char>(c);
    return s;
  }
  // Rounds up to a multiple of four: 46 becomes 48, and 48 stays 48.
  void align4() { at = (at + 3) & ~static_cast<size_t>(3); }
};

TEST(ResourceLookup, ReleaseNotesAreTheCommittedText) {
  std::string notes = resource_bytes("FILE", "README.TXT");
  // Tied to the length of the committed text: editing that text means changing this number, the
  // 653 in the next test and the 655 in the loader test.
  ASSERT_EQ(notes.size(), 653u);
  EXPECT_EQ(notes.rfind("QUILLMOOR - RELEASE NOTES\r\n", 0), 0u);
  EXPECT_NE(notes.find("Version 1.10 - 03/26/98\r\n"), std::string::npos);
  EXPECT_NE(notes.find("\r\n6. "), std::string::npos);
  EXPECT_EQ(notes.find('\0'), std::string::npos);
  // Every line feed is part of a CR LF pair.
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i] == '\n') {
      EXPECT_EQ(notes[i - 1], '\r') << "at " << i;
    }
  }
  // Asserted before use, because building a std::string from a null pointer is undefined.
  const char* root = std::getenv("QM_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "QM_SOURCE_DIR names the source tree";
  std::string source = std::string(root) + "/resources/sample/README.TXT";
  EXPECT_EQ(read_whole_file(source), notes);
}

TEST(ResourceLookup, TypesAndNamesAreTextsWithoutCaseOrNumbers) {
  uint32_t size = 1234;
  EXPECT_NE(find_resource("file", "readme.txt", &size), nullptr);
  EXPECT_EQ(size, 653u);
  EXPECT_NE(find_resource(RESOURCE_TYPE_BITMAP, 112, nullptr), nullptr);
  // A number never matches a text of the same digits, nor the other way round.
  EXPECT_EQ(find_resource(RESOURCE_TYPE_BITMAP, "112", nullptr), nullptr);
  EXPECT_EQ(find_resource("2", 112, nullptr), nullptr);
  EXPECT_EQ(find_resource("FILE", "NOSUCH.TXT", nullptr), nullptr);
  EXPECT_EQ(find_resource("TEXT", "README.TXT", nullptr), nullptr);
  EXPECT_EQ(find_resource(RESOURCE_TYPE_DIALOG, 102, nullptr), nullptr);
  // An empty resource is found, with size 0.
  size = 1234;
  // The pointer tells an empty resource from a missing one. Resetting `size` to 1234 first proves
  // that the 0 was stored by the lookup.
  EXPECT_NE(find_resource("FILE", "EMPTY.BIN", &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(ResourceLookup, PatchDialogTemplate) {
  uint32_t size = 0;
  const uint8_t* t = find_resource(RESOURCE_TYPE_DIALOG, 101, &size);
  ASSERT_NE(t, nullptr);
  TemplateReader r{t, 0};
  EXPECT_EQ(r.u32(), 0x80C80844u);  // style
  EXPECT_EQ(r.u32(), 0u);           // extended style
  // The loop below reads one control per expected row, so another count would make its reads
  // meaningless; hence an assertion that stops the test.
  ASSERT_EQ(r.u16(), 8u);           // controls
  EXPECT_EQ(r.u16(), 5u);
  EXPECT_EQ(r.u16(), 15u);
  EXPECT_EQ(r.u16(), 351u);
  EXPECT_EQ(r.u16(), 168u);
  EXPECT_EQ(r.text_or_ordinal(), "");  // menu
  EXPECT_EQ(r.text_or_ordinal(), "");  // class
  EXPECT_EQ(r.text_or_ordinal(), "title");
  // Point size and typeface follow the title only because the style has the font bit 0x40 set.
  EXPECT_EQ(r.u16(), 8u);
  EXPECT_EQ(r.text_or_ordinal(), "Helv");

  struct Control {
    int id;
    const char* cls;  // "#128" button, "#129" edit, "#130" static
    int x, y, w, h;
    uint32_t style;
    const char* text;
  };
  const Control expected[] = {
      {101, "#128", 220, 145, 60, 15, 0x50010000, "Install"},
      {2, "#128", 295, 145, 50, 15, 0x50010000, "Exit"},
      {150, "#130", 100, 10, 240, 20, 0x50000000, "welcome title"},
      {-1, "#130", 5, 20, 83, 137, 0x5080100E, "#112"},
      {-1, "#130", 95, 135, 249, 1, 0x50000010, ""},
      {200, "#129", 95, 35, 245, 90, 0x50B108C4, ""},
      {300, "MSCTLS_PROGRESS32", 95, 105, 251, 15, 0x40010000, ""},
      {400, "#130", 95, 35, 245, 90, 0x40020000, "Static"},
  };
  for (const Control& c : expected) {
    SCOPED_TRACE(c.id);
    // Each control starts on a four-byte boundary. The header here takes 18 bytes, menu and class
    // 2 each, the title 12, the point size 2 and the typeface 10, which makes 46, so the first
    // control starts at 48.
    r.align4();
    EXPECT_EQ(r.u32(), c.style);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u16(), static_cast<uint32_t>(c.x));
    EXPECT_EQ(r.u16(), static_cast<uint32_t>(c.y));
    EXPECT_EQ(r.u16(), static_cast<uint32_t>(c.w));
    EXPECT_EQ(r.u16(), static_cast<uint32_t>(c.h));
    // The field is 16 bits wide, so an id of -1 is stored as 0xFFFF and the expected value is
    // masked to match.
    EXPECT_EQ(r.u16(), static_cast<uint32_t>(c.id) & 0xFFFF);
    EXPECT_EQ(r.text_or_ordinal(), c.cls);
    EXPECT_EQ(r.text_or_ordinal(), c.text);
    EXPECT_EQ(r.u16(), 0u);  // no creation data
  }
  EXPECT_LE(r.at, size);
}

TEST(ResourceLookup, PictureAndIcon) {
  uint32_t size = 0;
  const uint8_t* dib = find_resource(RESOURCE_TYPE_BITMAP, 112, &size);
  ASSERT_NE(dib, nullptr);
  // 40 bytes of header, 16 colours of 4 bytes, and 219 rows of 64 bytes: 121 pixels at 4 bits need
  // 61 bytes, padded to 64. 40 + 64 + 14016 = 14120.
  ASSERT_EQ(size, 14120u);
  EXPECT_EQ(get_le32(dib), 40u);
  EXPECT_EQ(get_le32(dib + 4), 121u);
  EXPECT_EQ(get_le32(dib + 8), 219u);
  EXPECT_EQ(get_le16(dib + 14), 4u);
  EXPECT_EQ(get_le32(dib + 16), 0u);  // uncompressed

  const uint8_t* group = find_resource(RESOURCE_TYPE_GROUP_ICON, "QM_ICON", &size);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(size, 6u + 14u);
  EXPECT_EQ(get_le16(group + 4), 1u);  // one image
  EXPECT_EQ(group[6], 32);
  EXPECT_EQ(group[7], 32);
  EXPECT_EQ(group[8], 16);
  EXPECT_EQ(get_le32(group + 14), 744u);
  // The last word of the group's entry is the number of the icon resource holding the image, which
  // the next lookup follows.
  uint32_t icon_id = get_le16(group + 18);
  EXPECT_EQ(icon_id, 1u);
  const uint8_t* icon = find_resource(RESOURCE_TYPE_ICON, static_cast<int>(icon_id), &size);
  ASSERT_NE(icon, nullptr);
  // 40 bytes of header, 64 of colours, 512 for 32 x 32 pixels at 4 bits and 128 for the one-bit
  // mask.
  EXPECT_EQ(size, 744u);
  EXPECT_EQ(get_le32(icon + 8), 64u);  // colour image and mask
  EXPECT_EQ(get_le16(icon + 14), 4u);
}

// The bytes the program reads are those of the files the build was given:
// the patch's files as staged, and a resource larger than one of the pieces
// the build embeds data in.
TEST(ResourceLookup, FilesAreTheirSourcesByteForByte) {
  const char* build = std::getenv("QM_BINARY_DIR");
  ASSERT_NE(build, nullptr) << "QM_BINARY_DIR names the host build";
  for (const char* name : {"README.TXT", "UPDATE.PL_", "LARGE.BIN"}) {
    SCOPED_TRACE(name);
    std::string file = std::string(build) + "/patch/" + (std::string(name) == "LARGE.BIN" ? "test-large.bin" : name);
    std::string expected = read_whole_file(file);
    ASSERT_FALSE(expected.empty()) << file;
    std::string got = resource_bytes("FILE", name);
    ASSERT_EQ(got.size(), expected.size());
    // Compared as a bool so that a mismatch doesn't print tens of megabytes.
    EXPECT_TRUE(got == expected);
  }
  EXPECT_GT(resource_bytes("FILE", "LARGE.BIN").size(), 2u * (16u << 20));
}

TEST(WriteResourceFile, ResultsAndWhatIsLeftBehind) {
  TempDir dir;
  std::string notes = resource_bytes("FILE", "README.TXT");

  std::string out = dir.file("notes.txt");
  // Longer than the 653 bytes written over it, so a destination that was not truncated would keep
  // a tail of x's.
  write_whole_file(out, std::string(2000, 'x'));
  EXPECT_EQ(Write_Resource_File("README.TXT", nullptr, out.c_str()), 1);
  EXPECT_EQ(read_whole_file(out), notes);  // truncated, then written

  std::string missing = dir.file("missing.txt");
  write_whole_file(missing, "old");
  EXPECT_EQ(Write_Resource_File("NOSUCH.TXT", "FILE", missing.c_str()), 0);
  EXPECT_TRUE(file_exists(missing));
  // The old text is gone although the lookup failed, since the destination is created first.
  EXPECT_EQ(read_whole_file(missing), "");

  std::string wrong_type = dir.file("wrong_type.txt");
  EXPECT_EQ(Write_Resource_File("README.TXT", "TEXT", wrong_type.c_str()), 0);
  EXPECT_TRUE(file_exists(wrong_type));

  std::string empty = dir.file("empty.bin");
  // Writing zero bytes matches the size of 0, so an empty resource counts as success.
  EXPECT_EQ(Write_Resource_File("EMPTY.BIN", "FILE", empty.c_str()), 1);
  EXPECT_TRUE(file_exists(empty));
  EXPECT_EQ(read_whole_file(empty), "");

  std::string no_name = dir.file("no_name.bin");
  // A null name is refused before the destination is created, so no file appears.
  EXPECT_EQ(Write_Resource_File(nullptr, "FILE", no_name.c_str()), 0);
  EXPECT_FALSE(file_exists(no_name));

  EXPECT_EQ(Write_Resource_File("README.TXT", "FILE", dir.file("no/such/dir/notes.txt").c_str()), -1);
  // The destination is tried before the lookup, so a missing resource there
  // gives -1 too.
  EXPECT_EQ(Write_Resource_File("NOSUCH.TXT", "FILE", dir.file("no/such/dir/x.txt").c_str()), -1);
}

TEST(WriteResourceFile, NoDestinationMeansTheTemporaryDirectory) {
  char temp[PATH_BUFFER_SIZE];
  ASSERT_TRUE(get_temp_directory(temp, sizeof temp));
  std::string path = std::string(temp) + "EMPTY.BIN";
  // Clears any leftover from an earlier run, so that the file found afterwards must come from this
  // call.
  std::remove(path.c_str());
  EXPECT_EQ(Write_Resource_File("EMPTY.BIN", nullptr, nullptr), 1);
  EXPECT_TRUE(file_exists(path));
  std::remove(path.c_str());
  // A path that can't fit the 260-byte buffer is a destination that can't be
  // created.
  std::string long_name(300, 'a');
  EXPECT_EQ(Write_Resource_File(long_name.c_str(), nullptr, nullptr), -1);
  // The directory text always has room for its trailing separator.
  char small[4];
  EXPECT_FALSE(get_temp_directory(small, sizeof small));
}

// Each test of the loader takes its blocks from a heap of its own.
class LoadResourceFile : public ::testing::Test {
 protected:
  // Load_Resource_File takes no heap argument, so the tests rely on the heap created here being
  // the current one.
  void SetUp() override { Create_Heap(0x10000, &heap_, "resource test heap"); }
  void TearDown() override { Destroy_Heap(&heap_); }
  Heap heap_;
};

TEST_F(LoadResourceFile, BlockHoldsTheBytesAndTwoZeros) {
  std::string notes = resource_bytes("FILE", "README.TXT");
  uint32_t before = Heap_Left(&heap_);
  char* block = Load_Resource_File("README.TXT", nullptr);
  ASSERT_NE(block, nullptr);
  // The length is given explicitly, 653 + 2, because a text built from the bare pointer would stop
  // at the first zero.
  EXPECT_EQ(std::string(block, 655), notes + std::string(2, '\0'));
  EXPECT_LT(Heap_Left(&heap_), before);  // from the current heap
  Free_Memory(block);
  EXPECT_EQ(Heap_Left(&heap_), before);

  char* empty = Load_Resource_File("EMPTY.BIN", "FILE");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(empty[1], 0);
  Free_Memory(empty);

  EXPECT_EQ(Load_Resource_File("NOSUCH.TXT", "FILE"), nullptr);
  EXPECT_EQ(Load_Resource_File("README.TXT", "TEXT"), nullptr);
  EXPECT_EQ(Load_Resource_File(nullptr, "FILE"), nullptr);
  // Failed loads must leave no block behind in the heap.
  EXPECT_EQ(Heap_Left(&heap_), before);
}

// The block needs 655 bytes, more than the 256-byte heap has. The statement runs in a child
// process, so its exit doesn't end the test run or touch the fixture's heap.
TEST_F(LoadResourceFile, AHeapTooSmallEndsTheProgram) {
  // The heap's default failure setting makes a request it can't meet fatal.
  EXPECT_EXIT(
      {
        Heap small;
        Create_Heap(256, &small, "small heap");
        Free_Memory(Load_Resource_File("README.TXT", "FILE"));
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "");
}

}  // namespace
