#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {

bool pack_options_prg_mode(const PackSettings& settings) {
  return std::visit(
      [](const auto& record) {
        if constexpr (requires { record.mode == PackMode::prg; }) {
          return record.mode == PackMode::prg;
        } else {
          return false;
        }
      },
      settings.options);
}

}  // namespace vq::pack
