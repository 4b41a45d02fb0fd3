#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "packers/atomik/tables.hpp"
#include "packers/atomik/tokens.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/atomik.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kReach = 16225;
constexpr std::uint64_t kWindow = 32767;
constexpr std::uint64_t kPairReach = 864;
constexpr std::uint64_t kLongSource = 257;
constexpr std::uint64_t kBody = 32000;
// The optimal loop parses the image in stretches of this many positions,
// one chunk each.
constexpr std::uint64_t kStretch = 16224;

struct Token {
  std::uint32_t length = 1;  // 1: a literal
  std::uint32_t offset = 0;  // distance - 1
};

// A register with its end marker on top; full bytes and literal bytes go
// to the output in the order they are written.
class Writer {
 public:
  void bit(unsigned b) {
    const bool full = (reg_ & 1u) != 0;
    reg_ = static_cast<std::uint8_t>((b << 7) | (reg_ >> 1));
    if (full) {
      out_.push_back(reg_);
      reg_ = 0x80;
    }
  }
  void value(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1u);
  }
  void byte(std::uint8_t b) { out_.push_back(b); }
  ByteVec finish(std::uint8_t count) {
    out_.push_back(reg_);
    out_.push_back(count);
    return std::move(out_);
  }

 private:
  std::uint8_t reg_ = 0x80;
  ByteVec out_;
};

struct Stats {
  std::array<std::uint32_t, 256> lit{};
  std::uint32_t delta = 0;
  std::array<std::uint32_t, 16> nib{};
  std::array<std::uint32_t, 256> len{};
  std::uint32_t longer = 0;
};

bool near_delta(std::uint8_t next, std::uint8_t b) {
  const auto v = static_cast<std::uint8_t>(next - b);
  return v <= 7 || v >= 248;
}

class Packer {
 public:
  explicit Packer(ByteSpan image) : image_(image), u_(image.size()), tokens_(image.size()) {}

  const std::uint8_t& at(std::uint64_t x) const {
    static const std::uint8_t kZero = 0;
    return x < u_ ? image_[x] : kZero;
  }

