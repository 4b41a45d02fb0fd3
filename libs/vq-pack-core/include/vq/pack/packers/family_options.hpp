// The option parsers of the packer families. Each takes the entries left
// after the generic steps (the version's key check and the removal of
// "optimal") and returns its family's record or `InvalidOptions` with its
// family id; an empty list gives the record's defaults. Called directly, a
// parser checks its own keys. Entries apply in order: a later one overrides
// an earlier one, and the first fault ends the call. Each parser is declared
// with its family's records (vq/pack/families/<id>.hpp); here are the
// helpers that more than one family's options share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/error.hpp"
#include "vq/pack/options.hpp"

namespace vq::pack {

// "0"/"no"/"false" or "1"/"yes"/"true"; anything else is refused for
// Speed Packer 3 in the key's name.
PackResult<bool> parse_option_bool(std::string_view key, std::string_view value);

// "default" is unset; otherwise a 32-bit number, hexadecimal behind "0x".
PackResult<std::optional<std::uint32_t>> parse_metadata_number(std::string_view value);
// The longest member name a PFX program stores: its header length is one byte.
inline constexpr std::size_t kPfxMemberNameMax = 231;
// At most `kPfxMemberNameMax` bytes, each printable ASCII.
bool is_pfx_member_name(std::string_view name);

}  // namespace vq::pack
