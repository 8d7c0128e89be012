// The serial master controller end to end: a pseudo-terminal plays the
// controller, the termios port reads it, the timer step acts on the lines.
#include "controls/serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "drive_harness.h"
#include "platform/posix/pseudo_terminal.h"
#include "platform/posix/termios_serial_port.h"

namespace varnok {
namespace {

using testing::BasicTrain;
using testing::DriveHarness;

// The demo data's codes: P1..P6, N, B1..B9, reverser F N R, buttons.
const std::vector<std::string> kCodes = {"TSA55", "TSA65", "TSA75", "TSA85", "TSA95", "TSA96",
                                         "TSA50", "TSA45", "TSA35", "TSA25", "TSA15", "TSE99",
                                         "TSB40", "TSB30", "TSB20", "TSB10", "TSG99", "TSG50",
                                         "TSG00", "TSX00", "TSY00", "TSZ00", "TSW00"};

// Every test starts with the port open. SetUp builds a harness for the basic train and points its
// serial service at port_. It then installs kCodes and opens the pseudo-terminal's path with
// Connect1Click.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = std::make_unique<DriveHarness>(BasicTrain());  // five notches, [Brake] 8
    h_->services.serial = &port_;
    d().settings.masconCodes = kCodes;
    d().controls.comSettings.port = line_.PortPath();
    Connect1Click(d());
    ASSERT_TRUE(d().controls.comOpened) << ::testing::PrintToString(h_->window.Messages());
  }
  Drive& d() { return h_->d(); }
  // The controller sends `text`; the next tick takes it.
  void Send(const std::string& text) {
    // An ASSERT here ends only Send, not the calling test.
    ASSERT_TRUE(line_.SendTo(port_, text));
    SerialStep(d());
  }

  // Members are destroyed in reverse order. h_, whose harness points at port_, goes first, then
  // port_, then the line it reads.
  PseudoTerminal line_;
  TermiosSerialPort port_;
  std::unique_ptr<DriveHarness> h_;
};

// kCodes index 3 is P4, so "TSA85" gives power 4. "TSA96" is P6 and stops at notch 5. "TSB10" is
// B9, which on eight steps is -8. "TSA15" is B4, giving -4.
TEST_F(SerialTest, CommandLines) {
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    long double speedKmh;
    int power, brake, reverser;
    std::u32string posted;
  } cases[] = {
      {"a command split over two reads", {"TSA", "85\r"}, 0, 4, 0, 1, U""},
      {"power 6 on a five-notch train", {"TSA96\r"}, 0, 5, 0, 1, U""},
      {"brake 9 on an eight-step train is EB", {"TSB10\r"}, 0, 0, -8, 1, U""},
      {"brake 4", {"TSA15\r"}, 0, 0, -4, 1, U""},
      {"a long line acts on its first five characters", {"TSA50 and more\r"}, 0, 0, 0, 1, U""},
      {"two commands in one chunk act as the first only", {"TSA55\rTSA35\r"}, 0, 1, 0, 1, U""},
      {"what follows the carriage return is dropped", {"TSA55\rTSA", "35\r"}, 0, 1, 0, 1, U""},
      {"the reverser at 1.5 km/h stays", {"TSG00\r"}, 1.5, 0, -3, 1, U""},
      {"the reverser at 1.0 km/h moves", {"TSG00\r"}, 1.0, 0, -3, -1, U""},
      {"reverser neutral backing at 1 km/h", {"TSG50\r"}, -1.0, 0, -3, 0, U""},
      {"buttons", {"TSX00\r", "TSY00\r", "TSZ00\r", "TSW00\r"}, 0, 0, -3, 1, U" 371"},
      {"a line that is no code", {"HELLO\r"}, 0, 0, -3, 1, U""},
      {"a code needs all five characters", {"TSA8\r"}, 0, 0, -3, 1, U""},
  };
  for (const auto& c : cases) {
    // Rebuilding the harness per case resets handles, speed and the line buffer.
    SetUp();
    // The brake starts at step 3; power codes in the table leave it at release.
    d().handles.brakeHandle = -3;
    d().motion.speedKmh = c.speedKmh;
    for (const std::string& chunk : c.chunks) Send(chunk);
    EXPECT_EQ(d().handles.powerHandle, c.power) << c.what;
    EXPECT_EQ(d().handles.brakeHandle, c.brake) << c.what;
    EXPECT_EQ(d().handles.reverser, c.reverser) << c.what;
    // The four button codes post their characters in order: space, 3, 7, 1.
    EXPECT_EQ(std::u32string(d().postedChars.begin(), d().postedChars.end()), c.posted) << c.what;
    // Every case ends on a carriage return, so no partial line is left.
    EXPECT_EQ(d().controls.rxResult, "") << c.what;
  }
}

