// A link to the plugin through a running `orvanta-remote web`: the bridge
// is the plugin's one client and hands the plugin's own datagrams, as they
// came, to any number of programs over its WebSocket, and sends their
// command words on to the plugin. It behaves as a UdpLink, so listen (and
// everything built on the link) works through it unchanged and many
// listeners share the one stream instead of taking it from each other.
//
// The bridge's address is its page's URL (http://HOST:PORT/, with
// ?token=... off loopback) or the WebSocket's (ws://HOST:PORT/ws?token=...).
// No Origin is sent: the request is no web page's, and the bridge's token
// and Host rules still hold.
#pragma once
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "os/udp_link.h"
#include "page_messages.h"

namespace orvanta::web {

struct BridgeUrl {
  std::string host;
  std::string port;
  std::string target;  // "/ws" and the query, token included
  std::string shown;   // ws://host:port/ws, without the token: for messages
};

// "http://" or "ws://" in front.
inline bool IsBridgeUrl(const std::string& text) {
  return text.rfind("http://", 0) == 0 || text.rfind("ws://", 0) == 0;
}
// False, with error set, on anything but http:// or ws://, a host, an
// optional port (default 80) and an optional path and query; the path of
// a page's URL becomes the WebSocket's /ws.
bool ParseBridgeUrl(const std::string& text, BridgeUrl& out, std::string& error);

// Connects to the bridge and asks for feed; null with error set when it
// cannot (no bridge there, refused, not a WebSocket) within a few seconds.
std::unique_ptr<desktop::UdpLink> ConnectBridge(const std::string& url, DatagramFeed feed,
                                                std::string& error);

// The program's Connector: a bridge's URL in place of the host connects
// through that bridge, anything else is the plugin's host over UDP.
std::unique_ptr<desktop::UdpLink> ConnectLink(const std::string& host, uint16_t port,
                                              std::string& error);

}  // namespace orvanta::web
