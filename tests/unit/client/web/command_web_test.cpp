// `orvanta-remote web`'s command line: its options, their defaults, and
// the usage errors.
#include <gtest/gtest.h>

#include <string>

#include "command_web.h"

namespace orvanta::web {
namespace {

TEST(WebOptionsTest, CommandLine) {
  const char* good[] = {"orvanta-remote", "web",  "--listen",  "0.0.0.0:9000", "--host", "pc",
                        "--port",         "9900", "--seconds", "2.5"};
  WebOptions o;
  std::string error;
  ASSERT_TRUE(ParseWebOptions(10, good, o, error)) << error;
  EXPECT_EQ(o.listenAddress, "0.0.0.0");
  EXPECT_EQ(o.listenPort, 9000);
  EXPECT_EQ(o.host, "pc");
  EXPECT_EQ(o.port, 9900);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
  const char* plain[] = {"orvanta-remote", "web"};
  ASSERT_TRUE(ParseWebOptions(2, plain, o, error));
  EXPECT_EQ(o.listenAddress, "127.0.0.1");  // loopback unless told otherwise
  EXPECT_EQ(o.listenPort, 8093);
  EXPECT_EQ(o.host, "127.0.0.1");
  const char* bad[][4] = {{"orvanta-remote", "web", "--listen", "8093"},
                          {"orvanta-remote", "web", "--port", "0"},
                          {"orvanta-remote", "web", "--host", ""},
                          {"orvanta-remote", "web", "--wav", "x.wav"},
                          {"orvanta-remote", "web", "extra", "--listen"}};
  for (const auto& argv : bad) EXPECT_FALSE(ParseWebOptions(4, argv, o, error)) << argv[2];
  const char* dangling[] = {"orvanta-remote", "web", "--listen"};
  EXPECT_FALSE(ParseWebOptions(3, dangling, o, error));
}

}  // namespace
}  // namespace orvanta::web
