/*
 * Tests the .kvd encoding from both sides: the exact bytes written for a known tree, round trips
 * of special doubles and dates, nesting at and just past kMaxDepth, and refusal of empty, cut,
 * damaged, foreign and hostile images. Small helpers build payload pieces by hand (varints,
 * one-entry roots, raw dates, chains of nested collections), and kvd::Frame wraps them with a
 * valid header and checksum, so those cases get past the header checks and reach the payload
 * parser. Loads go through Load on a real temporary file or through FromBytes, and most cases also
 * require the target collection to be empty after the refusal.
 */
#include "store/kv_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "platform/os/host_file_system.h"
#include "store/crc32.h"
#include "store/kv_collection.h"
#include "store/kv_test_tree.h"
#include "tests/temp_dir.h"

namespace vornex {
namespace {

using testing::EveryKindTree;
using testing::ExpectSameTree;

// Unsigned LEB128, seven bits per byte with the low group first and the high bit set on every byte
// but the last; e.g. 300 gives 0xAC then 0x02.
std::string Varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

// A payload of one root entry "k" holding the given encoded value.
std::string OneEntry(const std::string& value) { return Varint(1) + Varint(1) + "k" + value; }

// An encoded Date value holding the raw OLE value.
std::string DateValue(double value) {
  // Tag byte 6, then the double's bits in little-endian order, built by hand so that out-of-range
  // values, which Date would not let through an encoder, can still reach the decoder.
  std::string out = "\x06";
  auto bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
  return out;
}

// A root body with `levels` collections below it, each the only entry "k" of its parent.
std::string Nested(int levels) {
  // Built from the innermost level outward: each pass wraps the body as a one-entry collection
  // with count 1, key "k" and tag 7. The root body is not counted, so Nested(kMaxDepth) is exactly
  // the deepest file that loads.
  std::string body = Varint(0);
  for (int i = 0; i < levels; ++i) body = Varint(1) + Varint(1) + "k" + '\x07' + body;
  return body;
}

TEST(Crc32Test, MatchesTheStandardCheckValue) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  // An empty input gives 0.
  EXPECT_EQ(Crc32(""), 0u);
  // Continuing a checksum over pieces gives the checksum of the whole.
  std::string text(1000, 'x');
  // Multiplying by 7 and truncating to a byte keeps the text from being uniform, so a wrong join
  // of the two pieces would change the result.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  EXPECT_EQ(Crc32(text.substr(13), Crc32(text.substr(0, 13))), Crc32(text));
}

TEST(KvdFormatTest, TheFileLayoutStaysAsWritten) {
  // Files written by earlier builds must stay readable: this pins the bytes of a small tree.
  KVCollection c;
  c.Add("ab", "S");
  c.Add(int16_t{-2}, "I");
  c.Add(int32_t{300}, "L");
  c.Add(true, "B");
  auto array = std::make_shared<KVArray>();
  array->Add(Variant());
  c.Add(array, "A");
  // The entries are spelled out in the order they were added, so this also pins that the encoder
  // keeps insertion order. The explicit lengths keep the embedded zero bytes that a plain C string
  // would cut off, and the literals are split because a following a, b, A or B would otherwise be
  // read as more hex digits of the escape.
  std::string payload = std::string("\x05", 1) +
                        "\x01S\x01\x02"
                        "ab" +
                        "\x01I\x02\xFE\xFF" + std::string("\x01L\x03\x2C\x01\x00\x00", 7) +
                        std::string(
                            "\x01"
                            "B\x05\x01",
                            4) +
                        std::string(
                            "\x01"
                            "A\x08\x01\x00",
                            5);
  std::string expected = kvd::Frame(payload);
  EXPECT_EQ(c.ToBytes(), expected);
  // The first 12 bytes are the magic and version 1 in little-endian order, checked here apart from
  // Frame so that a change in Frame cannot hide a change in the header.
  EXPECT_EQ(expected.substr(0, 12), std::string("\x89VKV\r\n\x1A\n\x01\x00\x00\x00", 12));
}

TEST(KvdFormatTest, NestingUpToTheLimitLoadsAndDeeperIsRefused) {
  KVCollection c;
  c.FromBytes(kvd::Frame(Nested(kvd::kMaxDepth)), "deep.kvd");
  int depth = 0;
  // Follows the chain of "k" children down to the deepest collection, counting one step per level.
  for (auto node = c.Child("k"); node; node = node->Child("k")) ++depth;
  EXPECT_EQ(depth, kvd::kMaxDepth);
  // Saving the deepest loadable tree gives back the same bytes, so the encoder's depth limit
  // accepts exactly what the decoder accepts.
  std::string again = c.ToBytes();  // the deepest loadable tree also saves
  EXPECT_EQ(again, kvd::Frame(Nested(kvd::kMaxDepth)));

  EXPECT_THROW(c.FromBytes(kvd::Frame(Nested(kvd::kMaxDepth + 1)), "deeper.kvd"), EngineError);
  // The failed load leaves c empty rather than holding the deep tree it held before.
  EXPECT_EQ(c.Count(), 0);
}

class KvdDamageTest : public ::testing::Test {
 protected:
  // A file image holding every value kind, the base that each damage case cuts or alters.
  std::string Good() const { return EveryKindTree()->ToBytes(); }

