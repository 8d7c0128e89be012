/*
 * Checks the save-slot helpers. A comma-separated record of seven fields is parsed into typed
 * members, and a malformed record is refused with an error that names the fault. A slot is titled
 * by the route section its distance lies in, and menu item names are mapped to slot numbers.
 */
#include "persistence/save_slots.h"

#include <gtest/gtest.h>

#include <memory>

#include "data/route.h"

namespace varnok {
namespace {

// The integer fields come back exact, and the last one shows that a negative preceding-train frame
// is accepted.
TEST(SlotRecordTest, ConvertsTheSevenFields) {
  std::string error;
  auto r = ParseSlotRecord("line_Local1.dat,3,58,3594,1097000,240012,-4000", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->routeFileName, "line_Local1.dat");
  EXPECT_EQ(r->station, 3);
  EXPECT_EQ(r->speedKmh, 58);
  EXPECT_EQ(r->videoFrame, 3594);
  EXPECT_EQ(r->clockTicks, 1097000);
  EXPECT_EQ(r->odometerCm, 240012);
  EXPECT_EQ(r->precedingTrainFrame, -4000);
  // A hand-edited speed with decimals is still a speed.
  r = ParseSlotRecord("line_Local1.dat,1,57.6,1500,1090000,100000,0", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->speedKmh, 57.6L);
}

// Each case gives a fragment the error text must contain. Six or eight fields report the field
// count, and a bad integer or float field is quoted back as written, including an empty last
// field, an out-of-range value and nan.
TEST(SlotRecordTest, RefusesWhatIsNotARecordNamingTheFault) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"line_Local1.dat,3,58,3594,1097000,240012", "項目数"},  // truncated
      {"line_Local1.dat,3,58,3594,1097000,240012,0,9", "項目数"},
      {"line_Local1.dat", "項目数"},
      {"line_Local1.dat,3x,58,3594,1097000,240012,0", "'3x' は正しい整数値"},
      {"line_Local1.dat,3,58,3594.5,1097000,240012,0", "'3594.5' は正しい整数値"},
      {"line_Local1.dat,3,58,3594,99999999999,240012,0", "'99999999999' は正しい整数値"},
      {"line_Local1.dat,3,58,3594,1097000,240012,", "'' は正しい整数値"},
      {"line_Local1.dat,3,fast,3594,1097000,240012,0", "'fast' は正しい浮動小数点値"},
      {"line_Local1.dat,3,58,3594,1097000,nan,0", "'nan' は正しい浮動小数点値"},
  };
  for (const auto& c : cases) {
    // A fresh error string for each case, so a message left by an earlier case cannot satisfy the
    // find.
    std::string error;
    EXPECT_FALSE(ParseSlotRecord(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

TEST(SlotTitleTest, NamesTheSectionTheDistanceLiesIn) {
  // Stations sit at 1000, 100000 and 250000 cm.
  auto route = std::make_unique<RouteData>();
  route->lineName2 = "湖東線普通";
  const std::pair<const char*, long double> stations[] = {
      {"港町", 1000}, {"青葉台", 100000}, {"北浜", 250000}};
  for (const auto& [name, cm] : stations) {
    StationData st;
    st.Name = name;
    st.position = cm;
    route->stations.Add(st);
  }
  // 999 lies before the first station, which gives an empty title. 1000 starts the first section,
  // 99999.5 still lies in it, and 100000 starts the next. 900000 is past the last station, so that
  // section has no far end.
  EXPECT_EQ(SlotTitle(*route, 999), "");
  EXPECT_EQ(SlotTitle(*route, 1000), "湖東線普通（港町～青葉台）");
  EXPECT_EQ(SlotTitle(*route, 99999.5L), "湖東線普通（港町～青葉台）");
  EXPECT_EQ(SlotTitle(*route, 100000), "湖東線普通（青葉台～北浜）");
  EXPECT_EQ(SlotTitle(*route, 900000), "湖東線普通（北浜～）");
}

TEST(SlotItemTest, SlotNumbersOfTheMenuItems) {
  EXPECT_EQ(SlotOfItem("Save1", "Save"), 1);
  EXPECT_EQ(SlotOfItem("Load3", "Load"), 3);
  // Only slots 1 and 3 are shown accepted; 4 and 0 give 0, as do an extra letter after the prefix
  // and the wrong prefix.
  EXPECT_EQ(SlotOfItem("Load4", "Load"), 0);
  EXPECT_EQ(SlotOfItem("Load0", "Load"), 0);
  EXPECT_EQ(SlotOfItem("SaveS1", "Save"), 0);
  EXPECT_EQ(SlotOfItem("Save1", "Load"), 0);
}

}  // namespace
}  // namespace varnok
