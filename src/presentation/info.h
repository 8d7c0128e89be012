// What the driver reads besides the cab panel: speed, distance, restrictions,
// handle positions, station, clock, doors and a guidance line, shown either
// as fifteen labels right of the cab view or written over the video; and the
// handle lamps of the simple cab.
#pragma once

#include <string>
#include <vector>

namespace varnok {

struct Drive;

// Formats as the texts show them: "%5.1f km/h"; "%5.0f m" beyond 10 m,
// "%5.2f m" within 5 m, "%5.1f m" between.
std::string FormatSpeedText(long double speedKmh);
std::string FormatDistanceText(long double remainingCm);

// [InfoLabel] text k; empty when the settings file has fewer.
const std::string& InfoLabelText(const Drive& d, int k);

// Early in each tick: the line speed of the section the train is in, then
// the speed and distance texts.
void UpdateLineSpeedText(Drive& d);
void UpdateSpeedTexts(Drive& d);
// After the train protection: the next restriction texts.
void UpdateLimitTexts(Drive& d);
// The guidance code of this tick, rules in order.
std::string BuildGuidance(Drive& d);
// The guidance; a changed text makes the next frame redraw the video.
void UpdateGuidance(Drive& d);

// The fifteen labels right of the cab view, created hidden at set-up with
// their designed captions.
void CreateInfoLabels(Drive& d);
void ShowInfoLabels(Drive& d, bool shown);
// End of each tick, only while the labels are shown.
void UpdateLabels(Drive& d);
// Label name and its caption as shown, Label0 .. Label15.
struct LabelCaption {
  const char* name;
  std::string caption;
  bool visible;
};
std::vector<LabelCaption> InfoLabelCaptions(const Drive& d);

// Every rendered frame after the video picture: writes the texts over the
// video when it shows a newly decoded picture or when a text to write has
// changed since the last writing.
void DrawVideoOverlay(Drive& d);

// Each tick: the simple cab's handle lamps (its door status line follows
// the door closing).
void UpdateSimpleCab(Drive& d);

}  // namespace varnok
