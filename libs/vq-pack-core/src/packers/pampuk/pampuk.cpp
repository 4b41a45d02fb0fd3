#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Pampuk 1.0: the "PAMP" container, bare or kept as a program's data
// segment behind the 360-byte loader.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"PAMP"};

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagic, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program(input)) return identify_pampuk_prg(input, "1_0");
  auto h = read_lengths_header(input, kMagic);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "pampuk", "1_0", *h, PampukMetadata{h->unpacked_len, h->packed_len});
}

// The container must hold its packed length: a program's is measured
// against its data segment, a bare one against the input. The declared
// size is held to the limit (the default one without a caller's) before
// anything is reserved.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const auto p = program(input);
  const ByteSpan container = p ? p->container : input;
  if (!p) {
    if (auto h = read_lengths_header(input, kMagic); !h) return std::unexpected(std::move(h.error()));
  }
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  if (container.size() >= 12 && be32_at(container, 4) > cap) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{be32_at(container, 4), cap}));
  }
  auto s = container_stream(container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_pampuk(s->stream, s->packed_len, s->unpacked_len);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  PampukOptions o;
  if (const auto* given = std::get_if<PampukOptions>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.level = settings.optimal ? 9 : 5;
  }
  return o.mode == PackMode::prg ? pack_pampuk_prg(input, o) : pack_pampuk(input, o);
}

}  // namespace

const SingleVersionOps kPampukOps{identify, depack, pack};

bool is_pampuk_prg(ByteSpan input) { return program(input).has_value(); }

// A program's hit names the loader's length, whatever its text segment says.
std::vector<DetectHit> detect_pampuk(ByteSpan input) {
  if (has_magic_at(input, 0, "PAMP")) return {DetectHit{"pampuk", "1_0", 0, 0}};
  // The data segment's own offset: a program's header may place it anywhere,
  // and a hit never points past the input.
  if (const auto found = program(input)) return {DetectHit{"pampuk", "1_0", found->offset, 0}};
  return {};
}

namespace {

// One stream of flag bytes, whose bits are used from the top down, and of
// the data bytes between them, each taken where a token needs it.
class FlagStream {
 public:
  explicit FlagStream(ByteSpan stream) : s_(stream) {}
  PackResult<std::uint32_t> bit() {
    if (left_ == 0) {
      if (p_ >= s_.size()) return corrupt(s_.size(), "unexpected EOF in bitstream");
      flags_ = s_[p_++];
      left_ = 8;
    }
    --left_;
    return flags_ >> left_ & 1u;
  }
  PackResult<std::uint32_t> byte() {
    if (p_ >= s_.size()) return corrupt(s_.size(), "unexpected EOF in bytestream");
    return s_[p_++];
  }
  // v = 1, then while a 1 bit comes, v = 2v + the next bit. No length or
  // offset of a 32-bit output needs more than 32 significant bits: a longer
  // code is damage, and unchecked it would double v past 64 bits.
  PackResult<std::uint64_t> gamma() {
    std::uint64_t v = 1;
    for (;;) {
      auto more = bit();
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more == 0) return v;
      if (v >= std::uint64_t{1} << 31) return corrupt(p_, "pampuk gamma code overflow");
      auto b = bit();
      if (!b) return std::unexpected(std::move(b.error()));
      v = 2 * v + *b;
    }
  }
  std::uint64_t position() const { return p_; }

 private:
  ByteSpan s_;
  std::uint64_t p_ = 0;
  std::uint8_t flags_ = 0;
  unsigned left_ = 0;
};

}  // namespace

PackResult<ByteVec> depack_pampuk(ByteSpan stream, std::uint64_t, std::uint64_t unpacked_len) {
  ByteVec out;
  // Each token takes at least one byte of the stream or a bit of a flag byte.
  out.reserve(std::min<std::uint64_t>(unpacked_len, stream.size() * 64 + 16));
  FlagStream in(stream);
  while (out.size() < unpacked_len) {
    auto flag = in.bit();
    if (!flag) return std::unexpected(std::move(flag.error()));
    if (*flag == 0) {
      auto b = in.byte();
      if (!b) return std::unexpected(std::move(b.error()));
      out.push_back(static_cast<std::uint8_t>(*b));
      continue;
    }
    auto g = in.gamma();
    if (!g) return std::unexpected(std::move(g.error()));
    const std::uint64_t length = *g + 1;
    auto form = in.bit();
    if (!form) return std::unexpected(std::move(form.error()));
    std::uint64_t high = 0;
    if (*form == 1) {
      auto h = in.gamma();
      if (!h) return std::unexpected(std::move(h.error()));
      high = *h;
    }
    auto low = in.byte();
    if (!low) return std::unexpected(std::move(low.error()));
    const std::uint64_t offset = high * 256 + *low;
    if (offset >= out.size()) {
      return corrupt(in.position(), fmt::format("invalid match offset {} with out len {}", offset + 1, out.size()));
    }
    for (std::uint64_t k = std::min(length, unpacked_len - out.size()); k > 0; --k) {
      out.push_back(out[out.size() - offset - 1]);
    }
  }
  return out;
}

PackResult<TwelveByteHeader> parse_pampuk_header(ByteSpan input) { return parse_twelve_byte_header(input, "PAMP"); }

}  // namespace vq::pack
