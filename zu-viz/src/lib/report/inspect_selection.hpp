// What an inspect run was asked to show, as the run driver hands it to the
// reports: the views, the settings of the strings table, and whether no
// particular view was named so that the default set applies.
#pragma once

#include <cstdint>
#include <optional>

#include "classify/strings_options.hpp"

namespace zuviz {

enum class InspectMode : std::uint8_t {
  Views = 0,    // the flags say what to show
  Summary = 1,  // no particular view: the short summary, the default set
  None = 2,     // no inspect request
};

struct InspectSelection {
  // Present only when the strings view was chosen (directly or by "all").
  std::optional<StringsOptions> strings_settings;
  std::uint8_t cpu_model = 255;  // 255: none chosen
  std::uint8_t fpu_model = 255;
  // The listing's processor follows the code (no processor was fixed); the
  // cycle views then time the processor the code needs.
  bool auto_target = true;
  bool header = false;
  bool sections = false;
  bool symbols = false;
  bool relocs = false;
  bool functions = false;
  bool cycles = false;
  bool cpu = false;
  bool disk = false;
  bool regions = false;
  bool embedded_dsp = false;
  bool stos = false;
  bool hw = false;
  InspectMode mode = InspectMode::None;

  friend bool operator==(const InspectSelection&, const InspectSelection&) = default;
};

}  // namespace zuviz
