// Writes an existing cab video again at another size and in another codec,
// as users bring them (H.264 or Motion JPEG, 1280 x 720 or 1920 x 1080), so
// that the program can be measured with such a line.
#pragma once

#include <string>

namespace varnok {

struct ReencodeOptions {
  std::string from;
  std::string to;
  int width = 0;
  int height = 0;
  std::string codec;  // "h264" or "mjpeg"
  int maxFrames = 0;  // 0: all of them
};

// "WIDTHxHEIGHT" into the two numbers; false when it is not that.
bool ParseVideoSize(const std::string& text, int& width, int& height);

// Throws std::runtime_error naming the step that failed.
void ReencodeVideo(const ReencodeOptions& options);

}  // namespace varnok
