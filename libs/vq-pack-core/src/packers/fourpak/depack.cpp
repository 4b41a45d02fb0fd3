// The "4PAK" decoder, its probes, the family's detect and the operations of
// its one version.
#include <algorithm>
#include <initializer_list>

#include "../codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/fourpak.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kOriginalDecoder = "4-Packer original program decoder";

PackResult<std::uint32_t> read_header(ByteSpan input) {
  if (input.size() < kFourpakHeaderLen) return std::unexpected(PackError(HeaderTooShort{8, input.size()}));
  if (!has_fourpak_magic(input)) return std::unexpected(PackError(MagicMismatch{0}));
  return be32_at(input, 4);
}

// PENDING: the relocating layout's program identify replaces the refusal
// of those programs here.
PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_fourpak_original_prg(input)) return std::unexpected(not_available_yet(kOriginalDecoder));
  return identify_fourpak(input);
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_fourpak_original_prg(input)) return depack_fourpak_original_prg(input, limit);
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
  if (options.mode == PackMode::prg) {
    if (!has_program_header(input)) {
      return std::unexpected(PackError(InvalidOptions{"fourpak", "PRG pack requires a GEMDOS executable input"}));
    }
    // PENDING: the stub-based program (the 296-byte loader, the container
    // behind it) replaces this answer; until its loader is written the stub
    // store refuses it.
    const PrgStubRow* row = find_prg_stub("4-Packer");
    if (row == nullptr) return pack_failed("internal: no 4-Packer PRG stub");
    auto stub = prg_stub_template(*row);
    if (!stub) return stub;
    return pack_failed("internal: fourpak loader is not available yet");
  }
  return pack_fourpak(input);
}

}  // namespace

const SingleVersionOps kFourpakOps{identify, depack, pack, PackSettingsCheck::RefuseOptimal};

bool has_fourpak_magic(ByteSpan input) { return has_magic_at(input, 0, "4PAK"); }

std::vector<DetectHit> detect_fourpak(ByteSpan input) {
  if (has_fourpak_magic(input) || is_fourpak_original_prg(input)) return {DetectHit{"fourpak", "1_0", 0, 0}};
  return {};
}

bool is_fourpak_original_prg(ByteSpan input) {
  if (!has_program_header(input)) return false;
  const std::uint64_t text = be32_at(input, 2);
  if (text < 209 || input.size() - 28 < text) return false;
  const auto holds = [&](std::uint64_t at, std::initializer_list<std::uint8_t> expected) {
    return std::equal(expected.begin(), expected.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
  };
  return holds(28, {0x20, 0x7C}) && holds(34, {0x22, 0x7C}) &&
         holds(48, {0x23, 0x20, 0x51, 0xC9, 0xFF, 0xFC, 0x51, 0xC8, 0xFF, 0xF8}) && holds(60, {0x4E, 0xF9}) &&
         holds(text - 142, {0x26, 0x6F, 0x00, 0x04, 0x47, 0xEB, 0x01, 0x00, 0x20, 0x4B, 0x60, 0x20});
}

// PENDING: the decoder of programs in the relocating layout, which rebuilds
// the program from the unpacker's lengths and the body, replaces this
// answer.
PackResult<ByteVec> depack_fourpak_original_prg(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet(kOriginalDecoder));
}

PackResult<PackMetadata> identify_fourpak(ByteSpan input) {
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
