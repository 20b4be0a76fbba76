// What a GET (or HEAD) of a path answers: /status.json and /blocks.json
// from the hub, else one of the page's files (web_assets.h), the page
// itself with the access token written in where it fetches the others.
#pragma once
#include <string>

#include "hub.h"

namespace orvanta::web {

struct PageAnswer {
  bool found = false;  // false: the path names nothing served
  std::string body;
  const char* type = nullptr;  // its Content-Type
};

PageAnswer AnswerGet(const std::string& path, const Hub& hub);

}  // namespace orvanta::web
