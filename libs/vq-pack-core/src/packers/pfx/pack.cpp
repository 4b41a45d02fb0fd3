#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "packers/codec_support.hpp"
#include "packers/pfx/original.hpp"
#include "packers/pfx/prg.hpp"
#include "vq/pack/packers/pfx.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::size_t kRing = 4096;
constexpr std::size_t kMaxLen = 18;

struct Token {
  bool literal = true;
  std::uint8_t byte = 0;
  std::uint32_t ring_pos = 0;
  std::uint32_t length = 0;
};

// The decoder's copy from the ring position d places behind the write
// position reads the output d bytes back, spaces before the first byte, and
// may read bytes the same copy wrote. Every distance 1..4096 is a ring
// position; the nearest of the longest wins, as a walk of the ring from the
// write position backwards finds it.
class Search {
 public:
  explicit Search(ByteSpan in) : in_(in), head_(1u << 16, kNone), prev_(kRing, kNone) {}

  std::uint8_t at(std::int64_t j) const { return j < 0 ? 0x20 : in_[static_cast<std::size_t>(j)]; }

  std::size_t length(std::size_t i, std::size_t d, std::size_t cap) const {
    std::size_t k = 0;
    while (k < cap && in_[i + k] == at(static_cast<std::int64_t>(i + k) - static_cast<std::int64_t>(d))) ++k;
    return k;
  }

  // Positions before i holding the same three bytes, nearest first; a
  // copy of three or more from an earlier position needs them.
  std::pair<std::size_t, std::size_t> best(std::size_t i) {
    const std::size_t cap = std::min(kMaxLen, in_.size() - i);
    std::size_t best_len = 0;
    std::size_t best_d = 0;
    const auto consider = [&](std::size_t d) {
      const std::size_t l = length(i, d, cap);
      if (l > best_len) {
        best_len = l;
        best_d = d;
      }
      return best_len == cap;
    };
    for (std::size_t j = head_[key(i)]; j != kNone; j = prev_[j % kRing]) {
      const std::size_t d = i - j;
      if (d > kRing) break;
      if (consider(d)) return {best_len, best_d};
    }
    // Distances past the first byte read the preset spaces first.
    for (std::size_t d = i + 1; d <= kRing; ++d) {
      if (consider(d)) break;
    }
    return {best_len, best_d};
  }

  void insert(std::size_t j) {
    if (j + 2 >= in_.size()) return;
    const std::uint32_t k = key(j);
    prev_[j % kRing] = head_[k];
    head_[k] = j;
  }

 private:
  std::uint32_t key(std::size_t j) const {
    if (j + 2 >= in_.size()) return 0;
    return ((std::uint32_t{in_[j]} << 8) ^ (std::uint32_t{in_[j + 1]} << 4) ^ in_[j + 2]) & 0xFFFF;
  }

  static constexpr std::size_t kNone = ~std::size_t{0};

  ByteSpan in_;
  std::vector<std::size_t> head_;
  // The link of position j sits at j mod 4096: a walk reads it only while j
  // is within the ring's reach, before j + 4096 takes its place.
  std::vector<std::size_t> prev_;
};

}  // namespace

ByteVec pack_pfx_lz5(ByteSpan input) {
  std::vector<Token> tokens;
  Search search(input);
  std::uint32_t w = kPfxRingStart;
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t len = 0;
    std::size_t d = 0;
    if (input.size() - i >= 3) std::tie(len, d) = search.best(i);
    if (len >= 3) {
      const auto e = static_cast<std::uint32_t>((w + kRing - d) % kRing);
      tokens.push_back({false, 0, e, static_cast<std::uint32_t>(len)});
    } else {
      len = 1;
      tokens.push_back({true, input[i], 0, 0});
    }
    for (std::size_t k = 0; k < len; ++k) search.insert(i + k);
    w = static_cast<std::uint32_t>((w + len) % kRing);
    i += len;
  }
  ByteVec out;
  out.reserve(tokens.size() * 2 + tokens.size() / 8 + 1);
  for (std::size_t g = 0; g < tokens.size(); g += 8) {
    const std::size_t flag_at = out.size();
    out.push_back(0);
    for (std::size_t k = 0; k < 8 && g + k < tokens.size(); ++k) {
      const Token& t = tokens[g + k];
      if (t.literal) {
        out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | (1u << k));
        out.push_back(t.byte);
      } else {
        out.push_back(static_cast<std::uint8_t>(t.ring_pos & 0xFF));
        out.push_back(static_cast<std::uint8_t>(((t.ring_pos >> 8) << 4) | (t.length - 3)));
      }
    }
  }
  return out;
}

PackResult<ByteVec> pack_pfx_data(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("pfx input exceeds its 32-bit length field");
  const ByteVec stream = pack_pfx_lz5(input);
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("pfx packed length exceeds its 32-bit length field");
  // Neither a timestamp nor a CRC: the 2.1 depacker reads neither.
  ByteVec out = pfx_level0_member_header("-afx-", static_cast<std::uint32_t>(stream.size()),
                                         static_cast<std::uint32_t>(input.size()), 0, 0, "PLAIN.DAT", 0);
  const std::size_t header = out.size();
  // Sized once for header and stream: GCC 12 takes an insert behind the
  // header for a write past it.
  out.resize(header + stream.size());
  std::copy(stream.begin(), stream.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
  return out;
}

namespace {

// The historical loaders read the first relocation longword with one
// longword access and clear the BSS in longwords from its start: a program
// whose BSS starts at an odd address (TEXT and DATA of odd length), or
// whose relocation stream does (behind the symbols), stops them with an
// address error. Such a program is refused for them.
PackResult<void> refuse_for_historical_pfx(ByteSpan program, std::string_view release) {
  auto image = parse_prg(program);
  if (!image) return std::unexpected(image.error());
  const PrgHeader& h = image->header;
  const std::uint64_t text_data = std::uint64_t{h.text_len} + h.data_len;
  const bool odd_stream = h.absflag == 0 && (text_data + h.sym_len) % 2 != 0;
  if (text_data % 2 == 0 && !odd_stream) return {};
  return pack_failed(fmt::format(
      "the historical PFX {} loader fails on a program whose TEXT and DATA add up to an odd length or whose "
      "relocation table starts at an odd offset; the corrected loader (loader=corrected) runs it",
      release));
}

}  // namespace

PackResult<ByteVec> pack_pfx(ByteSpan program, const PfxOptions& options, std::string_view release) {
  if (pfx_release(release) == nullptr) return pack_failed("unsupported PFX executable release");
  if (options.original) return pack_pfx_original(program, options, release);
  // The input is refused before the loader is looked for: that fault is
  // the caller's to mend.
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"pfx", "PRG pack requires a GEMDOS executable input"}));
  }
  const bool historical = options.loader == LoaderFlavour::historical;
  VQ_PACK_TRY(loader, pfx_prg_stub(release, historical));
  if (historical) {
    if (auto ok = refuse_for_historical_pfx(program, release); !ok) return std::unexpected(ok.error());
  }
  return pack_pfx_prg(program, loader);
}

}  // namespace vq::pack
