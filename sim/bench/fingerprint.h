// The fingerprint of a bench run: FNV-1a (64-bit) over the bytes mixed in,
// so two runs that must be alike can be told apart by one number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

class Fingerprint {
 public:
  void Mix(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) m_h = (m_h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void MixValue(const T& value) {
    Mix(&value, sizeof value);
  }
  uint64_t Value() const { return m_h; }

 private:
  uint64_t m_h = 14695981039346656037ull;
};

}  // namespace bench
