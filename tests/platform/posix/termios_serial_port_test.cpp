// The termios serial port on a pseudo-terminal, and the list of ports on a
// made-up /dev.
#include "platform/posix/termios_serial_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix/pseudo_terminal.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

// The listing reads names from the dev folder and, where present, each name's type file under the
// sys folder. The expected order is ttyACM1, then ttyS0, ttyS2 and ttyS10 in numeric rather than
// character order, then ttyUSB0. ttyS1 is dropped for its type of 0, and tty0, ttySX, console and
// bare ttyUSB are left out too.
TEST(SerialPorts, ListedInNaturalOrderWithoutPortsThatHaveNoChip) {
  const fs::path root = fs::temp_directory_path() / ("varnok_dev_" + std::to_string(getpid()));
  const fs::path dev = root / "dev";
  const fs::path sys = root / "sys";
  fs::create_directories(dev);
  for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0",
                           "ttySX", "console", "ttyUSB"}) {
    std::ofstream(dev / name) << "";
  }
  // ttyS1 has no UART behind it; ttyS0 has one; ttyS2 and ttyS10 say nothing.
  fs::create_directories(sys / "ttyS0");
  fs::create_directories(sys / "ttyS1");
  std::ofstream(sys / "ttyS0" / "type") << "4\n";
  std::ofstream(sys / "ttyS1" / "type") << "0\n";

  const std::vector<std::string> ports = ListSerialPorts(dev.string(), sys.string());
  // The folder is removed before the check, so a failing assertion still leaves no files behind.
  fs::remove_all(root);
  const std::string d = dev.string() + "/";
  const std::vector<std::string> expected = {d + "ttyACM1", d + "ttyS0", d + "ttyS2", d + "ttyS10",
                                             d + "ttyUSB0"};
  EXPECT_EQ(ports, expected);
}

TEST(TermiosSerialPort, APortThatCannotBeOpenedSaysWhy) {
  PseudoTerminal line;
  TermiosSerialPort first;
  SerialSettings settings;
  settings.port = line.PortPath();
  // first keeps the pseudo-terminal open for the whole test, which the last check relies on.
  ASSERT_EQ(first.Open(settings), "");

  const fs::path file = fs::temp_directory_path() / ("varnok_file_" + std::to_string(getpid()));
  std::ofstream(file) << "TSA50\r";
  const struct {
    std::string port;
    int baud;
    std::string why;
  } cases[] = {
      {file.string(), 9600, "シリアルポートではありません"},
      {"/dev/varnok-none", 9600, "ポートが見つかりません"},
      {line.PortPath(), 12345, "通信速度 12345 は使えません"},
  };
  for (const auto& c : cases) {
    TermiosSerialPort port;
    SerialSettings s;
    s.port = c.port;
    s.baud = c.baud;
    const std::string error = port.Open(s);
    // Each message begins with the line saying the port could not be opened, then gives the reason
    // on the next line: not a serial port, port not found, or a baud rate that cannot be used.
    EXPECT_NE(error.find("シリアルポート " + c.port + " を開けませんでした。\n" + c.why),
              std::string::npos)
        << error;
    // A failed Open leaves the port closed.
    EXPECT_FALSE(port.IsOpen());
  }
  fs::remove(file);
  // A second program on the same controller would see half of its lines.
  if (geteuid() != 0) {
    // Checked only for a non-root user: a second Open of the port that first holds must fail with
    // a message naming another program.
    TermiosSerialPort second;
    EXPECT_NE(second.Open(settings).find("ほかのプログラム"), std::string::npos);
  }
}

TEST(TermiosSerialPort, ChunksAsTheyArrivedAndAFloodHeldBack) {
  PseudoTerminal line;
  TermiosSerialPort port;
  SerialSettings settings;
  settings.port = line.PortPath();
  settings.dataBits = 7;
  settings.parity = Parity::Even;
  settings.stopBits = StopBits::Two;
  settings.flowControl = FlowControl::Software;
  ASSERT_EQ(port.Open(settings), "");
  // The pseudo-terminal must accept seven data bits, even parity, two stop bits and software flow
  // control together.
  ASSERT_TRUE(line.SendTo(port, "TSA"));
  ASSERT_TRUE(line.SendTo(port, "50\r"));
  std::vector<std::string> chunks;
  std::string error;
  // Each SendTo arrives as its own chunk, in order.
  EXPECT_TRUE(port.TakeReceived(chunks, error));
  EXPECT_EQ(chunks, (std::vector<std::string>{"TSA", "50\r"}));

  // Nobody takes what arrives: the reader stops short of piling it all up.
  const std::string flood(20000, 'x');
  // The writer thread pushes 20000 bytes while nothing is taken; after 200 ms, the count received
  // must stay within kMaxPending plus some slack.
  std::thread writer([&] { line.Write(flood); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(port.ReceivedBytes(), 5 + TermiosSerialPort::kMaxPending + 1024);
  // Drains for at most five seconds, and every byte must arrive; the writer is joined only after
  // the drain, so its Write can finish.
  size_t taken = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (taken < flood.size() && std::chrono::steady_clock::now() < end) {
    chunks.clear();
    EXPECT_TRUE(port.TakeReceived(chunks, error));
    for (const std::string& chunk : chunks) taken += chunk.size();
  }
  writer.join();
  EXPECT_EQ(taken, flood.size());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace varnok
