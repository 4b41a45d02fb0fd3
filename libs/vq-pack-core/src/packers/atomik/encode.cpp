#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "packers/atomik/optimal.hpp"
#include "packers/atomik/tables.hpp"
#include "packers/atomik/tokens.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/atomik.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kSearchReach = 16225;
constexpr std::uint64_t kBody = 32000;

// A register with an end marker: the first bit written ends lowest, the
// last on top, the order in which the reader takes them back.
class Writer {
 public:
  explicit Writer(unsigned width) : width_(width), marker_(1u << (width - 1)), reg_(marker_) {}

  void bit(unsigned b) {
    const bool full = (reg_ & 1u) != 0;
    reg_ = (std::uint32_t{b & 1u} << (width_ - 1)) | (reg_ >> 1);
    if (full) {
      append_register();
      reg_ = marker_;
    }
  }
  // The low `n` bits of v, least significant first.
  void value(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1u);
  }
  void literal(std::uint8_t b) { out_.push_back(b); }

  void count_code(std::uint64_t c) {
    if (c <= 11) {
      bit(0);
      value(~0u, static_cast<unsigned>(c));
      return;
    }
    if (c <= 266) {
      value(static_cast<std::uint32_t>(c - 11), 8);
    } else {
      const std::uint64_t rest = c - 11;
      value(static_cast<std::uint32_t>(rest & 0xFFFF), 16);
      value(static_cast<std::uint32_t>(rest >> 16), 3);
      value(0, 8);
    }
    value(~0u, 12);
  }

  void length_code(std::uint64_t length) {
    const std::uint64_t m = length - 2;
    if (m <= 6) {
      bit(0);
      value(~0u, static_cast<unsigned>(m));
      return;
    }
    if (m <= 21) {
      value(static_cast<std::uint32_t>(m - 6), 4);
    } else if (m <= 276) {
      value(static_cast<std::uint32_t>(m - 21), 8);
      value(0, 4);
    } else {
      value(static_cast<std::uint32_t>(m - 276), 14);
      value(0, 8);
      value(0, 4);
    }
    value(~0u, 7);
  }

  // The class, then the value within it, as one value written backwards.
  void offset_code(std::uint64_t o, const ClassTable& table) {
    unsigned s = 7;
    while (s > 0 && o < table[s].base) --s;
    const unsigned n = table[s].bits;
    value(static_cast<std::uint32_t>((std::uint64_t{s} << n) | (o - table[s].base)), 3 + n);
  }

  ByteVec finish() {
    append_register();
    return std::move(out_);
  }

 private:
  // Two bytes low byte first in the 16-bit form, so that the reader takes
  // the higher address as the high byte.
  void append_register() {
    out_.push_back(static_cast<std::uint8_t>(reg_));
    if (width_ == 16) out_.push_back(static_cast<std::uint8_t>(reg_ >> 8));
  }

  unsigned width_;
  std::uint32_t marker_;
  std::uint32_t reg_;
  ByteVec out_;
};

struct Match {
  std::uint64_t length = 0;
  std::uint64_t distance = 0;
};

// The greedy search: nearest first, a strictly longer match replaces the
// best, a length-2 match only within `pair_reach`, and a source of 64 bytes
// or more hides the candidates inside it.
std::optional<Match> search(std::span<const std::uint8_t> image, const PairIndex& index, std::uint64_t p,
                            std::uint64_t limit, std::uint64_t pair_reach) {
  const std::uint64_t u = image.size();
  const auto at = [&](std::uint64_t x) -> std::uint8_t { return x < u ? image[x] : 0; };
  if (limit < 2) return std::nullopt;
  Match best;
  std::uint64_t skip_to = 0;
  for (std::uint32_t k32 : index.after(image, p)) {
    const std::uint64_t k = k32;
    if (k > limit - 2) break;
    if (k < skip_to) continue;
    const std::uint64_t cap = limit - k;
    // Below 64 a candidate only counts when longer than the best: the byte
    // past the best length decides most of them unmeasured.
    if (best.length >= 2 && best.length < 64 && (cap <= best.length || at(p + best.length) != at(k + best.length))) {
      if (cap <= best.length) break;
      continue;
    }
    std::uint64_t l = 0;
    while (l < cap && at(p + l) == at(k + l)) ++l;
    const std::uint64_t d = k - p;
    const bool acceptable = !(l == 2 && d > pair_reach);
    if (l == cap && at(p + l) == at(k + l)) {
      if (acceptable && l > best.length) best = Match{l, d};
      break;
    }
    if (l < 64) {
      if (acceptable && l > best.length) best = Match{l, d};
      continue;
    }
    if (l > best.length) best = Match{l, d};
    skip_to = k + l;
  }
  if (best.length < 2) return std::nullopt;
  return best;
}

