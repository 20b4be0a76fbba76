// Peer check for the converter's resampling, before any ADPCM: 48 kHz
// signals through audio/convert alone, against sox's own very high quality
// conversion (`rate -v`) of the same input.
//
//   convert_peer write DIR     DIR/NAME.raw, 48 kHz 16-bit stereo (s16le), and
//                              DIR/NAME.ours.raw, the converter's 44.1 kHz
//                              output, for NAME in sweep, sine, alias
//   convert_peer compare DIR   reads DIR/NAME.sox.raw (sox's conversion of
//                              NAME.raw) and prints PASS/FAIL lines
//
// Exit status of compare: 0 when every check passed.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/convert.h"
#include "proto/wav.h"
#include "proto/wire.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int InRate = 48000, OutRate = 44100;
constexpr double SweepFrom = 20, SweepTo = 21000, SweepSeconds = 12;
constexpr double ResponseTop = 20000;  // flat to here, within ResponseDb of sox
constexpr double ResponseDb = 1.0;
constexpr double SineHz = 1000, SineAmplitude = 0.7;
constexpr double AliasTones[] = {22300, 22800, 23300, 23800};
constexpr double AliasAmplitude = 0.9, AliasSeconds = 2, AliasLimitDb = -90;
// THD+N of the 1 kHz sine through the converter before it was built on soxr
// (libsamplerate's fastest sinc), measured by this program: -91.7 dB, as
// much the two 16-bit roundings as the resampler.
constexpr double PreviousThdNDb = -91.7;

using Signal = std::vector<double>;  // one channel, in [-1, 1)

// A linear sweep, the tone trains and the sine, faded in and out over 50 ms
// so that their edges add nothing out of band.
double Fade(double t, double length) {
  const double f = 0.05;
  if (t < f) return 0.5 - 0.5 * std::cos(Pi * t / f);
  if (t > length - f) return 0.5 - 0.5 * std::cos(Pi * (length - t) / f);
  return 1;
}

Signal Sweep() {
  Signal s(static_cast<size_t>(SweepSeconds * InRate));
  const double k = (SweepTo - SweepFrom) / SweepSeconds;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / InRate;
    s[i] = 0.5 * Fade(t, SweepSeconds) * std::sin(2 * Pi * (SweepFrom * t + k * t * t / 2));
  }
  return s;
}
double SweepHzAt(double t) { return SweepFrom + (SweepTo - SweepFrom) * t / SweepSeconds; }

Signal Tone(double hz, double amplitude, double seconds) {
  Signal s(static_cast<size_t>(seconds * InRate));
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / InRate;
    s[i] = amplitude * Fade(t, seconds) * std::sin(2 * Pi * hz * t);
  }
  return s;
}

Signal AliasTrain() {
  Signal s;
  for (double hz : AliasTones) {
    Signal t = Tone(hz, AliasAmplitude, AliasSeconds);
    s.insert(s.end(), t.begin(), t.end());
  }
  return s;
}

// 16-bit stereo, both channels the same, little-endian.
std::vector<uint8_t> ToStereo16(const Signal& s) {
  std::vector<uint8_t> out(s.size() * 4);
  for (size_t i = 0; i < s.size(); ++i) {
    long v = std::lround(s[i] * 32767);
    uint16_t w = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768L, 32767L)));
    orvanta::PutU16(&out[4 * i], w);
    orvanta::PutU16(&out[4 * i + 2], w);
  }
  return out;
}

std::vector<int16_t> Converted;
void Collect(const int16_t* frames, int32_t count) {
  Converted.insert(Converted.end(), frames, frames + 2 * count);
}

// Through the converter in 576-frame writes, as players write, then its end.
std::vector<int16_t> Convert(const std::vector<uint8_t>& stereo) {
  Converted.clear();
  if (!orvanta::StartConversion({InRate, 2, 16})) return {};
  const int32_t frames = static_cast<int32_t>(stereo.size() / 4);
  for (int32_t at = 0; at < frames; at += 576)
    orvanta::ConvertFrames(stereo.data() + 4 * at, std::min(576, frames - at), Collect);
  orvanta::DrainConversion(Collect);
  orvanta::StopConversion();
  return Converted;
}

bool Save(const std::string& path, const void* data, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

struct Named {
  const char* name;
  Signal signal;
};
std::vector<Named> Inputs() {
  return {{"sweep", Sweep()}, {"sine", Tone(SineHz, SineAmplitude, 3)}, {"alias", AliasTrain()}};
}

int Write(const std::string& dir) {
  for (const Named& in : Inputs()) {
    std::vector<uint8_t> stereo = ToStereo16(in.signal);
    std::vector<int16_t> ours = Convert(stereo);
    if (ours.empty() || !Save(dir + "/" + in.name + ".raw", stereo.data(), stereo.size()) ||
        !Save(dir + "/" + in.name + ".ours.raw", ours.data(), ours.size() * 2)) {
      std::fprintf(stderr, "convert_peer: cannot write %s\n", in.name);
      return 1;
    }
  }
  return 0;
}

// The left channel of a 44.1 kHz s16le stereo file, as doubles.
bool Load(const std::string& path, Signal& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!orvanta::LoadFile(path, bytes, error)) return false;
  out.resize(bytes.size() / 4);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(orvanta::GetU16(&bytes[4 * i])) / 32768.0;
  return true;
}

