// The Controller menu of a headless drive: the controller types and the
// controller in use, the serial port's setup and connection, the debug
// caption; with SDL's virtual controllers and a pseudo-terminal.
#include <gtest/gtest.h>

#include "app/main.h"
#include "app_harness.h"
#include "controls/gamepad.h"
#include "platform/posix/pseudo_terminal.h"
#include "platform/posix/termios_serial_port.h"
#include "platform/sdl/sdl_joysticks.h"

namespace varnok {
namespace {

using testing::AppHarness;

class ControllerMenuTest : public ::testing::Test {
 protected:
  AppHarness h;
  SdlJoysticks joysticks{true};
  TermiosSerialPort port;
  // Declared after h, so h is already constructed when MakeServices runs; moving it above h would
  // call into an unconstructed harness.
  Services services = h.MakeServices();
  DriveInputs inputs;
  std::unique_ptr<TForm1> form;

  // The joysticks and serial port are put into services before any form exists, so every form made
  // by Create reads controllers and the port through them.
  ControllerMenuTest() {
    services.joysticks = &joysticks;
    services.serial = &port;
    inputs.exeDir = h.fixture.Dir();
    inputs.routeFileName = "line_RapidExp1.dat";
    inputs.trainFileName = "train_1000.dat";
    inputs.menuStationLimit = 999;
  }
  // A second call first closes the old form with FormCloseQuery, as when a drive ends, and then
  // builds the next one; h.app.wide is shared by both forms, so whatever the first form stored
  // there reaches the second.
  Drive& Create() {
    if (form) form->FormCloseQuery();
    form = std::make_unique<TForm1>(inputs, h.app.wide, services);
    form->FormCreate();
    return form->drive();
  }
  // Dereferences the lookup directly, so the name must be in the current form's menu.
  const MenuItem& Item(const char* name) { return *form->drive().menu.Find(name); }
  std::vector<std::string> Checked(const std::vector<MenuItem>& items) {
    std::vector<std::string> names;
    for (const MenuItem& item : items) {
      if (item.checked) names.push_back(item.name);
    }
    return names;
  }
  // Posted straight to HandleEvent; the tests call this after plugging or unplugging controllers
  // so the device list is rebuilt before it is read.
  void OpenMenu() {
    InputEvent open;
    open.type = InputEvent::Type::MenuOpen;
    open.name = "Controller1";
    form->HandleEvent(open);
  }
};

// The type chosen is stored in h.app.wide, so the second Create shows COM41 still checked, and
// COM11 resets it to kNoController.
TEST_F(ControllerMenuTest, TheChoiceIsShownAndKeptForTheNextDrive) {
  Create();
  EXPECT_EQ(Checked(Item("Controller1").items), std::vector<std::string>{"COM11"});
  form->ClickMenu("COM41");
  EXPECT_EQ(Checked(Item("Controller1").items), std::vector<std::string>{"COM41"});
  EXPECT_EQ(h.app.wide.controllerType, kOhcPc01);
  Create();
  EXPECT_EQ(Checked(Item("Controller1").items), std::vector<std::string>{"COM41"});
  form->ClickMenu("COM11");
  EXPECT_EQ(h.app.wide.controllerType, kNoController);
}

TEST_F(ControllerMenuTest, TheMenuListsTheControllersAndSaysWhichIsInUse) {
  VirtualJoystick lever(kWindowsController);
  auto pad = std::make_unique<VirtualJoystick>(kGamepad);
  Create();
  EXPECT_EQ(Item("JoyDevices").caption, "使用するコントローラ(&B)");
  OpenMenu();
  // One item per attached virtual joystick, in the order they were created: the lever first, then
  // the pad.
  ASSERT_EQ(Item("JoyDevices").items.size(), 2u);
  EXPECT_EQ(Item("JoyDevice1").caption, lever.Device().name);
  EXPECT_EQ(Item("JoyDevice2").caption, pad->Device().name);

  // The gamepad kind takes the first gamepad.
  form->ClickMenu("COM51");
  EXPECT_TRUE(Item("JoyDevice2").checked);
  EXPECT_EQ(Item("JoyDevices").caption, "使用するコントローラ(&B): " + pad->Device().name);
  // A train controller type can use any controller: the choice stays.
  form->ClickMenu("COM21");
  EXPECT_EQ(h.app.wide.controller.bound.name, pad->Device().name);
  form->ClickMenu("JoyDevice1");
  EXPECT_EQ(h.app.wide.controller.bound.name, lever.Device().name);
  // ClickMenu returns false when no item has that name; only two devices exist.
  EXPECT_FALSE(form->ClickMenu("JoyDevice3"));

  // Unplugged, the one in use stays listed, greyed.
  form->ClickMenu("JoyDevice2");
  // Destroying the virtual gamepad unplugs it, which is why pad is held in a unique_ptr.
  pad.reset();
  OpenMenu();
  const MenuItem& devices = Item("JoyDevices");
  ASSERT_EQ(devices.items.size(), 2u);
  EXPECT_EQ(devices.items[1].caption, "varnok virtual gamepad（未接続）");
  EXPECT_TRUE(devices.items[1].checked);
  EXPECT_FALSE(devices.items[1].enabled);
}

TEST_F(ControllerMenuTest, TheDebugOptionWritesEachReadingIntoTheCaption) {
  VirtualJoystick lever(kWindowsController);
  Drive& d = Create();
  form->ClickMenu("COM21");
  form->ClickMenu("debug1");
  EXPECT_TRUE(Item("debug1").checked);
  lever.SetAxis(0, 700);
  lever.SetAxis(1, -8000);
  // One timer tick reads the lever once; with these axis values the caption shows the raw X and Y,
  // and the power handle ends at notch 2.
  form->Timer1Timer();
  EXPECT_EQ(h.window.Title(), "X:700 Y:-8000");
  EXPECT_EQ(d.handles.powerHandle, 2);
  form->ClickMenu("debug1");
  EXPECT_FALSE(Item("debug1").checked);
  EXPECT_EQ(h.window.Title(), d.route.lineName);
}

TEST_F(ControllerMenuTest, SerialSetupConnectAndCloseOfTheDrive) {
  PseudoTerminal line;
  Drive& d = Create();
  EXPECT_EQ(d.controls.comSettings.port, "/dev/ttyS0");
  EXPECT_EQ(d.controls.comSettings.baud, 9600);
  // Cancelled, the settings stay.
  form->ClickMenu("Setup1");
  ASSERT_EQ(h.window.SerialSetups().size(), 1u);
  EXPECT_EQ(d.controls.comSettings.port, "/dev/ttyS0");

  SerialSettings chosen;
  chosen.port = line.PortPath();
  chosen.baud = 19200;
  chosen.parity = Parity::Even;
  // The queued settings are what the next setup dialog returns.
  h.window.QueueSerialSetup(chosen);
  form->ClickMenu("Setup1");
  EXPECT_EQ(d.controls.comSettings.port, line.PortPath());
  EXPECT_EQ(d.controls.comSettings.baud, 19200);
  EXPECT_EQ(d.controls.comSettings.parity, Parity::Even);

  form->ClickMenu("Connect1");
  EXPECT_TRUE(d.controls.comOpened);
  EXPECT_TRUE(Item("Connect1").checked);
  // The command goes through the pseudo-terminal into the open port; one tick later the power
  // handle reads notch 4.
  ASSERT_TRUE(line.SendTo(port, "P3000\r"));
  form->Timer1Timer();
  EXPECT_EQ(d.handles.powerHandle, 4);
  EXPECT_TRUE(h.window.Messages().empty());

  form->FormCloseQuery();
  EXPECT_FALSE(port.IsOpen());
  // The next drive starts with the port closed and the settings of the form.
  Drive& next = Create();
  EXPECT_FALSE(next.controls.comOpened);
  EXPECT_FALSE(Item("Connect1").checked);
  EXPECT_EQ(next.controls.comSettings.port, "/dev/ttyS0");
}

}  // namespace
}  // namespace varnok
