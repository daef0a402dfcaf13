#include "sim/mechanism/sheet_numbers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace sim {

namespace {

// The number of "PREFIX-NNNN-...": decimal digits up to the next '-', at
// most nine of them; 0 for any other name.
uint32_t NumberOf(const std::string& name, const std::string& prefix) {
  const std::string head = prefix + "-";
  if (name.rfind(head, 0) != 0) return 0;
  uint32_t number = 0;
  size_t digits = 0;
  for (size_t i = head.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (c == '-') return digits != 0 ? number : 0;
    if (c < '0' || c > '9' || ++digits > 9) return 0;
    number = number * 10u + static_cast<uint32_t>(c - '0');
  }
  return 0;
}

}  // namespace

uint32_t HighestFileNumber(const std::string& folder, const std::string& prefix) {
  if (folder.empty()) return 0;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  uint32_t highest = 0;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    highest = std::max(highest, NumberOf(it->path().filename().string(), prefix));
  }
  return highest;
}

}  // namespace sim
