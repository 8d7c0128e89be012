// The headless runner's device verbs as its script parser reads them.
#include <gtest/gtest.h>

#include "app/headless.h"

namespace varnok {
namespace {

using Kind = DeviceCommand::Kind;

TEST(DeviceScript, JoyAndSerialCommands) {
  const std::vector<ScriptCommand> commands = ParseScript(
      "0 joy 4\n"
      "0.5 joy axis 5 -32768   # the right trigger released\n"
      "1 joy button 10 down\n"
      "1.5 char 5\n"
      "2 joy detach\n"
      "3 serial TSA50\\r\n"
      "4 serial  two  spaces\\x0d\\\\\n");
  ASSERT_EQ(commands.size(), 7u);
  const struct {
    Kind kind;
    // For JoyButton, value holds the state: down is expected as 1.
    int index, value;
    std::string bytes;
  } expected[] = {{Kind::JoyAttach, 4, 0, ""},
                  {Kind::JoyAxis, 5, -32768, ""},
                  {Kind::JoyButton, 10, 1, ""},
                  {Kind::Serial, 0, 0, ""},
                  {Kind::JoyDetach, 0, 0, ""},
                  {Kind::Serial, 0, 0, "TSA50\r"},
                  {Kind::Serial, 0, 0, " two  spaces\r\\"}};
  for (size_t i = 0; i < commands.size(); ++i) {
    // The "char" line is a script command but not a device command, so it carries no device part
    // to compare.
    if (i == 3) {
      EXPECT_FALSE(commands[i].device);
      continue;
    }
    ASSERT_TRUE(commands[i].device) << i;
    const DeviceCommand& c = *commands[i].device;
    EXPECT_EQ(c.kind, expected[i].kind) << i;
    EXPECT_EQ(c.index, expected[i].index) << i;
    EXPECT_EQ(c.value, expected[i].value) << i;
    EXPECT_EQ(c.bytes, expected[i].bytes) << i;
  }
}

// Each bad script must throw std::runtime_error, with a message that counts lines from 1 and
// points at the line where the mistake becomes known.
TEST(DeviceScript, MistakesNameTheirLine) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"0 joy 5\n", "script line 1: joy takes a controller type 1..4, axis, button or detach"},
      {"0 joy axis 0 1\n", "script line 1: joy axis without a joystick"},
      {"0 joy 1\n1 joy axis x 1\n", "script line 2: bad axis x"},
      {"0 joy 1\n1 joy button 3 sideways\n", "script line 2: joy button takes down or up"},
      {"0 joy 1\n1 joy detach\n2 joy detach\n", "script line 3: joy detach without a joystick"},
      {"0 serial\n", "script line 1: serial needs a text"},
      {"0 serial A\\q\n", "script line 1: unknown escape in serial text A\\q"},
  };
  // ADD_FAILURE is reached only when ParseScript accepts a script it should reject.
  for (const auto& c : cases) {
    try {
      ParseScript(c.script);
      ADD_FAILURE() << c.script;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.script;
    }
  }
}

}  // namespace
}  // namespace varnok
