/*
 * Reads one joystick or game controller through SDL for a caller that polls on a timer, and
 * attaches virtual controllers whose axes and buttons are set from code. SdlJoysticks starts the
 * game-controller layer on first use with its events off, so each Devices or Poll call refreshes
 * state itself. Poll keeps one device open and reopens when it is unplugged or a different one is
 * asked for. Each successful start of the layer is matched by one quit of the subsystem.
 */
#include "platform/sdl/sdl_joysticks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace varnok {

namespace {

// SDL counts subsystem starts, so each true return needs one SDL_QuitSubSystem.
bool StartLayer() {
  // The controller keeps driving while the value display has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  // Controllers are polled by the timer: no event piles up in a queue that
  // a headless run never empties.
  SDL_JoystickEventState(SDL_IGNORE);
  SDL_GameControllerEventState(SDL_IGNORE);
  return true;
}

std::string GuidAt(int index) {
  // Room for the 32 hex digits of a GUID and the terminator.
  char text[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
  return text;
}

// Indexed by kind - 1.
constexpr const char* kVirtualNames[] = {"varnok virtual Windows train controller",
                                         "varnok virtual PlayStation train controller",
                                         "varnok virtual OHC-PC01", "varnok virtual gamepad"};
constexpr int kTrainControllerButtons = 16;
constexpr int kPadButtons = static_cast<int>(PadButton::Count);

}  // namespace

SdlJoysticks::~SdlJoysticks() {
  CloseDevice();
  if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// A failed start is not tried again: started_ stays false.
bool SdlJoysticks::Start() {
  if (!tried_) {
    tried_ = true;
    started_ = StartLayer();
  }
  return started_;
}

// With virtualOnly_ set, real devices are neither listed nor opened.
bool SdlJoysticks::Counts(int index) const { return !virtualOnly_ || SDL_JoystickIsVirtual(index); }

JoystickDevice SdlJoysticks::DeviceAt(int index) const {
  JoystickDevice device;
  const char* name = SDL_JoystickNameForIndex(index);
  // A missing or empty name becomes "Joystick".
  device.name = name && *name ? name : "Joystick";
  device.guid = GuidAt(index);
  device.gamepad = SDL_IsGameController(index);
  return device;
}

// An opened controller owns its joystick, so only a joystick opened alone is closed directly.
void SdlJoysticks::CloseDevice() {
  if (pad_) {
    SDL_GameControllerClose(pad_);
  } else if (joystick_) {
    SDL_JoystickClose(joystick_);
  }
  pad_ = nullptr;
  joystick_ = nullptr;
  open_ = {};
}

std::vector<JoystickDevice> SdlJoysticks::Devices() {
  std::vector<JoystickDevice> devices;
  if (!Start()) return devices;
  SDL_JoystickUpdate();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (Counts(i)) devices.push_back(DeviceAt(i));
  }
  return devices;
}

bool SdlJoysticks::Poll(const JoystickDevice& device, JoystickState& state) {
  if (!Start()) return false;
  SDL_JoystickUpdate();
  // The open device is dropped when unplugged or when it is not SameAs `device`, so a new choice
  // switches devices on the next poll.
  if (joystick_ && (!SDL_JoystickGetAttached(joystick_) || !open_.SameAs(device))) CloseDevice();
  if (!joystick_) {
    for (int i = 0; i < SDL_NumJoysticks() && !joystick_; ++i) {
      if (!Counts(i) || !DeviceAt(i).SameAs(device)) continue;
      // A controller opens through the game-controller API for its mapped axes. If that fails, or
      // the device is not a controller, it opens as a plain joystick.
      if (SDL_IsGameController(i)) {
        pad_ = SDL_GameControllerOpen(i);
        joystick_ = pad_ ? SDL_GameControllerGetJoystick(pad_) : nullptr;
      }
      if (!joystick_) joystick_ = SDL_JoystickOpen(i);
      if (joystick_) open_ = DeviceAt(i);
    }
    // False when no counted device matches.
    if (!joystick_) return false;
    // The state it had when it was opened.
    SDL_JoystickUpdate();
  }
  // Reset first, so axes and buttons the device lacks read as 0 and released; buttons past
  // kButtons are not read.
  state = JoystickState{};
  const int axes = SDL_JoystickNumAxes(joystick_);
  if (axes > 0) state.x = SDL_JoystickGetAxis(joystick_, 0);
  if (axes > 1) state.y = SDL_JoystickGetAxis(joystick_, 1);
  const int buttons = std::min(SDL_JoystickNumButtons(joystick_), JoystickState::kButtons);
  for (int i = 0; i < buttons; ++i) {
    state.buttons[static_cast<size_t>(i)] = SDL_JoystickGetButton(joystick_, i) != 0;
  }
  if (pad_) {
    state.leftX = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX);
    state.leftY = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY);
    state.leftTrigger = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state.rightTrigger = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Entry i of state.pad is read as SDL controller button i.
    for (int i = 0; i < kPadButtons; ++i) {
      state.pad[static_cast<size_t>(i)] =
          SDL_GameControllerGetButton(pad_, static_cast<SDL_GameControllerButton>(i)) != 0;
    }
  }
  return true;
}

// Kinds 1 to 3 are two-axis, 16-button devices of unknown type. Kind 4 is a game controller with
// every SDL controller axis and button. Example: kind 2 gets product id 2 and the second name.
VirtualJoystick::VirtualJoystick(int kind) {
  if (kind < 1 || kind > 4) throw std::runtime_error("no controller kind " + std::to_string(kind));
  if (!StartLayer()) throw std::runtime_error(std::string("no joysticks: ") + SDL_GetError());
  const bool gamepad = kind == 4;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = gamepad ? SDL_CONTROLLER_AXIS_MAX : 2;
  desc.nbuttons = gamepad ? kPadButtons : kTrainControllerButtons;
  if (gamepad) {
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << kPadButtons) - 1;
  }
  desc.vendor_id = 0x7661;
  desc.product_id = static_cast<Uint16>(kind);
  desc.name = kVirtualNames[kind - 1];
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  // The destructor does not run when the constructor throws, so this path detaches the device if
  // attached and undoes the layer's start.
  if (index < 0 || !(joystick_ = SDL_JoystickOpen(index))) {
    const std::string why = SDL_GetError();
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    throw std::runtime_error("cannot attach a virtual controller: " + why);
  }
  device_.name = desc.name;
  device_.guid = GuidAt(index);
  device_.gamepad = SDL_IsGameController(index);
  // Released triggers sit at the low end of their axes.
  if (gamepad) {
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
  }
}

// The index is found again by instance id, since indices shift as devices come and go.
VirtualJoystick::~VirtualJoystick() {
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
  SDL_JoystickClose(joystick_);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool VirtualJoystick::SetAxis(int axis, int value) {
  // Clamped to the Sint16 range: 40000 sets 32767. False for an axis the device lacks or when SDL
  // refuses.
  const int clamped = std::clamp(value, -32768, 32767);
  return axis >= 0 && axis < SDL_JoystickNumAxes(joystick_) &&
         SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(clamped)) == 0;
}

// False for a button the device lacks or when SDL refuses.
bool VirtualJoystick::SetButton(int button, bool down) {
  return button >= 0 && button < SDL_JoystickNumButtons(joystick_) &&
         SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

}  // namespace varnok
