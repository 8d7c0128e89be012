// Game controllers through SDL's own joystick layer: virtual controllers of
// each kind stand in for the devices.
#include "controls/gamepad.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/keyboard.h"
#include "drive_harness.h"
#include "persistence/options.h"
#include "platform/sdl/sdl_joysticks.h"

namespace varnok {
namespace {

using testing::BasicTrain;
using testing::DriveHarness;

// A BasicTrain with its power notch count and brake step count replaced, the [Power] and [Brake]
// figures of the lever table below.
TrainSpec Train(int power, int brake) {
  TrainSpec t = BasicTrain();
  t.power = power;
  t.brake = brake;
  return t;
}

class GamepadTest : public ::testing::Test {
 protected:
  // A drive of `train` with a controller of `type` plugged in and chosen.
  void Plug(int type, const TrainSpec& train = BasicTrain()) {
    // Each call builds a new harness, so handles, the last reading and the protection log start
    // afresh; the services pointer refers to joysticks_, which is declared before h_ and so is
    // destroyed after it.
    h_ = std::make_unique<DriveHarness>(train);
    h_->services.joysticks = &joysticks_;
    h_->wide.controllerType = type;
    pad_ = std::make_unique<VirtualJoystick>(type);
  }
  Drive& d() { return h_->d(); }
  HandleState& handles() { return d().handles; }
  // Every following reading counts as new, whatever the last one was.
  void ForgetLastReading() { h_->wide.controller.lastReading = {-1, -1, -1, -1}; }
  // Lays two bit words over the controller's buttons: buttons 0–3 take bits 0–3 of buttonWord,
  // buttons 4–7 take bits 0–3 of brakeWord, and button 8 onwards take bit 4 onwards of buttonWord.
  // So brakeWord 12 holds buttons 6 and 7, and buttonWord 48 holds buttons 8 and 9.
  void Buttons(int buttonWord, int brakeWord) {
    for (int b = 0; b < JoystickState::kButtons; ++b) {
      const bool down = b < 4   ? (buttonWord >> b) & 1
                        : b < 8 ? (brakeWord >> (b - 4)) & 1
                                : (buttonWord >> (b - 4)) & 1;
      pad_->SetButton(b, down);
    }
  }
  // One tick's poll; the characters it posted.
  std::u32string Poll() {
    // Cleared first so the result holds only what this one USBScan posted.
    d().postedChars.clear();
    USBScan(d());
    return std::u32string(d().postedChars.begin(), d().postedChars.end());
  }

