// Recording and replay of a drive. A recording is JSON lines: a header naming
// the drive (line, train, start station), the data set's files with their
// SHA-256, the program version and the random seed; then every step the
// message loop ran, in order, each with the frame index and the exact clock
// reading: rendered frames, 100 ms ticks, window events, the characters
// handed to AsciiDown and what the game controllers and the serial port
// answered the drive (recorded_devices.h); then an end mark with the drive's frames, odometer and
// clock, and last the SHA-256 of every line before it. Replaying those steps
// on a clock set to the recorded readings reproduces the drive bit for bit,
// window drives included.
#pragma once

#include <cstdint>
#include <fstream>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/sha256.h"
#include "platform/clock.h"
#include "platform/posix/output_file.h"

namespace varnok {

inline constexpr const char* kProgramVersion = "varnok 0.1";

struct RecordedFile {
  std::string name;  // relative to the data directory
  std::string sha256;
};

struct RecordingHeader {
  std::string version;
  uint32_t seed = 0;
  std::string source;     // "headless" or "window"
  long double clock = 0;  // clock reading when the drive's set-up began
  std::string dataDir;
  DriveInputs inputs;
  bool autodrive = false;
  // The controllers' and the serial port's answers are among the steps. A
  // recording made before they were kept replays without any.
  bool devices = false;
  // The frames fell due on the fixed schedule of a window's loop; a
  // recording without it was paced frame by frame.
  bool scheduledFrames = false;
  std::vector<RecordedFile> files;
};

// The files a drive on `inputs` reads from its data folder: every regular
// file under it that stays inside it once its links are followed. A train
// picked outside the data folder is not among them, and its drive does not
// replay.
std::vector<RecordedFile> DataSetFiles(const DriveInputs& inputs);

// Empty when every recorded file is there with the same contents; otherwise
// the first file that differs or is missing.
std::string FirstChangedFile(const RecordingHeader& header, const std::string& dataDir);

class DriveRecorder final : public LoopJournal {
 public:
  // Raises std::runtime_error when the file cannot be written.
  DriveRecorder(const std::string& path, RecordingHeader header);
  void Attach(TForm1& form);
  // Writes the last step and the end mark, and closes the file.
  void Finish(long double now);
  // A write or the close failed (a full disk): the recording is cut short
  // and will not replay. Error() names the file and the reason.
  bool Failed() const { return out_.Failed(); }
  const std::string& Error() const { return out_.Error(); }

  void Event(const InputEvent& event, long double now) override;
  void Drained(const std::vector<char32_t>& chars, long double now) override;
  void Tick(long double now) override;
  void PausedTick(long double now) override;
  void Idle(long double now, bool rendered) override;
  // What a controller or the serial port answered the drive; from the
  // drive's set-up to its end.
  void Device(const nlohmann::json& answer);

 private:
  void Line(const std::string& text);
  void FlushIdle();
  OutputFile out_;
  Sha256 digest_;
  const Drive* drive_ = nullptr;
  bool idlePending_ = false;
  long double idleAt_ = 0;
  bool finished_ = false;
};

struct RecordedStep {
  enum class Kind { Frame, Idle, Tick, PausedTick, Event, Chars, Device, End };
  Kind kind = Kind::End;
  long double time = 0;
  int frame = 0;
  InputEvent event;
  std::vector<char32_t> chars;
  std::string device;  // a device's answer, as JSON text
  // The end mark's account of the drive it closes.
  long double odometerCm = 0;
  int clockTicks = 0;
};

// Reads a recording one step at a time, so a recording of any length replays
// in the same memory. Every number is checked for its range as it is read.
class RecordingReader {
 public:
  // Reads the header. Raises std::runtime_error naming the file and line on
  // anything malformed.
  explicit RecordingReader(const std::string& path);
  const RecordingHeader& header() const { return header_; }
  // False once the end mark has been read. Raises std::runtime_error naming
  // the line on anything malformed, at the end of a file without an end mark,
  // and at the end mark when the digest after it does not match.
  bool Next(RecordedStep& step);

 private:
  std::runtime_error Error(const std::string& what) const;
  void Digest(const std::string& line);
  void CheckDigest();
  std::ifstream in_;
  std::string path_;
  int lineNo_ = 0;
  bool ended_ = false;
  RecordingHeader header_;
  Sha256 digest_;
};

// Reads the whole recording once, so an edited header or moved steps are
// refused before anything runs. Returns the header.
RecordingHeader CheckRecording(const std::string& path);

// The header alone, for finding the data directory.
RecordingHeader LoadRecordingHeader(const std::string& path);

// The header's drive, checked as the command-line options are: every listed
// file is a regular file inside the data folder (no absolute path, no "..",
// no link out of it), the route and train are files of the recorded data set
// inside it, the start station a station of the route. Empty when it is
// fine, else the reason to refuse it.
std::string HeaderProblem(const RecordingHeader& header, const std::string& dataDir);

// A clock the replay sets to each recorded reading.
class ReplayClock final : public Clock {
 public:
  long double NowSeconds() override { return now_; }
  void SleepMs(int ms) override { now_ += ms > 0 ? ms / 1000.0L : 0.00005L; }
  void Set(long double seconds) { now_ = seconds; }

 private:
  long double now_ = 0;
};

// Runs the recorded steps on a drive set up from the header, then checks the
// drive's end against the end mark (frames, odometer, clock). `afterFrame`
// runs after every rendered frame. Raises std::runtime_error when the replay
// leaves the recorded course or ends elsewhere.
void ReplaySteps(TForm1& form, ReplayClock& clock, RecordingReader& recording,
                 const std::function<void()>& afterFrame = {});

// The whole number `name` of a recorded object, within [lo, hi]; a fraction,
// a text or a number out of range raises std::runtime_error.
int64_t RecordedWhole(const nlohmann::json& j, const char* name, int64_t lo, int64_t hi);

// Exact text form of a clock reading, and back.
std::string ExactSeconds(long double seconds);
long double ParseExactSeconds(const std::string& text);

}  // namespace varnok
