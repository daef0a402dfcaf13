// The numbers of the sheet files already in a folder: a printer started
// again on the same folder goes on from the highest, so no earlier print's
// files are written over.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The highest NNNN of the files "PREFIX-NNNN-..." in `folder`; 0 when it
// holds none, is empty or cannot be read.
uint32_t HighestFileNumber(const std::string& folder, const std::string& prefix);

}  // namespace sim
