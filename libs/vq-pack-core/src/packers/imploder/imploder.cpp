#include "vq/pack/packers/imploder.hpp"

#include <fmt/format.h>

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kTableLen = 50;
constexpr std::string_view kMagics[] = {"IMP!", "ATN!", "BDPI", "CHFI", "Dupa", "EDAM", "FLT!", "M.H.", "PARA", "RDC9"};

ByteSpan payload_of(ByteSpan program) { return program.subspan(kImploderLoaderLen); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_imploder_prg(input)) return identify_imploder_prg(input, "4_0");
  auto header = parse_imploder_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  PackMetadata m;
  m.packed_len = std::uint64_t{header->end_offset} - 12;
  m.unpacked_len = header->unpacked_len;
  m.header_len = 12;
  m.version = "4_0";
  m.family = "imploder";
  m.codec = "imploder";
  m.input_len = std::uint64_t{header->end_offset} + kTableLen;
  return m;
}

PackResult<std::uint32_t> checked_end_offset(ByteSpan item) {
  const std::uint32_t end = be32_at(item, 8);
  if (end < 12 || end % 2 != 0) {
    return std::unexpected(PackError(CorruptInput{8, fmt::format("Invalid Imploder end offset {}", end)}));
  }
  return end;
}

// A program's item is measured before its header is read whole: the header
// check would refuse a cut item as a bad end offset, and the user is better
// told that the program lost its data.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  if (!is_imploder_prg(input)) return depack_imploder(input);
  auto end = checked_end_offset(payload_of(input));
  if (!end) return std::unexpected(std::move(end.error()));
  const std::uint64_t item_len = std::uint64_t{*end} + kTableLen;
  if (input.size() < kImploderLoaderLen + item_len) {
    return std::unexpected(PackError(CorruptInput{kImploderLoaderLen, "Imploder PRG payload truncated"}));
  }
  const ByteSpan item = input.subspan(kImploderLoaderLen, item_len);
  if (auto header = parse_imploder_header(item); !header) return std::unexpected(std::move(header.error()));
  return depack_imploder(item);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<ImploderOptions>(&settings.options);
  const bool prg = own != nullptr ? own->mode == PackMode::prg : pack_options_prg_mode(settings);
  if (prg) return pack_imploder_prg(input);
  return pack_imploder(input);
}

}  // namespace

const SingleVersionOps kImploderOps{identify, depack, pack, PackSettingsCheck::KeepShorter};

bool is_imploder_magic(ByteSpan four_bytes) {
  if (four_bytes.size() != 4) return false;
  for (std::string_view m : kMagics) {
    if (has_magic_at(four_bytes, 0, m)) return true;
  }
  return false;
}

PackResult<ImploderHeader> parse_imploder_header(ByteSpan input) {
  const std::uint64_t len = input.size();
  if (len < 12 + kTableLen) return std::unexpected(PackError(HeaderTooShort{12 + kTableLen, len}));
  if (!is_imploder_magic(input.first(4))) return std::unexpected(PackError(MagicMismatch{0}));
  auto checked = checked_end_offset(input);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::uint32_t end = *checked;
  if (std::uint64_t{end} + kTableLen > len) {
    return std::unexpected(PackError(CorruptInput{
        8, fmt::format("Imploder end offset {} + trailer {} exceeds data length {}", end, kTableLen, len)}));
  }
  ImploderHeader h;
  std::copy(input.begin(), input.begin() + 4, h.magic.begin());
  h.unpacked_len = be32_at(input, 4);
  h.end_offset = end;
  return h;
}

bool is_imploder_prg(ByteSpan input) {
  return input.size() >= kImploderLoaderLen + 12 && input[0] == 0x60 && input[1] == 0x1A &&
         is_imploder_magic(input.subspan(kImploderLoaderLen, 4));
}

PackResult<PackMetadata> identify_imploder_prg(ByteSpan input, std::string_view version) {
  if (!is_imploder_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  auto header = parse_imploder_header(payload_of(input));
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, "imploder", version, data < 12 ? 0 : data - 12, header->unpacked_len,
                          kImploderLoaderLen + 12);
}

std::vector<DetectHit> detect_imploder(ByteSpan input) {
  if (is_imploder_prg(input)) return {DetectHit{"imploder", "4_0", kImploderLoaderLen, 0}};
  if (parse_imploder_header(input)) return {DetectHit{"imploder", "4_0", 0, 0}};
  return {};
}

// PENDING: the Imploder explode decoder, its encoder and the stored loader
// replace these answers.
PackResult<ByteVec> depack_imploder(ByteSpan) { return std::unexpected(not_available_yet("depack_imploder")); }
PackResult<ByteVec> pack_imploder(ByteSpan) { return std::unexpected(not_available_yet("pack_imploder")); }
PackResult<ByteVec> pack_imploder_prg(ByteSpan) { return std::unexpected(not_available_yet("pack_imploder_prg")); }

}  // namespace vq::pack
