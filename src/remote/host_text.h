// Texts the host answers by address (playlist titles). The plugin runs in the
// host's process, so the address is read directly.
#pragma once
#include <cstddef>
#include <cstdint>

namespace orvanta {

// Copies at most max bytes of the NUL-terminated ANSI text at address into
// out and answers how many; a null address reads as the empty text.
size_t ReadHostText(intptr_t address, char* out, size_t max);

}  // namespace orvanta
