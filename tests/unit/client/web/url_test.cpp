#include <gtest/gtest.h>

#include "web/url.h"

namespace orvanta::web {
namespace {

TEST(Url, SplitsUserHostPortAndRest) {
  struct Case {
    const char* text;
    const char* userinfo;  // null: none
    const char* host;
    const char* port;
    const char* rest;
  };
  const Case cases[] = {
      {"http://h:8093/", nullptr, "h", "8093", "/"},
      {"http://h", nullptr, "h", "80", ""},
      {"http://h:/", nullptr, "h", "80", "/"},  // an empty port is the default one
      {"ws://h:9?token=ab", nullptr, "h", "9", "?token=ab"},
      {"http://h#top", nullptr, "h", "80", "#top"},
      {"http://u:p:q@h:1/m", "u:p:q", "h", "1", "/m"},
      {"http://a@b@h/m", "a@b", "h", "80", "/m"},  // the last '@' ends the user part
      {"http://@h/", "", "h", "80", "/"},
      {"http://[::1]:8000/m", nullptr, "::1", "8000", "/m"},
      {"http://[fe80::1]", nullptr, "fe80::1", "80", ""},
      {"http://h:65535", nullptr, "h", "65535", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UrlParts u;
    std::string why;
    ASSERT_TRUE(SplitUrl(c.text, {"http://", "ws://"}, "80", u, why)) << why;
    EXPECT_EQ(u.hasUserinfo, c.userinfo != nullptr);
    EXPECT_EQ(u.userinfo, c.userinfo ? c.userinfo : "");
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.rest, c.rest);
  }
}

TEST(Url, TurnsAwayNoHostABadPortAndOtherSchemes) {
  for (const char* text : {"http://h:0", "http://h:65536", "http://h:123456", "http://h:8o",
                           "http://h:-1", "http://:80/", "http://u@/", "http://[::1/",
                           "http://[::1]x/", "https://h/", "HTTP://h/", ""}) {
    SCOPED_TRACE(text);
    UrlParts u;
    std::string why;
    EXPECT_FALSE(SplitUrl(text, {"http://", "ws://"}, "80", u, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(Url, NamesTheSchemesItTakes) {
  UrlParts u;
  std::string why;
  ASSERT_FALSE(SplitUrl("ftp://h/", {"icecast://", "http://"}, "8000", u, why));
  EXPECT_EQ(why, "not icecast:// or http://");
  ASSERT_TRUE(SplitUrl("icecast://h/m", {"icecast://", "http://"}, "8000", u, why));
  EXPECT_EQ(u.scheme, "icecast://");
  EXPECT_EQ(u.port, "8000");
}

TEST(Url, HostPortBracketsIpv6) {
  EXPECT_EQ(HostPort("h", "80"), "h:80");
  EXPECT_EQ(HostPort("10.0.0.1", "9"), "10.0.0.1:9");
  EXPECT_EQ(HostPort("::1", "8000"), "[::1]:8000");
}

}  // namespace
}  // namespace orvanta::web
