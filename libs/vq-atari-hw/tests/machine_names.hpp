// Machine sets as the expected rows write them: "ST/STE/Mega STE/TT".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vq/hw/machines.hpp"

namespace vq::hw::testing {

inline std::string machine_names(MachineSet set) {
  const std::pair<MachineSet, std::string_view> names[] = {
      {kSt, "ST"}, {kSte, "STE"}, {kMegaSte, "Mega STE"}, {kTt, "TT"}, {kFalcon, "Falcon"}};
  std::string out;
  for (const auto& [bit, name] : names) {
    if ((set & bit) == 0) continue;
    if (!out.empty()) out += "/";
    out += name;
  }
  return out;
}

}  // namespace vq::hw::testing
