#include <string_view>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/dbug.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kV10Container = 430;
constexpr std::uint64_t kV20Container = 526;

bool gemdos(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

PackResult<ByteVec> refuse_input(ByteSpan input) {
  if (input.size() <= 27 || !gemdos(input)) {
    return std::unexpected(PackError(InvalidOptions{"dbug", "PRG pack requires a GEMDOS executable input"}));
  }
  // PENDING: the two D-Bug loaders and the shared program builder replace
  // this answer; until then no D-Bug program is built.
  return std::unexpected(not_available_yet("D-Bug program loaders"));
}

}  // namespace

std::optional<std::uint64_t> dbug_prg_container_offset(ByteSpan input) {
  // "DC2" at the 1.0 place does not count.
  if (input.size() <= 441 || !gemdos(input)) return std::nullopt;
  if (is_dbug_v10_magic(input.subspan(kV10Container))) return kV10Container;
  if (input.size() >= 538 && is_dbug_v20_magic(input.subspan(kV20Container))) return kV20Container;
  return std::nullopt;
}

PackResult<ByteVec> depack_dbug_prg(ByteSpan input) {
  const auto at = dbug_prg_container_offset(input);
  if (!at) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t length = std::uint64_t{*bytes_read_be_u32(input, *at + 8)} + 12;
  if (input.size() - *at < length) return corrupt(*at, "DBUG PRG payload truncated");
  return depack_dbug(input.subspan(static_cast<std::size_t>(*at), static_cast<std::size_t>(length)));
}

PackResult<PackMetadata> identify_dbug_prg(ByteSpan input, std::string_view hint) {
  std::uint64_t payload = 0;
  std::string_view version = hint;
  if (hint == "1_0") {
    if (input.size() <= 441) return std::unexpected(PackError(UnknownFormat{}));
    payload = kV10Container + 12;
  } else if (hint == "2_0") {
    if (input.size() < 538) return std::unexpected(PackError(UnknownFormat{}));
    payload = kV20Container + 12;
  } else {
    const auto at = dbug_prg_container_offset(input);
    if (!at) return std::unexpected(PackError(UnknownFormat{}));
    payload = *at + 12;
    version = *at == kV10Container ? "1_0" : "2_0";
  }
  const ByteSpan magic = input.subspan(static_cast<std::size_t>(payload - 12));
  if (!is_dbug_v10_magic(magic) && !is_dbug_v20_magic(magic)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t data_len = *bytes_read_be_u32(input, 6);
  PackMetadata m;
  m.packed_len = data_len >= 12 ? data_len - 12 : 0;
  m.unpacked_len = *bytes_read_be_u32(input, payload - 8);
  m.header_len = payload;
  m.version = std::string(version);
  m.family = "dbug";
  m.codec = "dbug";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> pack_dbug_prg_v10(ByteSpan input) { return refuse_input(input); }
PackResult<ByteVec> pack_dbug_prg_v20(ByteSpan input) { return refuse_input(input); }

}  // namespace vq::pack