// The bitplane words of a group become packed-pixel words.
void pack_group(std::uint8_t* g) {
  std::uint16_t plane[4];
  for (int j = 0; j < 4; ++j) plane[j] = static_cast<std::uint16_t>((g[2 * j] << 8) | g[2 * j + 1]);
  std::uint16_t w[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    unsigned v = 0;
    for (int j = 0; j < 4; ++j) v = (v << 1) | ((plane[j] >> (15 - i)) & 1u);
    w[i / 4] = static_cast<std::uint16_t>(w[i / 4] | (v << (12 - 4 * (i % 4))));
  }
  for (int q = 0; q < 4; ++q) {
    g[2 * q] = static_cast<std::uint8_t>(w[q] >> 8);
    g[2 * q + 1] = static_cast<std::uint8_t>(w[q]);
  }
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

ByteVec container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec out{'A', 'T', 'O', 'M'};
  put_be32(out, unpacked);
  put_be32(out, static_cast<std::uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  if ((12 + stream.size()) % 2 != 0) out.push_back(0);
  return out;
}

// The input, a zero byte when its length is odd, and the empty trailer.
ByteVec data_image(ByteSpan input) {
  ByteVec image(input.begin(), input.end());
  if (image.size() % 2 != 0) image.push_back(0);
  image.insert(image.end(), {0, 0});
  return image;
}

struct Version {
  std::string_view name;  // "Atomik 3.1" or "Atomik 3.3"
  unsigned width;
  std::uint64_t pair_reach;
  bool v33;
};
constexpr Version kV31{"Atomik 3.1", 16, 2528, false};
constexpr Version kV33{"Atomik 3.3", 8, 992, true};

// The count code of the pending literals, which it clears.
PackResult<void> write_count(Writer& w, std::uint64_t& pending, const Version& v) {
  // The count code carries 19 bits beyond 11; 3.3's loader copies a long
  // run with a word counter that drops a count with bit 15 of count - 1 set.
  if (pending > 11 + 7 * 65536 + 65535) return pack_failed(std::string(v.name) + " literal run exceeds the count code");
  if (v.v33 && pending > 266 && ((pending - 1) & 0x8000) != 0) {
    return pack_failed("Atomik 3.3 cannot encode a literal run whose authored word-sized copy loop would drop bytes");
  }
  w.count_code(pending);
  pending = 0;
  return {};
}

const Version& release_of(AtomRelease release) { return release == AtomRelease::v31 ? kV31 : kV33; }

constexpr std::uint8_t kConstants[] = {0x60, 0x20, 0x10, 0x08};

// The tokens of the greedy parse, coded as they come: literal bytes go to
// the output when the parse passes them, each other token after the count
// of the literals before it.
PackResult<ByteVec> pack_stream(ByteSpan image, const Version& v) {
  Writer w(v.width);
  std::uint64_t pending = 0;
  std::uint64_t p = 0;
  const auto code = [&](const AtomikToken& t) -> PackResult<void> {
    const std::uint64_t at = p;
    p += t.length;
    if (t.kind == AtomikToken::Kind::literal) {
      w.literal(image[at]);
      ++pending;
      return {};
    }
    if (auto ok = write_count(w, pending, v); !ok) return ok;
    switch (t.kind) {
      case AtomikToken::Kind::match:
        w.offset_code(t.distance - 1, t.length == 2 ? kShortClasses : kLongClasses);
        w.length_code(t.length);
        break;
      case AtomikToken::Kind::near_copy:
        w.value(19 + t.distance, 6);
        break;
      default: {
        const auto index_bits =
            static_cast<std::uint32_t>(std::find(std::begin(kConstants), std::end(kConstants), image[at]) -
                                       std::begin(kConstants));
        w.value(index_bits | (0b0111u << 2), 6);
        break;
      }
    }
    return {};
  };
  if (auto ok = atomik_atom_greedy_parse(image, v.v33 ? AtomRelease::v33 : AtomRelease::v31, code); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = write_count(w, pending, v); !ok) return std::unexpected(ok.error());
  return w.finish();
}

// Picture mode: each listed body in packed-pixel form, its offset in the
// trailer, then the count word.
PackResult<ByteVec> picture_image(ByteSpan input, std::span<const std::uint32_t> offsets, const Version& v) {
  const std::string name(v.name);
  if (input.empty()) return pack_failed(name + " data pack of an empty input is not supported");
  ByteVec image(input.begin(), input.end());
  if (image.size() % 2 != 0) {
    if (!v.v33) return pack_failed("Atomik 3.1 picture packing requires even-length input");
    image.push_back(0);
  }
  if (offsets.empty()) return pack_failed(name + " picture mode requires at least one offset");
  if (offsets.size() >= 256) return pack_failed(name + " picture count exceeds one byte");
  if (image.size() / kBody < offsets.size()) return pack_failed(name + " picture body extends past the input");
  for (std::uint32_t o : offsets) {
    if (o % 2 != 0) return pack_failed(name + " picture offset is not word-aligned");
    if (std::uint64_t{o} + kBody > image.size()) return pack_failed(name + " picture body extends past the input");
  }
  for (std::uint32_t o : offsets) atomik_picture_to_pixels(std::span(image).subspan(o, kBody));
  for (std::uint32_t o : offsets) put_be32(image, o);
  image.push_back(0);
  image.push_back(static_cast<std::uint8_t>(offsets.size()));
  return image;
}

}  // namespace

