// The Icecast server's reply heads, as the source reads them.
#include <gtest/gtest.h>

#include <string>

#include "engines/icecast_mount.h"

namespace orvanta::engines {
namespace {

TEST(IcecastReply, StatusOfAReplyHead) {
  struct Case {
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", 200},
      {"HTTP/1.1 100 Continue\r\n\r\n", 100},
      {"HTTP/1.1 401 Authentication Required\r\nWWW-Authenticate: Basic realm=\"Icecast2\"\r\n\r\n",
       401},
      {"HTTP/1.0 403 Mountpoint in use\r\nContent-Type: text/html\r\n\r\n<html>", 403},
      {"ICY 200 OK\r\n\r\n", 0},        // not HTTP
      {"HTTP/1.0 2000 OK\r\n\r\n", 0},  // no status code
      {"HTTP/1.0 004 OK\r\n\r\n", 0},   // found by fuzz_icecast_reply
      {"HTTP/1.0 200 OK\r\nBad header\r\n\r\n", 0},
      {"HTTP/1.0 200 OK\r\n", 0},  // no end of the head
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(ReplyStatus(c.head), c.status);
  }
}

}  // namespace
}  // namespace orvanta::engines
