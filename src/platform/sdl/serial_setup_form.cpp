/*
 * Builds the serial setup form one Dear ImGui frame at a time, editing its own copy of the
 * settings and a fixed path buffer, and hands the edited copy back through Settings(). Draw wraps
 * DrawFields in a frame-border style. DrawFields lays each row out as a caption at the left with a
 * field at kLabelWidth, then reports which button, if any, was clicked. The caption arrays feed
 * both the drop-downs and Captions(), which gathers the text the font must be able to show.
 */
#include "platform/sdl/serial_setup_form.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace varnok {

namespace {

// The order of each list must follow the numbering of the matching enum, because EnumChoice casts
// the chosen index straight back to the enum.
constexpr const char* kParities[] = {"なし", "奇数", "偶数", "マーク", "スペース"};
constexpr const char* kStopBits[] = {"1", "2"};
constexpr const char* kFlowControls[] = {"なし", "ハードウェア (RTS/CTS)",
                                         "ソフトウェア (XON/XOFF)"};
constexpr const char* kDataBits[] = {"5", "6", "7", "8"};
constexpr const char* kLabels[] = {"ポート",     "通信速度",   "データビット",   "ストップビット",
                                   "パリティ",   "フロー制御", "見つかりません", "OK",
                                   "キャンセル", "bps"};

constexpr float kLabelWidth = 120;
constexpr float kFieldWidth = 280;
const ImVec2 kButtonSize(104, 0);

// Every field row starts with this: the caption sits in the left column, and the field after it
// begins at x = kLabelWidth and gets kFieldWidth.
void Label(const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(kLabelWidth);
  ImGui::SetNextItemWidth(kFieldWidth);
}

// A drop-down list of `names`; `index` is the one chosen.
void Choice(const char* id, const std::vector<std::string>& names, int& index) {
  // An index outside the list is pulled into range before it is used. A stored dataBits of 9 gives
  // index 4, which is clamped to 3, so the list shows and writes back 8.
  index = std::clamp(index, 0, static_cast<int>(names.size()) - 1);
  if (!ImGui::BeginCombo(id, names[static_cast<size_t>(index)].c_str())) return;
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    if (ImGui::Selectable(names[static_cast<size_t>(i)].c_str(), i == index)) index = i;
  }
  ImGui::EndCombo();
}

template <size_t N>
std::vector<std::string> Names(const char* const (&names)[N]) {
  return std::vector<std::string>(std::begin(names), std::end(names));
}

template <typename Enum>
void EnumChoice(const char* id, const std::vector<std::string>& names, Enum& value) {
  int index = static_cast<int>(value);
  Choice(id, names, index);
  value = static_cast<Enum>(index);
}

}  // namespace

// The string is built once and then reused. The data bit and stop bit names are plain digits and
// are not added.
const std::string& SerialSetupForm::Captions() {
  static const std::string text = [] {
    std::string all = kTitle;
    for (const char* s : kParities) all += s;
    for (const char* s : kFlowControls) all += s;
    for (const char* s : kLabels) all += s;
    return all;
  }();
  return text;
}

SerialSetupForm::SerialSetupForm(const SerialSettings& settings, std::vector<std::string> ports)
    : settings_(settings), ports_(std::move(ports)) {
  // path_ starts zeroed and at most size-1 bytes are copied, so the last byte always stays the
  // terminating NUL; a longer port name is cut to 255 characters.
  std::strncpy(path_.data(), settings.port.c_str(), path_.size() - 1);
}

SerialSettings SerialSetupForm::Settings() const {
  SerialSettings s = settings_;
  s.port = path_.data();
  return s;
}

SerialSetupForm::Answer SerialSetupForm::Draw() {
  // Fields stand out from the dialog's white.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  // The style is pushed and popped here, not in DrawFields, so that its early returns for the
  // buttons cannot skip the pop.
  const Answer answer = DrawFields();
  ImGui::PopStyleVar();
  return answer;
}

SerialSetupForm::Answer SerialSetupForm::DrawFields() {
  Label("ポート");
  // The port list opens from a square arrow button one frame height wide, so the text box is
  // narrowed by that width plus the gap. The box and the arrow together then fill kFieldWidth.
  ImGui::SetNextItemWidth(kFieldWidth - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.x);
  // A click into the path selects it: typing replaces it whole.
  ImGui::InputText("##port", path_.data(), path_.size(), ImGuiInputTextFlags_AutoSelectAll);
  ImGui::SameLine();
  if (ImGui::BeginCombo("##ports", nullptr,
                        ImGuiComboFlags_NoPreview | ImGuiComboFlags_PopupAlignLeft)) {
    if (ports_.empty()) ImGui::TextDisabled("見つかりません");
    for (const std::string& port : ports_) {
      if (ImGui::Selectable(port.c_str(), port == path_.data())) {
        std::strncpy(path_.data(), port.c_str(), path_.size() - 1);
      }
    }
    ImGui::EndCombo();
  }

  // Built once per program and shared by every form.
  static const std::vector<std::string> bauds = [] {
    std::vector<std::string> names;
    for (int baud : kSerialBauds) names.push_back(std::to_string(baud) + " bps");
    return names;
  }();
  const auto* baud = std::find(std::begin(kSerialBauds), std::end(kSerialBauds), settings_.baud);
  // A baud missing from kSerialBauds shows as the fourth entry, and it is written back as that
  // entry below.
  int baudIndex = baud == std::end(kSerialBauds)
                      ? 3
                      : static_cast<int>(std::distance(std::begin(kSerialBauds), baud));
  Label("通信速度");
  Choice("##baud", bauds, baudIndex);
  settings_.baud = kSerialBauds[baudIndex];

  static const std::vector<std::string> dataBits = Names(kDataBits);
  int bitsIndex = settings_.dataBits - 5;
  Label("データビット");
  Choice("##databits", dataBits, bitsIndex);
  settings_.dataBits = bitsIndex + 5;

  static const std::vector<std::string> stopBits = Names(kStopBits);
  static const std::vector<std::string> parities = Names(kParities);
  static const std::vector<std::string> flows = Names(kFlowControls);
  Label("ストップビット");
  EnumChoice("##stopbits", stopBits, settings_.stopBits);
  Label("パリティ");
  EnumChoice("##parity", parities, settings_.parity);
  Label("フロー制御");
  EnumChoice("##flow", flows, settings_.flowControl);

  ImGui::Spacing();
  ImGui::SetCursorPosX(kLabelWidth);
  // OK returns at once, so in a frame where it is clicked the Cancel button is not drawn.
  if (ImGui::Button("OK", kButtonSize)) return Answer::Ok;
  ImGui::SameLine();
  if (ImGui::Button("キャンセル", kButtonSize)) return Answer::Cancel;
  return Answer::None;
}

}  // namespace varnok
