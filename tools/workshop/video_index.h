// The key frames and exact frame count of a video, found once by reading its
// packets (no decoding) and kept beside the video, so a long video opens at
// once the next time and the scrubber knows every frame that exists.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnok::workshop {

struct VideoIndex {
  int frames = 0;
  double fps = 0;
  std::vector<int> keyFrames;  // ascending
};

// "<video>.keyframes" beside the video.
std::string IndexCachePath(const std::string& videoPath);
// The cached index when it was made from this very file (same size and time).
std::optional<VideoIndex> ReadIndexCache(const std::string& videoPath);

// Builds the index a slice at a time, so a window can draw its progress bar
// in between; takes the cache at once when it is valid.
class VideoIndexer {
 public:
  explicit VideoIndexer(const std::string& videoPath);
  ~VideoIndexer();
  VideoIndexer(const VideoIndexer&) = delete;
  VideoIndexer& operator=(const VideoIndexer&) = delete;

  // Reads up to `packets` more packets; true once the index is complete (it
  // is then written to the cache, when the folder lets it).
  bool Step(int packets = 4000);
  bool Done() const { return done_; }
  bool FromCache() const { return fromCache_; }
  // 0..1, by the bytes read.
  double Progress() const;
  const VideoIndex& Index() const { return index_; }
  // Why the video could not be indexed; empty when it could.
  const std::string& Error() const { return error_; }

 private:
  struct Reader;
  std::string path_;
  std::unique_ptr<Reader> reader_;
  VideoIndex index_;
  bool done_ = false;
  bool fromCache_ = false;
  std::string error_;
};

// The whole index at once: the cache, or a full pass.
VideoIndex IndexVideo(const std::string& videoPath);

}  // namespace varnok::workshop
