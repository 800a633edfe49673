/*
 * Verifies DigestReader against the RFC 1321 test vectors and against differently chunked reads,
 * using an in-memory reader, and checks the layout of the not-found text.
 */
#include <gtest/gtest.h>

#include "platform/md5.h"
#include "platform/os/platform.h"

namespace vornex {
namespace {

// Serves a text in reads of at most `step` bytes, failing after `failAfter` bytes when set.
class StringReader : public os::FileReader {
 public:
  StringReader(std::string data, std::size_t step, int64_t failAfter = -1)
      : data_(std::move(data)), step_(step), failAfter_(failAfter) {}
  int64_t Read(char* buffer, std::size_t size) override {
    // The failure test comes before any copy, so once failAfter bytes have been served, every
    // later call returns -1.
    if (failAfter_ >= 0 && static_cast<int64_t>(at_) >= failAfter_) return -1;
    // Returns 0 once at_ reaches the end of data_, which ends the digest loop.
    std::size_t n = std::min({size, step_, data_.size() - at_});
    std::copy_n(data_.data() + at_, n, buffer);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  uint64_t Length() const override { return data_.size(); }

 private:
  std::string data_;
  std::size_t step_;
  int64_t failAfter_;
  std::size_t at_ = 0;
};

TEST(MD5Test, Rfc1321Vectors) {
  struct Case {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    // Steps of 1 and 7 split each text over many reads, while a 1 MiB step hands it over in one,
    // so the digest must not depend on how reads are chunked.
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      StringReader reader(c.text, step);
      std::string hex;
      ASSERT_TRUE(md5::DigestReader(reader, hex));
      EXPECT_EQ(hex, c.digest) << c.text << " in steps of " << step;
    }
  }
}

TEST(MD5Test, LargeInputAcrossBlocksAndReadFailure) {
  // 3 MiB + 5 of "a": several full blocks and a tail.
  std::string big((3u << 20) + 5, 'a');
  // Reads of 1 MiB yield three full blocks and a 5-byte tail before the final 0.
  StringReader reader(big, 1u << 20);
  std::string hex;
  ASSERT_TRUE(md5::DigestReader(reader, hex));
  EXPECT_EQ(hex.size(), kMD5DigestLength);
  StringReader sameInSmallSteps(big, 4096);
  std::string again;
  ASSERT_TRUE(md5::DigestReader(sameInSmallSteps, again));
  EXPECT_EQ(hex, again);

  // With 4096-byte steps and failAfter 8192, two reads succeed and the third returns -1.
  StringReader failing(big, 4096, 8192);
  EXPECT_FALSE(md5::DigestReader(failing, hex));
}

TEST(MD5Test, NotFoundTextShape) {
  ASSERT_EQ(kMD5FileNotFound.size(), 32u);
  EXPECT_EQ(kMD5FileNotFound.substr(0, 14), "FILE NOT FOUND");
  EXPECT_EQ(kMD5FileNotFound[14], '\0');
  EXPECT_EQ(kMD5FileNotFound.substr(15), std::string(17, ' '));
}

}  // namespace
}  // namespace vornex
