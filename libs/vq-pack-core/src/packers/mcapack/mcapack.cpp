#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/match_chains.hpp"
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
  if (is_mcapack_prg(input)) return identify_mcapack_prg(input, kProgram.version);
  return identify_mcapack(input);
}

// A program's container is held to the caller's limit as a bare one is;
// without one, to the default.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (is_mcapack_prg(input)) return depack_mcapack(input.subspan(kProgram.container_at), bound);
  return depack_mcapack(input, bound);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto o = loader_pack_options<McapackOptions>(settings);
  return o.mode == PackMode::prg ? pack_mcapack_prg(input, o.mode) : pack_mcapack(input);
}

}  // namespace

const SingleVersionOps kMcapackOps{identify, depack, pack};

std::vector<DetectHit> detect_mcapack(ByteSpan input) {
  if (is_mcapack(input) || is_mcapack_prg(input)) return {DetectHit{"mcapack", "1_0", 0, 0}};
  return {};
}

bool is_mcapack(ByteSpan input) { return has_magic_at(input, 0, "Cru_"); }

bool is_mcapack_prg(ByteSpan input) { return is_loader_program(input, kProgram); }

PackResult<McapackHeader> parse_mcapack_header(ByteSpan input) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!is_mcapack(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  return McapackHeader{be32_at(input, 4), be32_at(input, 8), be32_at(input, 0)};
}

PackResult<PackMetadata> identify_mcapack(ByteSpan input) {
  VQ_PACK_TRY(header, parse_mcapack_header(input));
  return loader_data_metadata(input, kProgram, header.unpacked_len, McapackMetadata{header.unpacked_len});
}

PackResult<PackMetadata> identify_mcapack_prg(ByteSpan input, std::string_view version_id) {
  if (!is_mcapack_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  LoaderForm form = kProgram;
  form.version = version_id;
  return loader_program_metadata(input, form);
}

PackResult<ByteVec> depack_mcapack_prg(ByteSpan input) {
  if (!is_mcapack_prg(input)) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  return depack_mcapack(input.subspan(kProgram.container_at), std::nullopt);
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

PackResult<ByteVec> decode_lsb_tagged_lz(ByteSpan stream, std::uint64_t target, std::uint64_t header_len,
                                         std::string_view family_name) {
  LsbBits bits(stream);
  const auto at = [&] { return header_len + bits.bytes_started(); };
  ByteVec out;
  // A token of 24 bits makes at most 260 bytes: the stream bounds what is reserved.
  out.reserve(std::min<std::uint64_t>(target, stream.size() * 11 + 16));
  while (out.size() < target) {
    if (bits.exhausted()) return corrupt(at(), fmt::format("{} stream ended before the declared length", family_name));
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

// A limit below the declared length is refused rather than cut short: a
// shortened output would pass for the whole file.
PackResult<ByteVec> depack_mcapack(ByteSpan input, std::optional<std::uint64_t> limit) {
  VQ_PACK_TRY(header, parse_mcapack_header(input));
  if (limit && header.unpacked_len > *limit) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{header.unpacked_len, *limit}));
  }
  return decode_lsb_tagged_lz(input.subspan(12), header.unpacked_len, 12, "MCA");
}

namespace {

constexpr std::size_t kWindow = 4096;
constexpr std::size_t kLongest = 260;

// The farthest distance (exclusive) each match length may reach.
constexpr std::size_t distance_limit(std::size_t length) {
  return length == 2 ? 257 : length == 3 ? 513 : length == 4 ? 1025 : kWindow + 1;
}

// The window's sources by their first two bytes, oldest first, as a scan
// of the whole window would take them: of equally long matches the
// farthest, and only those whose length the distance allows.
constexpr ChainScan kMcaScan{.window = kWindow, .longest = kLongest};

// Bits into each byte from its bottom up; a field's lowest bit first.
class LsbWriter {
 public:
  explicit LsbWriter(ByteVec& out) : out_(out) {}
  void field(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      cur_ |= static_cast<std::uint8_t>((v >> i & 1u) << used_);
      if (++used_ == 8) {
        out_.push_back(cur_);
        cur_ = 0;
        used_ = 0;
      }
    }
  }
  void flush() {
    if (used_ != 0) out_.push_back(cur_);
  }

 private:
  ByteVec& out_;
  std::uint8_t cur_ = 0;
  unsigned used_ = 0;
};

}  // namespace

void encode_lsb_tagged_lz(ByteSpan input, ByteVec& out) {
  if (input.empty()) return;
  OldestFirstPairs finder(input);
  const auto allowed = [](std::size_t length, std::size_t distance) { return distance < distance_limit(length); };
  LsbWriter bits(out);
  for (std::size_t pos = 0; pos < input.size();) {
    const ChainMatch m = pos == 0 || input.size() - pos < 2 ? ChainMatch{} : finder.farthest(pos, kMcaScan, allowed);
    const std::size_t len = m.length;
    const std::size_t distance = m.distance;
    if (len < 2) {
      bits.field(0, 1);
      bits.field(input[pos], 8);
      ++pos;
      continue;
    }
    const auto v = static_cast<std::uint32_t>(distance - 1);
    if (len == 2) {
      bits.field(0b01, 2);
      bits.field(v, 8);
    } else if (len == 3) {
      bits.field(0b011, 3);
      bits.field(v, 9);
    } else if (len == 4) {
      bits.field(0b0111, 4);
      bits.field(v, 10);
    } else {
      bits.field(0b1111, 4);
      bits.field(static_cast<std::uint32_t>(len - 5), 8);
      bits.field(v, 12);
    }
    pos += len;
  }
  bits.flush();
}

PackResult<ByteVec> pack_mcapack(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu - 12) return pack_failed("MCA input exceeds its 32-bit length field");
  ByteVec out = {0x43, 0x72, 0x75, 0x5F, 0, 0, 0, 0, 0, 0, 0, 0};
  if (input.empty()) return out;
  encode_lsb_tagged_lz(input, out);
  if (out.size() > 0xFFFFFFFFu) return pack_failed("MCA input exceeds its 32-bit length field");
  const auto put = [&out](std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(4, out.size());
  put(8, input.size());
  return out;
}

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
