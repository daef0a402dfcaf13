#include "sim/media_option.h"

#include <cstring>

namespace sim {

bool ParseMedia(const char* pszText, Media* pMedia) {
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
  for (RibbonLoad& load : *pLoads) load.type = media == Media::Size8x12 ? RibbonType::Color8x12K1 : RibbonType::Color8x10K1;
}

}  // namespace sim
