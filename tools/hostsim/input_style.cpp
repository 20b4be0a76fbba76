#include "input_style.h"

#include <cstring>

namespace hostsim {

InputStyle Input = InputStyle::Wave;
DspStage Dsp = DspStage::None;
bool EndWithBuffer = false;

int32_t RunDsp(DspStage dsp, const char* in, int32_t frames, int32_t blockAlign,
               std::vector<char>& out) {
  const size_t frame = static_cast<size_t>(blockAlign);
  int32_t given = 0;
  switch (dsp) {
    case DspStage::None:
      given = frames;
      out.assign(in, in + frame * frames);
      break;
    case DspStage::Double:
      given = frames * 2;
      out.resize(frame * given);
      for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(out.data() + frame * (2 * i), in + frame * i, frame);
        std::memcpy(out.data() + frame * (2 * i + 1), in + frame * i, frame);
      }
      break;
    case DspStage::Halve:
      given = (frames + 1) / 2;
      out.resize(frame * given);
      for (int32_t i = 0; i < given; ++i)
        std::memcpy(out.data() + frame * i, in + frame * (2 * i), frame);
      break;
  }
  return static_cast<int32_t>(frame * given);
}

}  // namespace hostsim
