#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/crack_art.hpp"

namespace vq::pack {
namespace crack_art_detail {

// The palette length of each resolution: 16, 4 or no colour words.
constexpr std::array<std::uint64_t, 3> kPaletteBytes = {32, 8, 0};

// The screen as the code stream fills it: one column of every stride-th
// byte after the other, until each of the 32000 positions is written once.
class Screen {
 public:
  explicit Screen(std::uint16_t stride) : image_(kCrackArtScreenBytes, 0), stride_(stride) {}

  bool full() const { return left_ == 0; }
  std::uint64_t left() const { return left_; }

  // `count` copies of `v`, cut where the screen fills.
  void put(std::uint8_t v, std::uint64_t count) {
    for (; count > 0 && left_ > 0; --count) {
      image_[cursor_] = v;
      --left_;
      cursor_ += stride_;
      if (cursor_ >= kCrackArtScreenBytes) cursor_ = ++column_;
    }
  }

  ByteVec take() { return std::move(image_); }

 private:
  ByteVec image_;
  std::uint64_t stride_;
  std::uint64_t cursor_ = 0;
  std::uint64_t column_ = 0;
  std::uint64_t left_ = kCrackArtScreenBytes;
};

// The code stream's bytes; a byte past its end is the error the decoder
// reports, at that byte's position.
class Tokens {
 public:
  explicit Tokens(ByteSpan stream) : stream_(stream) {}

  PackResult<std::uint8_t> next() {
    if (pos_ >= stream_.size()) return corrupt(pos_, "code stream ran out before the screen filled");
    return stream_[pos_++];
  }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 0;
};

PackResult<void> decode(const CrackArtHeader& h, Screen& screen) {
  Tokens in(h.stream);
  while (!screen.full()) {
    VQ_PACK_TRY(b, in.next());
    if (b != h.escape) {
      screen.put(b, 1);
      continue;
    }
    VQ_PACK_TRY(code, in.next());
    // The escape byte itself comes first, so that an escape of 0, 1 or 2
    // still writes itself when doubled.
    if (code == h.escape) {
      screen.put(h.escape, 1);
    } else if (code == 0) {
      VQ_PACK_TRY(n, in.next());
      VQ_PACK_TRY(v, in.next());
      screen.put(v, std::uint64_t{n} + 1);
    } else if (code == 1) {
      VQ_PACK_TRY(hi, in.next());
      VQ_PACK_TRY(lo, in.next());
      VQ_PACK_TRY(v, in.next());
      screen.put(v, std::uint64_t{hi} * 256 + lo + 1);
    } else if (code == 2) {
      VQ_PACK_TRY(hi, in.next());
      if (hi == 0) {
        screen.put(h.fill, screen.left());
      } else {
        VQ_PACK_TRY(lo, in.next());
        screen.put(h.fill, std::uint64_t{hi} * 256 + lo + 1);
      }
    } else {
      VQ_PACK_TRY(v, in.next());
      screen.put(v, std::uint64_t{code} + 1);
    }
  }
  return {};
}

PackResult<ByteVec> depack_slot(ByteSpan input, std::optional<std::uint64_t>) { return depack_crack_art(input); }
PackResult<ByteVec> pack_slot(ByteSpan input, const PackSettings&) { return pack_crack_art(input); }

}  // namespace crack_art_detail

std::optional<CrackArtHeader> parse_crack_art_header(ByteSpan input) {
  using crack_art_detail::kPaletteBytes;
  if (input.size() < 4 || input[0] != 'C' || input[1] != 'A' || input[2] != 1 || input[3] > 2) return std::nullopt;
  const std::uint64_t palette = kPaletteBytes[input[3]];
  if (input.size() < palette + 8) return std::nullopt;
  // Only the low 15 bits count: the top bit of the stored word is ignored.
  const auto stride = static_cast<std::uint16_t>(((input[palette + 6] & 0x7F) << 8) | input[palette + 7]);
  if (stride == 0 || stride > kCrackArtScreenBytes) return std::nullopt;
  CrackArtHeader h;
  h.palette = input.subspan(4, palette);
  h.stream = input.subspan(palette + 8);
  h.stride = stride;
  h.resolution = input[3];
  h.escape = input[palette + 4];
  h.fill = input[palette + 5];
  return h;
}

bool is_crack_art(ByteSpan input) { return parse_crack_art_header(input).has_value(); }

std::optional<CrackArtLayout> crack_art_layout(ByteSpan input) {
  const auto h = parse_crack_art_header(input);
  if (!h) return std::nullopt;
  return CrackArtLayout{h->resolution, h->palette.size() + 8};
}

PackResult<ByteVec> depack_crack_art(ByteSpan input) {
  const auto h = parse_crack_art_header(input);
  if (!h) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  crack_art_detail::Screen screen(h->stride);
  if (auto ok = crack_art_detail::decode(*h, screen); !ok) return std::unexpected(std::move(ok.error()));
  return screen.take();
}

PackResult<PackMetadata> identify_crack_art(ByteSpan input) {
  const auto layout = crack_art_layout(input);
  if (!layout) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  PackMetadata m;
  m.packed_len = input.size();
  m.unpacked_len = kCrackArtScreenBytes;
  m.header_len = layout->header_len;
  m.version = "1_0";
  m.family = "crack_art";
  m.codec = "crack_art";
  m.input_len = input.size();
  return m;
}

PackResult<ByteVec> depack_crack_art_degas(ByteSpan input) {
  const auto h = parse_crack_art_header(input);
  if (!h) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  auto screen = depack_crack_art(input);
  if (!screen) return std::unexpected(std::move(screen.error()));
  ByteVec out(kDegasPictureBytes - kCrackArtScreenBytes, 0);
  out[1] = h->resolution;
  std::copy(h->palette.begin(), h->palette.end(), out.begin() + 2);
  out.insert(out.end(), screen->begin(), screen->end());
  return out;
}

const SingleVersionOps kCrackArtOps{identify_crack_art, crack_art_detail::depack_slot, crack_art_detail::pack_slot};

}  // namespace vq::pack
