// JAM Packer: the 12-byte member header that names one of five methods.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {


struct JamHeader {
  std::uint64_t unpacked_len = 0;
  std::uint64_t payload_start = 12;
  std::uint64_t payload_end = 0;  // end of the method's stream, from the member's start
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamHeader&, const JamHeader&) = default;
};

PackResult<JamHeader> parse_jam_header(ByteSpan input);
// The method the first four bytes name; none for a short input or an unknown magic.
std::optional<JamMethod> jam_member_method(ByteSpan input);

}  // namespace vq::pack
