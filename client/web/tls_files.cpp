#include "tls_files.h"

#include "os/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvanta::web {

bool LoadTlsFiles(const std::string& certPath, const std::string& keyPath,
                  boost::asio::ssl::context& tls, std::string& error) {
  if (std::FILE* f = std::fopen(certPath.c_str(), "rb")) {
    std::fclose(f);
  } else {
    error = "cannot read the TLS certificate " + certPath + ": " + std::strerror(errno);
    return false;
  }
  error = desktop::OpenToEveryone(keyPath, "the TLS key");
  if (!error.empty()) return false;
  boost::system::error_code ec;
  tls.set_options(boost::asio::ssl::context::default_workarounds |
                      boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3 |
                      boost::asio::ssl::context::no_tlsv1 | boost::asio::ssl::context::no_tlsv1_1,
                  ec);
  tls.use_certificate_chain_file(certPath, ec);
  if (ec) {
    error = "cannot use the TLS certificate " + certPath + ": " + ec.message();
    return false;
  }
  tls.use_private_key_file(keyPath, boost::asio::ssl::context::pem, ec);
  if (ec) {
    error = "cannot use the TLS key " + keyPath + ": " + ec.message();
    return false;
  }
  if (SSL_CTX_check_private_key(tls.native_handle()) != 1) {
    error = "the TLS key " + keyPath + " is not the key of the certificate " + certPath;
    return false;
  }
  return true;
}

}  // namespace orvanta::web
