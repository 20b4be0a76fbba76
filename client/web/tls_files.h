// web --tls-cert FILE --tls-key FILE: the certificate (a PEM chain) and its
// private key for serving the page and the WebSocket over TLS.
#pragma once
#include <boost/asio/ssl/context.hpp>
#include <string>

namespace orvanta::web {

// Loads both files into tls; answers false with error saying which file
// and why. A key that every user may read is refused: it is a key already
// given away.
bool LoadTlsFiles(const std::string& certPath, const std::string& keyPath,
                  boost::asio::ssl::context& tls, std::string& error);

}  // namespace orvanta::web