  void record_literal(std::uint64_t p) {
    tokens_[p] = Token{};
    ++stats_.lit[image_[p]];
    if (near_delta(at(p + 1), image_[p])) ++stats_.delta;
  }
  void record_match(std::uint64_t p, std::uint64_t length, std::uint64_t distance) {
    tokens_[p] = Token{static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance - 1)};
    ++stats_.nib[(distance - 1) % 16];
    if (length - 2 <= 255) {
      ++stats_.len[length - 2];
    } else {
      ++stats_.longer;
    }
  }

  // Chooses the chunk header from the statistics and writes the chunk's
  // tokens, then the header, as the decoder reads them from the end.
  void emit_chunk(Writer& w, std::uint64_t s, std::uint64_t e) {
    // Table: the sixteen most frequent literal bytes, lowest first among equals.
    std::array<std::uint8_t, 16> table{};
    std::array<std::uint32_t, 256> lit = stats_.lit;
    std::uint32_t sum16 = 0;
    for (auto& slot : table) {
      const auto best = std::max_element(lit.begin(), lit.end());  // first of the largest
      slot = static_cast<std::uint8_t>(best - lit.begin());
      sum16 += *best;
      *best = 0;
    }
    const bool delta_mode =
        static_cast<std::int16_t>(stats_.delta) >= static_cast<std::int16_t>(static_cast<std::uint16_t>(sum16 - 128));

    // The threshold with the least estimated length cost.
    std::uint64_t best_estimate = 32767;
    for (std::uint32_t x = 0; x <= 254; ++x) {
      std::uint64_t e_x = 0;
      for (std::uint32_t n = 0; n <= x && n <= 255; ++n) e_x += (n + 1) * std::uint64_t{stats_.len[n]};
      std::uint64_t mid = 0;
      for (std::uint32_t n = x + 1; n <= x + 16 && n <= 255; ++n) mid += stats_.len[n];
      std::uint64_t far = stats_.longer;
      for (std::uint32_t n = x + 17; n <= 255; ++n) far += stats_.len[n];
      e_x += (x + 5) * mid + (x + 13) * far;
      if (e_x < best_estimate) {
        best_estimate = e_x;
        threshold_ = x;
      }
    }

    // g: the least frequent odd nibble, the highest among equals.
    std::uint32_t g = 15;
    for (std::uint32_t y = 15; y >= 1 && y <= 15; y -= 2) {
      if (stats_.nib[y] < stats_.nib[g]) g = y;
    }
    std::uint32_t odd = 0;
    std::uint32_t even = 0;
    for (std::uint32_t y = 0; y < 16; ++y) (y % 2 != 0 ? odd : even) += stats_.nib[y];
    const auto gain = static_cast<std::int16_t>(static_cast<std::uint16_t>(odd - stats_.nib[g] - 3 * even - 8));
    const bool odd_nibbles = gain > 0;
    std::array<std::uint32_t, 16> nibble_index{};
    nibble_index.fill(8);
    for (std::uint32_t y = 1, k = 0; y <= 15; y += 2) {
      if (y != g) nibble_index[y] = k++;
    }

    for (std::uint64_t p = s; p < e;) {
      const Token t = tokens_[p];
      if (t.length == 1) {
        const std::uint8_t b = image_[p];
        const auto table_at = std::find(table.begin(), table.end(), b);
        if (delta_mode && p + 1 != u_ && near_delta(image_[p + 1], b)) {
          w.value(static_cast<std::uint8_t>(image_[p + 1] - b) % 16u, 4);
          w.value(0b111, 3);
        } else if (!delta_mode && table_at != table.end()) {
          w.value(static_cast<std::uint32_t>(table_at - table.begin()), 4);
          w.value(0b111, 3);
        } else {
          w.byte(b);
          w.bit(0);
        }
        ++p;
        continue;
      }
      const std::uint32_t o = t.offset;
      unsigned cls = 7;
      while (cls > 0 && o < kLongClasses[cls].base) --cls;
      const std::uint32_t rest = o - kLongClasses[cls].base;
      if (!odd_nibbles) {
        w.value(rest, kLongClasses[cls].bits);
      } else {
        const std::uint32_t y = rest % 16;
        if (y % 2 == 0) {
          w.value(y / 2, 3);
          w.bit(1);
          w.value(0b111, 3);
        } else if (y == g) {
          w.bit(0);
          w.value(0b111, 3);
        } else {
          w.value(nibble_index[y], 3);
        }
        w.value(rest / 16, kLongClasses[cls].bits - 4);
      }
      w.value(cls, 3);
      if (t.length == 2) {
        w.value(0b11, 2);
      } else {
        length_code(w, t.length - 2);
        w.bit(1);
      }
      p += t.length;
    }

    const std::uint64_t k = e - s;
    w.byte(static_cast<std::uint8_t>(k));
    w.byte(static_cast<std::uint8_t>(k >> 8));
    w.byte(static_cast<std::uint8_t>(threshold_));
    if (delta_mode) {
      w.bit(0);
    } else {
      for (auto it = table.rbegin(); it != table.rend(); ++it) w.byte(*it);
      w.bit(1);
    }
    if (odd_nibbles) {
      w.byte(static_cast<std::uint8_t>(g));
      w.bit(1);
    } else {
      w.bit(0);
    }
    stats_ = Stats{};
  }

  ByteSpan image() const { return image_; }
  std::uint64_t size() const { return u_; }

 private:
  void length_code(Writer& w, std::uint64_t n) const {
    const std::uint64_t x = threshold_;
    if (n <= x) {
      w.bit(1);
      w.value(0, static_cast<unsigned>(n));
      return;
    }
    if (n <= x + 15) {
      w.value(static_cast<std::uint32_t>(n - x), 4);
    } else if (n <= x + 270) {
      w.value(static_cast<std::uint32_t>(n - x - 15), 8);
      w.value(0, 4);
    } else {
      w.value(static_cast<std::uint32_t>(n - x - 270), 14);
      w.value(0, 12);
    }
    w.value(0, static_cast<unsigned>(x + 1));
  }

  ByteSpan image_;
  std::uint64_t u_;
  std::vector<Token> tokens_;
  Stats stats_;
  std::uint32_t threshold_ = 255;  // kept from chunk to chunk
};

