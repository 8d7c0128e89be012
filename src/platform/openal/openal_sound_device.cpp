/*
 * Implements SoundDevice on OpenAL. A Connection opens either the default output or a loopback
 * device that a SilentPump thread renders at real-time pace. The constructor then makes one source
 * per channel plus one background source. Sounds become mono 16-bit AlBuffers, held by shared_ptr
 * in a map under increasing ids. Each channel keeps its own reference, so FreeBuffer only drops
 * the id. CreateSoundDevice tries the default output, then silent mixing, then the headless
 * device.
 */
#include "platform/openal/openal_sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/ffmpeg/ffmpeg_wav.h"
#include "platform/headless/headless_sound_device.h"

namespace varnok {
namespace {

// The channel table plus one source for background playback.
constexpr int kSources = SoundDevice::kChannels + 1;
// The loopback device's mix rate, and the number of frames SilentPump renders per second of wall
// time.
constexpr int kSilentRate = 44100;

// Truncates toward zero, so 44100 × 0.3333 gives 14698. Zero, negative and NaN products give 0,
// and products at or above INT_MAX give INT_MAX.
int TruncatedFrequency(int rate, double ratio) {
  const double frequency = rate * ratio;
  if (!(frequency > 0)) return 0;  // also NaN
  return frequency >= INT_MAX ? INT_MAX : static_cast<int>(frequency);
}

// Hundredths of a decibel become linear gain 10^(v/2000): -2000 gives 0.1 and -600 about 0.5.
// Positive values clamp to 0 (gain 1), and -10000 or less gives exact silence instead of 10^-5.
float GainOf(int hundredthsDb) {
  const int clamped = std::clamp(hundredthsDb, -10000, 0);
  return clamped == -10000 ? 0.0f : static_cast<float>(std::pow(10.0, clamped / 2000.0));
}

// A paused or stopped source counts as not playing.
bool IsPlaying(unsigned source) {
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

// Stands in for a sound card's clock: renders the loopback device's mix at
// real-time pace so that sources play out and stop as they would on a device.
class SilentPump {
 public:
  // thread_ is declared last, so device_, render_ and stop_ are initialised before Run starts
  // reading them.
  SilentPump(ALCdevice* device, LPALCRENDERSAMPLESSOFT render)
      : device_(device), render_(render), thread_([this] { Run(); }) {}
  // Joining here means no render call is left running once Connection::Shut goes on to close the
  // device.
  ~SilentPump() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Renders as many frames as wall time since start calls for, in chunks of at most 1024 stereo
  // 16-bit frames, then discards them. For example, after 0.1 s, due is 4410: four chunks of 1024
  // and one of 314.
  void Run() {
    constexpr long kChunk = 1024;
    std::vector<short> mix(kChunk * 2);
    const auto start = std::chrono::steady_clock::now();
    long long rendered = 0;
    while (!stop_) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      const auto due = static_cast<long long>(elapsed.count() * kSilentRate);
      while (rendered < due) {
        const auto count = static_cast<ALCsizei>(std::min<long long>(kChunk, due - rendered));
        render_(device_, mix.data(), count);
        rendered += count;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  ALCdevice* device_;
  LPALCRENDERSAMPLESSOFT render_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Returns null when the extension or either entry point is missing. The render pointer is only
// used after both are found.
ALCdevice* OpenLoopback(LPALCRENDERSAMPLESSOFT* render) {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return nullptr;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  *render =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  return open && *render ? open(nullptr) : nullptr;
}

}  // namespace

// rate and frames describe the sound as loaded, before downmixing; BufferSeconds and pitch use
// them. The size check keeps the byte count within ALsizei.
struct OpenAlSoundDevice::AlBuffer {
  ALuint name = 0;
  int rate = 0;
  long frames = 0;

  explicit AlBuffer(const WavSound& sound) : rate(sound.rate), frames(sound.Frames()) {
    const WavSound mono = DownmixToMono(sound);
    if (mono.samples.size() > INT_MAX / sizeof(int16_t)) throw SoundError("sound too long");
    // Clears any earlier error so that only alGenBuffers' own failure is seen.
    alGetError();
    alGenBuffers(1, &name);
    if (alGetError() != AL_NO_ERROR) throw SoundError("cannot create a sound buffer");
    alBufferData(name, AL_FORMAT_MONO16, mono.samples.data(),
                 static_cast<ALsizei>(mono.samples.size() * sizeof(int16_t)), mono.rate);
    if (alGetError() != AL_NO_ERROR) {
      // A throwing constructor gets no destructor call, so the name is deleted here.
      alDeleteBuffers(1, &name);
      throw SoundError("cannot create a sound buffer");
    }
  }
  // Runs when the map and every channel have dropped their reference. Release detaches the buffer
  // from its source before that happens.
  ~AlBuffer() { alDeleteBuffers(1, &name); }
  AlBuffer(const AlBuffer&) = delete;
  AlBuffer& operator=(const AlBuffer&) = delete;
};

// While the sound output is looked for, ALSA and OpenAL write a dozen error
// lines on a machine without a sound card, which read as failures; the one
// line the program says about it is enough. Someone who asks OpenAL for its
// log (ALSOFT_LOGLEVEL) gets all of it.
class QuietStderr {
 public:
  // Skipped when ALSOFT_LOGLEVEL is set. The flush sends pending text to the real stderr first. If
  // saving or redirecting fails, Restore undoes whatever was done.
  QuietStderr() {
    if (std::getenv("ALSOFT_LOGLEVEL")) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) Restore();
    if (null >= 0) close(null);
  }
  ~QuietStderr() { Restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  // Flushing before the swap back sends the quieted buffered text to /dev/null.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

struct OpenAlSoundDevice::Connection {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::unique_ptr<SilentPump> pump;

  // Asks for kChannels mono sources and one stereo source; the list is zero-terminated below. The
  // loopback path adds a fixed output format, which the pump's stereo short buffer matches.
  explicit Connection(Output output) {
    LPALCRENDERSAMPLESSOFT render = nullptr;
    std::vector<ALCint> attributes{ALC_MONO_SOURCES, kChannels, ALC_STEREO_SOURCES, 1};
    if (output == Output::kDefaultDevice) {
      {
        QuietStderr quiet;
        device = alcOpenDevice(nullptr);
      }
      if (!device) throw SoundError("no sound output device can be opened");
    } else {
      QuietStderr quiet;
      device = OpenLoopback(&render);
      if (!device) throw SoundError("OpenAL cannot mix without a sound output device");
      attributes.insert(attributes.end(),
                        {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                         ALC_SHORT_SOFT, ALC_FREQUENCY, kSilentRate});
    }
    attributes.push_back(0);
    context = alcCreateContext(device, attributes.data());
    // The destructor does not run when this constructor throws, so Shut releases the device here.
    if (!context || !alcMakeContextCurrent(context)) {
      Shut();
      throw SoundError("cannot create a sound context");
    }
    // The pump starts only once the context exists and is current.
    if (render) pump = std::make_unique<SilentPump>(device, render);
  }
  ~Connection() { Shut(); }

  // The pump stops first so that no render runs against a destroyed context. Nulling the pointers
  // makes a second call harmless.
  void Shut() {
    pump.reset();
    if (context) {
      if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
  }
};

// connection_ is built first in the initialiser, so the context is current when the sources are
// generated. The last of the kSources names goes to background_.
OpenAlSoundDevice::OpenAlSoundDevice(Output output)
    : connection_(std::make_unique<Connection>(output)) {
  std::array<ALuint, kSources> sources{};
  alGetError();
  alGenSources(kSources, sources.data());
  // If this throws, the already built connection_ is destroyed and closes the device.
  if (alGetError() != AL_NO_ERROR) throw SoundError("the sound device cannot give 320 channels");
  for (int i = 0; i < kSources; ++i) {
    Channel& channel = i < kChannels ? channels_[i] : background_;
    channel.source = sources[i];
    // Sounds are not placed in space: keep every source at the listener.
    alSourcei(channel.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(channel.source, AL_ROLLOFF_FACTOR, 0.0f);
  }
}

// Makes this device's context current again in case another was made current since. Buffers and
// sources are freed before connection_, a member, closes the device.
OpenAlSoundDevice::~OpenAlSoundDevice() {
  alcMakeContextCurrent(connection_->context);
  FreeAll();
  Release(background_);
  for (Channel& channel : channels_) alDeleteSources(1, &channel.source);
  alDeleteSources(1, &background_.source);
}

// Index outside 0..kChannels-1 throws; the const overload forwards here.
OpenAlSoundDevice::Channel& OpenAlSoundDevice::At(int channel) {
  if (channel < 0 || channel >= kChannels) {
    throw SoundError("sound channel " + std::to_string(channel) + " does not exist");
  }
  return channels_[channel];
}

const OpenAlSoundDevice::Channel& OpenAlSoundDevice::At(int channel) const {
  return const_cast<OpenAlSoundDevice*>(this)->At(channel);
}

// Ids start at 1 and only grow, so a freed id is not handed out again.
SoundDevice::BufferId OpenAlSoundDevice::Register(std::shared_ptr<const AlBuffer> buffer) {
  const BufferId id = nextBuffer_++;
  buffers_.emplace(id, std::move(buffer));
  return id;
}

std::shared_ptr<const OpenAlSoundDevice::AlBuffer> OpenAlSoundDevice::MakeBuffer(
    const std::string& path) {
  std::string error;
  const auto sound = LoadWav(path, &error);
  // LoadWav's error text becomes the SoundError message.
  if (!sound) throw SoundError(error);
  return std::make_shared<const AlBuffer>(*sound);
}

SoundDevice::BufferId OpenAlSoundDevice::CreateBuffer(const std::string& path) {
  return Register(MakeBuffer(path));
}

SoundDevice::BufferId OpenAlSoundDevice::CreateBufferPcm16(const short* samples, long frames,
                                                           int channels, int rate) {
  // Reads frames × channels samples; zero frames makes an empty buffer.
  if (frames < 0 || channels < 1 || rate < 1) throw SoundError("unusable sound samples");
  WavSound sound;
  sound.rate = rate;
  sound.channels = channels;
  sound.samples.assign(samples, samples + frames * channels);
  return Register(std::make_shared<const AlBuffer>(sound));
}

// An unknown id is ignored. Channels still holding the buffer keep playing it.
void OpenAlSoundDevice::FreeBuffer(BufferId buffer) { buffers_.erase(buffer); }

double OpenAlSoundDevice::BufferSeconds(BufferId buffer) const {
  const auto found = buffers_.find(buffer);
  if (found == buffers_.end() || found->second->rate <= 0) return 0;
  // For example, 44100 frames at 22050 Hz gives 2.0 seconds. An unknown id gives 0.
  return static_cast<double>(found->second->frames) / found->second->rate;
}

void OpenAlSoundDevice::FreeAll() {
  // Each channel detaches its buffer before the map drops the last reference. background_ is left
  // playing.
  for (Channel& channel : channels_) Release(channel);
  buffers_.clear();
}

void OpenAlSoundDevice::Release(Channel& channel) {
  alSourceStop(channel.source);
  // Detaching comes before the reset, which may delete the AL buffer; OpenAL refuses to delete a
  // buffer a source still uses. Volume is kept.
  alSourcei(channel.source, AL_BUFFER, 0);
  channel.buffer.reset();
  channel.frequency = 0;
  channel.looping = false;
}

void OpenAlSoundDevice::SetBuffer(int channel, BufferId buffer) {
  Channel& c = At(channel);
  Release(c);
  const auto found = buffers_.find(buffer);
  // An unknown id leaves the channel released and empty.
  if (found == buffers_.end()) return;
  c.buffer = found->second;
  c.frequency = c.buffer->rate;
  alSourcei(c.source, AL_BUFFER, static_cast<ALint>(c.buffer->name));
  alSourcef(c.source, AL_PITCH, 1.0f);
  alSourcef(c.source, AL_GAIN, GainOf(c.volume));
}

bool OpenAlSoundDevice::HasBuffer(int channel) const { return At(channel).buffer != nullptr; }

void OpenAlSoundDevice::Play(int channel) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  c.looping = false;
  // Rewinding starts from the beginning even after a pause midway.
  alSourceRewind(c.source);
  alSourcei(c.source, AL_LOOPING, AL_FALSE);
  alSourcePlay(c.source);
}

void OpenAlSoundDevice::LoopPlay(int channel) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  c.looping = true;
  alSourceRewind(c.source);
  alSourcei(c.source, AL_LOOPING, AL_TRUE);
  alSourcePlay(c.source);
}

void OpenAlSoundDevice::Stop(int channel) {
  Channel& c = At(channel);
  // Pausing keeps the play position where it is.
  if (c.buffer && IsPlaying(c.source)) alSourcePause(c.source);
}

int OpenAlSoundDevice::Status(int channel) {
  Channel& c = At(channel);
  // A paused channel reports kSilent. looping reflects the last Play or LoopPlay.
  if (!c.buffer || !IsPlaying(c.source)) return kSilent;
  return c.looping ? kPlaying | kLooping : kPlaying;
}

void OpenAlSoundDevice::SetVolume(int channel, int hundredthsDb) {
  Channel& c = At(channel);
  // Without a buffer, the volume is not stored either.
  if (!c.buffer) return;
  c.volume = hundredthsDb;
  alSourcef(c.source, AL_GAIN, GainOf(hundredthsDb));
}

int OpenAlSoundDevice::Volume(int channel) const { return At(channel).volume; }

void OpenAlSoundDevice::SetFrequencyRate(int channel, double ratio) {
  Channel& c = At(channel);
  if (!c.buffer) return;
  // The pitch comes from the truncated integer. At 22050 Hz, ratio 1.5 gives 33075 and pitch 1.5.
  c.frequency = TruncatedFrequency(c.buffer->rate, ratio);
  alSourcef(c.source, AL_PITCH, static_cast<float>(c.frequency) / c.buffer->rate);
}

int OpenAlSoundDevice::Frequency(int channel) const { return At(channel).frequency; }

void OpenAlSoundDevice::SetOutputFormat(int rate, int bits, bool stereo) {
  outputRate_ = rate;
  outputBits_ = bits;
  outputStereo_ = stereo;
}

bool OpenAlSoundDevice::Reinitialise() {
  // Volumes return to 0 dB (gain 1); the background source is untouched. Returns false if the
  // device reports disconnection (when it can tell) or any AL error arose.
  alGetError();  // only errors of the reset itself count
  FreeAll();
  for (Channel& channel : channels_) {
    channel.volume = 0;
    alSourcef(channel.source, AL_GAIN, 1.0f);
  }
  ALCint connected = ALC_TRUE;
  if (alcIsExtensionPresent(connection_->device, "ALC_EXT_disconnect")) {
    alcGetIntegerv(connection_->device, ALC_CONNECTED, 1, &connected);
  }
  return connected == ALC_TRUE && alGetError() == AL_NO_ERROR;
}

void OpenAlSoundDevice::PlayInBackground(std::shared_ptr<const AlBuffer> buffer) {
  // Releasing first detaches the previous buffer before its reference can go.
  Release(background_);
  background_.buffer = std::move(buffer);
  alSourcei(background_.source, AL_BUFFER, static_cast<ALint>(background_.buffer->name));
  alSourcePlay(background_.source);
}

// This buffer is never registered. background_ holds its only reference, so StopFile frees it.
void OpenAlSoundDevice::PlayFile(const std::string& path) { PlayInBackground(MakeBuffer(path)); }

void OpenAlSoundDevice::PlayBackground(BufferId buffer) {
  const auto found = buffers_.find(buffer);
  // An unknown id is ignored. The shared reference keeps FreeBuffer from cutting the sound off.
  if (found != buffers_.end()) PlayInBackground(found->second);
}

void OpenAlSoundDevice::StopFile() { Release(background_); }

bool OpenAlSoundDevice::FilePlaying() {
  return background_.buffer && IsPlaying(background_.source);
}

std::unique_ptr<SoundDevice> CreateSoundDevice(Clock& clock, std::string* message) {
  std::string note;
  std::unique_ptr<SoundDevice> device;
  try {
    device = std::make_unique<OpenAlSoundDevice>(OpenAlSoundDevice::Output::kDefaultDevice);
  } catch (const SoundError& defaultError) {
    try {
      device = std::make_unique<OpenAlSoundDevice>(OpenAlSoundDevice::Output::kSilent);
      note = std::string(defaultError.what()) + "; sounds are mixed silently";
    } catch (const SoundError& silentError) {
      // The headless device's log is turned off.
      auto simulated = std::make_unique<HeadlessSoundDevice>(clock);
      simulated->KeepLog(false);
      device = std::move(simulated);
      note = std::string(defaultError.what()) + " and " + silentError.what() +
             "; sounds are only simulated";
    }
  }
  // note stays empty when the default output opened.
  if (message) *message = note;
  return device;
}

}  // namespace varnok
