// The controller's reading of snapserver's lines: deep or long lines are
// refused with a JSON-RPC error, unread and without recursion on their depth.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "engines/snapcast_control.h"

namespace orvanta::engines {
namespace {

using nlohmann::json;

std::string Nested(int depth, const std::string& inner = "1") {
  return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

std::string Request(const std::string& params) {
  return R"({"jsonrpc":"2.0","id":3,"method":"Plugin.Stream.Player.GetProperties","params":)" +
         params + "}";
}

TEST(SnapcastBounds, DeepOrLongLinesAreRefusedWithAnError) {
  const size_t limit = SnapcastControl::LineMax;
  struct Case {
    std::string name, line;
    int code;  // the error's code; 0: a result
    const char* message;
  };
  const Case cases[] = {
      {"60,000 nested arrays", Nested(60000), -32600, "Request too long"},
      {"30,000 nested arrays", Nested(30000), -32600, "Request nested too deep"},
      {"10,000 nested objects",
       [] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "{\"a\":";
         return s + "1" + std::string(10000, '}');
       }(),
       -32600, "Request nested too deep"},
      {"deep params of a request", Request(Nested(SnapcastControl::DepthMax + 1)), -32600,
       "Request nested too deep"},
      {"params as deep as allowed", Request(Nested(SnapcastControl::DepthMax - 1)), 0, ""},
      {"an unclosed deep line", std::string(100000, '[').substr(0, limit), -32600,
       "Request nested too deep"},
      {"a line over the bound", Request("\"" + std::string(limit, 'x') + "\""), -32600,
       "Request too long"},
      {"a line cut at the bound + 1", std::string(limit + 1, ' ') + "x", -32600,
       "Request too long"},
      {"broken JSON", "{\"jsonrpc\":", -32700, "Parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapcastControl control;
    SnapcastControl::Reply reply = control.Take(c.line, 0);
    ASSERT_EQ(reply.lines.size(), 1u);
    EXPECT_TRUE(reply.presses.empty());
    const json answer = json::parse(reply.lines[0]);
    if (c.code == 0) {
      EXPECT_TRUE(answer.contains("result")) << reply.lines[0];
      continue;
    }
    EXPECT_EQ(answer["error"]["code"], c.code) << reply.lines[0];
    EXPECT_EQ(answer["error"]["message"], std::string(c.message));
  }
}

}  // namespace
}  // namespace orvanta::engines
