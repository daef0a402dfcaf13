/*
 * Keeps the memory map as regions sorted by start address that never overlap, starting with three
 * fixed RAM ranges. Lookups try the regions of the last three hits before a binary search, and
 * each hit is moved to the front of that cache.
 */
#include "sim/bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/costs.h"

namespace sim {

// Its first is 1 and its last is 0, so Holds is false for every address.
const Bus::Region Bus::kNoRegion{1, 0, RegionKind::Other, nullptr, nullptr, "none"};

Bus::Bus() {
  MapRam(kLowRam.first, kLowRam.last, RegionKind::OnChipRam, "low RAM");
  MapRam(kSharedRam.first, kSharedRam.last, RegionKind::OnChipRam, "shared RAM");
  MapRam(kSdram.first, kSdram.last, RegionKind::Sdram, "SDRAM");
}

Bus::~Bus() = default;

void Bus::Insert(Region region) {
  for (const Region& r : m_regions) {
    // Both ends are inclusive, so sharing even one byte aborts.
    if (region.first <= r.last && r.first <= region.last) {
      std::fprintf(stderr, "virtual board: %s overlaps %s\n", region.name.c_str(), r.name.c_str());
      std::abort();
    }
  }
  region.cost = cost::OfRegion(region.kind);
  m_regions.push_back(std::move(region));
  std::sort(m_regions.begin(), m_regions.end(), [](const Region& a, const Region& b) { return a.first < b.first; });
  // Sorting moves the regions in the vector, so every cached pointer is reset.
  m_lastHit = &kNoRegion;
  m_otherHit = &kNoRegion;
  m_thirdHit = &kNoRegion;
}

void Bus::MapDevice(PhysAddr first, PhysAddr last, RegionKind kind, BusDevice* device, std::string name) {
  Insert(Region{first, last, kind, nullptr, device, std::move(name)});
}

void Bus::MapRam(PhysAddr first, PhysAddr last, RegionKind kind, std::string name) {
  // The host pages are last - first + 1 bytes long; for low RAM that is 0x01000000 (16 MiB).
  m_ram.push_back(std::make_unique<HostPages>(static_cast<size_t>(last - first) + 1));
  Insert(Region{first, last, kind, m_ram.back()->data(), nullptr, std::move(name)});
}

const Bus::Region* Bus::FindSlow(PhysAddr addr, uint32_t bytes) const {
  // A hit on the second entry swaps it with the first; the third entry stays where it is.
  const Region* other = m_otherHit;
  if (Holds(*other, addr, bytes)) {
    m_otherHit = m_lastHit;
    m_lastHit = other;
    return other;
  }
  const Region* third = m_thirdHit;
  if (Holds(*third, addr, bytes)) {
    m_thirdHit = m_otherHit;
    m_otherHit = m_lastHit;
    m_lastHit = third;
    return third;
  }
  // The end is computed in 64 bits, so it cannot wrap; for example, addr 0xFFFFFFFF with 4 bytes
  // gives 0x100000002, which lies past every region. A width of 0 counts as 1.
  const uint64_t end = static_cast<uint64_t>(addr) + (bytes == 0 ? 1 : bytes) - 1;
  // The last region that starts at or below addr is the only one that can
  // hold it (ranges never overlap).
  const auto after = std::upper_bound(m_regions.begin(), m_regions.end(), addr,
                                      [](PhysAddr a, const Region& r) { return a < r.first; });
  if (after == m_regions.begin()) return nullptr;
  const Region& r = *(after - 1);
  // This catches an access that starts in the region but runs past its last byte, such as one that
  // straddles two regions.
  if (end > r.last) return nullptr;
  m_thirdHit = m_otherHit;
  m_otherHit = m_lastHit;
  m_lastHit = &r;
  return &r;
}

uint8_t* Bus::RamPointer(PhysAddr addr, uint32_t bytes) const {
  const Region* r = Find(addr, bytes);
  // Device ranges have no host memory and also give nullptr.
  if (r == nullptr || r->host == nullptr) return nullptr;
  return r->host + (addr - r->first);
}

bool Bus::HostToPhys(const void* p, PhysAddr* pAddr) const {
  const auto* b = static_cast<const uint8_t*>(p);
  for (const Region& r : m_regions) {
    if (r.host == nullptr) continue;
    // This is a linear scan over the RAM regions only, including each region's last byte.
    if (b >= r.host && b <= r.host + (r.last - r.first)) {
      *pAddr = r.first + static_cast<PhysAddr>(b - r.host);
      return true;
    }
  }
  return false;
}

}  // namespace sim
