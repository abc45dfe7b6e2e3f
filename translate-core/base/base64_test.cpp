/*
 * Checks the Base64 encoder and decoder against fixed pairs in both directions, then gives the
 * decoder texts it must refuse.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace voxantra::base64 {
namespace {

TEST(Base64, RoundTripsKnownVectors) {
  struct Case {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode(std::string_view(c.plain)), c.coded);
    auto d = decode(c.coded);
    ASSERT_TRUE(d.ok()) << c.coded;
    EXPECT_EQ(std::string(d->begin(), d->end()), c.plain);
  }
}

TEST(Base64, RefusesMalformedText) {
  // "Zh==" has valid length and padding, yet h is 33, binary 100001, and the four low bits that
  // the padding discards must be zero.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zm=v", "Zh==", "Zm9vY", "Zg==Zg=="}) {
    EXPECT_FALSE(decode(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace voxantra::base64
