// The address a program is given for the bridge, any text: read, it names
// a host and a port of 1 to 65535, and what is shown of it never holds
// the token.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "bridge_link.h"
#include "fuzz_check.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const char* const Fronts[] = {"http://", "ws://", "", "https://"};
  const std::string text = std::string(Fronts[in.ConsumeIntegralInRange(0, 3)]) +
                           in.ConsumeRemainingBytesAsString();
  web::BridgeUrl url;
  std::string error;
  if (!web::ParseBridgeUrl(text, url, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(!url.host.empty());
  const unsigned long port = std::stoul(url.port);
  FUZZ_CHECK(port >= 1 && port <= 65535);
  FUZZ_CHECK(url.target.rfind("/ws", 0) == 0);
  FUZZ_CHECK(url.shown.find("token") == std::string::npos ||
             url.host.find("token") != std::string::npos);
  FUZZ_CHECK(url.shown.find('?') == std::string::npos);
  return 0;
}