  SdlJoysticks joysticks_{true};
  std::unique_ptr<VirtualJoystick> pad_;
  std::unique_ptr<DriveHarness> h_;
};

TEST_F(GamepadTest, WindowsControllerLever) {
  const struct {
    const char* what;
    int power, brake;            // the train's [Power] and [Brake]
    int startPower, startBrake;  // the handles before the reading
    int x, y;
    int wantPower, wantBrake;
  } cases[] = {
      {"Y on -5000 keeps the power handle", 5, 8, 3, 0, 0, -5000, 3, 0},
      {"just above -5000", 5, 8, 3, 0, 0, -4999, 1, 0},
      {"just below -5000", 5, 8, 0, 0, 0, -5001, 2, 0},
      {"Y on -12000", 5, 8, 1, 0, 0, -12000, 1, 0},
      {"notch 3", 5, 8, 0, 0, 0, -15000, 3, 0},
      {"Y on -30000", 5, 8, 2, 0, 0, -30000, 2, 0},
      {"notch 5", 5, 8, 0, 0, 0, -32768, 5, 0},
      {"power 5 on a four-notch train", 4, 8, 0, 0, 0, -32768, 4, 0},
      {"Y at rest or beyond", 5, 8, 3, 0, 0, 200, 0, 0},
      {"X = 20000 with [Brake] 8 is EB", 5, 8, 0, 0, 20000, 0, 0, -8},
      {"X = 20000 with [Brake] 10", 5, 10, 0, 0, 20000, 0, 0, -9},
      {"X on 1000 keeps the brake", 5, 8, 0, -4, 1000, 0, 0, -4},
      {"brake 1", 5, 8, 0, -4, 999, 0, 0, -1},
      {"X on 13000", 5, 10, 0, -2, 13000, 0, 0, -2},
      {"brake 8", 5, 10, 0, 0, 12500, 0, 0, -8},
      {"X at rest or below", 5, 8, 0, -4, -300, 0, 0, 0},
  };
  // The rows probe the boundary values of each axis, where the handle stays where it started, and
  // one unit on either side; the start handles differ from the wanted ones wherever a row must
  // show a move.
  for (const auto& c : cases) {
    // A fresh drive per row, with the row's notch counts, so no handle or reading carries over
    // from the row before.
    Plug(kWindowsController, Train(c.power, c.brake));
    // Without this, a row whose reading matched the stored last reading would be skipped and leave
    // the start handles.
    ForgetLastReading();
    handles().powerHandle = c.startPower;
    handles().brakeHandle = c.startBrake;
    pad_->SetAxis(0, c.x);
    pad_->SetAxis(1, c.y);
    Poll();
    EXPECT_EQ(handles().powerHandle, c.wantPower) << c.what;
    EXPECT_EQ(handles().brakeHandle, c.wantBrake) << c.what;
  }
}

TEST_F(GamepadTest, PlayStationControllerCodesFromTheStore) {
  const struct {
    const char* what;
    int x, buttonWord, brakeWord;
    int wantPower, wantBrake;
    std::u32string posted;
  } cases[] = {
      {"P3 and B0", 3000, 0, 0, 3, 0, U""},
      {"P5 and B2", 5000, 0, 2, 5, -2, U""},
      {"B8 is EB on an eight-step train", 0, 0, 8, 0, -8, U""},
      {"the EB code", 0, 0, 15, 0, -8, U""},
      // A combination no code names leaves the handle as it was.
      {"no power code", 1234, 0, 3, 2, -3, U""},
      // The button word counts in the power code: button 11 alone is no position.
      {"buttons", 0, 1 << 7, 0, 2, 0, U""},
      {"buttons posting", 1000, 2 | 4 | 8, 0, 2, 0, U"379"},
      {"buttons 8 and 9", 1000, 16 | 32, 0, 2, 0, U"1r"},
  };
  for (const auto& c : cases) {
    Plug(kPlayStationController);
    // P0..P5 on the X axis, B0..B8 and EB on the brake buttons.
    const int codes[] = {0, 1000, 2000, 3000, 4000, 5000, 0, 1, 2, 3, 4, 5, 6, 7, 8, 15};
    for (size_t i = 0; i < 16; ++i) {
      h_->store.WriteInteger(kControllerKey,
                             i < 6    ? "P" + std::to_string(i)
                             : i < 15 ? "B" + std::to_string(i - 6)
                                      : std::string("EB"),
                             codes[i]);
    }
    ReadControllerCodes(h_->store, h_->wide.controllerCodes);
    ForgetLastReading();
    // Start handles of P2 and B3, so a row that matches no code shows them unchanged.
    handles().powerHandle = 2;
    handles().brakeHandle = -3;
    pad_->SetAxis(0, c.x);
    Buttons(c.buttonWord, c.brakeWord);
    const std::u32string posted = Poll();
    EXPECT_EQ(handles().powerHandle, c.wantPower) << c.what;
    EXPECT_EQ(handles().brakeHandle, c.wantBrake) << c.what;
    EXPECT_EQ(posted, c.posted) << c.what;
  }
}

TEST_F(GamepadTest, PlayStationControllerWithoutCodesReleasesBothHandles) {
  // A fresh system has no codes: an idle controller is P0 and B0.
  Plug(kPlayStationController);
  ForgetLastReading();
  handles().powerHandle = 3;
  handles().brakeHandle = -4;
  Poll();
  EXPECT_EQ(handles().powerHandle, 0);
  EXPECT_EQ(handles().brakeHandle, 0);
}

TEST_F(GamepadTest, OhcPc01Combinations) {
  const struct {
    const char* what;
    int brakeWord, buttonWord;
    int startPower, startBrake;
    int wantPower, wantBrake;
  } cases[] = {
      {"P0", 4, 16, 3, 0, 0, 0},
      {"P1", 4, 48, 0, 0, 1, 0},
      {"P2", 12, 0, 0, 0, 2, 0},
      {"P3", 12, 32, 0, 0, 3, 0},
      {"P4", 12, 16, 0, 0, 4, 0},
      {"P5 releases the brake", 12, 48, 0, -3, 5, 0},
      {"B1", 4, 32, 0, 0, 0, -1},
      {"B2", 4, 0, 0, 0, 0, -2},
      {"B3", 8, 48, 0, 0, 0, -3},
      {"B4", 8, 16, 0, 0, 0, -4},
      {"B5", 8, 32, 0, 0, 0, -5},
      {"B6", 8, 0, 0, 0, 0, -6},
      {"B7 cuts power", 0, 48, 2, 0, 0, -7},
      {"B8 is EB", 0, 16, 0, 0, 0, -8},
      {"B9 is EB too", 0, 32, 0, 0, 0, -8},
      // A function button held with the lever is no lever position.
      {"button 1 with P3", 12, 32 | 2, 3, 0, 3, 0},
      {"horn with B4", 8, 16 | 1, 0, -4, 0, -4},
      {"door button with P1", 4, 48 | 4, 1, 0, 1, 0},
  };
  // On this controller the lever sits on buttons 6 to 9: brakeWord 4, 8 or 12 holds button 6, 7 or
  // both, and buttonWord 16, 32 or 48 holds button 8, 9 or both; bits 0–2 of buttonWord are
  // function buttons.
  for (const auto& c : cases) {
    Plug(kOhcPc01);
    ForgetLastReading();
    handles().powerHandle = c.startPower;
    handles().brakeHandle = c.startBrake;
    Buttons(c.buttonWord, c.brakeWord);
    Poll();
    EXPECT_EQ(handles().powerHandle, c.wantPower) << c.what;
    EXPECT_EQ(handles().brakeHandle, c.wantBrake) << c.what;
  }
}

TEST_F(GamepadTest, OhcPc01ButtonsHornAndReverser) {
  Plug(kOhcPc01);
  // Buttons 8 and 6 are the P0 position and button 0 is the horn, which posts 'f' and sets
  // controllerHornHeld.
  Buttons(16 | 1, 4);
  pad_->SetAxis(1, -32768);
  EXPECT_EQ(Poll(), U"f");
  EXPECT_EQ(h_->wide.controller.controllerHornHeld, 1);
  // Releasing button 0 clears the horn; the Y axis sets the reverser, posting 'n' at 0 and 'b' at
  // 32767 after the held buttons' characters, which post again each time the reading changes.
  Buttons(16 | 2 | 4, 4);
  pad_->SetAxis(1, 0);
  EXPECT_EQ(Poll(), U"47n");
  EXPECT_EQ(h_->wide.controller.controllerHornHeld, 0);
  pad_->SetAxis(1, 32767);
  EXPECT_EQ(Poll(), U"47b");
}

TEST_F(GamepadTest, AHeldButtonPostsOnceAndAgainWhenAnotherChanges) {
  Plug(kWindowsController);
  pad_->SetButton(0, true);
  // A press posts its character once; holding it changes nothing, so the next 30 polls post
  // nothing.
  EXPECT_EQ(Poll(), U"9");
  for (int i = 0; i < 30; ++i) EXPECT_EQ(Poll(), U"") << "held, poll " << i;
  pad_->SetButton(2, true);
  // A second press changes the reading, so every button still down posts again, button 0's '9'
  // before button 2's '3'.
  EXPECT_EQ(Poll(), U"93");
  pad_->SetButton(2, false);
  EXPECT_EQ(Poll(), U"9");
  pad_->SetButton(0, false);
  pad_->SetButton(4, true);
  EXPECT_EQ(Poll(), U"\r") << "button 4 is the call-out key";
}

TEST_F(GamepadTest, AnIdenticalReadingDoesNothingWhileTheDeadManCounts) {
  Plug(kWindowsController);
  // With these set, each DeadManSupervision call below adds one to ebDeviceTicks.
  d().train.eb = 1;
  d().handles.ebDeviceEnabled = 1;
  d().motion.speedKmh = 40;
  pad_->SetAxis(1, -8000);
  Poll();
  ASSERT_EQ(handles().powerHandle, 2);
  // The driver moves the power handle on the keyboard; the lever stays.
  handles().powerHandle = 4;
  // An unchanged reading neither resets the dead-man count nor puts the lever's notch 2 back over
  // the keyboard's 4.
  for (int tick = 1; tick <= 20; ++tick) {
    DeadManSupervision(d());
    Poll();
    EXPECT_EQ(handles().ebDeviceTicks, tick);
  }
  EXPECT_EQ(handles().powerHandle, 4);
  // One unit of travel makes a new reading: the count returns to 0 and the lever's notch is
  // applied again.
  pad_->SetAxis(1, -8001);
  Poll();
  EXPECT_EQ(handles().ebDeviceTicks, 0);
  EXPECT_EQ(handles().powerHandle, 2);
}

TEST_F(GamepadTest, ReadingsWithTheSameSumAreStillDifferent) {
  Plug(kWindowsController);
  // X + Y is 0, as it was at rest.
  pad_->SetAxis(0, 2000);
  pad_->SetAxis(1, -2000);
  Poll();
  EXPECT_EQ(handles().powerHandle, 1);
  EXPECT_EQ(handles().brakeHandle, -2);
  // controllerSignature reads 0 just as at rest, yet the handles moved, so a new reading is found
  // by comparing more than that value.
  EXPECT_EQ(h_->wide.controller.controllerSignature, 0);
}

TEST_F(GamepadTest, ALeverPutBackAfterTheKeyboardIsAChange) {
  Plug(kWindowsController);
  pad_->SetAxis(1, -8000);
  Poll();
  ASSERT_EQ(handles().powerHandle, 2);
  AsciiDown(d(), U'z');
  ASSERT_EQ(handles().powerHandle, 3);
  // The dynamics took the keyboard's change.
  handles().powerChanged = false;
  handles().brakeChanged = {};
  // Button 5 changes only the reading; the poll counts it as new, puts the lever's notch 2 back
  // and flags the power change, while the brake, already where the lever holds it, is not flagged.
  pad_->SetButton(5, true);
  Poll();
  EXPECT_EQ(handles().powerHandle, 2);
  EXPECT_TRUE(handles().powerChanged) << "the notch would stay at 3";
  EXPECT_FALSE(handles().brakeChanged[0]);
}

TEST_F(GamepadTest, UnpluggedAndPluggedBackKeepsItsBinding) {
  Plug(kWindowsController);
  pad_->SetAxis(1, -15000);
  Poll();
  ASSERT_EQ(handles().powerHandle, 3);
  const std::string name = pad_->Device().name;
  // The binding is kept by device name.
  EXPECT_EQ(h_->wide.controller.bound.name, name);

  pad_.reset();
  // Two polls after unplugging, yet the log below holds only one unplugged line for them.
  Poll();
  Poll();
  EXPECT_EQ(handles().powerHandle, 3) << "an unplugged lever leaves the handles";
  // A different controller plugged in meanwhile is not taken instead.
  VirtualJoystick other(kOhcPc01);
  other.SetButton(8, true);
  Poll();
  EXPECT_EQ(handles().powerHandle, 3);
  EXPECT_EQ(h_->wide.controller.bound.name, name);

  // A new virtual controller of the same kind carries the same name, so it is bound again and its
  // -25000 gives notch 4.
  pad_ = std::make_unique<VirtualJoystick>(kWindowsController);
  pad_->SetAxis(1, -25000);
  Poll();
  EXPECT_EQ(handles().powerHandle, 4);
  const std::vector<std::string> expected = {"コントローラがつながりました: " + name,
                                             "コントローラが外れました: " + name,
                                             "コントローラがつながりました: " + name};
  std::vector<std::string> logged;
  // The log lines as shown: connected, unplugged, connected again, each with the device name.
  for (const ProtectionLogLine& line : d().protection.protectionLog) logged.push_back(line.Shown());
  EXPECT_EQ(logged, expected);
}

TEST_F(GamepadTest, GamepadStepsTheHandleAndPostsOncePerPress) {
  Plug(kGamepad);
  ASSERT_TRUE(pad_->Device().gamepad);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  // Full up on the left stick posts '8' on the first poll and then on every third poll while it is
  // held.
  EXPECT_EQ(Poll(), U"8");
  EXPECT_EQ(Poll(), U"");
  EXPECT_EQ(Poll(), U"");
  EXPECT_EQ(Poll(), U"8") << "held, it repeats every third poll";
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  EXPECT_EQ(Poll(), U"");
  // The right trigger posts '8' like the stick; adding the left trigger makes the poll post '2'
  // instead.
  pad_->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  EXPECT_EQ(Poll(), U"8");
  pad_->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  EXPECT_EQ(Poll(), U"2") << "with both triggers the brake wins";
  pad_->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  // Both triggers go back to -32768 so no trigger is pressed during the button rows.
  pad_->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  Poll();

  const struct {
    SDL_GameControllerButton button;
    std::u32string posted;
  } buttons[] = {{SDL_CONTROLLER_BUTTON_A, U"\r"},
                 {SDL_CONTROLLER_BUTTON_B, U" "},
                 {SDL_CONTROLLER_BUTTON_X, U"3"},
                 {SDL_CONTROLLER_BUTTON_Y, U"7"},
                 {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, U"0"},
                 {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, U"r"},
                 {SDL_CONTROLLER_BUTTON_DPAD_UP, U"f"},
                 {SDL_CONTROLLER_BUTTON_DPAD_LEFT, U"n"},
                 {SDL_CONTROLLER_BUTTON_DPAD_DOWN, U"b"},
                 {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, U"c"},
                 {SDL_CONTROLLER_BUTTON_START, U""}};
  // Each button posts once on its press and nothing while held; only X sets controllerHornHeld,
  // and START posts nothing. The poll after release leaves no button down for the next row.
  for (const auto& b : buttons) {
    pad_->SetButton(b.button, true);
    EXPECT_EQ(Poll(), b.posted) << b.button;
    EXPECT_EQ(Poll(), U"") << b.button << " held";
    EXPECT_EQ(h_->wide.controller.controllerHornHeld, b.button == SDL_CONTROLLER_BUTTON_X ? 1 : 0);
    pad_->SetButton(b.button, false);
    Poll();
  }
}

TEST_F(GamepadTest, TheGamepadKindTakesAGamepadNotTheFirstController) {
  // The lever is plugged in before Plug runs, so it is the first controller; the gamepad kind
  // still binds the device whose gamepad flag is set.
  VirtualJoystick lever(kWindowsController);
  Plug(kGamepad);
  EXPECT_FALSE(lever.Device().gamepad);
  Poll();
  EXPECT_EQ(h_->wide.controller.bound.name, pad_->Device().name);
}

}  // namespace
}  // namespace varnok
