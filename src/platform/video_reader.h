// Frame-accurate reader of AVI files (the cab video and its clips) and the
// player of the title window's opening movie.
#pragma once

#include <memory>
#include <string>

#include "platform/picture.h"

namespace varnok {

class SoundDevice;
class Clock;

class VideoReader {
 public:
  // Result codes of OpenVideo.
  enum Code {
    kOk = 0,  // also every failure not listed below
    kUnknownFormat = 1,
    kOutOfMemory = 2,
    kReadError = 3,
    kCannotOpen = 4,
    kNoFileInfo = 5,
    kNoVideoStream = 6,
    kNoDecoder = 7,
  };

  virtual ~VideoReader() = default;
  // Replaces any open video.
  virtual int OpenVideo(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int FrameCount() const = 0;
  // Decodes frame `index` (0-based) into `picture`, sizing it to the frame.
  // Does nothing when no video is open or the index lies outside the stream.
  virtual void LoadFrame(int index, Picture& picture) = 0;
  virtual bool Busy() const = 0;
  // False for a reader that opens and counts the frames but leaves the
  // pictures undecoded: there is then nothing new to copy.
  virtual bool DecodesPictures() const { return true; }
  // Pictures come at this size, scaled in the pass that converts them, so
  // that nothing bigger than what is shown is ever copied; 0 x 0 gives each
  // frame its own size.
  virtual void SetPictureSize(int /*width*/, int /*height*/) {}
  // Frame `index` of the open video will soon be asked for: a reader with a
  // worker decodes it meanwhile, and LoadFrame then only hands it over.
  virtual void Prefetch(int /*index*/) {}
  // False while frame `index` is still on its way (it is then asked for, if
  // it was not): the frame loop keeps the picture it has and takes this one
  // on a later frame, rather than wait for a decoder that is behind.
  virtual bool Ready(int /*index*/) { return true; }
};

// Plays a movie with its sound track in real time (the opening movie).
class MoviePlayer {
 public:
  virtual ~MoviePlayer() = default;
  // False when the file cannot be opened or played.
  virtual bool Open(const std::string& path) = 0;
  virtual bool Loaded() const = 0;
  // Starts the picture clock and the sound track.
  virtual void Play() = 0;
  // Stops and forgets the file.
  virtual void Close() = 0;
  virtual bool Playing() = 0;
  // The picture for the current play time; false when nothing new.
  virtual bool CurrentFrame(Picture& picture) = 0;
};

}  // namespace varnok