// A controller with codes under five characters that ends its lines in CR LF.
TEST_F(SerialTest, ShortCodesAndLineFeeds) {
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    int power, brake;
  } cases[] = {
      {"a two-character code", {"P3\r"}, 3, 0},
      {"a one-character code", {"N\r"}, 0, 0},
      {"the line feed after CR in the same chunk", {"P3\r\n", "B2\r"}, 0, -2},
      {"the line feed ahead of the next line", {"P3\r", "\n", "B2\r"}, 0, -2},
      {"line feeds and a split line", {"\n\nB", "2\r\n"}, 0, -2},
      {"a longer line is another code", {"P3X\r"}, 0, -3},
      {"an empty line matches no code", {"\r\n", "\r"}, 0, -3},
      {"five-character codes as before", {"TSA85\r"}, 4, 0},
  };
  // Indices 2, 6 and 8 are P3, N and B2; replacing them with short codes leaves the rest at five
  // characters.
  for (const auto& c : cases) {
    SetUp();
    std::vector<std::string> codes = kCodes;
    codes[2] = "P3";
    codes[6] = "N";
    codes[8] = "B2";
    d().settings.masconCodes = codes;
    d().handles.brakeHandle = -3;
    for (const std::string& chunk : c.chunks) Send(chunk);
    EXPECT_EQ(d().handles.powerHandle, c.power) << c.what;
    EXPECT_EQ(d().handles.brakeHandle, c.brake) << c.what;
  }
}

// A half line "TSA" neither acts nor resets the dead-man counter but already shows in rxResult.
// The completed line resets the counter, and its byte 0xA5 appears as U+00A5 in the caption.
TEST_F(SerialTest, ALineResetsTheDeadManAndCaptionsTheValueDisplay) {
  d().handles.ebDeviceTicks = 300;
  Send("TSA");
  EXPECT_EQ(d().handles.ebDeviceTicks, 300) << "half a line is no command yet";
  EXPECT_EQ(d().controls.rxResult, "TSA");
  Send("50\xA5?\r");
  EXPECT_EQ(d().handles.ebDeviceTicks, 0);
  EXPECT_EQ(d().controls.valueCaption, "TSA50\u00A5?");
}

TEST_F(SerialTest, AnUnpluggedControllerClosesThePortWithAMessage) {
  Send("TSA65\r");
  line_.HangUp();
  // After the hang-up, stepping is polled up to 100 times, 10 ms apart, until the port reports
  // closed.
  for (int tick = 0; tick < 100 && d().controls.comOpened; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SerialStep(d());
  }
  EXPECT_FALSE(d().controls.comOpened);
  EXPECT_FALSE(port_.IsOpen());
  ASSERT_EQ(h_->window.Messages().size(), 1u);
  EXPECT_NE(h_->window.Messages()[0].find("との接続が切れました"), std::string::npos);
  // "TSA65" is P2; losing the line leaves power there.
  EXPECT_EQ(d().handles.powerHandle, 2) << "the handles stay where the controller left them";
}

TEST_F(SerialTest, NoiseAtFullSpeedChangesNothingAndTheNextCommandActs) {
  d().handles.powerHandle = 2;
  d().handles.brakeHandle = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> stopped{false};
  std::atomic<size_t> sent{0};
  // Bytes no code is made of, and carriage returns between them.
  std::thread noise([&] {
    std::mt19937 random(21);
    std::string chunk(512, '\0');
    while (!stop) {
      // About one byte in eight is a carriage return; the rest are 0x80 to 0xFF, outside the ASCII
      // codes.
      for (char& c : chunk) c = random() % 8 == 0 ? '\r' : static_cast<char>(0x80 + random() % 128);
      if (line_.Write(chunk)) sent += chunk.size();
    }
    stopped = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t longestLine = 0;
  // For two seconds, stepping every 5 ms, the handles must never move and the buffered line must
  // never exceed kMaxSerialLine.
  while (std::chrono::steady_clock::now() < end) {
    SerialStep(d());
    longestLine = std::max(longestLine, d().controls.rxResult.size());
    ASSERT_EQ(d().handles.powerHandle, 2);
    ASSERT_EQ(d().handles.brakeHandle, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  // The port goes on being read, so that the last write is not held up.
  while (!stopped) SerialStep(d());
  noise.join();
  EXPECT_GT(sent.load(), 100000u) << "the noise did not flow";
  EXPECT_LE(longestLine, kMaxSerialLine);
  EXPECT_TRUE(d().controls.comOpened);
  // The noise still on its way, then a carriage return ends its last line.
  const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Reading continues until the port has received every counted byte, for at most five seconds.
  while (port_.ReceivedBytes() < sent && std::chrono::steady_clock::now() < drained) {
    SerialStep(d());
  }
  ASSERT_GE(port_.ReceivedBytes(), sent.load());
  SerialStep(d());
  // The lone carriage return ends the last noise line, so "TSA45", which is B1, acts alone: power
  // 0, brake -1.
  Send("\r");
  Send("TSA45\r");
  EXPECT_EQ(d().handles.powerHandle, 0);
  EXPECT_EQ(d().handles.brakeHandle, -1);
}

TEST_F(SerialTest, ConnectTogglesAndAPortThatCannotOpenSaysWhy) {
  // The port is already open from SetUp, so this click closes it.
  Connect1Click(d());
  EXPECT_FALSE(d().controls.comOpened);
  EXPECT_FALSE(port_.IsOpen());
  // A path that cannot open leaves the port closed and posts exactly one message naming the path
  // and the system error.
  d().controls.comSettings.port = "/dev/varnok-no-such-port";
  Connect1Click(d());
  EXPECT_FALSE(d().controls.comOpened);
  ASSERT_EQ(h_->window.Messages().size(), 1u);
  EXPECT_EQ(h_->window.Messages()[0],
            "シリアルポート /dev/varnok-no-such-port を開けませんでした。\n"
            "ポートが見つかりません (No such file or directory)");
}

}  // namespace
}  // namespace varnok
