/*
 * Finds a video's exact frame count and key frames by reading its packets through FFmpeg's demuxer
 * without decoding, and saves or reloads them in a small text file beside the video. The
 * constructor tries ReadIndexCache first; on a hit the indexer is done at once, and otherwise it
 * opens the file, picks the best video stream and keeps the open state in a Reader. Step then
 * reads packets a slice at a time and numbers each by its time stamp. The last slice fills the
 * index, frees the Reader and writes the cache: magic line, stamp, then frames, fps, key count and
 * one key frame per line.
 */
#include "video_index.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/ffmpeg/ffmpeg_handles.h"

namespace varnok::workshop {

namespace fs = std::filesystem;

namespace {

// First line of every cache file; a file that starts with anything else is ignored.
constexpr const char* kMagic = "varnok-keyframes 1";

// What ties a cache to its video: size and modification time.
std::string Stamp(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // An empty stamp means the video could not be examined; ReadIndexCache rejects an empty stamp,
  // so such a video never matches a cache.
  if (ec) return "";
  const auto time = fs::last_write_time(path, ec);
  if (ec) return "";
  // The time part is the raw tick count of the file clock, so a 1048576-byte video gives "1048576
  // " followed by that count.
  return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

}  // namespace

// The demuxer state, kept only while packets remain to be read. keys is a set, so duplicate frame
// numbers collapse and the list comes out ascending; lastFrame -1 makes an empty stream give
// frames = 0.
struct VideoIndexer::Reader {
  FormatHandle format;
  PacketHandle packet{av_packet_alloc()};
  int stream = -1;
  AVRational rate{0, 1};
  // The stream's first time stamp, subtracted so that the first frame is numbered 0.
  int64_t start = 0;
  int64_t size = 0;
  std::set<int> keys;
  int lastFrame = -1;
  int packets = 0;
};

std::string IndexCachePath(const std::string& videoPath) { return videoPath + ".keyframes"; }

std::optional<VideoIndex> ReadIndexCache(const std::string& videoPath) {
  std::ifstream in(IndexCachePath(videoPath));
  std::string magic;
  std::string stamp;
  // Any read failure or mismatch gives nullopt, so the caller indexes the video afresh.
  if (!std::getline(in, magic) || magic != kMagic || !std::getline(in, stamp)) return std::nullopt;
  if (stamp.empty() || stamp != Stamp(videoPath)) return std::nullopt;
  VideoIndex index;
  size_t keys = 0;
  // Written as !(fps > 0) so that a NaN rate is rejected as well.
  if (!(in >> index.frames >> index.fps >> keys) || index.frames <= 0 || !(index.fps > 0)) {
    return std::nullopt;
  }
  // A file holding fewer numbers than the stated key count fails inside the loop below.
  index.keyFrames.resize(keys);
  for (int& k : index.keyFrames) {
    if (!(in >> k)) return std::nullopt;
  }
  return index;
}

VideoIndexer::VideoIndexer(const std::string& videoPath) : path_(videoPath) {
  // A valid cache means the video is never opened: reader_ stays null and Step returns true at
  // once.
  if (auto cached = ReadIndexCache(videoPath)) {
    index_ = *cached;
    done_ = fromCache_ = true;
    return;
  }
  auto r = std::make_unique<Reader>();
  if (OpenInputFile(videoPath, r->format) < 0 || avformat_find_stream_info(r->format.get(), nullptr) < 0) {
    error_ = "the video cannot be opened";
    done_ = true;
    return;
  }
  r->stream = av_find_best_stream(r->format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (r->stream < 0) {
    error_ = "the file has no video stream";
    done_ = true;
    return;
  }
  AVStream* st = r->format->streams[r->stream];
  // Only the chosen stream's packets matter, so the demuxer is told to drop the others.
  for (unsigned i = 0; i < r->format->nb_streams; ++i) {
    if (static_cast<int>(i) != r->stream) r->format->streams[i]->discard = AVDISCARD_ALL;
  }
  r->rate = av_guess_frame_rate(r->format.get(), st, nullptr);
  // With no usable guessed rate, the inverse time base stands in; a 1/90000 time base gives 90000
  // fps.
  if (r->rate.num <= 0 || r->rate.den <= 0) r->rate = av_inv_q(st->time_base);
  r->start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  r->size = r->format->pb ? avio_size(r->format->pb) : 0;
  index_.fps = av_q2d(r->rate);
  reader_ = std::move(r);
}

VideoIndexer::~VideoIndexer() = default;

double VideoIndexer::Progress() const {
  if (done_) return 1;
  // Returns 0 while the total size is unknown.
  if (!reader_ || reader_->size <= 0 || !reader_->format->pb) return 0;
  return std::clamp(static_cast<double>(avio_tell(reader_->format->pb)) / static_cast<double>(reader_->size), 0.0, 1.0);
}

bool VideoIndexer::Step(int packets) {
  if (done_) return true;
  Reader& r = *reader_;
  AVStream* st = r.format->streams[r.stream];
  for (int n = 0; n < packets; ++n) {
    const int rc = av_read_frame(r.format.get(), r.packet.get());
    // Any read error, end of file included, ends the pass and skips the rest of the slice.
    if (rc < 0) {
      done_ = true;
      break;
    }
    if (r.packet->stream_index == r.stream) {
      const int64_t ts = r.packet->pts != AV_NOPTS_VALUE ? r.packet->pts : r.packet->dts;
      // Numbered by time stamp, as the reader numbers them; a packet without
      // one follows the one before.
      int frame = r.lastFrame + 1;
      if (ts != AV_NOPTS_VALUE) {
        // Example: ts - start = 3003 with time base 1/30000 and rate 30000/1001 rescales to 3003 /
        // 1001 = frame 3.
        frame = static_cast<int>(av_rescale_q_rnd(ts - r.start, st->time_base, av_inv_q(r.rate),
                                                  static_cast<AVRounding>(AV_ROUND_NEAR_INF)));
      }
      // Packets that map before the stream start (negative frames) are skipped.
      if (frame >= 0) {
        if (r.packet->flags & AV_PKT_FLAG_KEY) r.keys.insert(frame);
        // The max keeps lastFrame from going back when packets arrive out of presentation order.
        r.lastFrame = std::max(r.lastFrame, frame);
      }
      ++r.packets;
    }
    av_packet_unref(r.packet.get());
  }
  if (!done_) return false;
  index_.frames = r.lastFrame + 1;
  index_.keyFrames.assign(r.keys.begin(), r.keys.end());
  // Closes the input; from here Progress reports 1 through done_.
  reader_.reset();
  if (index_.frames <= 0) {
    error_ = "the video has no frames";
    return true;
  }
  // An unwritable folder just means no cache; the index in memory is still complete.
  std::ofstream out(IndexCachePath(path_), std::ios::trunc);
  if (out) {
    out << kMagic << '\n' << Stamp(path_) << '\n' << index_.frames << ' ' << index_.fps << ' '
        << index_.keyFrames.size() << '\n';
    for (int k : index_.keyFrames) out << k << '\n';
  }
  return true;
}

VideoIndex IndexVideo(const std::string& videoPath) {
  VideoIndexer indexer(videoPath);
  while (!indexer.Step()) {
  }
  return indexer.Index();
}

}  // namespace varnok::workshop
