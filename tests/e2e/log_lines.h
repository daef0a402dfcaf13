// The lines of a child process's output that begin with a text.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline std::vector<std::string> LinesOf(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace e2e
