// The name of a table case as GoogleTest takes it: its description with
// every character but lower-case letters and digits made '_'.
#pragma once

#include <string>

namespace printsample {

struct CaseName {
  template <typename Param>
  std::string operator()(const Param &param) const {
    std::string name;
    for (const char *c = param.param.name; *c != '\0'; ++c) {
      name += (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ? *c : '_';
    }
    return name;
  }
};

}  // namespace printsample
