#include "tokens.h"

#include <gtest/gtest.h>

#include <set>

namespace orbanel::server {
namespace {

TEST(DeviceTokens, AreFreshRandom256BitValuesKeptOnlyAsAHash) {
  ASSERT_TRUE(init_crypto());
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = new_device_token();
    ASSERT_EQ(token.size(), 7u + 64u) << token;
    EXPECT_EQ(token.substr(0, 7), "ot_dev_");
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 7), std::string::npos) << token;
    EXPECT_TRUE(seen.insert(token).second);
    const std::string hash = token_hash(token);
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find(token.substr(7, 16)), std::string::npos);
    EXPECT_EQ(hash, token_hash(token));
  }
  EXPECT_TRUE(same_hash(token_hash("a"), token_hash("a")));
  EXPECT_FALSE(same_hash(token_hash("a"), token_hash("b")));
  EXPECT_FALSE(same_hash(token_hash("a"), token_hash("a").substr(1)));
  EXPECT_EQ(new_member_id().size(), 16u);
}

TEST(DeviceTokens, OnlyABearerHeaderCarriesOne) {
  struct Row {
    const char* name;
    const char* header;
    std::optional<std::string> token;
  };
  const Row rows[] = {
      {"bearer", "Bearer ot_dev_abc", "ot_dev_abc"},
      {"trailing spaces dropped", "Bearer ot_dev_abc  ", "ot_dev_abc"},
      {"empty", "", std::nullopt},
      {"scheme only", "Bearer ", std::nullopt},
      {"spaces only", "Bearer    ", std::nullopt},
      {"another scheme", "Basic b3Q6eA==", std::nullopt},
      {"the scheme in any case", "bEARER ot_dev_abc", "ot_dev_abc"},
      {"no space after the scheme", "Bearerot_dev_abc", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(bearer_token(row.header), row.token);
  }
}

}  // namespace
}  // namespace orbanel::server
