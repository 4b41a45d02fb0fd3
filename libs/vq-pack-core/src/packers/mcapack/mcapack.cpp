#include <algorithm>
#include <optional>

#include "../codec_support.hpp"
#include "packers/mcapack/loader_text.hpp"
#include "packers/single/loader_form.hpp"
#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/prg_stubs.hpp"

// MCA Packer 1.0: the "Cru_" container, bare or behind the 386-byte loader.
namespace vq::pack {
namespace {

constexpr LoaderForm kProgram{"mcapack", "1_0", "Cru_", 386, 398, 394, 398, 12};

constexpr char kMcapackLoaderHex[] =
#include "packers/mcapack/loaders/mcapack.hex.inc"
    ;

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_loader_program(input, kProgram)) return loader_program_metadata(input, kProgram);
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "Cru_")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return loader_data_metadata(input, kProgram, be32_at(input, 8), McapackMetadata{be32_at(input, 8)});
}

// A program's container is held to the caller's limit as a bare one is.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_loader_program(input, kProgram)) return depack_mcapack(input.subspan(kProgram.container_at), limit);
  return depack_mcapack(input, limit);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<McapackOptions>(settings);
  return o.mode == PackMode::prg ? pack_mcapack_prg(input, o.mode) : pack_mcapack(input);
}

}  // namespace

const SingleVersionOps kMcapackOps{identify, depack, pack};

std::vector<DetectHit> detect_mcapack(ByteSpan input) {
  if (has_magic_at(input, 0, "Cru_") || is_loader_program(input, kProgram)) return {DetectHit{"mcapack", "1_0", 0, 0}};
  return {};
}

namespace {

// Bits from each byte's bottom up; a field's first bit is its lowest.
class LsbBits {
 public:
  explicit LsbBits(ByteSpan stream) : stream_(stream) {}
  bool exhausted() const { return pos_ == stream_.size() * 8; }
  std::optional<std::uint32_t> field(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (exhausted()) return std::nullopt;
      v |= std::uint32_t{stream_[pos_ / 8] >> (pos_ % 8) & 1u} << i;
      ++pos_;
    }
    return v;
  }
  // The stream bytes begun so far.
  std::uint64_t bytes_started() const { return (pos_ + 7) / 8; }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 0;
};

}  // namespace

PackResult<ByteVec> decode_lsb_tagged_lz(ByteSpan stream, std::uint64_t target, std::uint64_t header_len) {
  LsbBits bits(stream);
  const auto at = [&] { return header_len + bits.bytes_started(); };
  ByteVec out;
  // A token of 24 bits makes at most 260 bytes: the stream bounds what is reserved.
  out.reserve(std::min<std::uint64_t>(target, stream.size() * 11 + 16));
  while (out.size() < target) {
    if (bits.exhausted()) return out;  // a stream that ends before a token gives what it made
    const auto first = bits.field(1);
    if (*first == 0) {
      const auto b = bits.field(8);
      if (!b) return corrupt(at(), "truncated literal byte in bitstream");
      out.push_back(static_cast<std::uint8_t>(*b));
      continue;
    }
    unsigned ones = 1;
    for (; ones < 4; ++ones) {
      const auto b = bits.field(1);
      if (!b) return corrupt(at(), "truncated match tag in bitstream");
      if (*b == 0) break;
    }
    std::uint64_t length = ones + 1;  // 1 0: two bytes, 1 1 0: three, 1 1 1 0: four
    unsigned width = 7 + ones;
    if (ones == 4) {
      const auto m = bits.field(8);
      if (!m) return corrupt(at(), "truncated match length in bitstream");
      length = *m + 5u;
      width = 12;
    }
    const auto v = bits.field(width);
    if (!v) return corrupt(at(), "truncated match offset in bitstream");
    const std::uint64_t distance = *v + 1u;
    if (distance > out.size()) return corrupt(at(), "match offset before start of output buffer");
    for (std::uint64_t k = std::min(length, target - out.size()); k > 0; --k) out.push_back(out[out.size() - distance]);
  }
  return out;
}

// With a limit the output is cut there without an error; the depack entry
// has refused a declared length above it before.
PackResult<ByteVec> depack_mcapack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "Cru_")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint64_t declared = be32_at(input, 8);
  return decode_lsb_tagged_lz(input.subspan(12), limit ? std::min(declared, *limit) : declared, 12);
}

// PENDING: the MCA encoder replaces this answer.
PackResult<ByteVec> pack_mcapack(ByteSpan) { return std::unexpected(not_available_yet("pack_mcapack")); }

std::string_view mcapack_loader_text() { return {kMcapackLoaderHex, sizeof kMcapackLoaderHex - 1}; }

PackResult<ByteVec> mcapack_loader_stub() {
  const PrgStubRow* row = find_prg_stub("MCA Packer");
  if (row == nullptr) return std::unexpected(PackError(pack_errors::PackFailed{"internal: no MCA Packer PRG stub"}));
  return prg_stub_template(*row);
}

PackResult<ByteVec> pack_mcapack_prg(ByteSpan program, PackMode) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(
        PackError(pack_errors::InvalidOptions{"mcapack", "PRG pack requires a GEMDOS executable input"}));
  }
  const PrgStubRow* row = find_prg_stub("MCA Packer");
  if (row == nullptr) return std::unexpected(PackError(pack_errors::PackFailed{"internal: no MCA Packer PRG stub"}));
  VQ_PACK_TRY(container, pack_mcapack(program));
  // The loader's word is the load footprint; computing it checks the
  // relocation stream, which the loader follows without bounds of its own.
  return build_prg_for_stub(*row, container, program);
}

}  // namespace vq::pack