  // XOR with 0x10 changes one bit, so the result always differs from the original byte.
  std::string Flip(std::string bytes, std::size_t at) const {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  }

  testing::TempDir dir_;
  os::HostFileSystem files_;
};

TEST_F(KvdDamageTest, EveryDamagedOrForeignFileIsRefusedByNameAndLeavesTheCollectionEmpty) {
  const std::string good = Good();
  std::string newer = good;
  // Byte 8 is the low byte of the little-endian version field.
  newer[8] = 2;
  struct Case {
    const char* what;
    std::string bytes;
    const char* fault;  // part of the description
  } cases[] = {
      {"empty file", "", "empty"},
      {"cut inside the magic", good.substr(0, 5), "truncated inside its header"},
      {"cut inside the header", good.substr(0, 20), "truncated inside its header"},
      {"cut after the header", good.substr(0, kvd::kHeaderSize + 3), "truncated"},
      {"cut in the middle", good.substr(0, good.size() / 2), "truncated"},
      {"last byte missing", good.substr(0, good.size() - 1), "truncated"},
      {"bytes appended", good + "xx", "unexpected bytes"},
      {"flipped magic byte", Flip(good, 1), "not a data file"},
      {"flipped checksum byte", Flip(good, 13), "checksum"},
      {"flipped length byte", Flip(good, 23), "truncated"},
      {"flipped payload byte", Flip(good, kvd::kHeaderSize + 10), "checksum"},
      {"flipped last byte", Flip(good, good.size() - 1), "checksum"},
      {"newer version", newer, "unsupported format version 2"},
      {"JSON text", "{\"Version\": \"1.0\"}", "not a data file"},
      {"plain text", "hello world, this is not a data file at all", "not a data file"},
      // Framed with a valid checksum: what a hostile writer can produce.
      {"huge text length", kvd::Frame(OneEntry("\x01" + Varint(uint64_t{1} << 40))),
       "declares 1099511627776 bytes"},
      {"huge entry count", kvd::Frame(Varint(uint64_t{1} << 62)), "declares"},
      {"huge array count", kvd::Frame(OneEntry("\x08" + Varint(0xFFFFFFFFu))), "declares"},
      {"huge key length", kvd::Frame(Varint(1) + Varint(1000)), "declares 1000 bytes"},
      {"overlong varint", kvd::Frame(std::string(11, '\x80')), "overlong"},
      {"unknown type", kvd::Frame(OneEntry("\x09")), "unknown value type 9"},
      {"bad Boolean", kvd::Frame(OneEntry("\x05\x02")), "Boolean"},
      {"Long cut short", kvd::Frame(OneEntry("\x03\x01\x02")), "ends inside a Long"},
      {"duplicate key", kvd::Frame(Varint(2) + std::string("\x01k\x00\x01k\x00", 6)),
       "appears twice"},
      {"bytes after the root", kvd::Frame(Varint(0) + "z"), "unexpected bytes"},
      {"too deep", kvd::Frame(Nested(kvd::kMaxDepth + 1)), "deeper than 64"},
      // Dates that no text can show (found by fuzzing: showing one was undefined behaviour).
      {"date far out of range", kvd::Frame(OneEntry(DateValue(9.27319e+242))), "outside the range"},
      {"NaN date", kvd::Frame(OneEntry(DateValue(std::nan("")))), "outside the range"},
      {"date after 12/31/9999", kvd::Frame(OneEntry(DateValue(2958466.0))), "outside the range"},
      {"date before 1/1/100", kvd::Frame(OneEntry(DateValue(-657435.0))), "outside the range"},
  };
  // Each case is written to disk and loaded into a collection that already holds a stale entry.
  // The refusal must carry kErrInvalidFileFormat, a description naming the file path and the
  // expected fault, and leave no entry behind, stale or partly read.
  for (const Case& c : cases) {
    std::string path = (dir_.Path() / "damaged.kvd").string();
    ASSERT_EQ(files_.WriteFile(path, c.bytes, false), 0u);
    KVCollection loaded;
    loaded.Add("before", "Stale");
    try {
      loaded.Load(files_, path);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Number(), kErrInvalidFileFormat) << c.what;
      EXPECT_NE(e.Description().find(path), std::string::npos) << c.what << ": " << e.Description();
      EXPECT_NE(e.Description().find(c.fault), std::string::npos)
          << c.what << ": " << e.Description();
    }
    EXPECT_EQ(loaded.Count(), 0) << c.what;
  }
}

