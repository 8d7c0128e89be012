/*
 * Places the 戻る button and the demonstration label as SceneText entries in the cab view, and sizes
 * the window. The button is found again by its caption, so ApplyDriveLayout can move it after the
 * label pane is shown or hidden. AddBackButton must have run first, or there is no button to move.
 */
#include "app/drive_layout.h"

#include "app/main.h"

namespace varnok {

namespace {

constexpr const char* kBackCaption = "戻る";
constexpr int kBackWidth = 64;
constexpr int kBackHeight = 26;
constexpr int kBackMargin = 4;

constexpr int kDemoTextSize = 20;
constexpr int kDemoPadding = 10;
constexpr int kDemoTop = 12;

// The first text whose caption is 戻る is taken, so another text with that caption placed earlier
// would be moved instead.
SceneText* BackButton(Drive& d) {
  for (SceneText& text : d.cabView.texts) {
    if (text.text == kBackCaption) return &text;
  }
  return nullptr;
}

}  // namespace

int DriveClientWidth(bool labelsShown) {
  return labelsShown ? TForm1::kClientWidth : TForm1::kCabWidth;
}

ClientRect BackButtonRect(bool labelsShown) {
  // The rectangle is anchored to the bottom-right corner, so hiding the labels moves it left by
  // the pane's width.
  return ClientRect{DriveClientWidth(labelsShown) - kBackWidth - kBackMargin,
                    TForm1::kClientHeight - kBackHeight - kBackMargin, kBackWidth, kBackHeight};
}

void AddBackButton(Drive& d) {
  const ClientRect where = BackButtonRect(d.cab.infoLabelsShown);
  SceneText back;
  back.text = kBackCaption;
  back.x = where.x;
  back.y = where.y;
  back.width = where.width;
  back.height = where.height;
  back.size = 14;
  back.bold = true;
  back.background = 0xFF3A4250u;
  d.cabView.texts.push_back(back);
}

void ApplyDriveLayout(Drive& d) {
  const bool labels = d.cab.infoLabelsShown;
  if (SceneText* back = BackButton(d)) {
    const ClientRect where = BackButtonRect(labels);
    back->x = where.x;
    back->y = where.y;
  }
  d.services.window.SetClientSize(DriveClientWidth(labels), TForm1::kClientHeight);
}

void AddDemoLabel(Drive& d) {
  SceneText text;
  text.text = kDemoLabel;
  text.size = kDemoTextSize;
  text.bold = true;
  const int width = d.services.window.TextWidth(text);
  SceneText box;
  // The padding is added on both sides of the measured text.
  box.width = width + 2 * kDemoPadding;
  // A line of the Japanese face is about one and a half times its size.
  box.height = kDemoTextSize * 3 / 2 + 6;
  // The box is centred over the cab view's width, not the client width, so the pane beside it does
  // not shift it.
  box.x = (TForm1::kCabWidth - box.width) / 2;
  box.y = kDemoTop;
  box.background = 0xD0182030u;
  text.x = box.x + kDemoPadding;
  text.y = box.y + 3;
  // Last in the list: drawn over the video, the panel and their texts.
  d.cabView.texts.push_back(box);
  // The text comes after its box in the list, so it is drawn over the box's background.
  d.cabView.texts.push_back(text);
}

}  // namespace varnok
