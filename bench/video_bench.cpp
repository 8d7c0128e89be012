// Cab-video decoding: LoadFrame walking a video frame by frame next to
// FFmpeg's own decode-and-convert loop over the same file, and the cost of a
// jump of 1000 frames (a move to a station, a restored save).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "../tests/platform/ffmpeg/avi_fixture.h"
#include "../tests/platform/headless/sound_fixtures.h"
#include "platform/ffmpeg/ffmpeg_video_reader.h"

namespace varnok {
namespace {

constexpr int kBenchFrames = 1500;

// A VGA-sized MPEG-4 video with a key frame every second, written once.
const std::string& BenchVideo() {
  static TempDir dir;
  static const std::string path = [] {
    const std::string file = dir.File("bench.avi");
    WriteAvi(file,
             {.frames = kBenchFrames, .width = 640, .height = 480, .fps = 30, .keyInterval = 30});
    return file;
  }();
  return path;
}

void BM_LoadFrameSequential(benchmark::State& state) {
  FfmpegVideoReader reader;
  if (reader.OpenVideo(BenchVideo()) != VideoReader::kOk) state.SkipWithError("cannot open");
  Picture picture;
  int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < reader.FrameCount(); ++i) reader.LoadFrame(i, picture);
    frames += reader.FrameCount();
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadFrameSequential)->Unit(benchmark::kMillisecond);

// The same work written straight against FFmpeg: read, decode, convert.
int64_t PlainDecodeLoop(const std::string& path, Picture& picture) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  int64_t frames = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      scaler = sws_getCachedContext(
          scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (picture.width != frame->width) picture.Resize(frame->width, frame->height);
      uint8_t* rows[4] = {reinterpret_cast<uint8_t*>(picture.pixels.data())};
      const int strides[4] = {frame->width * 4};
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rows, strides);
      ++frames;
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    receive();
  }
  avcodec_send_packet(codec, nullptr);
  receive();
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return frames;
}

void BM_PlainFfmpegDecode(benchmark::State& state) {
  Picture picture;
  int64_t frames = 0;
  for (auto _ : state) {
    frames += PlainDecodeLoop(BenchVideo(), picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFfmpegDecode)->Unit(benchmark::kMillisecond);

// Each iteration is one jump of 1000 frames (argument 0: forward, 1: back),
// landing at a different place within the key-frame interval each time.
void BM_JumpThousandFrames(benchmark::State& state) {
  FfmpegVideoReader reader;
  if (reader.OpenVideo(BenchVideo()) != VideoReader::kOk) state.SkipWithError("cannot open");
  const bool back = state.range(0) == 1;
  Picture picture;
  int from = 0;
  for (auto _ : state) {
    state.PauseTiming();
    from = (from + 7) % (kBenchFrames - 1000);
    reader.LoadFrame(back ? from + 1000 : from, picture);
    state.ResumeTiming();
    reader.LoadFrame(back ? from : from + 1000, picture);
  }
}
BENCHMARK(BM_JumpThousandFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnok
