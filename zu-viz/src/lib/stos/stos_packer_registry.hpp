// The packer registry as the STOS packed-program hint asks it. Header only:
// the library part of the tool does not link the packers, so the targets
// that do (the run driver, the tests) bind them through this.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_identification.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace zuviz {

inline StosPackerServices stos_packer_registry_services() {
  StosPackerServices s;
  s.detect_single_packer = [](std::span<const std::uint8_t> file) -> std::optional<StosPackerCandidate> {
    const auto hit = vq::pack::detect_single_packer(file);
    if (!hit) return std::nullopt;
    return StosPackerCandidate{std::string(hit->family), hit->version};
  };
  s.find_packer_family = [](std::string_view id) -> std::optional<StosPackerFamily> {
    const vq::pack::PackerFamily* family = vq::pack::find_packer_family(id);
    if (family == nullptr) return std::nullopt;
    return StosPackerFamily{std::string(family->display_name()), std::string(family->default_version())};
  };
  // Default settings: no explicit output limit, so the registry's bounded
  // default applies and a header that claims gigabytes fails at once.
  s.unpack_with_format = [](std::span<const std::uint8_t> file,
                            std::string_view format) -> std::optional<std::vector<std::uint8_t>> {
    auto unpacked = vq::pack::unpack_with_format(file, format, vq::pack::UnpackSettings{});
    if (!unpacked) return std::nullopt;
    return std::move(*unpacked);
  };
  return s;
}

}  // namespace zuviz
