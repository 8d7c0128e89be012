// The title window: opening movie, title picture, line and train choice, and
// the start of each drive.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "drive/drive.h"

namespace varnok {

class Clock;
class MoviePlayer;
class SoundDevice;
class Store;
class TForm1;
class VideoReader;
class Window;

// The services and program-wide state the application owns.
struct AppState {
  Window& window;
  SoundDevice& sound;
  VideoReader& video;
  MoviePlayer& movie;
  Store& store;
  Clock& clock;
  std::mt19937 random;
  DriveInputs inputs;
  ProgramWide wide;
  // Game controllers and the serial port; none when null.
  Joysticks* joysticks = nullptr;
  SerialPort* serial = nullptr;
};

class TForm5 {
 public:
  enum Phase { kOpening = 0, kTitlePicture = 2, kLineSelection = 3 };
  static constexpr int kLineCount = 5;
  // The route file of each line picture.
  static constexpr const char* kRouteFiles[kLineCount] = {
      "line_RapidExp1.dat", "line_RapidExp3.dat", "line_RapidExp2.dat", "line_Local1.dat",
      "line_Local2.dat"};

  explicit TForm5(AppState& app);
  ~TForm5();

  // Loads the pictures and starts the opening. Raises FatalError when the data
  // directory is not where the program expects it.
  void FormCreate();
  void Timer1Timer();
  void Imageclick();
  void lineclick(int line);        // 1..5
  void Trainclick(int sender);     // 1, 2: train pictures; 10 + n: line picture n
  void Menumousedown(int sender);  // right button on a line or train picture
  void backclick();
  void helpclick();
  void quitClick();
  // The "データフォルダ…" button: the data-folder dialog, and the folder chosen
  // in it opened.
  void folderClick();
  // Makes `folder` the data folder as --data would (the working directory and
  // exeDir), remembers it, and starts the title again from its title picture.
  // A folder without a data set, or whose title pictures cannot be read, is
  // reported and changes nothing: false.
  bool OpenDataFolder(const std::string& folder);
  // The windowed program lists the folder of every drive it starts among the
  // data folders; a headless run leaves the store alone.
  bool remembersDriveFolders = false;
  // True when the user confirmed closing.
  bool FormCloseQuery();

  // Steps 3 to 8 of the train choice with names already set in the inputs:
  // the existence checks, then the drive itself.
  void StartChosenDrive();

  // The title window's own loop until the program ends.
  void Run();
  // Attract mode: after this long without input the title plays a demo line
  // with the automatic driver until a key is pressed.
  long double attractSeconds = 60;
  void StartAttract();
  // Looks at the demonstration drive on every pass of its loop (tests).
  std::function<void(TForm1&)> attractWatch;
  bool Quit() const { return quit_; }

  // Called just before each drive's set-up begins (a recorder takes the seed
  // and the clock here).
  std::function<void()> beforeDrive;
  // How a created drive is run; the headless runner replaces the windowed loop.
  std::function<void(TForm1&)> runDrive;
  // Called with every drive once its set-up is done (the headless runner keeps it).
  std::function<void(std::unique_ptr<TForm1>&)> driveFinished;

  Phase phase() const { return phase_; }
  int revealCount() const { return revealCount_; }
  // The title picture chosen for this data folder.
  const std::string& titlePicture() const { return titlePicture_; }
  bool timerRunning() const { return timerRunning_; }
  // Visibility of a named component ("line1", "train2", "cts", "HELP", ...).
  bool Visible(const std::string& name) const;

  // Delivers one window event to the title's handlers.
  void HandleEvent(const InputEvent& event);
  void Present();

 private:
  struct Component {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
  };
  Component* Find(const std::string& name);
  const Component* Find(const std::string& name) const;
  void SetVisible(const std::string& name, bool visible);
  // Every component, with the line and train pictures of the data folder
  // `dir` ("": the working directory) added to `scene`.
  static std::vector<Component> BuildComponents(const std::string& dir, Scene& scene);
  std::string PickTitlePicture();
  void LoadImage1(const std::string& path);
  void LeaveOpening();
  void CentreWindow(int width, int height);
  void ShowProgress(const std::string& text);
  void RebuildScene();
  void ResetMedia();

  AppState& app_;
  Phase phase_ = kOpening;
  int openingTicks_ = 0;
  int revealCount_ = 0;
  bool timerRunning_ = false;
  long double nextTick_ = 0;
  bool mediaLoaded_ = false;   // MediaPlayer1 has a file name
  bool movieVisible_ = false;  // MediaPlayer1's picture is shown
  bool dxdrawVisible_ = true;  // DXDraw1
  bool dialogPicked_ = false;
  bool quit_ = false;
  std::string titlePicture_;
  std::string label1_;
  bool label1Shown_ = false;
  int clientHeight_ = 360;
  int windowX_ = 0, windowY_ = 0;
  std::vector<Component> components_;
  std::shared_ptr<Picture> image1_;
  std::shared_ptr<Picture> moviePicture_;
  Scene scene_;
  std::unique_ptr<TForm1> lastDrive_;
  long double lastInputSeconds_ = 0;
};

}  // namespace varnok