TEST_F(KvdDamageTest, EveryTruncationAndEveryByteFlipIsCaught) {
  // Exhaustive over a small file: no cut or single flipped bit loads, none crashes.
  KVCollection small;
  small.Add("v", "k");
  small.Add(std::make_shared<KVCollection>(), "c");
  const std::string good = small.ToBytes();
  // Every strict prefix, from the empty file up to one byte short, must be refused.
  for (std::size_t n = 0; n < good.size(); ++n) {
    KVCollection c;
    EXPECT_THROW(c.FromBytes(good.substr(0, n), "cut"), EngineError) << n;
  }
  // A flip in the header fails the magic, version, length or checksum check, and one in the
  // payload fails the checksum.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      KVCollection c;
      EXPECT_THROW(c.FromBytes(bad, "flip"), EngineError) << i << ":" << bit;
      // A refused load leaves nothing behind.
      EXPECT_EQ(c.Count(), 0);
    }
  }
}

TEST(KvdFormatTest, SpecialDoublesAndDatesKeepTheirBits) {
  KVCollection c;
  c.Add(std::numeric_limits<double>::quiet_NaN(), "NaN");
  c.Add(-0.0, "MinusZero");
  c.Add(std::numeric_limits<double>::infinity(), "Inf");
  c.Add(Date(45000.123456789), "Fraction");
  KVCollection back;
  back.FromBytes(c.ToBytes(), "special");
  ExpectSameTree(c, back);
  // -0.0 compares equal to 0.0, so only its sign bit tells whether it survived.
  EXPECT_TRUE(std::signbit(back.Item("MinusZero").AsDouble()));
  // Exact equality shows that the date keeps its raw bits, with no rounding on the way.
  EXPECT_EQ(back.Item("Fraction").AsDate().Value(), 45000.123456789);
}

}  // namespace
}  // namespace vornex
