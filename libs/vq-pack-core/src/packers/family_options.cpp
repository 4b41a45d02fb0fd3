// The option helpers more than one family's parser shares; each family's
// parser is in its own folder (src/packers/<id>/options.cpp).
#include "vq/pack/packers/family_options.hpp"

#include "packers/option_walks.hpp"

namespace vq::pack {

using namespace option_walks;

PackResult<bool> parse_option_bool(std::string_view key, std::string_view value) {
  const auto b = read_bool(value);
  if (!b) return refuse("speed3", fill("{} must be true/false", key));
  return *b;
}

PackResult<std::optional<std::uint32_t>> parse_metadata_number(std::string_view value) {
  if (value == "default") return std::optional<std::uint32_t>{};
  const auto n = read_u32_hex_or_decimal(value);
  if (!n) return refuse("pfx", "metadata number must fit an unsigned 32-bit word");
  return std::optional<std::uint32_t>(*n);
}

bool is_pfx_member_name(std::string_view name) {
  return is_printable_ascii(name, kPfxMemberNameMax);
}

}  // namespace vq::pack
