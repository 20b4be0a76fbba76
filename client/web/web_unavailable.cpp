// RunWebCommand for builds without the browser bridge (the win32 one).
#include "run_web.h"

namespace orvanta::web {

int RunWebCommand(int, const char* const*, const desktop::Connector&, std::FILE*, std::FILE* err) {
  std::fprintf(err, "orvanta-remote: web is not part of this build\n");
  return 2;
}

}  // namespace orvanta::web
