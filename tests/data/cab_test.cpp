/*
 * Tests how train-file cab sections are read and how their sprites are made. TrainFolder writes
 * pictures and a Shift-JIS train_cab.dat into a temporary folder. LoadTrainFile parses the file
 * into a CabLayout and Scene, and CreateCabSprites then creates the remaining pictures and sprites
 * into the Scene and CabSprites. Strip sections load their picture while the file is read, so
 * their sprites exist before CreateCabSprites runs. Failures surface as a FatalError whose message
 * is kFileError plus a section label, or a picture name plus a fixed suffix.
 */
#include "data/cab.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/fatal_error.h"
#include "data/temp_files.h"
#include "platform/pictures/picture_loader.h"
#include "platform/screen.h"
#include "presentation/cab_view.h"

namespace varnok {
namespace {

// Prefix of every parse error; the tests append the section label to it.
const std::string kFileError = "車両ファイルに誤りがあります";
// ARGB with alpha in the top byte; the tests read alpha with >> 24.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// A train folder with its train file and pictures.
struct TrainFolder {
  // dir is declared first, so it is built before the fields that use it and destroyed after them.
  test::TempDir dir;
  TrainSpec train;
  CabLayout cab;
  Scene scene;
  CabSprites sprites;

  // Creates parent folders first, so names such as image/panel.png can be written.
  void WritePicture(const std::string& name, int width, int height, uint32_t fill = kWhite) {
    Picture picture;
    picture.Resize(width, height, fill);
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    ASSERT_TRUE(SavePng(picture, dir / name));
  }
  // Parses only; pictures other than strips are not yet created.
  void Load(std::string_view text) {
    test::WriteBytes(dir / "train_cab.dat", test::ShiftJis(text));
    LoadTrainFile(dir.Dir(), "train_cab.dat", train, cab, scene);
  }
  void LoadAndCreate(std::string_view text) {
    Load(text);
    CreateCabSprites(dir.Dir(), cab, scene, sprites);
  }
  // The FatalError message of loading and creating; "" when both succeed.
  std::string Error(std::string_view text) {
    try {
      LoadAndCreate(text);
    } catch (const FatalError& e) {
      return e.what();
    }
    return "";
  }
};

// One value per line: tag, file, x, y.
std::string LampSection(const std::string& tag, const std::string& file, int x, int y) {
  return tag + "\n" + file + "\n" + std::to_string(x) + "\n" + std::to_string(y) + "\n";
}

// Adds width 20, height 80, zero -135 and one 2.25; the speed and current needles need one more
// line from the caller.
std::string NeedleSection(const std::string& tag, const std::string& file, int x, int y) {
  return tag + "\n" + file + "\n" + std::to_string(x) + "\n" + std::to_string(y) +
         "\n20\n80\n-135\n2.25\n";
}

// x, y, pattern width 8 and height 6 come before the file name, unlike lamps.
std::string StripSection(const std::string& tag, const std::string& file, int x, int y) {
  return tag + "\n" + std::to_string(x) + "\n" + std::to_string(y) + "\n8\n6\n" + file + "\n";
}

// Each group is a name, x = i and y = 5, and the list ends with "#".
std::string OthersSection(int groups) {
  std::string text = "[Others]\n";
  for (int i = 0; i < groups; ++i) text += "p.png\n" + std::to_string(i) + "\n" + "5\n";
  return text + "#\n";
}

// The [Lamp_signal] list reads 110, an empty line, then 75 up to "#". [Digi_Speed] has pattern
// height 4 and an empty file line. [Needle_MR_L] reads file, left, zero and one.
TEST(CabSections, ReadEveryKindOfDefinition) {
  TrainFolder f;
  f.WritePicture("strip.png", 32, 6);
  f.Load(
      "[Clock]\n400\n300\n45\n"
      "[Lamp_Door]\nimg\\door.bmp\n12\n-3\n"
      "[Lamp_YG]\nyg.bmp\n1\n2\n"
      "[Needle_Speed]\nspeed.bmp\n100\n200\n10\n80\n-135\n2.25\n0.5\n"
      "[Needle_I]\ni.bmp\n300\n210\n10\n70\n-90\n0.125\n1\n"
      "[Needle_MR_L]\nmr.bmp\n640\n500\n0.25\n"
      "[Lamp_signal]\n10\n20\n8\n6\nstrip.png\n110\n\n75\n#\n"
      "[Digi_Speed]\n1\n2\n3\n4\n\n"
      "[Others]\nleft.bmp\n5\n6\nright.bmp\n7\n8\n# end\n");
  const CabLayout& c = f.cab;
  EXPECT_EQ(c.clock.x, 400);
  EXPECT_EQ(c.clock.y, 300);
  EXPECT_EQ(c.clock.handLength, 45);
  EXPECT_EQ(c.lampDoor.name, "img\\door.bmp");
  EXPECT_EQ(c.lampDoor.Left, 12);
  EXPECT_EQ(c.lampDoor.Top, -3);
  EXPECT_EQ(c.lampYG.name, "yg.bmp");
  const Meter& speed = c.needleSpeed;
  EXPECT_EQ(speed.name, "speed.bmp");
  EXPECT_EQ(speed.Left, 100);
  EXPECT_EQ(speed.Top, 200);
  EXPECT_EQ(speed.Width, 10);
  EXPECT_EQ(speed.Height, 80);
  EXPECT_EQ(speed.zero, -135);
  EXPECT_EQ(speed.one, 2.25L);
  EXPECT_EQ(speed.c, 0.5L);
  EXPECT_EQ(c.needleI.one, 0.125L);
  EXPECT_EQ(c.needleI.sign, 1);
  EXPECT_EQ(c.needleMRL.Left, 640);
  EXPECT_EQ(c.needleMRL.zero, 500);
  EXPECT_EQ(c.needleMRL.one, 0.25L);
  EXPECT_EQ(c.lampSignal.x, 10);
  EXPECT_EQ(c.lampSignal.patternHeight, 6);
  EXPECT_EQ(c.lampSignal.file, "strip.png");
  // An empty line takes its place in the speed list.
  EXPECT_EQ(std::vector<int>(c.cabSignalSpeeds.begin(), c.cabSignalSpeeds.end()),
            (std::vector<int>{110, 0, 75}));
  // A strip without a file makes no picture and no sprite.
  EXPECT_EQ(c.digiSpeed.patternHeight, 4);
  EXPECT_EQ(c.digiSpeed.sprite, -1);
  ASSERT_EQ(c.others.count, 2);
  EXPECT_EQ(c.others[1].name, "right.bmp");
  EXPECT_EQ(c.others[1].Left, 7);
  EXPECT_EQ(c.others[1].Top, 8);
  // Only the strip exists so far.
  ASSERT_EQ(f.scene.sprites.size(), 1u);
  EXPECT_EQ(f.scene.sprites[0].picture, "img_cabsignal");
}

struct Expected {
  std::string key;
  int z;
  bool visible;
};

TEST(CreateCabSprites, MakesEverySpriteInTheFixedOrderWithItsDepthAndVisibility) {
  TrainFolder f;
  f.WritePicture("p.png", 6, 4);
  f.WritePicture("image/panel.png", 40, 30);
  f.WritePicture("strip.png", 32, 12);
  // The section names IMAGE\Panel.PNG while the file on disk is image/panel.png; the panel still
  // loads at 40x30.
  std::string text = LampSection("[Panel]", "IMAGE\\Panel.PNG", 0, 7);
  // Strips are read (and drawn) before the panel pictures are created.
  text += StripSection("[NotchImageB]", "strip.png", 50, 60);
  text += StripSection("[Lamp_signal]", "strip.png", 1, 2) + "#\n";
  for (const char* tag :
       {"[Panel2]",     "[Lamp_Door]",  "[Lamp_Power]", "[Lamp_EB]",    "[Lamp_Gen]",
        "[Lamp_Air]",   "[Lamp_Fin]",   "[Lamp_Ele]",   "[Lamp_Ats1]",  "[Lamp_Ats2]",
        "[Lamp_Ats3]",  "[Lamp_TASC1]", "[Lamp_TASC2]", "[Lamp_TASC3]", "[Lamp_ATSP1]",
        "[Lamp_ATSP2]", "[Lamp_G]",     "[Lamp_YG]",    "[Lamp_Y]",     "[Lamp_YY]",
        "[Lamp_R]",     "[Lamp_Fwd]",   "[Lamp_Back]",  "[Lamp_Stop]",  "[Lamp_Const]"}) {
    text += LampSection(tag, "p.png", 3, 4);
  }
  for (const char* tag : {"[Needle_Brake]", "[Needle_BC]", "[Needle_SAP]", "[Needle_ER]",
                          "[Needle_BP]", "[Needle_MR]", "[Needle_V]"}) {
    text += NeedleSection(tag, "p.png", 5, 6);
  }
  // The extra line after the speed needle fills its c field; after the current needle it fills
  // sign.
  text += NeedleSection("[Needle_Speed]", "p.png", 5, 6) + "0\n";
  text += NeedleSection("[Needle_I]", "p.png", 5, 6) + "2\n";
  for (const char* tag : {"[Needle_BC_L]", "[Needle_MR_L]", "[Needle_Ip_L]", "[Needle_Ib_L]"}) {
    // Linear needles read file, x, zero and one, so 400 is the value-0 position.
    text += std::string(tag) + "\np.png\n9\n400\n0.5\n";
  }
  text += StripSection("[NotchImageP]", "strip.png", 70, 80);
  text += OthersSection(2);
  f.LoadAndCreate(text);

  // Sprite order is fixed by CreateCabSprites, not by the file. The three strips come first (0 to
  // 2) because they were made during reading.
  const std::vector<Expected> expected = {
      {"img_lamp_b", 32, true},          {"img_cabsignal", 30, true},
      {"img_lamp_p", 31, true},          {"img_Panel", 0, true},
      {"img_Panel2", 50, true},          {"img_Lamp_Door", 30, true},
      {"img_Lamp_Power", 52, true},      {"img_Lamp_EB", 53, true},
      {"img_Lamp_Gen", 54, true},        {"img_Lamp_Air", 54, true},
      {"img_Lamp_fin", 55, true},        {"img_Lamp_Ele", 26, true},
      {"img_Lamp_Ats1", 57, false},      {"img_Lamp_Ats2", 58, false},
      {"img_Lamp_Ats3", 58, false},      {"img_Lamp_tasc1", 58, false},
      {"img_Lamp_tasc2", 58, false},     {"img_Lamp_tasc3", 58, false},
      {"img_Lamp_Atsp1", 59, false},     {"img_Lamp_Atsp2", 60, false},
      {"img_Lamp_Fwd", 11, true},        {"img_Lamp_Bck", 12, false},
      {"img_Lamp_stopalert", 63, false}, {"img_Needle_speed", 64, true},
      {"img_Needle_brake", 64, true},    {"img_Needle_ER", 66, true},
      {"img_Needle_BP", 68, true},       {"img_Needle_MR", 65, true},
      {"img_Needle_SAP", 69, true},      {"img_Needle_BC", 67, true},
      {"img_Needle_V", 70, true},        {"img_Needle_I", 71, true},
      {"img_Lamp_const", 72, false},     {"img_Needle_BC_L", 23, true},
      {"img_Needle_MR_L", 24, true},     {"img_Needle_Ip_L", 23, true},
      {"img_Needle_Ib_L", 23, true},     {"img_other0", 70, false},
      {"img_other1", 71, false},
  };
  ASSERT_EQ(f.scene.sprites.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Sprite& s = f.scene.sprites[i];
    EXPECT_EQ(s.picture, expected[i].key) << i;
    EXPECT_EQ(s.z, expected[i].z) << expected[i].key;
    EXPECT_EQ(s.visible, expected[i].visible) << expected[i].key;
    EXPECT_NE(f.scene.FindPicture(s.picture), nullptr) << expected[i].key;
  }
  using Box = std::array<int, 4>;
  auto box = [&f](int i) {
    const Sprite& s = f.scene.sprites[static_cast<size_t>(i)];
    return Box{s.x, s.y, s.width, s.height};
  };
  // Pictures are drawn at their own size, strips at their pattern size, and a
  // linear needle starts at its value-0 position.
  EXPECT_EQ(box(3), (Box{0, 7, 40, 30}));
  EXPECT_EQ(box(0), (Box{50, 60, 8, 6}));
  EXPECT_EQ(f.scene.FindPicture("img_lamp_b")->patternWidth, 8);
  EXPECT_EQ(box(33), (Box{9, 400, 6, 4}));

  const CabSprites& s = f.sprites;
  // CabSprites keeps each sprite's index and top; others[1] is index 38 with top 5.
  EXPECT_EQ(std::tie(s.panel.index, s.panel.top), std::make_tuple(3, 7));
  EXPECT_EQ(std::tie(s.notchImageB.index, s.notchImageB.top), std::make_tuple(0, 60));
  EXPECT_EQ(std::tie(s.lampSignal.index, s.notchImageP.index), std::make_tuple(1, 2));
  EXPECT_EQ(std::tie(s.needleBCL.index, s.needleBCL.top), std::make_tuple(33, 400));
  EXPECT_EQ(std::tie(s.others[1].index, s.others[1].top), std::make_tuple(38, 5));
  EXPECT_FALSE(s.digiSpeed.Exists());
  EXPECT_FALSE(s.others[2].Exists());

  // Equal Z keeps the creation order: the strips read earlier come first.
  std::vector<int> order = f.scene.DrawOrder();
  order.resize(10);
  EXPECT_EQ(order, (std::vector<int>{3, 20, 33, 35, 36, 34, 11, 1, 5, 2}));
}

// No [Panel] section and an empty file name for [Lamp_Power] both leave the sprite absent; only
// the door lamp exists, at index 0.
TEST(CreateCabSprites, AbsentSectionsMakeNoSprite) {
  TrainFolder f;
  f.WritePicture("door.png", 5, 5);
  f.LoadAndCreate(LampSection("[Lamp_Door]", "door.png", 1, 2) +
                  LampSection("[Lamp_Power]", "", 1, 2));
  EXPECT_FALSE(f.sprites.panel.Exists());
  EXPECT_FALSE(f.sprites.lampPower.Exists());
  EXPECT_EQ(f.sprites.lampDoor.index, 0);
  EXPECT_EQ(f.scene.sprites.size(), 1u);
}

TEST(CreateCabSprites, OthersTakeElevenGroupsWithRisingDepthAndStartHidden) {
  TrainFolder f;
  f.WritePicture("p.png", 2, 2);
  // Eleven groups give depths 70 to 80, all hidden; a twelfth group is a [Others] error.
  f.LoadAndCreate(OthersSection(11));
  ASSERT_EQ(f.scene.sprites.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    const Sprite& s = f.scene.sprites[static_cast<size_t>(i)];
    EXPECT_EQ(s.picture, "img_other" + std::to_string(i));
    EXPECT_EQ(s.z, 70 + i);
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(f.sprites.others[static_cast<size_t>(i)].index, i);
  }
  EXPECT_EQ(TrainFolder().Error(OthersSection(12)), kFileError + "[Others]");
}

TEST(CabSections, CabSignalSpeedListHoldsTwelveEntries) {
  const std::string head = "[Lamp_signal]\n1\n2\n3\n4\n\n";
  std::string rows;
  // Twelve entries, 0 to 110, fill the list; a thirteenth, or a list ending without "#", is an
  // error.
  for (int i = 0; i < 12; ++i) rows += std::to_string(i * 10) + "\n";
  TrainFolder f;
  f.Load(head + rows + "#\n");
  EXPECT_EQ(f.cab.cabSignalSpeeds.count, 12);
  EXPECT_EQ(f.cab.cabSignalSpeeds[11], 110);
  EXPECT_EQ(TrainFolder().Error(head + rows + "120\n#\n"), kFileError + "[Lamp_signal]");
  EXPECT_EQ(TrainFolder().Error(head + "1\n"), kFileError + "[Lamp_signal]");
}

TEST(CabSections, ErrorsNameTheSection) {
  struct Case {
    std::string file;
    std::string label;  // "" when the file loads
  };
  const Case cases[] = {
      {"[Clock]\n1\nx\n3\n", "- アナログ時計"},
      {"[Panel2]\np.png\n1\n", "- 運転台パネル"},
      {"[Lamp_ATSP2]\np.png\n1\n1.5\n", "- 運転台パネル2"},
      {"[Lamp_G]\np.png\nx\n1\n", "- 運転台パネル3"},
      {"[Lamp_Const]\np.png\nx\n1\n", "- 運転台パネル3"},
      // Without its eighth line the next tag line is taken as the decimal.
      {NeedleSection("[Needle_Speed]", "p.png", 1, 2) + "[Panel]\np.png\n0\n0\n", "- 速度計"},
      {NeedleSection("[Needle_I]", "p.png", 1, 2) + "0.5\n", "- 電流計"},
      {NeedleSection("[Needle_V]", "p.png", 1, 2), ""},
      {"[Needle_SAP]\np.png\n1\n2\n3\n4\n5\nx\n", "- SAP圧力計"},
      {"[Needle_BC_L]\np.png\n1\n2\n", "- BC圧力計（リニア）"},
      {"[Needle_MR_L]\np.png\n1\nx\n0.5\n", "- MR圧力計（リニア）"},
      {"[Needle_Ip_L]\np.png\n1\n2\nx\n", "- 力行電流計（リニア）"},
      {"[NotchImageB2]\n1\n2\nwide\n4\np.png\n", "[NotchImageB2]"},
      {"[Others]\np.png\n1\n", "[Others]"},
      {"[Others]\np.png\n1\n2\n", "[Others]"},  // never terminated
  };
  for (const Case& c : cases) {
    TrainFolder f;
    f.WritePicture("p.png", 2, 2);
    // Each case also writes p.png so picture loading cannot be the failure.
    EXPECT_EQ(f.Error(c.file), c.label.empty() ? "" : kFileError + c.label) << c.file;
  }
}

TEST(CreateCabSprites, TheBottomLeftColourIsTransparent) {
  struct Case {
    uint32_t corner;
    uint32_t blackAlpha;
  };
  // The pixel at (0, 1) of a 3x2 picture sets the key colour. With a black corner, the black pixel
  // at (2, 0) also turns transparent; with a magenta corner it stays at 255. White is opaque in
  // both cases.
  for (const Case& c : {Case{kBlack, 0}, Case{0xFFFF00FFu, 255}}) {
    TrainFolder f;
    Picture picture;
    picture.Resize(3, 2, kWhite);
    picture.At(0, 1) = c.corner;
    picture.At(2, 0) = kBlack;
    ASSERT_TRUE(SavePng(picture, f.dir / "panel.png"));
    f.LoadAndCreate(LampSection("[Panel]", "panel.png", 0, 0));
    const ScenePicture* shown = f.scene.FindPicture("img_Panel");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->picture->At(0, 1) >> 24, 0u);
    EXPECT_EQ(shown->picture->At(2, 0) >> 24, c.blackAlpha);
    EXPECT_EQ(shown->picture->At(1, 1) >> 24, 255u);
  }
}

TEST(CreateCabSprites, MissingPicturesEndTheSetUp) {
  struct Case {
    std::string file;
    std::string message;
  };
  // Picture failures report the file name with backslashes turned to slashes; strip failures
  // report the section instead.
  const Case cases[] = {
      {LampSection("[Lamp_Fwd]", "img\\none.bmp", 0, 0), "img/none.bmpの生成エラー"},
      {NeedleSection("[Needle_BP]", "none.bmp", 0, 0), "none.bmpの生成エラー"},
      {"[Needle_Ib_L]\nnone.bmp\n1\n2\n0.5\n", "none.bmpの生成エラー"},
      {"[Others]\nx.bmp\n0\n5\n#\n", "x.bmpの生成エラー"},
      // Strips and the cab signal lamp load while the file is read.
      {StripSection("[NotchImageP]", "none.bmp", 0, 0), kFileError + "[NotchImageP]"},
      {StripSection("[Lamp_signal]", "none.bmp", 0, 0) + "#\n", kFileError + "[Lamp_signal]"},
      // A file that is not a picture is as good as missing.
      {LampSection("[Panel]", "train_cab.dat", 0, 0), "train_cab.datの生成エラー"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrainFolder().Error(c.file), c.message) << c.file;
}

}  // namespace
}  // namespace varnok
