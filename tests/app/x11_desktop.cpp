/*
 * Starts a private Xvfb server and an openbox window manager as child processes, points DISPLAY at
 * them for the object's lifetime, and wraps Xlib reads and XTEST input for tests. The constructor
 * brings them up in order (server, connection, XTEST check, window manager) and stops at the first
 * failure, recording why in error_. Property reads go through Longs and screen reads through
 * Pixels, both on display_, which is set only once the server answers. The destructor closes the
 * connection, stops the manager and then the server, and restores the earlier DISPLAY only if it
 * had been replaced.
 */
#include "x11_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace varnok::testing {

namespace {

// Starts a program, its output thrown away; `keepFd` stays open in it.
pid_t Spawn(const std::vector<std::string>& argv, int keepFd = -1) {
  const pid_t pid = fork();
  // The parent gets the child's pid, or -1 when fork fails; everything below runs only in the
  // child.
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  // Closes each inherited descriptor from 3 to 1023 except keepFd, so the child holds neither the
  // other pipe end nor the test's X connection.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) close(fd);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails; 127 is the status shells give for a command that cannot be
  // run.
  _exit(127);
}

// Sends SIGTERM, then polls 200 times at 10 ms (about 2 s) for the exit before SIGKILL and a
// blocking wait; pid ends at -1, so a second call does nothing.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

Atom AtomOf(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A property of 32-bit items (atoms, windows, cardinals).
std::vector<unsigned long> Longs(Display* display, XWindowId window, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Asks for up to 1024 items from the start; Xlib hands format-32 data back as an array of C
  // long, hence unsigned long items.
  if (XGetWindowProperty(display, window, AtomOf(display, name), 0, 1024, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

X11Desktop::X11Desktop() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  // -displayfd: the server takes a free display number and says which once
  // it listens.
  server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp"},
                  fds[1]);
  // The parent closes its copy of the write end, so if Xvfb exits early the read end reports end
  // of file instead of waiting.
  close(fds[1]);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  // Gathers the display number one byte at a time up to the newline, waiting at most 20 s per
  // byte; a timeout or end of file stops with the digits read so far.
  while (poll(&wait, 1, 20000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  // A reported "7", for example, gives the display name ":7".
  const std::string name = ":" + number;
  display_ = XOpenDisplay(name.c_str());
  if (!display_) {
    error_ = "cannot open " + name;
    return;
  }
  int event = 0, errorBase = 0, major = 0, minor = 0;
  // Click and Key depend on XTEST, so a server without it counts as a failed start.
  if (!XTestQueryExtension(display_, &event, &errorBase, &major, &minor)) {
    error_ = "the server has no XTEST";
    return;
  }
  manager_ = Spawn({"env", "DISPLAY=" + name, "openbox", "--sm-disable"});
  // The window manager is up once it names its check window on the root.
  const XWindowId root = DefaultRootWindow(display_);
  // Polls up to 1000 times at 20 ms, about 20 s, for the check window.
  for (int i = 0; i < 1000; ++i) {
    if (!Longs(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Read once more, because the loop ends the same way whether it found the window or ran out of
  // tries.
  if (Longs(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) {
    error_ = "openbox did not start";
    return;
  }
  // The old value is kept before the overwrite so the destructor can put it back.
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = old;
  }
  setenv("DISPLAY", name.c_str(), 1);
  // Set only after every step succeeded, so a failed start leaves DISPLAY as it was and the
  // destructor leaves it alone.
  displaySet_ = true;
}

X11Desktop::~X11Desktop() {
  if (display_) XCloseDisplay(display_);
  // The window manager, a client of the server, is stopped before the server.
  Stop(manager_);
  Stop(server_);
  if (!displaySet_) return;
  if (hadDisplay_) {
    setenv("DISPLAY", oldDisplay_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

XWindowId X11Desktop::IdOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the version field filled in before it fills the rest.
  SDL_VERSION(&info.version);
  // Gives 0 for a null window or one that is not on X11, such as under the offscreen driver.
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

XWindowId X11Desktop::TransientFor(XWindowId window) const {
  ::Window owner = 0;
  if (!XGetTransientForHint(display_, window, &owner)) return 0;
  return owner;
}

std::vector<std::string> X11Desktop::NetWmState(XWindowId window) const {
  std::vector<std::string> names;
  // Each state atom becomes its name; an atom XGetAtomName cannot name is skipped.
  for (unsigned long atom : Longs(display_, window, "_NET_WM_STATE", XA_ATOM)) {
    if (char* name = XGetAtomName(display_, atom)) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

std::vector<XWindowId> X11Desktop::Stacking() const {
  return Longs(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

bool X11Desktop::Listed(XWindowId window) const {
  const std::vector<XWindowId> stack = Stacking();
  return std::find(stack.begin(), stack.end(), window) != stack.end();
}

bool X11Desktop::StackedAbove(XWindowId upper, XWindowId lower) const {
  const std::vector<XWindowId> stack = Stacking();
  const auto up = std::find(stack.begin(), stack.end(), upper);
  const auto low = std::find(stack.begin(), stack.end(), lower);
  // The list runs bottom first, so the upper window's later position means higher; with {a, b, c},
  // StackedAbove(c, a) is true.
  return up != stack.end() && low != stack.end() && up > low;
}

int X11Desktop::FrameTop(XWindowId window) const {
  const std::vector<unsigned long> extents =
      Longs(display_, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // The extents come as left, right, top, bottom, so the top is item 2; any other count gives 0.
  return extents.size() == 4 ? static_cast<int>(extents[2]) : 0;
}

XWindowId X11Desktop::Focused() const {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

void X11Desktop::Click(XWindowId window, int x, int y) {
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // XTEST moves the pointer in root coordinates, so the window-relative point is translated first.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                        &child);
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  // Each XSync makes the server handle the event before the pause, so the delay falls between the
  // events as handled.
  XSync(display_, False);
  // A hand takes a moment between the move and the press.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void X11Desktop::Key(const std::string& keysym) {
  // A keysym name that maps to no key gives keycode 0.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

void X11Desktop::AskToClose(XWindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = AtomOf(display_, "_NET_CLOSE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager: the user's own request
  // Sent to the root with the substructure masks, where the window manager receives client
  // messages about managed windows.
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
}

std::vector<uint32_t> X11Desktop::ScreenPixels(int& width, int& height) const {
  width = DisplayWidth(display_, DefaultScreen(display_));
  height = DisplayHeight(display_, DefaultScreen(display_));
  return Pixels(DefaultRootWindow(display_), width, height);
}

std::vector<uint32_t> X11Desktop::WindowPixels(XWindowId window, int& width, int& height) const {
  XWindowAttributes attributes{};
  width = height = 0;
  // When the attributes cannot be read, width and height stay 0 and the result is empty.
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  width = attributes.width;
  height = attributes.height;
  return Pixels(window, width, height);
}

std::vector<uint32_t> X11Desktop::Pixels(XWindowId window, int width, int height) const {
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // If XGetImage fails, the vector is empty while width and height keep the sizes passed in.
  if (!image) return pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Keeps the low 24 bits as RGB and sets alpha to 0xFF: a pixel value 0x336699 becomes
      // 0xFF336699.
      pixels.push_back(0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu));
    }
  }
  XDestroyImage(image);
  return pixels;
}

void X11Desktop::Sync() const { XSync(display_, False); }

}  // namespace varnok::testing
