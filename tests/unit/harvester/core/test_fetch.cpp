// The address a listing gives, unescaped, and the wget command line that fetches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harvester/core/fetch.hpp"

TEST(Fetch, AddressUnescapedAndAlwaysAfterTheOptions) {
  struct Case {
    std::string srcURL, address;
  } cases[] = {
      {"http:\\/\\/127.0.0.1\\/a.jpg", "http://127.0.0.1/a.jpg"},
      {"a\\\\b", "a\\b"},
      {"a\\\\\\/b", "a\\/b"},
      {"\\q", "q"},
      {"end\\", "end\\"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unescapeAddress(c.srcURL), c.address) << c.srcURL;
  EXPECT_EQ(wgetArguments("-O/etc/x", {30, 3}),
            (std::vector<std::string>{"wget", "--timeout=30", "--tries=3", "-O", "-", "--", "-O/etc/x"}));
}
