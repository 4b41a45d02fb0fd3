// The "4PAK" decoder, its probes, the family's detect and the operations of
// its one version.
#include <algorithm>
#include <initializer_list>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/pack/packers/fourpak.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kBodyAt = GEMDOS_HEADER_LEN + kFourpakRelocatorLen;
constexpr std::uint64_t kStubContainerAt = kFourpakContainerAt;
constexpr std::uint8_t kDecoderEntry[] = {0x26, 0x6F, 0x00, 0x04, 0x47, 0xEB, 0x01, 0x00, 0x20, 0x4B, 0x60, 0x20};

bool holds(ByteSpan input, std::uint64_t at, ByteSpan expected) {
  return at <= input.size() && input.size() - at >= expected.size() &&
         std::equal(expected.begin(), expected.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}
bool holds(ByteSpan input, std::uint64_t at, std::initializer_list<std::uint8_t> expected) {
  return holds(input, at, ByteSpan(expected.begin(), expected.size()));
}

PackResult<std::uint32_t> read_header(ByteSpan input) {
  if (input.size() < kFourpakHeaderLen) return std::unexpected(PackError(HeaderTooShort{8, input.size()}));
  if (!has_fourpak_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  return be32_at(input, 4);
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_fourpak_original_prg(input)) return depack_fourpak_original_prg(input, limit);
  if (is_fourpak_stub_prg(input)) return depack_fourpak_prg_limited(input, limit.value_or(kDefaultDepackLimit));
  return depack_fourpak(input, limit);
}

// The options of the family say which of the three forms; another family's
// options only ask for program mode, which is the stub-based program.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  FourpakOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data, false};
  if (const auto* own = std::get_if<FourpakOptions>(&settings.options)) options = *own;
  if (options.original) {
    if (options.mode != PackMode::prg) {
      return std::unexpected(PackError(InvalidOptions{"fourpak", "original packaging requires mode=prg"}));
    }
    return pack_fourpak_original_prg(input);
  }
  if (options.mode == PackMode::prg) return pack_fourpak_prg(input);
  return pack_fourpak(input);
}

}  // namespace

const SingleVersionOps kFourpakOps{identify_fourpak, depack, pack, PackSettingsCheck::RefuseOptimal};

bool has_fourpak_magic(ByteSpan input) { return has_magic_at(input, 0, "4PAK"); }

std::vector<DetectHit> detect_fourpak(ByteSpan input) {
  if (has_fourpak_magic(input) || is_fourpak_original_prg(input)) return {DetectHit{"fourpak", "1_0", 0, 0}};
  if (is_fourpak_stub_prg(input)) return {DetectHit{"fourpak", "1_0", kStubContainerAt, 0}};
  return {};
}

bool is_fourpak_stub_prg(ByteSpan input) { return identify_fourpak_prg(input); }

std::pair<bool, std::uint64_t> has_fourpak_original_decoder(ByteSpan input) {
  if (!has_program_header(input)) return {false, 0};
  const std::uint64_t text = be32_at(input, 2);
  if (text <= 208 || input.size() - GEMDOS_HEADER_LEN < text) return {false, 0};
  const std::uint64_t at = text - kFourpakUnpackerLen + GEMDOS_HEADER_LEN;
  if (!holds(input, at, kDecoderEntry)) return {false, 0};
  return {true, at};
}

bool is_fourpak_original_prg(ByteSpan input) {
  return holds(input, 28, {0x20, 0x7C}) && holds(input, 34, {0x22, 0x7C}) &&
         holds(input, 48, {0x23, 0x20, 0x51, 0xC9, 0xFF, 0xFC, 0x51, 0xC8, 0xFF, 0xF8}) &&
         holds(input, 60, {0x4E, 0xF9}) && has_fourpak_original_decoder(input).first;
}

