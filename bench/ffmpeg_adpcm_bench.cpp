// ffmpeg's IMA ADPCM encoder (adpcm_ima_wav) through libavcodec, on the same
// ten minutes of stereo music as BM_AdpcmPairMusic; items are samples
// (frames x channels). Built only where libavcodec is found.
//
// Only codec calls are timed: avcodec_send_frame and avcodec_receive_packet
// (with the packet's allocation, which that API makes on every call). The
// input frames are made once, before any timing.
//
// Block size: libavcodec takes it from the encoder's "block_size" option (a
// power of two; AVCodecContext::block_align is set from it). 2048 bytes
// stereo holds a 4-byte header per channel and 2040 codes per channel, so a
// frame is 2041 samples per channel, the nearest to our 2048: ours is 1028
// bytes per channel, which no power of two matches.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "music_signal.h"

namespace {

using orvanta::bench::Music;
using orvanta::bench::TenMinutesOfMusic;

constexpr int kBlockSize = 2048;  // bytes per stereo block

// An encoder opened for 44.1 kHz stereo s16p at kBlockSize, or an error.
struct Encoder {
  AVCodecContext* ctx = nullptr;
  std::string error;
  Encoder() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    if (!codec) {
      error = "libavcodec has no adpcm_ima_wav encoder";
      return;
    }
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
      error = "avcodec_alloc_context3 failed";
      return;
    }
    ctx->sample_rate = 44100;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->thread_count = 1;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "block_size", kBlockSize, 0);
    const int r = avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    if (r < 0) {
      error = "avcodec_open2 failed (" + std::to_string(r) + ")";
    } else if (ctx->frame_size < 2 || ctx->block_align != kBlockSize) {
      error = "unexpected frame_size " + std::to_string(ctx->frame_size) + ", block_align " +
              std::to_string(ctx->block_align);
    }
  }
  ~Encoder() { avcodec_free_context(&ctx); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

// The music cut into whole frames of frameSize samples per channel (the
// encoder takes no short last frame); reference-counted, so sending one
// takes a reference and copies nothing.
struct MusicFrames {
  std::vector<AVFrame*> frames;
  int frameSize = 0;
  std::string error;
  MusicFrames(const Music& m, const AVChannelLayout& layout, int size) : frameSize(size) {
    const size_t count = m.Frames() / static_cast<size_t>(size);
    for (size_t i = 0; i < count; ++i) {
      AVFrame* f = av_frame_alloc();
      if (!f) {
        error = "av_frame_alloc failed";
        return;
      }
      frames.push_back(f);
      f->format = AV_SAMPLE_FMT_S16P;
      f->sample_rate = 44100;
      f->nb_samples = size;
      if (av_channel_layout_copy(&f->ch_layout, &layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
        error = "av_frame_get_buffer failed";
        return;
      }
      const size_t at = i * static_cast<size_t>(size);
      std::memcpy(f->data[0], &m.left[at], static_cast<size_t>(size) * sizeof(int16_t));
      std::memcpy(f->data[1], &m.right[at], static_cast<size_t>(size) * sizeof(int16_t));
    }
  }
  ~MusicFrames() {
    for (AVFrame*& f : frames) av_frame_free(&f);
  }
  MusicFrames(const MusicFrames&) = delete;
  MusicFrames& operator=(const MusicFrames&) = delete;
};

// What one run encoded: samples, the block's size and the library's version.
void Report(benchmark::State& state, const Encoder& enc, const MusicFrames& input, int64_t bytes) {
  const int64_t perIteration = static_cast<int64_t>(input.frames.size()) * input.frameSize * 2;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perIteration);
  state.counters["block_align"] = enc.ctx->block_align;
  state.counters["frame_size"] = input.frameSize;  // samples per channel
  state.counters["bytes_per_block"] = benchmark::Counter(static_cast<double>(bytes) /
                                                         static_cast<double>(state.iterations()) /
                                                         static_cast<double>(input.frames.size()));
  const unsigned v = avcodec_version();  // the library linked, not the header
  state.SetLabel("libavcodec " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) +
                 "." + std::to_string(v & 0xFF));
}

void BM_FfmpegAdpcmImaWavMusic(benchmark::State& state) {
  Encoder enc;
  if (!enc.error.empty()) {
    state.SkipWithError(enc.error.c_str());
    return;
  }
  static const MusicFrames input(TenMinutesOfMusic(), enc.ctx->ch_layout, enc.ctx->frame_size);
  if (!input.error.empty() || input.frameSize != enc.ctx->frame_size) {
    state.SkipWithError(input.error.empty() ? "frame size changed" : input.error.c_str());
    return;
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet) {
    state.SkipWithError("av_packet_alloc failed");
    return;
  }
  int64_t bytes = 0;
  bool failed = false;
  for (auto _ : state) {
    for (AVFrame* f : input.frames) {
      if (avcodec_send_frame(enc.ctx, f) < 0) {
        failed = true;
        break;
      }
      while (avcodec_receive_packet(enc.ctx, packet) == 0) {
        bytes += packet->size;
        av_packet_unref(packet);
      }
    }
    if (failed) {
      state.SkipWithError("avcodec_send_frame failed");
      break;
    }
  }
  av_packet_free(&packet);
  if (!failed) Report(state, enc, input, bytes);
}
BENCHMARK(BM_FfmpegAdpcmImaWavMusic)->Unit(benchmark::kMillisecond);

}  // namespace
