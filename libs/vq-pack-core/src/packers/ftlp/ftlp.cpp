#include <algorithm>

#include <fmt/format.h>

#include "../codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"FTL2"};
// Where the hit puts a packed program's data: behind the F-Packer 2 loader.
constexpr std::uint64_t kLoaderLen = 342;

std::optional<LocatedContainer> program_form(ByteSpan input) { return program_segment(input, kMagics, 12); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_ftlp_prg(input, "2_0");
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "ftlp", "2_0", *h, FtlpMetadata{h->unpacked_len, h->packed_len});
}

// Both depacks hold the declared length to a limit before reserving it: the
// caller's, or the default one.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  auto s = container_stream(located->container);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_ftlp(s->stream, s->packed_len, s->unpacked_len, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  FtlpOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                      static_cast<std::uint8_t>(settings.optimal ? 9 : 5)};
  if (const auto* own = std::get_if<FtlpOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_ftlp_prg(input, options);
  return pack_ftlp(input, options);
}

}  // namespace

const SingleVersionOps kFtlpOps{identify, depack, pack};

std::vector<DetectHit> detect_ftlp(ByteSpan input) {
  if (has_magic_at(input, 0, "FTL2")) return {DetectHit{"ftlp", "2_0", 0, 0}};
  if (program_form(input)) return {DetectHit{"ftlp", "2_0", kLoaderLen, 0}};
  return {};
}

PackResult<PackMetadata> identify_ftlp_prg(ByteSpan input, std::string_view version) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  return program_metadata(input, "ftlp", version, c.size() - 12, be32_at(c, 4), segment->offset + 12);
}

namespace {

// A gamma value stops growing at the largest 32-bit number: a length past
// it is cut to the output anyway, and a distance that large exceeds any
// output a 32-bit header declares, so a long run of bits cannot wrap it
// round into a valid one.
constexpr std::uint64_t kGammaCeiling = 0xFFFFFFFF;

// Bit bytes are taken from the stream only when a bit is needed; literal
// bytes come from the same position in between.
class FtlpReader {
 public:
  explicit FtlpReader(ByteSpan stream) : s_(stream) {}

  bool bit(unsigned& b) {
    if (left_ == 0) {
      if (pos_ == s_.size()) return false;
      cur_ = s_[pos_++];
      left_ = 8;
    }
    --left_;
    b = cur_ >> left_ & 1u;
    return true;
  }
  bool byte(std::uint8_t& b) {
    if (pos_ == s_.size()) return false;
    b = s_[pos_++];
    return true;
  }
  bool gamma(std::uint64_t& v) {
    v = 1;
    for (;;) {
      unsigned more = 0;
      if (!bit(more)) return false;
      if (more == 0) return true;
      unsigned d = 0;
      if (!bit(d)) return false;
      v = std::min(2 * v + d, kGammaCeiling);
    }
  }
  std::uint64_t pos() const { return pos_; }
  std::uint64_t size() const { return s_.size(); }

 private:
  ByteSpan s_;
  std::uint64_t pos_ = 0;
  std::uint8_t cur_ = 0;
  unsigned left_ = 0;
};

}  // namespace

PackResult<ByteVec> depack_ftlp(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                                std::uint64_t limit) {
  if (unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{unpacked_len, limit}));
  if (unpacked_len == 0) return ByteVec{};
  FtlpReader r(stream.first(std::min<std::uint64_t>(packed_len, stream.size())));
  const auto bits_ran_out = [&r] { return corrupt(r.size(), "unexpected EOF in bitstream"); };
  ByteVec out(unpacked_len);
  std::uint8_t* const o = out.data();
  std::uint64_t w = 0;
  while (w < unpacked_len) {
    unsigned flag = 0;
    if (!r.bit(flag)) return bits_ran_out();
    if (flag == 0) {
      if (!r.byte(o[w])) return corrupt(r.size(), "unexpected EOF in bytestream");
      ++w;
      continue;
    }
    std::uint64_t b = 0;
    std::uint64_t g = 0;
    if (!r.gamma(b) || !r.gamma(g)) return bits_ran_out();
    if (g > w) return corrupt(r.pos(), fmt::format("invalid match offset {} with out len {}", g, w));
    // Byte by byte: a distance below the length repeats a pattern.
    const std::uint64_t n = std::min(b + 1, unpacked_len - w);
    for (std::uint64_t i = 0; i < n; ++i, ++w) o[w] = o[w - g];
  }
  return out;
}

PackResult<ByteVec> depack_ftlp_container(ByteSpan input, std::uint64_t limit) {
  if (auto h = read_lengths_header(input, kMagics); !h) return std::unexpected(std::move(h.error()));
  auto s = container_stream(input);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_ftlp(s->stream, s->packed_len, s->unpacked_len, limit);
}

}  // namespace vq::pack
