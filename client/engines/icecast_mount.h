// A source's connection to an Icecast mount: HTTP PUT with the source's
// credentials (Basic), then the encoded stream as the body, and the title
// set through the server's metadata request with the same credentials.
// The password is never part of what is shown (shown, the errors).
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvanta::engines {

struct IcecastUrl {
  std::string host, port, mount;  // mount: "/live.mp3"
  std::string user = "source";
  std::string password;
  std::string shown;           // http://host:port/mount, without the credentials
  bool passwordInUrl = false;  // every local user sees a command line
};

// Environment variable that holds the password when the URL has none.
constexpr const char* IcecastPasswordEnv = "ORVANTA_ICECAST_PASSWORD";

// icecast:// or http://[USER[:PASSWORD]@]HOST[:PORT]/MOUNT (port 8000 by
// default); the password from the URL, else given (the password file's or
// the environment's; may be null).
// False, error set (never with the password in it), on anything else.
bool ParseIcecastUrl(const std::string& text, const char* envPassword, IcecastUrl& out,
                     std::string& error);

std::string Base64(const std::string& bytes);
// Percent-escapes all but unreserved characters (RFC 3986).
std::string UrlEscape(const std::string& text);

// The source's request head; the body follows it.
std::string SourceRequest(const IcecastUrl& url, const std::string& contentType,
                          const std::string& name);
// The status code of a reply's head (through its blank line), read with
// Beast's HTTP parser; 0 when it is no HTTP reply head.
int ReplyStatus(const std::string& head);
// The metadata request's target for a new title.
std::string MetadataTarget(const IcecastUrl& url, const std::string& title);

class IcecastMount {
 public:
  // A write the server has not taken within this long ends the connection:
  // a server that stops reading must not stop the source.
  static constexpr std::chrono::milliseconds WriteBound{5000};

  // stop (may be empty) is read while a connection waits on the server:
  // true ends the wait at once, as a failure.
  IcecastMount(IcecastUrl url, std::string contentType, std::string name,
               std::function<bool()> stop = {});
  ~IcecastMount();

  // Connects and has the server take the source (bounded in time); false,
  // error set, when it does not.
  bool Connect(std::string& error);
  // Part of the stream, within WriteBound; false (and no longer connected)
  // when it failed.
  bool Send(const void* data, size_t length, std::string& error);
  // The mount's title; false, error set, when the server refused it.
  bool SetTitle(const std::string& title, std::string& error);
  void Close();
  bool connected() const;

 private:
  struct Socket;
  IcecastUrl url_;
  std::string contentType_, name_;
  std::function<bool()> stop_;
  std::unique_ptr<Socket> socket_;
};

}  // namespace orvanta::engines
