/*
 * Checks the version-resource reader against sample files from the test data folder and against PE
 * images built here around a known version block. VersionBlockOf offers a file as one ImageBytes
 * piece and runs FindVersionResource, and the tests query the result with VerQueryValue and
 * GetInfoString. MakePe rebuilds the block into both PE32 and PE32+ layouts, and the block must
 * come back unchanged. The damage tests truncate or overwrite bytes and ignore the answers,
 * requiring only that every call returns.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/version_info.h"
#include "platform/version_resource.h"

namespace vornex {
namespace {

using version_resource::FindVersionResource;
using version_resource::ImageBytes;
using version_resource::VerQueryValue;

// If the file cannot be opened the stream yields nothing and the result is empty, so the callers'
// ASSERT_TRUE on VersionBlockOf reports it.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(VORNEX_PLATFORM_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool VersionBlockOf(const std::string& file, std::string& block) {
  ImageBytes image;
  image.AddPiece(0, file);
  return FindVersionResource(image, block);
}

// Little-endian read of the 4 bytes at at, which the caller keeps inside b: bytes BD 04 EF FE give
// 0xFEEF04BD.
uint32_t U32(std::string_view b, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}

// Little-endian writes into a string already sized to hold them; Put32 puts the low half at at and
// the high half at at + 2.
void Put16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A minimal PE image with one resource section holding the version block (PE32 or PE32+).
std::string MakePe(const std::string& block, bool pe32plus) {
  // The optional header is 224 bytes for PE32 and 240 for PE32+, so the section table starts at
  // 0x40 + 24 + 224 = 0x138 or 0x148. The section's raw data starts at file offset 0x200 and maps
  // to RVA 0x1000, and the version block sits 0x58 bytes into it.
  const uint32_t optionalSize = pe32plus ? 240 : 224;
  const uint32_t sectionTable = 0x40 + 24 + optionalSize;
  const uint32_t rawOffset = 0x200, rva = 0x1000, blockAt = 0x58;
  std::string pe(rawOffset + blockAt + block.size(), '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32(pe, 0x3C, 0x40);
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  Put16(pe, 0x44, pe32plus ? 0x8664 : 0x14C);
  Put16(pe, 0x46, 1);
  Put16(pe, 0x54, optionalSize);
  const uint32_t optional = 0x58;
  Put16(pe, optional, pe32plus ? 0x20B : 0x10B);
  // Data directories begin 96 bytes into a PE32 optional header and 112 bytes into a PE32+ one.
  // Their count sits just before them, and the resource entry is the third, 16 bytes in.
  const uint32_t dirs = optional + (pe32plus ? 112 : 96);
  Put32(pe, dirs - 4, 16);
  Put32(pe, dirs + 16, rva);
  Put32(pe, dirs + 20, uint32_t(blockAt + block.size()));
  pe.replace(sectionTable, 5, ".rsrc");
  // Virtual size, virtual address, raw size and raw file offset of the one section, so RVA 0x1000
  // + x is file offset 0x200 + x.
  Put32(pe, sectionTable + 8, uint32_t(blockAt + block.size()));
  Put32(pe, sectionTable + 12, rva);
  Put32(pe, sectionTable + 16, uint32_t(blockAt + block.size()));
  Put32(pe, sectionTable + 20, rawOffset);
  // Three one-entry directories with 16-byte headers: the id count is at +14, then an 8-byte entry
  // whose high bit marks an offset to the next directory from the section start (0x18, 0x30). The
  // language entry instead points at the data entry at 0x48.
  const uint32_t r = rawOffset;
  Put16(pe, r + 14, 1);  // type directory: RT_VERSION
  Put32(pe, r + 16, 16);
  Put32(pe, r + 20, 0x80000000u | 0x18);
  Put16(pe, r + 0x18 + 14, 1);  // name directory
  Put32(pe, r + 0x18 + 16, 1);
  Put32(pe, r + 0x18 + 20, 0x80000000u | 0x30);
  Put16(pe, r + 0x30 + 14, 1);  // language directory
  Put32(pe, r + 0x30 + 16, 0x409);
  Put32(pe, r + 0x30 + 20, 0x48);
  // The block's RVA is 0x1000 + 0x58 = 0x1058, which is file offset 0x258.
  Put32(pe, r + 0x48, rva + blockAt);  // data entry
  Put32(pe, r + 0x48 + 4, uint32_t(block.size()));
  pe.replace(r + blockAt, block.size(), block);
  return pe;
}

TEST(VersionResourceTest, ReadsStringsAndFixedInfo) {
  std::string block;
  ASSERT_TRUE(VersionBlockOf(Fixture("bho.dll"), block));
  std::string fixed;
  ASSERT_TRUE(VerQueryValue(block, "\\", fixed));
  // The fixed record is 52 bytes. Offset 0 holds its signature, 8 and 12 hold the file version's
  // high and low words (1.2 and 3.4, matching the FileVersion text), and 36 holds the file type.
  ASSERT_EQ(fixed.size(), 52u);
  EXPECT_EQ(U32(fixed, 0), 0xFEEF04BDu);
  EXPECT_EQ(U32(fixed, 8), 0x00010002u);
  EXPECT_EQ(U32(fixed, 12), 0x00030004u);
  EXPECT_EQ(U32(fixed, 36), 2u);

  using modFileInfoAPI::GetInfoString;
  EXPECT_EQ(GetInfoString("CompanyName", block), "Tessaly Test Corp");
  EXPECT_EQ(GetInfoString("companyname", block), "Tessaly Test Corp");
  EXPECT_EQ(GetInfoString("FileDescription", block), "Browser Object (Export Version)");
  EXPECT_EQ(GetInfoString("FileVersion", block), "1.2.3.4");
  EXPECT_EQ(GetInfoString("InternalName", block), "None");
  EXPECT_EQ(GetInfoString("ProductName", block), "Unavailable");

  std::string text;
  EXPECT_TRUE(VerQueryValue(block, "\\StringFileInfo\\040904b0\\LegalCopyright", text));
  EXPECT_EQ(text, "Copyright (C) 2024 Tessaly");
  // This file has only the 040904b0 table, so asking the 0407 table for the same name fails.
  EXPECT_FALSE(VerQueryValue(block, "\\StringFileInfo\\04070000\\LegalCopyright", text));
}

TEST(VersionResourceTest, TranslationChoice) {
  std::string block;
  // 0x0407 is listed first, 0x0409 second: US English wins wherever it is.
  ASSERT_TRUE(VersionBlockOf(Fixture("two_languages.exe"), block));
  EXPECT_EQ(modFileInfoAPI::GetInfoString("CompanyName", block), "English Test Company");
  EXPECT_EQ(modFileInfoAPI::GetInfoString("FileVersion", block), "2.0 en");
  // Only 0x0407 with code page 0x04E4: the table 040704E4.
  ASSERT_TRUE(VersionBlockOf(Fixture("german_only.sys"), block));
  EXPECT_EQ(modFileInfoAPI::GetInfoString("FileDescription", block), "Treiber");

  std::string none;
  // A PE file without resources, an empty input, and an input whose only PE-like trait is its
  // first two bytes all give false.
  EXPECT_FALSE(VersionBlockOf(Fixture("no_resources.exe"), none));
  EXPECT_FALSE(VersionBlockOf("", none));
  EXPECT_FALSE(VersionBlockOf("MZ not a PE file at all, just text", none));
}

TEST(VersionResourceTest, Pe32AndPe32PlusLayouts) {
  std::string block;
  ASSERT_TRUE(VersionBlockOf(Fixture("bho.dll"), block));
  for (bool plus : {false, true}) {
    std::string again;
    ASSERT_TRUE(VersionBlockOf(MakePe(block, plus), again)) << plus;
    EXPECT_EQ(again, block);
  }
  // Resources larger than the cap are read in part; the leading tree still answers.
  std::string big = block + std::string(70000, '\0');
  std::string capped;
  ASSERT_TRUE(VersionBlockOf(MakePe(big, false), capped));
  EXPECT_EQ(capped.size(), version_resource::kMaxVersionInfoSize);
  EXPECT_EQ(modFileInfoAPI::GetInfoString("CompanyName", capped), "Tessaly Test Corp");
}

TEST(VersionResourceTest, DamagedImagesNeverReadOutside) {
  std::string file = Fixture("bho.dll");
  std::string block;
  ASSERT_TRUE(VersionBlockOf(file, block));
  // Every truncation, and every byte turned into 0xFF or 0x7F: the answer may change, but the
  // reader stays inside the bytes it has (the sanitizers watch).
  for (std::size_t n = 0; n < file.size(); n += 7) {
    std::string out;
    VersionBlockOf(file.substr(0, n), out);
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (char bad : {char(0xFF), char(0x7F), char(0)}) {
      std::string damaged = file;
      damaged[at] = bad;
      std::string out, value;
      if (VersionBlockOf(damaged, out)) {
        VerQueryValue(out, "\\", value);
        modFileInfoAPI::GetInfoString("CompanyName", out);
      }
    }
  }
  // Sizes that lie: the data entry claims more than the section holds.
  std::string pe = MakePe(block, false);
  // 0x200 + 0x48 + 4 is the data entry's size field; 0x7FFFFFFF reaches far past the section, so
  // no block may come back.
  Put32(pe, 0x200 + 0x48 + 4, 0x7FFFFFFF);
  std::string out;
  EXPECT_FALSE(VersionBlockOf(pe, out));
  // The section's data lies beyond the end of the file.
  pe = MakePe(block, true);
  // 0x40 + 24 + 240 + 20 is the PE32+ section's raw-data offset; 0xFFFFFF00 places its data beyond
  // the image.
  Put32(pe, 0x40 + 24 + 240 + 20, 0xFFFFFF00u);
  EXPECT_FALSE(VersionBlockOf(pe, out));
}

TEST(VersionResourceTest, DamagedBlocksNeverReadOutside) {
  std::string block;
  ASSERT_TRUE(VersionBlockOf(Fixture("two_languages.exe"), block));
  for (std::size_t n = 0; n <= block.size(); ++n) {
    std::string part = block.substr(0, n), value;
    VerQueryValue(part, "\\", value);
    modFileInfoAPI::GetInfoString("FileVersion", part);
  }
  for (std::size_t at = 0; at < block.size(); ++at) {
    for (char bad : {char(0xFF), char(0x01), char(0)}) {
      std::string damaged = block;
      damaged[at] = bad;
      modFileInfoAPI::GetInfoString("CompanyName", damaged);
    }
  }
  // A root that claims to be longer than the block is clipped to it.
  std::string lying = block;
  // The root's length is its first 16 bits; 0xFFFF exceeds the block, yet the string lookup must
  // still succeed.
  Put16(lying, 0, 0xFFFF);
  EXPECT_EQ(modFileInfoAPI::GetInfoString("CompanyName", lying), "English Test Company");
  // A block without a fixed record answers no fixed information.
  std::string noFixed = block;
  // The root's value length at offset 2, set to 0, leaves the root without fixed information.
  Put16(noFixed, 2, 0);
  std::string value;
  EXPECT_FALSE(VerQueryValue(noFixed, "\\", value));
}

TEST(VersionResourceTest, CalcVersionText) {
  using modFileInfoAPI::CalcVersion;
  // The high word becomes the first number and the low word the second, each in decimal after a
  // leading space: 0x000A2710 gives 10 and 10000.
  EXPECT_EQ(CalcVersion(0x00050001), " 5.1");
  EXPECT_EQ(CalcVersion(0), " 0.0");
  EXPECT_EQ(CalcVersion(0xFFFF0010), " 65535.16");
  EXPECT_EQ(CalcVersion(0x000A2710), " 10.10000");
}

}  // namespace
}  // namespace vornex