// The nearest strictly longest match within reach; a pair only up to
// distance 864, and the candidates inside a long source passed over.
std::pair<std::uint64_t, std::uint64_t> search(ByteSpan image, const PairIndex& index, std::uint64_t p) {
  const std::uint64_t u = image.size();
  const auto at = [&](std::uint64_t x) -> std::uint8_t { return x < u ? image[x] : 0; };
  const std::uint64_t h = std::min(p + kReach, u);
  if (h < 2 || p + 1 >= u) return {0, 0};
  std::uint64_t longest = 0;
  std::pair<std::uint64_t, std::uint64_t> choice{0, 0};
  std::uint64_t skip_to = 0;
  for (std::uint32_t c32 : index.after(image, p)) {
    const std::uint64_t c = c32;
    if (c > h - 2) break;
    if (c < skip_to) continue;
    const std::uint64_t cap = h - c;
    if (cap <= longest) break;
    if (longest >= 2 && longest < kLongSource && at(p + longest) != at(c + longest)) continue;
    std::uint64_t l = 0;
    while (l < cap && at(p + l) == at(c + l)) ++l;
    if (l > longest) {
      longest = l;
      if (l >= 3 || c - p <= kPairReach) choice = {l, c - p};
    }
    if (l >= kLongSource) skip_to = c + l + 1;
  }
  return choice;
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

ByteVec container(std::uint64_t unpacked, const ByteVec& stream) {
  ByteVec out{'A', 'T', 'M', '5'};
  put_be32(out, static_cast<std::uint32_t>(unpacked));
  put_be32(out, static_cast<std::uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  if ((12 + stream.size()) % 2 != 0) out.push_back(0);
  return out;
}

}  // namespace

PackResult<ByteVec> pack_atomik_v35(ByteSpan input, std::uint8_t count, bool optimal) {
  if (input.empty()) return pack_failed("Atomik 3.5 data pack of an empty input is not supported");
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return pack_failed("Atomik 3.5 input length exceeds u32");
  if (input.size() > 65535) return pack_failed("Atomik 3.5 first-index window exceeds the 16-bit position table");
  ByteVec image(input.begin(), input.end());
  if (image.size() % 2 != 0) image.push_back(0);
  Packer packer(image);
  Writer w;
  std::uint64_t s = 0;
  std::uint64_t p = 0;
  const auto record = [&](const AtomikToken& t) -> PackResult<void> {
    if (t.kind == AtomikToken::Kind::match) {
      packer.record_match(p, t.length, t.distance);
    } else {
      packer.record_literal(p);
    }
    p += t.length;
    return {};
  };
  const auto emit = [&](std::uint64_t e) {
    packer.emit_chunk(w, s, e);
    s = e;
  };
  if (auto ok = atomik_v35_parse(image, optimal, record, emit); !ok) return std::unexpected(ok.error());
  return container(image.size(), w.finish(count));
}

PackResult<void> atomik_v35_parse(ByteSpan image, bool optimal, const AtomikTokenSink& take,
                                  const AtomikChunkSink& chunk_end) {
  const std::uint64_t u = image.size();
  const auto give = [&](AtomikToken::Kind kind, std::uint64_t length, std::uint64_t distance) {
    return take(AtomikToken{kind, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(distance)});
  };
  if (optimal) {
    // One stretch, one chunk: every match of a stretch ends inside it, and
    // its tokens are what the emitter replays.
    const std::vector<std::int32_t> chains = build_pair_chains(image);
    for (std::uint64_t s = 0; s < u;) {
      const std::uint64_t e = std::min(u, s + kStretch);
      std::uint64_t p = s;
      for (const ParseToken& t : optimal_parse_atomik_v35(image, chains, s, e - s)) {
        if (s + t.position != p || t.length == 0 || t.length > e - p) {
          return pack_failed("Atomik 3.5 replay cursor left the position table");
        }
        if (!t.is_match) {
          if (auto ok = give(AtomikToken::Kind::literal, 1, 0); !ok) return ok;
          ++p;
          continue;
        }
        if (t.distance == 0 || t.distance > kReach - 1 || (t.length == 2 && t.distance > kPairReach) ||
            p + t.distance + t.length > u) {
          return pack_failed("Atomik 3.5 match finder read past the input buffer");
        }
        if (auto ok = give(AtomikToken::Kind::match, t.length, t.distance); !ok) return ok;
        p += t.length;
      }
      if (p != e) return pack_failed("Atomik 3.5 replay cursor left the position table");
      chunk_end(e);
      s = e;
    }
    return {};
  }
  const PairIndex index(image);
  std::uint64_t window_end = std::min(u, kWindow);
  for (std::uint64_t p = 0; p < u;) {
    // A chunk ends where the next search could leave the window.
    if (window_end < u && p + kReach >= window_end) {
      chunk_end(p);
      window_end = std::min(u, p + kWindow);
    }
    const auto [length, distance] = search(image, index, p);
    if (length >= 2) {
      if (auto ok = give(AtomikToken::Kind::match, length, distance); !ok) return ok;
      p += length;
    } else {
      if (auto ok = give(AtomikToken::Kind::literal, 1, 0); !ok) return ok;
      ++p;
    }
  }
  chunk_end(u);
  return {};
}

PackResult<ByteVec> pack_atomik_v35_picture(ByteSpan input, std::span<const std::uint32_t> offsets) {
  ByteVec image(input.begin(), input.end());
  if (image.size() % 2 != 0) image.push_back(0);
  if (offsets.empty()) return pack_failed("Atomik 3.5 picture mode requires at least one offset");
  if (offsets.size() >= 256) return pack_failed("Atomik 3.5 picture count exceeds one byte");
  if (image.size() / kBody < offsets.size()) return pack_failed("Atomik 3.5 picture body extends past the input");
  for (std::uint32_t o : offsets) {
    if (o % 2 != 0) return pack_failed("Atomik 3.5 picture offset is not word-aligned");
    if (std::uint64_t{o} + kBody > image.size()) return pack_failed("Atomik 3.5 picture body extends past the input");
  }
  for (std::uint32_t o : offsets) atomik_picture_to_pixels(std::span(image).subspan(o, kBody));
  for (std::uint32_t o : offsets) put_be32(image, o);
  return pack_atomik_v35(image, static_cast<std::uint8_t>(offsets.size()), false);
}

}  // namespace vq::pack