double Rms(const Signal& s, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < s.size(); ++i) sum += s[i] * s[i];
  return std::sqrt(sum / double(n));
}
double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-30)); }

int failed = 0;
void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  failed += ok ? 0 : 1;
}

// Gain against sox's in 2048-sample windows along the sweep, to 20 kHz.
void CheckResponse(const Signal& ours, const Signal& sox) {
  const size_t window = 2048;
  double worst = 0, worstHz = 0, at20k = 0;
  int windows = 0;
  for (size_t from = OutRate / 5; from + window < sox.size() && from + window < ours.size();
       from += window / 2) {
    double hz = SweepHzAt((from + window / 2.0) / OutRate);
    if (hz > ResponseTop) break;
    double diff = Db(Rms(ours, from, window) / Rms(sox, from, window));
    ++windows;
    at20k = diff;
    if (std::fabs(diff) > std::fabs(worst)) worst = diff, worstHz = hz;
  }
  char line[200];
  std::snprintf(
      line, sizeof line,
      "sweep within %.1f dB of sox's up to %.0f Hz in %d windows (worst %+.2f dB at %.0f Hz, "
      "%+.2f dB at the top)",
      ResponseDb, ResponseTop, windows, worst, worstHz, at20k);
  Check(windows > 100 && std::fabs(worst) <= ResponseDb, line);
}

// Radix-2 FFT, in place (n a power of two).
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w(std::cos(-2 * Pi / double(len)), std::sin(-2 * Pi / double(len)));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> z(1);
      for (size_t k = 0; k < len / 2; ++k, z *= w) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * z;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The strongest component of 32768 samples from `from` (Hann window), as
// the amplitude of a sine.
double Strongest(const Signal& s, size_t from) {
  const size_t n = 32768;
  std::vector<std::complex<double>> a(n);
  double gain = 0;
  for (size_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * Pi * double(i) / n);
    a[i] = from + i < s.size() ? s[from + i] * w : 0;
    gain += w;
  }
  Fft(a);
  double top = 0;
  for (size_t k = 1; k < n / 2; ++k) top = std::max(top, std::abs(a[k]));
  return 2 * top / gain;
}

void CheckAlias(const Signal& ours, const Signal& sox) {
  const size_t segment = static_cast<size_t>(AliasSeconds * OutRate);
  for (size_t i = 0; i < std::size(AliasTones); ++i) {
    size_t from = i * segment + (segment - 32768) / 2;
    double mine = Db(Strongest(ours, from) / AliasAmplitude);
    double theirs = Db(Strongest(sox, from) / AliasAmplitude);
    char line[160];
    std::snprintf(line, sizeof line,
                  "%.0f Hz: nothing in the output above %.0f dB (strongest %.1f dB; sox %.1f dB)",
                  AliasTones[i], AliasLimitDb, mine, theirs);
    Check(ours.size() >= from + 32768 && mine <= AliasLimitDb, line);
  }
}

// Everything but the 1 kHz sine (fitted by least squares over one second),
// against the sine, in dB.
double ThdN(const Signal& s) {
  const size_t from = OutRate, n = OutRate;
  if (s.size() < from + n) return 0;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < from + n; ++i) {
    double p = 2 * Pi * SineHz * double(i) / OutRate, sv = std::sin(p), cv = std::cos(p);
    ss += sv * sv, cc += cv * cv, sc += sv * cv, ys += s[i] * sv, yc += s[i] * cv;
  }
  double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double rest = 0, sine = 0;
  for (size_t i = from; i < from + n; ++i) {
    double p = 2 * Pi * SineHz * double(i) / OutRate, fit = a * std::sin(p) + b * std::cos(p);
    rest += (s[i] - fit) * (s[i] - fit), sine += fit * fit;
  }
  return 10 * std::log10(rest / sine);
}

int Compare(const std::string& dir) {
  Signal ours[3], sox[3];
  const char* names[] = {"sweep", "sine", "alias"};
  for (int i = 0; i < 3; ++i) {
    bool read = Load(dir + "/" + names[i] + ".ours.raw", ours[i]) &&
                Load(dir + "/" + names[i] + ".sox.raw", sox[i]);
    Check(read && !ours[i].empty() && !sox[i].empty(),
          std::string("read the converter's and sox's ") + names[i]);
    if (!read) return 1;
  }
  CheckResponse(ours[0], sox[0]);
  CheckAlias(ours[2], sox[2]);
  double mine = ThdN(ours[1]), theirs = ThdN(sox[1]);
  char line[160];
  std::snprintf(
      line, sizeof line,
      "THD+N of the 1 kHz sine %.1f dB, no worse than the previous converter's %.1f dB (sox %.1f dB)",
      mine, PreviousThdNDb, theirs);
  Check(mine < 0 && mine <= PreviousThdNDb, line);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2]);
  std::fprintf(stderr, "usage: convert_peer write|compare DIR\n");
  return 2;
}
