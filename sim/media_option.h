// The media of the virtual printer as one option: colour ribbons of one
// size, kind 1, in both units, or no ribbon at all. The firmware learns
// what is loaded from the ribbons themselves (the ribbon initialisation
// reads each unit's barcode).
#pragma once

#include <array>
#include <cstdint>

#include "sim/mechanism/ribbon_transport.h"

namespace sim {

enum class Media : uint8_t { Size8x10, Size8x12, None };

// "8x10", "8x12" or "none".
bool ParseMedia(const char* pszText, Media* pMedia);

// The ribbon loads' types follow the media (Color8x10K1 or Color8x12K1 in
// both units; their lengths stay); none leaves the loads as they are (the
// machine then sets the ribbon fault NoRibbon in both units).
void ApplyMedia(Media media, std::array<RibbonLoad, 2>* pLoads);

// One unit's ribbon as one option: a new roll of a type (the type names of
// ribbon_spool.h), a spent roll of the unit's type (down to its leader), or
// none. It overrides the media for that unit.
struct UnitRibbon {
  enum class Kind : uint8_t { Roll, Spent, None };
  Kind kind = Kind::Roll;
  RibbonType type = RibbonType::Color8x10K1;
};
bool ParseUnitRibbon(const char* pszText, UnitRibbon* pRibbon);
// The load a unit holds with that ribbon, from the load it held; None
// leaves the load (the caller sets the unit's NoRibbon fault).
RibbonLoad LoadOfUnitRibbon(const UnitRibbon& ribbon, const RibbonLoad& load);

}  // namespace sim
