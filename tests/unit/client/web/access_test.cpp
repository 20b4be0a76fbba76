// Who may use the bridge: the loopback only, or whoever carries the
// token; the Host and the Origin a request names, and the token itself.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "access.h"

namespace orvanta::web {
namespace {

struct AccessCase {
  const char* peer;   // the address the request came from
  const char* token;  // the bridge's; "" = loopback only
  const char* target;
  const char* host;
  bool upgrade;
  const char* origin;
  Verdict want;
};

constexpr const char* Secret = "0123456789abcdef0123456789abcdef";

TEST(WebAccess, WhoIsServed) {
  const AccessCase cases[] = {
      // Loopback only: the Host must name this machine's loopback.
      {"127.0.0.1", "", "/", "127.0.0.1:8093", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "localhost:8093", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "LocalHost", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "[::1]:8093", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "127.9.9.9", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "orvanta.example:8093", false, "",
       Verdict::Forbidden},  // DNS rebinding
      {"127.0.0.1", "", "/", "127.0.0.1.orvanta.example", false, "", Verdict::Forbidden},
      {"127.0.0.1", "", "/", "192.168.1.5:8093", false, "", Verdict::Forbidden},
      {"127.0.0.1", "", "/", "", false, "", Verdict::Forbidden},
      {"127.0.0.1", "", "/", "[::1", false, "", Verdict::Forbidden},
      // Upgrades: from the bridge's own page, or from no page at all.
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "http://127.0.0.1:8093", Verdict::Allow},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "", Verdict::Allow},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "http://orvanta.example",
       Verdict::Forbidden},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "http://127.0.0.1:9999", Verdict::Forbidden},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "null", Verdict::Forbidden},
      // With a token: only requests that carry it, whatever the Host.
      {"192.0.2.7", Secret, "/", "192.0.2.1:8093", false, "", Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=", "192.0.2.1:8093", false, "", Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789abcdef0123456789abcde", "h", false, "",
       Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789abcdef0123456789abcdef0", "h", false, "",
       Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789ABCDEF0123456789ABCDEF", "h", false, "",
       Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789abcdef0123456789abcdef", "192.0.2.1:8093", false, "",
       Verdict::Allow},
      {"192.0.2.7", Secret, "/app.js?x=1&token=0123456789abcdef0123456789abcdef", "h", false, "",
       Verdict::Allow},
      {"192.0.2.7", Secret, "/ws?token=0123456789abcdef0123456789abcdef", "192.0.2.1:8093", true,
       "http://192.0.2.1:8093", Verdict::Allow},
      {"192.0.2.7", Secret, "/ws?token=0123456789abcdef0123456789abcdef", "192.0.2.1:8093", true,
       "http://orvanta.example", Verdict::Forbidden},
      {"192.0.2.7", Secret, "/ws", "127.0.0.1:8093", true, "http://127.0.0.1:8093",
       Verdict::Forbidden},
      // Bound to all addresses, a program of this machine (snapserver's
      // listen --bridge, snapcast-control) is served without the token when
      // it names the loopback as its Host; a name of another site that
      // resolves to 127.0.0.1 (DNS rebinding) still needs it.
      {"127.0.0.1", Secret, "/", "127.0.0.1:8093", false, "", Verdict::Allow},
      {"::1", Secret, "/ws", "[::1]:8093", true, "", Verdict::Allow},
      {"127.0.0.1", Secret, "/ws", "localhost:8093", true, "http://localhost:8093", Verdict::Allow},
      {"127.0.0.1", Secret, "/ws", "localhost:8093", true, "http://orvanta.example",
       Verdict::Forbidden},
      {"127.0.0.1", Secret, "/", "orvanta.example:8093", false, "", Verdict::Forbidden},
      {"127.0.0.1", Secret, "/", "192.0.2.1:8093", false, "", Verdict::Forbidden},
      {"::ffff:127.0.0.1", Secret, "/", "127.0.0.1:8093", false, "", Verdict::Allow},
  };
  for (const AccessCase& c : cases) {
    AccessPolicy policy(c.token);
    EXPECT_EQ(policy.Check(SplitTarget(c.target), c.host, c.upgrade, c.origin, false,
                           IsLoopbackAddress(c.peer)),
              c.want)
        << "peer " << c.peer << " token '" << c.token << "' target " << c.target << " host "
        << c.host << " origin " << c.origin;
  }
}

TEST(WebAccess, OverTlsTheUpgradeComesFromTheHttpsPage) {
  AccessPolicy policy(Secret);
  const Target t = SplitTarget(std::string("/ws?token=") + Secret);
  EXPECT_EQ(policy.Check(t, "pc.lan:8093", true, "https://pc.lan:8093", true, false),
            Verdict::Allow);
  EXPECT_EQ(policy.Check(t, "pc.lan:8093", true, "http://pc.lan:8093", true, false),
            Verdict::Forbidden);
  EXPECT_EQ(policy.Check(t, "pc.lan:8093", true, "https://pc.lan:8093", false, false),
            Verdict::Forbidden);
}

TEST(WebAccess, TargetSplitIntoPathAndToken) {
  Target t = SplitTarget("/ws?x=1&token=a%62c&y");
  EXPECT_EQ(t.path, "/ws");
  EXPECT_EQ(t.token, "abc");
  t = SplitTarget("/status.json");
  EXPECT_EQ(t.path, "/status.json");
  EXPECT_EQ(t.token, "");
  t = SplitTarget("/?tokenx=1&xtoken=2");
  EXPECT_EQ(t.path, "/");
  EXPECT_EQ(t.token, "");
  EXPECT_EQ(SplitTarget("/?token=%zz%4").token, "%zz%4");  // bad escapes kept as they are
}

TEST(WebAccess, TokensAre128RandomBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string t = MakeToken();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(WebAccess, LoopbackAddresses) {
  EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("127.200.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("::1"));
  EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(IsLoopbackAddress("192.0.2.10"));
  EXPECT_FALSE(IsLoopbackAddress("localhost"));  // a name, not an address
}

}  // namespace
}  // namespace orvanta::web