PackResult<FourpakOriginalLayout> parse_fourpak_original(ByteSpan input) {
  if (!is_fourpak_original_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  const auto [found, decoder_at] = has_fourpak_original_decoder(input);
  if (!found) return corrupt(2, "missing original Fourpak decoder");
  auto outer = parse_prg(input);
  if (!outer) return std::unexpected(std::move(outer.error()));
  if (outer->header.data_len != 0 || outer->header.sym_len != 0 || outer->header.absflag != 0) {
    return corrupt(6, "unsupported original Fourpak outer header");
  }
  // The three move.l #imm,d0 sit 62, 76 and 90 bytes into the unpacker.
  std::uint32_t lengths[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t at = decoder_at + 62 + 14 * i;
    if (!holds(input, at, {0x20, 0x3C})) return corrupt(at, "unsupported original decoder length instruction");
    lengths[i] = be32_at(input, at + 2);
  }
  FourpakOriginalLayout layout{decoder_at, PrgHeader{}};
  layout.inner.text_len = lengths[0];
  layout.inner.data_len = lengths[1];
  layout.inner.bss_len = lengths[2];
  if (auto span = prg_file_span(layout.inner); !span) return std::unexpected(std::move(span.error()));
  if (std::uint64_t{lengths[0]} + lengths[1] + lengths[2] > 0xFFFFFFFFu) {
    return corrupt(decoder_at + 64, "original Fourpak loaded length overflow");
  }
  return layout;
}

PackResult<ByteVec> depack_fourpak_original_prg(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto layout = parse_fourpak_original(input);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  // The header's own segments are the least the output holds: a limit
  // below them fails before anything is decoded.
  auto span = prg_file_span(layout->inner);
  if (!span) return std::unexpected(std::move(span.error()));
  if (bound < *span) return std::unexpected(PackError(OutputTooLarge{*span, bound}));
  auto out = decoder_output_new(GEMDOS_HEADER_LEN, bound);
  if (!out) return pack_failed("cannot reserve decoder output");
  const auto header = prg_header_bytes(layout->inner);
  if (auto put = decoder_output_extend(*out, header); !put) return std::unexpected(std::move(put.error()));

  const std::uint64_t end = layout->decoder_at;
  constexpr std::string_view kNoTerminator = "missing terminator or unexpected original Fourpak padding";
  for (std::uint64_t p = kBodyAt;;) {
    if (p >= end) return corrupt(p, kNoTerminator);
    const std::uint8_t c = input[p];
    if (c == 0) {
      // One pad byte keeps the unpacker even; it is 0 when it is there.
      if (end - p - 1 > 1 || (end - p - 1 == 1 && input[p + 1] != 0)) return corrupt(p + 1, kNoTerminator);
      break;
    }
    if (c < 0x80) {
      if (end - p - 1 < c) return corrupt(p + 1, "truncated original Fourpak literal");
      auto put = decoder_output_extend(*out, input.subspan(p + 1, c));
      if (!put) return std::unexpected(std::move(put.error()));
      p += 1 + c;
      continue;
    }
    if (p + 1 >= end) return corrupt(p + 1, "missing original Fourpak match offset");
    const std::uint64_t distance = 1024 - ((std::uint64_t{c} & 0x60) << 3 | input[p + 1]);
    if (distance > out->size() - GEMDOS_HEADER_LEN) return corrupt(p, "original Fourpak match precedes body");
    // Byte by byte: a distance below the length repeats bytes.
    for (std::uint64_t i = 0, n = (c & 0x1Fu) + 3; i < n; ++i) {
      auto put = decoder_output_push(*out, out->bytes()[out->size() - distance]);
      if (!put) return std::unexpected(std::move(put.error()));
    }
    p += 2;
  }

  ByteVec program = out->take();
  auto image = parse_prg(program);
  if (!image) return std::unexpected(std::move(image.error()));
  if (!image->relocations.empty()) {
    if (!prg_reloc_stream_terminated(*image)) {
      return corrupt(end, "original Fourpak relocation table missing 0x00 end marker");
    }
    if (auto offsets = prg_relocation_offsets(*image); !offsets) return std::unexpected(std::move(offsets.error()));
  }
  return program;
}

PackResult<PackMetadata> identify_fourpak_original(ByteSpan input) {
  auto layout = parse_fourpak_original(input);
  if (!layout) return std::unexpected(std::move(layout.error()));
  PackMetadata m;
  m.packed_len = layout->decoder_at - kBodyAt;
  m.header_len = kBodyAt;
  m.version = "1_0";
  m.family = "fourpak";
  m.codec = "fourpak";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<PackMetadata> identify_fourpak(ByteSpan input) {
  if (is_fourpak_original_prg(input)) return identify_fourpak_original(input);
  if (is_fourpak_stub_prg(input)) return probe_fourpak_prg(input, "1_0");
  auto unpacked = read_header(input);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  PackMetadata m;
  m.packed_len = input.size() - kFourpakHeaderLen;
  m.unpacked_len = *unpacked;
  m.header_len = kFourpakHeaderLen;
  m.version = "1_0";
  m.packer_metadata = FourpakMetadata{*unpacked};
  m.family = "fourpak";
  m.codec = "fourpak";
  m.input_len = input.size();
  m.is_program = false;
  return m;
}

PackResult<ByteVec> depack_fourpak_unlimited(ByteSpan input) { return depack_fourpak(input, std::nullopt); }

PackResult<ByteVec> depack_fourpak(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto declared = read_header(input);
  if (!declared) return std::unexpected(std::move(declared.error()));
  const std::uint64_t unpacked = *declared;
  // A limit cuts nothing: an output shorter than its header says is a
  // failure, whichever way it comes short.
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (unpacked > bound) return std::unexpected(PackError(OutputTooLarge{unpacked, bound}));
  if (unpacked == 0) return ByteVec{};
  ByteVec out;
  out.reserve(unpacked);
  std::uint64_t at = kFourpakHeaderLen;
  const std::uint64_t end = input.size();
  while (out.size() < unpacked && at < end) {
    const std::uint8_t t = input[at];
    if (t == 0) break;
    const std::uint64_t room = unpacked - out.size();
    if (t < 0x80) {
      if (end - at - 1 < t) return corrupt(at + 1, "unexpected end of literal run in payload");
      const std::uint64_t n = std::min<std::uint64_t>(t, room);
      out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(at + 1),
                 input.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
      at += 1 + t;
      continue;
    }
    if (at + 1 == end) return corrupt(end, "unexpected end of match offset in payload");
    const std::uint64_t v = (std::uint64_t{t} >> 5 & 3) * 256 + input[at + 1];
    const std::uint64_t distance = 1024 - v;
    if (distance > out.size()) return corrupt(at, "match lookback offset out of bounds");
    // Byte by byte: a distance below the length repeats bytes.
    const std::uint64_t n = std::min<std::uint64_t>((t & 0x1Fu) + 3, room);
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(out[out.size() - distance]);
    at += 2;
  }
  if (out.size() < unpacked) return corrupt(at, "4-Packer stream ended before the declared length");
  return out;
}

}  // namespace vq::pack
