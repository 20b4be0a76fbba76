#include "page_routes.h"

#include <string_view>

#include "web_assets.h"

namespace orvanta::web {

namespace {

// Written into the page where it fetches its other files, so that a page
// opened with the token passes it on.
constexpr std::string_view TokenMark = "%TOKEN_QUERY%";

const char* ContentType(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

PageAnswer PageFile(const std::string& path, const std::string& token) {
  // A browser asks for /favicon.ico of its own accord: the page's icon.
  std::string name = path == "/"              ? "index.html"
                     : path == "/favicon.ico" ? "favicon.svg"
                                              : path.substr(1);
  const Asset* asset = name.find('/') == std::string::npos ? FindAsset(name) : nullptr;
  if (!asset) return {};
  std::string body(reinterpret_cast<const char*>(asset->data), asset->size);
  if (name == "index.html") {
    std::string query = token.empty() ? "" : "?token=" + token;
    for (size_t at; (at = body.find(TokenMark)) != std::string::npos;)
      body.replace(at, TokenMark.size(), query);
  }
  return {true, std::move(body), ContentType(name)};
}

}  // namespace

PageAnswer AnswerGet(const std::string& path, const Hub& hub) {
  if (path == "/status.json") return {true, hub.StatusText(), "application/json"};
  if (path == "/blocks.json") return {true, hub.BlocksText(), "application/json"};
  return PageFile(path, hub.policy().token());
}

}  // namespace orvanta::web
