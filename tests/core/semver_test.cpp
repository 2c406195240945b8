/*
 * Checks version parsing and ordering: what counts as a valid version, that text survives a round
 * trip, and which of two versions is newer.
 */
#include <gtest/gtest.h>

#include "core/semver.h"

using namespace quorix;

TEST(SemVer, ParsesAndRejects) {
  auto v = SemVer::parse("0.1.4");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 4u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_TRUE(v->build.empty());
  EXPECT_EQ(SemVer::parse("1.0.0-rc.1+build.5")->to_string(), "1.0.0-rc.1+build.5");
  // Among the refused forms are leading zeros, also in a numeric pre-release part such as 01,
  // empty identifiers, and a v in front.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3-a..b"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
  const char* ascending[] = {"0.1.3",      "0.1.4",        "0.1.5-alpha",   "0.1.5-alpha.1", "0.1.5-alpha.beta",
                             "0.1.5-beta", "0.1.5-beta.2", "0.1.5-beta.11", "0.1.5-rc.1",    "0.1.5",
                             "1.0.0"};
  // Only neighbours are compared. The list includes the awkward steps: alpha.1 is below alpha.beta
  // because numbers rank under words, beta.2 is below beta.11 because numbers compare by value,
  // and rc.1 is below the release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(compare(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1])), 0)
        << ascending[i] << " < " << ascending[i + 1];
  // Build metadata does not take part in the ordering.
  EXPECT_EQ(compare(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")), 0);
}
