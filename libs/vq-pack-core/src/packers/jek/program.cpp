#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/jek.hpp"

namespace vq::pack {

// PENDING: the four stored JEK loaders (616 and 646 bytes of 68000 code)
// replace this answer; until they are written no program can be compared
// with them, and callers must not read the answer as "no loader".
PackResult<std::optional<std::uint64_t>> jek_prg_match_stub(ByteSpan) {
  return std::unexpected(not_available_yet("jek_prg_match_stub"));
}

PackResult<PackMetadata> identify_jek_prg(ByteSpan input, std::string_view version) {
  auto stub = jek_prg_match_stub(input);
  if (!stub) return std::unexpected(std::move(stub.error()));
  if (!*stub) return std::unexpected(pack_errors::UnknownFormat{});
  const std::uint64_t len = input.size();
  const std::uint64_t loader = **stub;
  if (len < loader || len - loader <= 15) {
    return std::unexpected(pack_errors::HeaderTooShort{16, len < loader ? 0 : len - loader});
  }
  const std::uint64_t payload = len - loader;
  if (*bytes_read_be_u32(input, len - 4) != kJekMagic) return std::unexpected(pack_errors::MagicMismatch{payload - 4});
  PackMetadata m;
  m.packed_len = payload - 16;
  m.unpacked_len = *bytes_read_be_u32(input, len - 8);
  m.header_len = loader + 16;
  m.version = std::string(version);
  m.family = "jek";
  m.codec = "jek";
  m.input_len = len;
  m.is_program = true;
  return m;
}

// PENDING: built with the stored loaders above. The answer names the
// release whose loader was asked for.
PackResult<ByteVec> pack_jek_prg(ByteSpan, const JekOptions&, std::string_view version) {
  return std::unexpected(not_available_yet(fmt::format("pack_jek_prg ({} loader)", version)));
}

}  // namespace vq::pack
