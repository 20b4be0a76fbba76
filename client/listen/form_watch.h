// Which stream form a client that asked for the lossless one is getting, told
// once: the first pcm datagram says the plugin sends it; ADPCM audio alone
// for a while (a plugin that does not know the form) says it does not. A few
// ADPCM datagrams before the first pcm one are the plugin switching over.
#pragma once
#include <cstdint>

#include "proto/wire.h"

namespace orvanta::desktop {

class FormWatch {
 public:
  enum class Heard { Nothing, Lossless, NoLossless };
  // ADPCM datagrams with no pcm one before the plugin counts as not knowing the form.
  static constexpr uint32_t AdpcmBeforeFallback = 8;

  explicit FormWatch(bool asked) : asked_(asked) {}

  // Each datagram's kind; what is to be said, once.
  Heard Take(DatagramKind kind) {
    if (!asked_ || told_) return Heard::Nothing;
    if (kind == DatagramKind::Pcm) {
      told_ = true;
      return Heard::Lossless;
    }
    if (kind == DatagramKind::Audio && ++adpcm_ >= AdpcmBeforeFallback) {
      told_ = true;
      return Heard::NoLossless;
    }
    return Heard::Nothing;
  }

 private:
  bool asked_;
  bool told_ = false;
  uint32_t adpcm_ = 0;
};

}  // namespace orvanta::desktop
