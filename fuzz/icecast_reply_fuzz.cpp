// The Icecast server's reply heads, as the source reads them: any bytes
// give a status code of three digits or 0, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "engines/icecast_mount.h"
#include "fuzz_check.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Often a real status line in front, so the headers behind it are read.
  std::string head = in.ConsumeBool()
                         ? "HTTP/1.0 " + std::to_string(in.ConsumeIntegralInRange(100, 599)) +
                               " X\r\n"
                         : std::string();
  head += in.ConsumeRemainingBytesAsString();
  const int status = engines::ReplyStatus(head);
  FUZZ_CHECK(status == 0 || (status >= 100 && status <= 999));
  return 0;
}