PackResult<void> atomik_atom_greedy_parse(ByteSpan image, AtomRelease release, const AtomikTokenSink& take) {
  const Version& v = release_of(release);
  const std::uint64_t u = image.size();
  if (u == 0) return pack_failed(std::string(v.name) + " data pack of an empty input is not supported");
  if (u > std::numeric_limits<std::uint32_t>::max()) {
    return pack_failed(std::string(v.name) + " input length exceeds u32");
  }
  const PairIndex index(image);
  const auto give = [&](AtomikToken::Kind kind, std::uint64_t length, std::uint64_t distance) {
    return take(AtomikToken{kind, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
  };
  std::uint64_t p = 0;
  while (p + 1 < u) {
    // 3.1's sources may take the zero beyond the image, 3.3's end before
    // its last byte.
    const std::uint64_t limit = v.v33 ? std::min(u - 1, p + kSearchReach) : std::min(u + 1, p + kSearchReach);
    if (auto m = search(image, index, p, limit, v.pair_reach)) {
      if (auto ok = give(AtomikToken::Kind::match, m->length, m->distance); !ok) return ok;
      p += m->length;
      continue;
    }
    if (v.v33) {
      std::uint64_t q = p + 1;
      const std::uint64_t near_end = std::min(u, p + 9);
      while (q < near_end && image[q] != image[p]) ++q;
      if (q < near_end) {
        if (auto ok = give(AtomikToken::Kind::near_copy, 1, q - p); !ok) return ok;
        ++p;
        continue;
      }
      if (std::find(std::begin(kConstants), std::end(kConstants), image[p]) != std::end(kConstants)) {
        if (auto ok = give(AtomikToken::Kind::constant, 1, 0); !ok) return ok;
        ++p;
        continue;
      }
    }
    if (auto ok = give(AtomikToken::Kind::literal, 1, 0); !ok) return ok;
    ++p;
  }
  // The parse reached the last byte: nothing lies beyond it to copy from.
  if (p + 1 == u) return give(AtomikToken::Kind::literal, 1, 0);
  return {};
}

void atomik_picture_to_pixels(std::span<std::uint8_t> body) {
  for (std::size_t g = 0; g + 8 <= body.size(); g += 8) pack_group(body.data() + g);
}

PackResult<ByteVec> pack_atomik_v31(ByteSpan image) {
  auto stream = pack_stream(image, kV31);
  if (!stream) return stream;
  return container(static_cast<std::uint32_t>(image.size()), *stream);
}

PackResult<ByteVec> pack_atomik_v31_data(ByteSpan input) {
  if (input.empty()) return pack_failed("Atomik 3.1 data pack of an empty input is not supported");
  return pack_atomik_v31(data_image(input));
}

PackResult<ByteVec> pack_atomik_v31_picture(ByteSpan input, std::span<const std::uint32_t> offsets) {
  auto image = picture_image(input, offsets, kV31);
  if (!image) return image;
  return pack_atomik_v31(*image);
}

PackResult<ByteVec> pack_atomik_v33(ByteSpan image) { return pack_stream(image, kV33); }

PackResult<ByteVec> pack_atomik_v33_container(ByteSpan image) {
  auto stream = pack_stream(image, kV33);
  if (!stream) return stream;
  return container(static_cast<std::uint32_t>(image.size()), *stream);
}

PackResult<ByteVec> pack_atomik_v33_data(ByteSpan input) {
  if (input.empty()) return pack_failed("Atomik 3.3 data pack of an empty input is not supported");
  return pack_atomik_v33_container(data_image(input));
}

PackResult<ByteVec> pack_atomik_v33_picture(ByteSpan input, std::span<const std::uint32_t> offsets) {
  auto image = picture_image(input, offsets, kV33);
  if (!image) return image;
  return pack_atomik_v33_container(*image);
}

PackResult<AtomikPaddedStream> pack_atomik_v33_padded(ByteSpan input) {
  ByteVec image(input.begin(), input.end());
  if (image.size() % 2 != 0) image.push_back(0);
  auto stream = pack_atomik_v33(image);
  if (!stream) return std::unexpected(stream.error());
  return AtomikPaddedStream{std::move(*stream), image.size()};
}

PackResult<std::vector<ParseToken>> atomik_v33_optimal_tokens(ByteSpan input) {
  if (input.empty()) return pack_failed("Atomik 3.3 data pack of an empty input is not supported");
  const std::uint64_t q = input.size() + input.size() % 2;
  if (q + 2 > std::numeric_limits<std::uint32_t>::max()) return pack_failed("Atomik 3.3 input length exceeds u32");
  if (auto ok = check_pair_chain_input(q, "Atomik 3.3"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_optimal_parse_input(q, "Atomik 3.3"); !ok) return std::unexpected(ok.error());
  ByteVec padded(input.begin(), input.end());
  padded.resize(q, 0);
  return optimal_parse_atomik_v33(padded, build_pair_chains(padded));
}

// The tokens of the optimal parse over the padded input; the trailer's two
// zero bytes close the last literal run. No near copies and no constant
// bytes: the parse weighs only literals and matches.
PackResult<ByteVec> pack_atomik_v33_optimal(ByteSpan input) {
  auto tokens = atomik_v33_optimal_tokens(input);
  if (!tokens) return std::unexpected(tokens.error());
  const ByteVec image = data_image(input);
  Writer w(kV33.width);
  std::uint64_t pending = 0;
  std::uint64_t p = 0;
  for (const ParseToken& t : *tokens) {
    if (t.position != p || t.length == 0 || t.length > image.size() - 2 - p) {
      return pack_failed("Atomik 3.3 optimal parse left a gap in its tokens");
    }
    if (!t.is_match) {
      w.literal(image[p]);
      ++pending;
      ++p;
      continue;
    }
    const std::uint64_t o = t.distance - 1;
    if (t.length == 2 && o >= kShortClasses[5].base) {
      return pack_failed("Atomik 3.3 length-2 offset is outside the decodable range");
    }
    if (t.distance == 0 || o >= kLongClasses[7].base + (std::uint64_t{1} << kLongClasses[7].bits) ||
        p + t.distance + t.length > image.size() - 2) {
      return pack_failed("Atomik 3.3 optimal parse chose a match the format cannot carry");
    }
    if (auto ok = write_count(w, pending, kV33); !ok) return std::unexpected(ok.error());
    w.offset_code(o, t.length == 2 ? kShortClasses : kLongClasses);
    w.length_code(t.length);
    p += t.length;
  }
  if (p != image.size() - 2) return pack_failed("Atomik 3.3 optimal parse left a gap in its tokens");
  w.literal(0);
  w.literal(0);
  pending += 2;
  if (auto ok = write_count(w, pending, kV33); !ok) return std::unexpected(ok.error());
  return container(static_cast<std::uint32_t>(image.size()), w.finish());
}

}  // namespace vq::pack
