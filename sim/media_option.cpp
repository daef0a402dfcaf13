/*
 * Turns the media and unit-ribbon option texts into values, and those values into ribbon loads.
 * ApplyMedia sets the type of both units at once, while LoadOfUnitRibbon builds one unit's load
 * from the load it held.
 */
#include "sim/media_option.h"

#include <cstring>

namespace sim {

bool ParseMedia(const char* pszText, Media* pMedia) {
  // Names match exactly and case-sensitively; for unknown text *pMedia is left unchanged and the
  // result is false.
  constexpr struct {
    const char* pszName;
    Media media;
  } kNames[] = {{"8x10", Media::Size8x10}, {"8x12", Media::Size8x12}, {"none", Media::None}};
  for (const auto& name : kNames) {
    if (std::strcmp(pszText, name.pszName) != 0) continue;
    *pMedia = name.media;
    return true;
  }
  return false;
}

void ApplyMedia(Media media, std::array<RibbonLoad, 2>* pLoads) {
  if (media == Media::None) return;
  // Only the type is set, so each unit's lengths and drive mode stay as they were.
  for (RibbonLoad& load : *pLoads) load.type = media == Media::Size8x12 ? RibbonType::Color8x12K1 : RibbonType::Color8x10K1;
}

bool ParseUnitRibbon(const char* pszText, UnitRibbon* pRibbon) {
  if (std::strcmp(pszText, "none") == 0 || std::strcmp(pszText, "spent") == 0) {
    // Only "none" and "spent" reach here, so their first letter tells them apart.
    pRibbon->kind = pszText[0] == 'n' ? UnitRibbon::Kind::None : UnitRibbon::Kind::Spent;
    return true;
  }
  // Any other text must be a ribbon type name; on failure *pRibbon is left unchanged.
  RibbonType type{};
  if (!ParseRibbonType(pszText, &type)) return false;
  *pRibbon = UnitRibbon{UnitRibbon::Kind::Roll, type};
  return true;
}

RibbonLoad LoadOfUnitRibbon(const UnitRibbon& ribbon, const RibbonLoad& load) {
  RibbonLoad next = load;
  switch (ribbon.kind) {
    case UnitRibbon::Kind::Roll:
      // A new roll is a fresh load of the type, keeping only the previous drive mode.
      next = RibbonLoad{ribbon.type};
      next.driveMode = load.driveMode;
      break;
    case UnitRibbon::Kind::Spent:
      // A spent roll keeps the unit's current type: the supply holds only the leader, and the
      // take-up holds the rest of a full roll of that type.
      next.supplyMm = RibbonTransport::kLeaderMm;
      next.takeUpMm = FullRollLength(load.type) - RibbonTransport::kLeaderMm;
      break;
    case UnitRibbon::Kind::None:
      break;
  }
  return next;
}

}  // namespace sim
