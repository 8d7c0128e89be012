// The three save slots of the Save menu: where a drive stands on its line
// (route, station, speed, frame, clock, distance, train ahead) kept in the
// per-user store, and the restore that puts the train back there.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace varnok {

struct Drive;
struct RouteData;
class Store;

inline constexpr int kSaveSlots = 3;

// A slot record's seven fields, converted.
struct SlotRecord {
  std::string routeFileName;
  int station = 0;
  long double speedKmh = 0;
  int videoFrame = 0;
  int clockTicks = 0;
  long double odometerCm = 0;
  int precedingTrainFrame = 0;
};

// One slot as the store keeps it ("SaveN" and "SaveNTitle").
struct StoredSlot {
  std::string record;
  std::string title;
};

// The record of the drive as it stands: seven fields separated by ",".
std::string SlotRecordText(const Drive& d);
// [LineName2] with the station section the distance lies in:
// "湖東線普通（北浜～桜川）"; "" before the first station.
std::string SlotTitle(const RouteData& route, long double odometerCm);
// The record's fields, or nullopt with the reason in `error` when the text
// is not a record: not seven fields, or a number that does not convert.
std::optional<SlotRecord> ParseSlotRecord(const std::string& text, std::string& error);

// The three slots; nullopt when the store cannot be opened.
std::optional<std::array<StoredSlot, kSaveSlots>> ReadSlots(Store& store);

// 1..3 for the menu items prefix + "1".."3" ("Save2", "Load3"), else 0.
int SlotOfItem(const std::string& itemName, const std::string& prefix);

// Opening the Save menu: the six item captions from the stored titles.
void Saveloadclick(Drive& d);
// Save1..Save3: the drive into slot `slot` (1..3), then the message.
void S2Click(Drive& d, int slot);
// Load1..Load3: the drive back to slot `slot`, or a message saying why not.
void L1Click(Drive& d, int slot);
// Puts the train where `record` says; the record belongs to this route, names
// one of its stations and a frame of its video, and its speed and clock are
// ones a drive can have.
void RestoreDrive(Drive& d, const SlotRecord& record);

}  // namespace varnok
