// The page, /status.json, /blocks.json and the WebSocket, served with
// Boost.Beast on one thread (the io_context's): the listening socket here,
// each connection an HttpSession (http_session.h) until it asks for the
// WebSocket and becomes a WsSession (ws_session.h) of the Hub (hub.h).
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <string>

#include "hub.h"

namespace orvanta::web {

// Accepts connections on endpoint until the io_context stops, each with
// TLS when tls is given. Answers false, with error set, when it cannot
// listen there.
bool StartServer(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint,
                 Hub& hub, boost::asio::ssl::context* tls, std::string& error);

}  // namespace orvanta::web
