// The program's seal on small made-up programs: a plain file and the two
// forms of PE header, each sealed as the build seals it, then signed the way
// Authenticode signs (checksum, certificate table entry, the table appended),
// and then changed a byte at a time.
#include "installer/manifest/program_seal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/byte_order.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Kind { PLAIN, PE32, PE32_PLUS };

// Offsets in the made-up PE files: the PE header at 64, the optional header
// 24 bytes on.
constexpr uint32_t PE_AT = 64;
constexpr uint32_t OPTIONAL_AT = PE_AT + 24;
constexpr uint32_t CHECKSUM_AT = OPTIONAL_AT + 64;

uint32_t table_entry_at(Kind kind) { return OPTIONAL_AT + (kind == Kind::PE32 ? 96 : 112) + 4 * 8; }

// A program as the linker leaves it: headers, then code and data, of an
// odd length so that the seal has to pad it.
std::string linked(Kind kind) {
  std::string file(1003, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + 3);
  if (kind == Kind::PLAIN) return file;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&file[0]);
  const bool plus = kind == Kind::PE32_PLUS;
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put_le32(bytes + 60, PE_AT);
  std::memcpy(bytes + PE_AT, "PE\0\0", 4);
  put_le16(bytes + PE_AT + 20, plus ? 240 : 224);  // the optional header's size
  put_le16(bytes + OPTIONAL_AT, plus ? 0x20b : 0x10b);
  put_le32(bytes + CHECKSUM_AT, 0);
  put_le32(bytes + OPTIONAL_AT + (plus ? 108 : 92), 16);  // data directories
  put_le32(bytes + table_entry_at(kind), 0);
  put_le32(bytes + table_entry_at(kind) + 4, 0);
  return file;
}

// Signs a sealed PE file as a signer does: a new checksum, and a
// certificate table at the end that the directory entry names.
std::string signed_copy(std::string file, Kind kind) {
  const std::string table(1500, '\x5a');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&file[0]);
  put_le32(bytes + CHECKSUM_AT, 0x00e9cbb7);
  put_le32(bytes + table_entry_at(kind), static_cast<uint32_t>(file.size()));
  put_le32(bytes + table_entry_at(kind) + 4, static_cast<uint32_t>(table.size()));
  return file + table;
}

class ProgramSeal : public ::testing::TestWithParam<Kind> {
 protected:
  // Seals the linked program in the file and gives its sealed bytes.
  std::string seal(const std::string& program) {
    write_whole_file(path_, program);
    std::string error;
    const std::string seal = Program_Seal(path_.c_str(), &error);
    EXPECT_FALSE(seal.empty()) << error;
    return program + seal;
  }
  bool matches(const std::string& file) {
    write_whole_file(path_, file);
    return Seal_Matches(path_.c_str());
  }

  TempDir dir_;
  std::string path_ = dir_.file("program.exe");
};

TEST_P(ProgramSeal, ASealedProgramMatchesAndEndsAtAMultipleOfEight) {
  const std::string sealed = seal(linked(GetParam()));
  EXPECT_EQ(sealed.size() % 8, 0u);
  EXPECT_TRUE(matches(sealed));
  // The record at the end names the length before it.
  EXPECT_EQ(sealed.substr(sealed.size() - 87, 20), "\r\nQMSEAL2 0000001009");
}

TEST_P(ProgramSeal, AnyChangedByteOrLengthBreaksIt) {
  const std::string sealed = seal(linked(GetParam()));
  struct Case {
    const char* what;
    size_t at;
  } cases[] = {{"the first byte", 0},
               {"the PE header's offset", 60},
               {"the optional header's magic", OPTIONAL_AT},
               {"code", 700},
               {"the padding", 1004},
               {"the seal's size", sealed.size() - 70},
               {"the seal's digest", sealed.size() - 10},
               {"the last byte", sealed.size() - 1}};
  for (const Case& c : cases) {
    std::string changed = sealed;
    changed[c.at] = static_cast<char>(changed[c.at] ^ 0x01);
    EXPECT_FALSE(matches(changed)) << c.what;
  }
  EXPECT_FALSE(matches(sealed.substr(0, sealed.size() - 1)));
  EXPECT_FALSE(matches(sealed + "\r\n"));
  EXPECT_FALSE(matches(linked(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProgramSeal, ::testing::Values(Kind::PLAIN, Kind::PE32, Kind::PE32_PLUS));

class SignedProgramSeal : public ProgramSeal {};

TEST_P(SignedProgramSeal, SigningKeepsTheSealAndEveryOtherByteStillCounts) {
  const Kind kind = GetParam();
  const std::string sealed = seal(linked(kind));
  const std::string signed_program = signed_copy(sealed, kind);
  EXPECT_TRUE(matches(signed_program));
  // The places signing writes are left out; the table is the signature's
  // to vouch for, not the seal's.
  for (size_t at : {size_t{CHECKSUM_AT}, sealed.size() + 100}) {
    std::string changed = signed_program;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_TRUE(matches(changed)) << at;
  }
  for (size_t at : {size_t{0}, size_t{PE_AT + 8}, size_t{700}, sealed.size() - 10}) {
    std::string changed = signed_program;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(matches(changed)) << at;
  }
  // The table must end the file: neither more nor less of it.
  EXPECT_FALSE(matches(signed_program + "more"));
  EXPECT_FALSE(matches(signed_program.substr(0, signed_program.size() - 8)));
  // An entry that names another place for the table.
  std::string moved = signed_program;
  put_le32(reinterpret_cast<uint8_t*>(&moved[0]) + table_entry_at(kind), static_cast<uint32_t>(sealed.size() - 8));
  EXPECT_FALSE(matches(moved));
}

TEST_P(SignedProgramSeal, ASignedProgramIsNotSealedAgain) {
  const Kind kind = GetParam();
  write_whole_file(path_, signed_copy(seal(linked(kind)), kind));
  std::string error;
  EXPECT_EQ(Program_Seal(path_.c_str(), &error), "");
  EXPECT_NE(error.find("signed already"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SignedProgramSeal, ::testing::Values(Kind::PE32, Kind::PE32_PLUS));

TEST(ProgramSealFile, AMissingFileNeitherMatchesNorSeals) {
  TempDir dir;
  const std::string path = dir.file("missing.exe");
  EXPECT_FALSE(Seal_Matches(path.c_str()));
  std::string error;
  EXPECT_EQ(Program_Seal(path.c_str(), &error), "");
  EXPECT_NE(error.find("can't be read"), std::string::npos) << error;
}

}  // namespace
