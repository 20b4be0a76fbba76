// The address `orvanta-remote web` listens on, as --listen gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "web_options.h"

namespace orvanta::web {
namespace {

TEST(WebOptionsTest, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:8093", true, "127.0.0.1", 8093},
      {":8093", true, "0.0.0.0", 8093},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"[::1]:8093", true, "::1", 8093},
      {"::1:8093", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
      {"[]:80", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(ParseListen(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
}  // namespace orvanta::web
