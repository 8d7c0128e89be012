#include "app/title.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "app/data_folder.h"
#include "app/drive_layout.h"
#include "app/main.h"
#include "app/window_placement.h"
#include "data/CommonUtil.h"
#include "data/fatal_error.h"
#include "persistence/data_folders.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/posix/open_document.h"
#include "platform/screen.h"
#include "platform/sound_device.h"
#include "platform/video_reader.h"

namespace varnok {

namespace {

constexpr const char* kLineNames[TForm5::kLineCount] = {"line1", "line2", "line3", "Line4",
                                                        "line5"};
constexpr int kLineTops[TForm5::kLineCount] = {175, 235, 295, 360, 420};
constexpr const auto& kRouteFiles = TForm5::kRouteFiles;

constexpr int kTitleWidth = 900;
constexpr int kTitleHeight = 600;
constexpr int kOpeningWidth = 640;
constexpr int kOpeningHeight = 360;
constexpr int kLabelHeight = 18;

// Text buttons standing in for the small pictures of the title window.
struct ButtonLook {
  const char* name;
  const char* text;
};
constexpr ButtonLook kButtons[] = {{"cts", "クリックしてください"},
                                   {"HELP", "ヘルプ"},
                                   {"back", "戻る"},
                                   {"quit", "終了"},
                                   {"folder", "データフォルダ…"}};

// The data-folder button sits in the top right corner, where a pack's own
// pictures (lines from y 175, trains and buttons at the bottom) never are.
constexpr int kFolderButtonWidth = 136;
constexpr int kFolderButtonHeight = 24;
constexpr int kFolderButtonMargin = 8;

std::shared_ptr<Picture> CursorPicture() {
  // A right-pointing triangle; the black corner is the colour key.
  auto p = std::make_shared<Picture>();
  p->Resize(24, 24, 0);
  for (int y = 0; y < 24; ++y) {
    int half = y < 12 ? y : 23 - y;
    for (int x = 0; x < 24; ++x) {
      if (x <= half * 2 && y > 1 && y < 22) p->At(x, y) = 0xFFFFD000u;
    }
  }
  return p;
}

int RoundHalfEvenInt(long double x) { return static_cast<int>(RoundHalfEven(x)); }

// The title picture shrunk whole into the opening window, centred.
void FitIntoOpening(Sprite& s, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const long double scale = std::min(static_cast<long double>(kOpeningWidth) / width,
                                     static_cast<long double>(kOpeningHeight) / height);
  s.width = RoundHalfEvenInt(width * scale);
  s.height = RoundHalfEvenInt(height * scale);
  s.x = (kOpeningWidth - s.width) / 2;
  s.y = (kOpeningHeight - s.height) / 2;
}

}  // namespace

TForm5::TForm5(AppState& app) : app_(app) {}
TForm5::~TForm5() = default;

TForm5::Component* TForm5::Find(const std::string& name) {
  for (Component& c : components_)
    if (c.name == name) return &c;
  return nullptr;
}

const TForm5::Component* TForm5::Find(const std::string& name) const {
  for (const Component& c : components_)
    if (c.name == name) return &c;
  return nullptr;
}

bool TForm5::Visible(const std::string& name) const {
  const Component* c = Find(name);
  return c && c->visible;
}

void TForm5::SetVisible(const std::string& name, bool visible) {
  if (Component* c = Find(name)) c->visible = visible;
}

std::vector<TForm5::Component> TForm5::BuildComponents(const std::string& dir, Scene& scene) {
  auto load = [&dir](const std::string& name) {
    const std::string path = dir + name;
    try {
      return std::make_shared<Picture>(LoadPicture(path));
    } catch (const PictureError& e) {
      throw FatalError(PictureFailure(path, e));
    }
  };
  std::vector<Component> components;
  components.push_back({"Image1", 0, 0, 0, 0, true});
  for (int i = 0; i < kLineCount; ++i) {
    components.push_back({kLineNames[i], 70, kLineTops[i], 730, 60, false});
    char path[64];
    std::snprintf(path, sizeof path, "image\\title\\line%02d.bmp", i + 1);
    scene.AddPicture(kLineNames[i], load(path));
  }
  const int trainLefts[2] = {550, 700};
  for (int i = 0; i < 2; ++i) {
    std::string name = "train" + std::to_string(i + 1);
    std::shared_ptr<Picture> picture = load("image\\title\\" + name + ".bmp");
    components.push_back({name, trainLefts[i], 500, picture->width, picture->height, false});
    scene.AddPicture(name, std::move(picture));
  }
  components.push_back({"cursor", 0, 0, 24, 24, false});
  scene.AddPicture("cursor", CursorPicture());
  components.push_back({"cts", 320, 540, 260, 30, false});
  components.push_back({"HELP", 10, 571, 56, 24, false});
  components.push_back({"back", 70, 571, 56, 24, false});
  components.push_back({"quit", 11, 571, 56, 24, false});
  components.push_back({"folder", kTitleWidth - kFolderButtonWidth - kFolderButtonMargin,
                        kFolderButtonMargin, kFolderButtonWidth, kFolderButtonHeight, false});
  return components;
}

std::string TForm5::PickTitlePicture() {
  std::uniform_int_distribution<int> pick(1, 4);
  char path[64];
  std::snprintf(path, sizeof path, "image\\title\\title%02d.jpg", pick(app_.random));
  return path;
}

void TForm5::FormCreate() {
  // 1. exeDir is set by the program entry before the title window exists.
  // 3, taken first: in a folder that is no data set at all a missing picture
  // would be the wrong thing to report.
  if (!FileExists("tessaron.dat")) {
    throw FatalError("実行ファイルが正しい場所に配置されていません");
  }
  // 2. Route and train pictures.
  components_ = BuildComponents("", scene_);

  // 4. The opening window. It keeps the desktop's frame: the title bar
  // moves it and its close button ends the program, as the window's of every
  // other program do.
  app_.window.SetBorderless(false);
  app_.window.SetClientSize(kOpeningWidth, kOpeningHeight);
  clientHeight_ = kOpeningHeight;
  CentreWindow(1000, 666);

  // 5.
  revealCount_ = 0;
  timerRunning_ = true;
  nextTick_ = app_.clock.NowSeconds() + 0.1L;
  phase_ = kOpening;
  dxdrawVisible_ = true;

  // 6. The opening movie, when there is one.
  std::string movie = app_.inputs.exeDir + "move\\opening.avi";
  if (FileExists(movie)) {
    mediaLoaded_ = true;
    if (app_.movie.Open(ResolvePath(movie))) {
      app_.movie.Play();
      movieVisible_ = true;
    } else {
      app_.window.MessageBox("オープニングムービーを開けません");
    }
  }

  // 7.
  for (const char* name : kLineNames) SetVisible(name, false);
  SetVisible("HELP", false);
  SetVisible("quit", false);

  // 8. One of four title pictures, chosen once.
  titlePicture_ = PickTitlePicture();
}

void TForm5::CentreWindow(int width, int height) {
  int sw = 0, sh = 0;
  app_.window.ScreenSize(sw, sh);
  // A zoomed window is centred at the size it shows.
  const long double scale = app_.window.Scale();
  windowX_ = RoundHalfEvenInt((sw - width * scale) / 2.0L);
  windowY_ = RoundHalfEvenInt((sh - height * scale) / 2.0L);
  app_.window.SetPosition(windowX_, windowY_);
}

namespace {

std::shared_ptr<Picture> LoadTitleImage(const std::string& path) {
  try {
    return std::make_shared<Picture>(LoadPicture(path));
  } catch (const PictureError& e) {
    throw FatalError(PictureFailure(path, e));
  }
}

}  // namespace

void TForm5::LoadImage1(const std::string& path) {
  image1_ = LoadTitleImage(path);
  scene_.AddPicture("Image1", image1_);
  Component* image = Find("Image1");
  image->width = image1_->width;
  image->height = image1_->height;
}

void TForm5::Timer1Timer() {
  if (phase_ == kOpening) {
    openingTicks_++;
    if (openingTicks_ >= 1600 && dxdrawVisible_) LeaveOpening();
    // A movie that ended (or never played) would leave the window dark until
    // a click nobody was asked for: the title picture and its prompt show.
    if (mediaLoaded_ && dxdrawVisible_ && !image1_ && !app_.movie.Playing()) {
      LoadImage1(titlePicture_);
      SetVisible("cts", true);
    }
    if (!mediaLoaded_ && dxdrawVisible_) {
      try {
        app_.sound.PlayFile(ResolvePath("sound\\47222.wav"));
      } catch (const std::exception&) {
        // The title music is a nicety; the title goes on without it.
      }
      LeaveOpening();
    }
  } else if (phase_ == kLineSelection) {
    revealCount_++;
    SetVisible("quit", false);
    const int thresholds[kLineCount] = {2, 3, 4, 5, 6};
    for (int i = 0; i < kLineCount; ++i)
      if (revealCount_ > thresholds[i]) SetVisible(kLineNames[i], true);
    if (revealCount_ > 8) SetVisible("HELP", true);
    if (revealCount_ > 9) SetVisible("back", true);
    if (revealCount_ >= 12) timerRunning_ = false;
  }
}

void TForm5::LeaveOpening() {
  // The movie's sound goes on until a drive starts; only its picture goes.
  if (mediaLoaded_) movieVisible_ = false;
  dxdrawVisible_ = false;
  app_.window.SetClientSize(kTitleWidth, kTitleHeight);
  clientHeight_ = kTitleHeight;
  CentreWindow(kTitleWidth, kTitleHeight);
  phase_ = kTitlePicture;
  SetVisible("cts", true);
  // The way out is there from the first title picture on.
  SetVisible("quit", true);
  SetVisible("folder", true);
  LoadImage1(titlePicture_);
}

void TForm5::Imageclick() {
  if (phase_ == kOpening) {
    LeaveOpening();
  } else if (phase_ == kTitlePicture) {
    phase_ = kLineSelection;
    timerRunning_ = true;
    nextTick_ = app_.clock.NowSeconds() + 0.1L;
    LoadImage1("image\\title\\title2.jpg");
    SetVisible("quit", false);
    SetVisible("cts", false);
    app_.window.SetClientSize(image1_->width, image1_->height);
    clientHeight_ = image1_->height;
  }
}

void TForm5::lineclick(int line) {
  if (line < 1 || line > kLineCount) return;
  const Component* picture = Find(kLineNames[line - 1]);
  Component* cursor = Find("cursor");
  cursor->x = picture->x - 32;
  cursor->y = picture->y + 7;
  cursor->visible = true;
  SetVisible("train1", false);
  SetVisible("train2", false);
  app_.inputs.routeFileName = kRouteFiles[line - 1];
  app_.inputs.menuStationLimit = 999;
  if (line <= 3) app_.inputs.firstMenuStation = 0;
  SetVisible("train1", true);
  SetVisible("train2", true);
}

void TForm5::Trainclick(int sender) {
  if (dialogPicked_) {
    dialogPicked_ = false;
  } else {
    app_.inputs.trainDir.clear();
    std::string prefix = app_.inputs.routeFileName.substr(0, 11);
    bool second = sender == 2;
    if (prefix == "line_Local1") {
      app_.inputs.trainFileName = second ? "train_3000_6Cars.dat" : "train_1000_6Cars.dat";
    } else if (prefix == "line_Local2") {
      app_.inputs.trainFileName = second ? "train_3000_8Cars.dat" : "train_1000_8Cars.dat";
    } else {
      app_.inputs.trainFileName = second ? "train_3000.dat" : "train_1000.dat";
    }
  }
  StartChosenDrive();
}

void TForm5::ShowProgress(const std::string& text) {
  label1_ = text;
  Present();
}

void TForm5::ResetMedia() {
  app_.movie.Close();
  app_.sound.StopFile();
  mediaLoaded_ = false;
  movieVisible_ = false;
}

void TForm5::StartChosenDrive() {
  DriveInputs& in = app_.inputs;
  // 3, 4.
  // Only a file that is not there is "not implemented"; one that is there but
  // cannot be read (a FIFO, a folder) is the loader's to name.
  if (in.routeFileName.empty() || FileProblem(in.exeDir + in.routeFileName) == kFileMissing) {
    app_.window.MessageBox("選択されたシナリオ" + DisplayPath(in.routeFileName) + "は未実装です");
    return;
  }
  if (FileProblem(in.trainDir + in.trainFileName) == kFileMissing) {
    // The box names the file only; where it was looked for goes to the terminal.
    std::cerr << "varnok: no train file "
              << std::filesystem::absolute(in.trainDir + in.trainFileName).string() << '\n';
    app_.window.MessageBox("選択された列車" + DisplayPath(in.trainFileName) + "は未実装です");
    return;
  }
  // 5.
  ResetMedia();
  try {
    app_.sound.PlayFile(ResolvePath("sound\\start.wav"));
  } catch (const std::exception&) {
  }
  // 6. The progress strip appears below the picture.
  app_.window.SetClientSize(kTitleWidth, kTitleHeight + kLabelHeight);
  clientHeight_ = kTitleHeight + kLabelHeight;
  label1Shown_ = true;
  ShowProgress("Formを作成しています");

  // 7. A new driving window; its creation is the whole set-up.
  Services services{app_.window,
                    app_.sound,
                    app_.video,
                    app_.store,
                    app_.clock,
                    app_.random,
                    [this](const std::string& text) { ShowProgress(text); },
                    app_.joysticks,
                    app_.serial};
  auto restore = [this] {
    // 8. Back to the line selection.
    app_.window.SetMenu(nullptr);
    app_.window.SetClientSize(kTitleWidth, kTitleHeight);
    clientHeight_ = kTitleHeight;
    label1Shown_ = false;
    app_.window.SetPosition(windowX_, windowY_);
    app_.window.SetTitle("鉄道運転シミュレータ");
    // The faded-out window comes back only once it holds the title again,
    // never with the last cab frame cut to the title's size.
    Present();
    app_.window.SetOpacity(255);
    SaveWindowPlacement(app_.store, app_.window);
  };
  if (beforeDrive) beforeDrive();
  lastDrive_ = std::make_unique<TForm1>(in, app_.wide, services);
  try {
    lastDrive_->FormCreate();
    // A folder driven from, also one given with --data, is offered again.
    if (remembersDriveFolders) RememberDataFolder(app_.store, FolderOf(in.exeDir));
    ApplyDriveLayout(lastDrive_->drive());
    app_.window.SetPosition(0, 0);
    if (runDrive) {
      runDrive(*lastDrive_);
    } else {
      RunDrive(*lastDrive_, nullptr);
    }
  } catch (const FatalError&) {
    // A data error ends the program after its message; the entry shows it.
    throw;
  } catch (const std::exception& e) {
    restore();
    if (driveFinished) driveFinished(lastDrive_);
    app_.window.MessageBox(e.what());
    return;
  }
  restore();
  if (driveFinished) driveFinished(lastDrive_);
}

void TForm5::Menumousedown(int sender) {
  std::optional<std::string> path = app_.window.OpenFileDialog(
      "この路線を任意の列車で運転することができます", "列車データファイル (*.dat)", "*.dat");
  if (!path) return;
  app_.inputs.trainDir = SplitPath(*path, 0);
  app_.inputs.trainFileName = SplitPath(*path, 1);
  dialogPicked_ = true;
  Trainclick(sender);
}

void TForm5::backclick() {
  phase_ = kTitlePicture;
  LoadImage1(titlePicture_);
  for (const char* name : kLineNames) SetVisible(name, false);
  SetVisible("train1", false);
  SetVisible("train2", false);
  SetVisible("HELP", false);
  SetVisible("cursor", false);
  SetVisible("back", false);
  SetVisible("cts", true);
  SetVisible("quit", true);
}

void TForm5::helpclick() {
  const std::string readme = ResolvePath("readme.html");
  if (OpenDocument(readme)) return;
  // Without a desktop opener the user can still open the page by hand.
  app_.window.MessageBox("ヘルプを開くプログラム (xdg-open) が見つかりません。\n" +
                         std::filesystem::absolute(readme).string() +
                         " をブラウザで開いてください");
}

void TForm5::folderClick() {
  const DataFolderRequest request =
      MakeDataFolderRequest(app_.store, FolderOf(app_.inputs.exeDir), "");
  const std::optional<std::string> folder = app_.window.DataFolderDialog(request);
  if (folder) OpenDataFolder(*folder);
  // Time spent choosing is no idle time for the attract mode.
  lastInputSeconds_ = app_.clock.NowSeconds();
}

bool TForm5::OpenDataFolder(const std::string& folder) {
  if (!HoldsDataSet(folder)) {
    app_.window.MessageBox(std::string(kNotADataFolder) + "\n" + folder);
    return false;
  }
  // Everything the title shows is read before anything changes, so that a
  // broken pack leaves the title as it was.
  const std::string dir = folder.ends_with('/') ? folder : folder + "/";
  Scene scene;
  std::vector<Component> components;
  std::shared_ptr<Picture> image;
  const std::string title = PickTitlePicture();
  try {
    components = BuildComponents(dir, scene);
    image = LoadTitleImage(dir + title);
    LoadTitleImage(dir + "image\\title\\title2.jpg");
  } catch (const FatalError& e) {
    app_.window.MessageBox(FatalText(e));
    return false;
  }
  std::string exeDir, error;
  if (!EnterDataFolder(folder, exeDir, error)) {
    app_.window.MessageBox(error);
    return false;
  }
  ResetMedia();
  app_.inputs = DriveInputs{};
  app_.inputs.exeDir = exeDir;
  app_.inputs.menuStationLimit = 999;
  dialogPicked_ = false;
  scene_ = std::move(scene);
  components_ = std::move(components);
  titlePicture_ = title;
  image1_ = std::move(image);
  scene_.AddPicture("Image1", image1_);
  Component* picture = Find("Image1");
  picture->width = image1_->width;
  picture->height = image1_->height;
  // The title picture, as after the opening.
  phase_ = kTitlePicture;
  revealCount_ = 0;
  timerRunning_ = false;
  dxdrawVisible_ = false;
  label1Shown_ = false;
  SetVisible("cts", true);
  SetVisible("quit", true);
  SetVisible("folder", true);
  app_.window.SetClientSize(kTitleWidth, kTitleHeight);
  clientHeight_ = kTitleHeight;
  // The help beside a drive is this folder's, read when it is asked for.
  app_.wide.auxWindows.help = HelpText{};
  RememberDataFolder(app_.store, FolderOf(exeDir));
  try {
    app_.sound.PlayFile(ResolvePath("sound\\47222.wav"));
  } catch (const std::exception&) {
    // The title music is a nicety; the title goes on without it.
  }
  Present();
  return true;
}

void TForm5::quitClick() {
  lastDrive_.reset();
  if (FormCloseQuery()) quit_ = true;
}

bool TForm5::FormCloseQuery() { return app_.window.Confirm("終了しますか？"); }

void TForm5::HandleEvent(const InputEvent& e) {
  if (e.type == InputEvent::Type::Quit) {
    // SIGINT and SIGTERM end the program as asked, without a question.
    if (e.name == "signal" || FormCloseQuery()) quit_ = true;
    return;
  }
  if (e.type != InputEvent::Type::MouseDown) return;
  auto hit = [&](const char* name) {
    const Component* c = Find(name);
    return c && c->visible && e.x >= c->x && e.y >= c->y && e.x < c->x + c->width &&
           e.y < c->y + c->height;
  };
  if (e.button == MouseButton::Right) {
    for (int i = 0; i < kLineCount; ++i)
      if (hit(kLineNames[i])) return Menumousedown(10 + i + 1);
    if (hit("train1")) return Menumousedown(1);
    if (hit("train2")) return Menumousedown(2);
    return;
  }
  if (e.button != MouseButton::Left) return;
  if (hit("folder")) return folderClick();
  if (hit("HELP")) return helpclick();
  if (hit("back")) return backclick();
  if (hit("quit")) return quitClick();
  for (int i = 0; i < kLineCount; ++i)
    if (hit(kLineNames[i])) return lineclick(i + 1);
  if (hit("train1")) return Trainclick(1);
  if (hit("train2")) return Trainclick(2);
  // Everything else is the picture, the click-to-start sign or the movie.
  Imageclick();
}

void TForm5::RebuildScene() {
  scene_.sprites.clear();
  scene_.texts.clear();
  scene_.video.reset();
  if (dxdrawVisible_ && movieVisible_ && moviePicture_) {
    scene_.video = moviePicture_;
  }
  for (const Component& c : components_) {
    if (!c.visible) continue;
    if (c.name == "Image1" && !image1_) continue;
    if (scene_.FindPicture(c.name)) {
      Sprite s;
      s.picture = c.name;
      s.x = c.x;
      s.y = c.y;
      s.z = c.name == "Image1" ? 0 : 1;
      if (c.name == "Image1" && phase_ == kOpening) FitIntoOpening(s, c.width, c.height);
      scene_.AddSprite(s);
      continue;
    }
    for (const ButtonLook& b : kButtons) {
      if (c.name != b.name) continue;
      SceneText t;
      t.text = b.text;
      t.x = c.x;
      t.y = c.y;
      t.width = c.width;
      t.height = c.height;
      t.size = c.name == "cts" ? 20 : 14;
      t.bold = true;
      if (phase_ == kOpening) {
        // Centred low in the small opening window.
        t.x = (kOpeningWidth - c.width) / 2;
        t.y = kOpeningHeight - c.height - 24;
      }
      t.background = 0xC0202838u;
      scene_.texts.push_back(t);
    }
  }
  if (label1Shown_) {
    SceneText label;
    label.text = label1_;
    label.x = 0;
    label.y = kTitleHeight;
    label.width = 800;
    label.height = kLabelHeight;
    label.size = 13;
    label.colour = 0xFF000000u;
    label.background = 0xFFFFFFFFu;
    scene_.texts.push_back(label);
  }
}

void TForm5::Present() {
  if (dxdrawVisible_ && movieVisible_) {
    if (!moviePicture_) moviePicture_ = std::make_shared<Picture>();
    if (app_.movie.CurrentFrame(*moviePicture_)) scene_.videoVersion++;
  }
  RebuildScene();
  app_.window.Present(scene_);
}

void TForm5::StartAttract() {
  // The first demo line with its first train, driven by the automatic driver;
  // the user's own choice is put back afterwards.
  const DriveInputs chosen = app_.inputs;
  app_.inputs.routeFileName = kRouteFiles[0];
  app_.inputs.trainDir.clear();
  app_.inputs.trainFileName = "train_1000.dat";
  app_.inputs.firstMenuStation = 0;
  app_.inputs.menuStationLimit = 999;
  if (!FileExists(app_.inputs.exeDir + app_.inputs.routeFileName) ||
      !FileExists(app_.inputs.trainFileName)) {
    app_.inputs = chosen;
    return;
  }
  // A demonstration is neither recorded nor run by anyone else's loop.
  auto drive = runDrive;
  auto before = beforeDrive;
  const bool remembers = remembersDriveFolders;
  beforeDrive = nullptr;
  remembersDriveFolders = false;
  runDrive = [this](TForm1& form) {
    form.StartDemonstration();
    RunDrive(form, nullptr, [&] {
      if (attractWatch) attractWatch(form);
    });
  };
  StartChosenDrive();
  runDrive = drive;
  beforeDrive = before;
  remembersDriveFolders = remembers;
  app_.inputs = chosen;
}

void TForm5::Run() {
  app_.window.SetTitle("鉄道運転シミュレータ");
  app_.window.Show(true);
  lastInputSeconds_ = app_.clock.NowSeconds();
  while (!quit_) {
    InputEvent event;
    while (!quit_ && app_.window.PollEvent(event)) {
      lastInputSeconds_ = app_.clock.NowSeconds();
      HandleEvent(event);
    }
    if (quit_) break;
    long double now = app_.clock.NowSeconds();
    if (phase_ != kOpening && now - lastInputSeconds_ >= attractSeconds) {
      StartAttract();
      lastInputSeconds_ = app_.clock.NowSeconds();
      continue;
    }
    if (timerRunning_ && now >= nextTick_) {
      Timer1Timer();
      nextTick_ += 0.1L;
      if (nextTick_ <= now) nextTick_ = now + 0.1L;
    }
    Present();
    app_.clock.SleepMs(10);
  }
}

}  // namespace varnok
