// web --tls-cert FILE --tls-key FILE: the certificate (a PEM chain) and its
// private key for serving the page and the WebSocket over TLS.
#pragma once
#include <boost/asio/ssl/context.hpp>
#include <string>

namespace orvanta::web {

// Why a key file may not be used, or empty: a key that others than its
// owner (and its group) may read is a key already given away.
std::string KeyFileProblem(const std::string& path);

// Loads both files into tls; answers false with error saying which file
// and why.
bool LoadTlsFiles(const std::string& certPath, const std::string& keyPath,
                  boost::asio::ssl::context& tls, std::string& error);

}  // namespace orvanta::web
