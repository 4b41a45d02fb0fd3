// The pieces of the original file-to-executable framing, apart so that each
// can be checked on its own: the member header the releases write, the
// member block that carries the input, and the program around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// What the member records of the input: its name, timestamp and attribute
// byte, from the options or the release's defaults.
struct PfxMemberFields {
  std::string name;
  std::uint32_t timestamp = 0;
  std::uint8_t attributes = 0;
  friend bool operator==(const PfxMemberFields&, const PfxMemberFields&) = default;
};
PackResult<PfxMemberFields> pfx_original_member_fields(const PfxOptions& options, std::string_view release);

// A level-0 member header: its length byte, its byte sum, the method, the
// two lengths, the timestamp, the attribute byte, level 0, the name and the
// CRC, the numbers little-endian. The name is at most 231 bytes. (The
// packed programs of the releases write another layout: name length at 20.)
ByteVec pfx_level0_member_header(std::string_view method, std::uint32_t packed_len, std::uint32_t unpacked_len,
                                 std::uint32_t timestamp, std::uint8_t attributes, std::string_view name,
                                 std::uint16_t crc);

// The header, the "-lz5-" payload of the whole input and a pad byte when
// the block would be odd.
PackResult<ByteVec> pfx_original_member(ByteSpan input, std::string_view name, std::uint32_t timestamp,
                                        std::uint8_t attributes);

// The loader stub with its data size (and, when `patch_bss`, its bss size)
// set for the member, then the member and an empty relocation table.
PackResult<ByteVec> pfx_original_program(ByteVec stub, ByteSpan member, ByteSpan input, bool patch_bss);

}  // namespace vq::pack
