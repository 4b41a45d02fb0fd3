/*
 * Packs and unpacks the "LSD!" container, whose stream is written forwards and read backwards. The
 * decoder starts at the stream's end, fills the output from its last byte down and alternates
 * literal runs with matches until it reaches offset 12. Both packers walk the input forwards and
 * feed one LsdWriter: the greedy one searches for its matches, the other takes them from an
 * optimal parse. Because reading reverses everything, a match is written as run, offset, length
 * and read as length, offset, run. The reader's code tables and the writer's must change together.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/automation.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kFloor = 12;  // the first stream byte
// The longest run the last step of literal_run can express: 15 + 1023.
constexpr std::uint32_t kMaxRun = 1038;
// Stays below the 1033 (10 + 1023) that the length code could express.
constexpr std::uint64_t kMaxMatch = 1023;

// One byte of bits whose lowest set bit marks the end of its data; bit
// bytes and literals come from one position moving down towards offset 12.
class LsdReader {
 public:
  // p is one past the first byte to read, so it must be at least 1. That byte is taken as bits at
  // once, with its own end marker in it.
  LsdReader(ByteSpan in, std::uint64_t p) : in_(in), p_(p - 1), buf_(in[p - 1]) {}

  // Takes the top bit. If the shift leaves zero, the bit just taken was the marker and not data,
  // so the next lower byte is loaded, its top bit is returned instead and a new marker goes in at
  // the bottom. A start byte of 0xC0 thus gives one data bit, 1, before the next byte is fetched,
  // while a byte loaded here gives all eight.
  PackResult<unsigned> bit() {
    unsigned b = buf_ >> 7;
    buf_ = static_cast<std::uint8_t>(buf_ << 1);
    if (buf_ == 0) {
      // p_ is the index of the byte taken last, so at 12 the stream is used up and one more step
      // would read the header.
      if (p_ <= kFloor) return corrupt(kFloor, "backward bitstream underflow");
      --p_;
      const std::uint8_t v = in_[p_];
      b = v >> 7;
      buf_ = static_cast<std::uint8_t>((v << 1) | 1);
    }
    return b;
  }

  PackResult<std::uint32_t> bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      VQ_PACK_TRY(b, bit());
      v = (v << 1) | b;
    }
    return v;
  }

  // Index of the last byte consumed, whether bits or literal; at 12 nothing is left below it.
  std::uint64_t pos() const { return p_; }
  // Does no range check: the caller must first see that pos() is above 12.
  std::uint8_t take_literal() { return in_[--p_]; }

 private:
  ByteSpan in_;
  std::uint64_t p_;
  std::uint8_t buf_;
};

// Codes are 0 for no literal, 10 for one, then 11 and fields of growing width. A field of all ones
// means "go on to the next step", so 11 11 01 skips the first step and gives 5 + 1 = 6. The last
// field has no such escape and reaches 1038.
PackResult<std::uint32_t> literal_run(LsdReader& r) {
  VQ_PACK_TRY(first, r.bit());
  if (first == 0) return 0u;
  VQ_PACK_TRY(second, r.bit());
  if (second == 0) return 1u;
  struct Step {
    unsigned bits;
    std::uint32_t base;
  };
  static constexpr Step kSteps[] = {{2, 2}, {2, 5}, {3, 8}};
  for (const Step& s : kSteps) {
    VQ_PACK_TRY(v, r.bits(s.bits));
    if (v != (1u << s.bits) - 1) return s.base + v;
  }
  VQ_PACK_TRY(v, r.bits(10));
  return 15 + v;
}

// Up to four leading ones choose the class; the fourth needs no closing 0. So 0 is 2, 10 is 3,
// 110x is 4 or 5, 1110xx is 6 to 9, and 1111 with ten bits starts at 10.
PackResult<std::uint32_t> match_length(LsdReader& r) {
  static constexpr unsigned kExtra[] = {0, 0, 1, 2, 10};
  static constexpr std::uint32_t kBase[] = {2, 3, 4, 6, 10};
  unsigned ones = 0;
  while (ones < 4) {
    VQ_PACK_TRY(b, r.bit());
    if (b == 0) break;
    ++ones;
  }
  VQ_PACK_TRY(v, r.bits(kExtra[ones]));
  return kBase[ones] + v;
}

// Returns the distance less the match length, so the length must be decoded first; it also selects
// the code. Pairs have a short code that ends at 64 + 511 = 575. Longer matches use 10 for 0 to
// 31, 0 for 32 to 287 and 11 for 288 to 4383.
PackResult<std::uint32_t> offset_field(LsdReader& r, std::uint32_t length) {
  VQ_PACK_TRY(first, r.bit());
  if (length == 2) {
    if (first == 0) return r.bits(6);
    VQ_PACK_TRY(v, r.bits(9));
    return 64 + v;
  }
  if (first == 0) {
    VQ_PACK_TRY(v, r.bits(8));
    return 32 + v;
  }
  VQ_PACK_TRY(second, r.bit());
  if (second == 0) return r.bits(5);
  VQ_PACK_TRY(v, r.bits(12));
  return 288 + v;
}

// Bits go in so that reading backwards meets them in the decoder's order.
class LsdWriter {
 public:
  void bit(unsigned b) {
    // New bits enter at the top and push older ones down, so the bit written last is the first one
    // the reader takes.
    pending_ = static_cast<std::uint8_t>((b << 7) | (pending_ >> 1));
    if (++count_ == 8) {
      out_.push_back(pending_);
      pending_ = 0;
      count_ = 0;
    }
  }
  // The low `length` bits of (all ones above the field) | (v - base),
  // least significant first.
  void code(std::uint32_t v, std::uint32_t base, unsigned width, unsigned length) {
    // The ones above the field become the code's prefix. For a run of 6, code(6, 5, 2, 6) forms
    // 111101, which the reader meets as 11 11 01. The value less its base must fit in width bits,
    // or it would spill into the prefix.
    const std::uint32_t value = (~0u << width) | (v - base);
    for (unsigned i = 0; i < length; ++i) bit((value >> i) & 1u);
  }
  // Goes out ahead of the bit byte still being filled. The backward reader therefore has that
  // byte's bits, the run length among them, before it comes to the literal.
  void literal(std::uint8_t b) { out_.push_back(b); }

  void literal_run(std::uint32_t n) {
    if (n == 0) return code(n, 0, 1, 1);
    if (n == 1) return code(n, 1, 1, 2);
    if (n <= 4) return code(n, 2, 2, 4);
    if (n <= 7) return code(n, 5, 2, 6);
    if (n <= 14) return code(n, 8, 3, 9);
    code(n, 15, 10, 19);
  }
  void length(std::uint32_t l) {
    if (l == 2) return code(l, 2, 1, 1);
    if (l == 3) return code(l, 3, 1, 2);
    if (l <= 5) return code(l, 4, 2, 4);
    if (l <= 9) return code(l, 6, 3, 6);
    code(l, 10, 10, 14);
  }
  void offset(std::uint32_t o) {
    if (o >= 288) return code(o, 288, 12, 14);
    // The field is nine bits wide but holds at most 255, so its top bit is the 0 that selects this
    // class. The line below gets its 10 prefix in the same way.
    if (o >= 32) return code(o, 32, 9, 9);
    code(o, 0, 6, 7);
  }
  // The selector bit is written last because the reader needs it first. o must not exceed 575:
  // nine bits hold no more than 511 above the base of 64.
  void pair_offset(std::uint32_t o) {
    if (o < 64) {
      for (unsigned i = 0; i < 6; ++i) bit((o >> i) & 1u);
      bit(0);
    } else {
      for (unsigned i = 0; i < 9; ++i) bit(((o - 64) >> i) & 1u);
      bit(1);
    }
  }

  // The marker below the pending bits, then the pad byte and the flag word.
  ByteVec finish() {
    // With no bits pending this is a plain 0x80, a byte of marker only, which the reader drops on
    // its first bit.
    out_.push_back(static_cast<std::uint8_t>(pending_ | (0x80u >> count_)));
    // The stream always ends up even in length, and bit 7 of its second last byte tells the
    // decoder whether a pad byte was put in. Input "A" gives 41 A0 00 00: the literal, run code 10
    // with its marker, and an unpadded trailer.
    if (out_.size() % 2 != 0) {
      out_.insert(out_.end(), {0x00, 0x80, 0x00});
    } else {
      out_.insert(out_.end(), {0x00, 0x00});
    }
    // Moves the buffer out, so finish is the last call on a writer.
    return std::move(out_);
  }

 private:
  ByteVec out_;
  std::uint8_t pending_ = 0;
  unsigned count_ = 0;
};

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

ByteVec build_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec out{'L', 'S', 'D', '!'};
  put_be32(out, unpacked);
  // The field also counts the two length words: a 4-byte stream is stored as 12 in a container of
  // 16 bytes.
  put_be32(out, static_cast<std::uint32_t>(stream.size() + 8));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace

// Accepts bytes after the container, since only a shortage is an error. A success promises
// packed_len of at least 8, which lets callers subtract 8 without wrapping.
PackResult<LsdHeader> parse_automation_lsd_header(ByteSpan input) {
  VQ_PACK_TRY(magic, bytes_read_be_u32(input, 0));
  if (magic != kLsdMagic) return std::unexpected(PackError(MagicMismatch{0}));
  VQ_PACK_TRY(unpacked, bytes_read_be_u32(input, 4));
  VQ_PACK_TRY(packed, bytes_read_be_u32(input, 8));
  if (packed <= 7) return corrupt(8, "packed_len must cover the backward bitstream");
  // Added in 64 bits, as a packed_len near the 32-bit maximum would wrap and pass the size test.
  const std::uint64_t need = std::uint64_t{packed} + 4;
  if (input.size() < need) return std::unexpected(PackError(HeaderTooShort{need, input.size()}));
  return LsdHeader{packed, unpacked};
}

// Looks at the header only; a damaged stream still counts as LSD data.
bool is_automation_lsd_data(ByteSpan input) { return parse_automation_lsd_header(input).has_value(); }

// Finds the trailer from the end of input and not from packed_len, so a caller must cut a
// program's member to its exact size.
PackResult<ByteVec> depack_automation_v251_stream(ByteSpan input, std::uint64_t limit) {
  VQ_PACK_TRY(header, parse_automation_lsd_header(input));
  // Tested before the output buffer is allocated, because the length comes from the input.
  if (header.unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{header.unpacked_len, limit}));
  const std::uint64_t n = input.size();
  if (n < 14) return corrupt(n, "payload shorter than its backward bitstream trailer");
  ByteVec out(header.unpacked_len, 0);
  // Everything from r upwards is finished output; decoding is complete when r is 0.
  std::uint64_t r = out.size();
  const bool padded = (input[n - 2] & 0x80) != 0;
  const std::uint64_t start = padded ? n - 3 : n - 2;
  // A padded 14-byte input would start inside the header: no stream either.
  if (start <= kFloor) return corrupt(kFloor, "empty backward bitstream");
  LsdReader reader(input, start);
  for (;;) {
    VQ_PACK_TRY(run, literal_run(reader));
    for (std::uint32_t i = 0; i < run; ++i) {
      if (r == 0) return corrupt(reader.pos(), "literal copy overruns unpacked output");
      if (reader.pos() <= kFloor) return corrupt(kFloor, "backward literal copy underflow");
      out[--r] = reader.take_literal();
    }
    // The stream ends after a run, never after a match: the packers write a run code, possibly 0,
    // before their first match. Success needs both stream and output to be used up together.
    if (reader.pos() <= kFloor) {
      if (r == 0) return out;
      return corrupt(reader.pos(), "payload ended before unpacked_len bytes were produced");
    }
    VQ_PACK_TRY(length, match_length(reader));
    VQ_PACK_TRY(o, offset_field(reader, length));
    if (r < length) return corrupt(r, "match copy overruns unpacked output");
    // The stored offset excludes the length, so a source never overlaps its own target. With r =
    // 6, length 2 and offset 0, bytes 5 and 4 are copied from 7 and 6, both already written.
    const std::uint64_t distance = std::uint64_t{length} + o;
    for (std::uint32_t k = 1; k <= length; ++k) {
      const std::uint64_t d = r - k;
      if (d + distance >= out.size()) return corrupt(r, "match offset points outside already-produced output");
      out[d] = out[d + distance];
    }
    r -= length;
  }
}

// Level 0 stands for the default, 8, with a window of 2048. Levels above 10 are treated as 10.
std::uint32_t automation_level_window(std::uint8_t level) {
  static constexpr std::array<std::uint32_t, 10> kWindows = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 4384};
  if (level == 0) level = 8;
  return kWindows[std::min<std::size_t>(level, kWindows.size()) - 1];
}

// Greedy: at each position the longest match ahead within the window is taken at once, and the
// nearest one wins among equals. Matches look forward because the decoder builds the output from
// its end.
PackResult<ByteVec> pack_automation_v251(ByteSpan input, std::uint32_t window) {
  const std::uint64_t n = input.size();
  if (n == 0) return std::unexpected(PackError(PackFailed{"Automation 2.51 cannot pack an empty input"}));
  // The container keeps both lengths in 32 bits.
  if (n > std::numeric_limits<std::uint32_t>::max() / 2) {
    return std::unexpected(PackError(PackFailed{"Automation 2.51 input length exceeds u32"}));
  }
  const auto too_long = [] {
    return std::unexpected(PackError(PackFailed{"Automation LSD literal run exceeds the 1038-byte grammar maximum"}));
  };
  // A match of two bytes or more needs the two bytes at its source to be
  // those at pos: the search visits only such sources, nearest first, along
  // the chain of each position's next equal pair.
  const std::vector<std::int32_t> next_pair = build_pair_chains(input);
  LsdWriter w;
  std::uint32_t pending = 0;
  std::uint64_t pos = 0;
  while (pos < n) {
    const std::uint64_t count = std::min<std::uint64_t>(window, n - pos - 1);
    // Starts at 1 so that only matches of two bytes or more replace it.
    std::uint64_t best = 1;
    std::uint64_t best_distance = 0;
    for (std::int32_t q = next_pair[pos]; q >= 0 && static_cast<std::uint64_t>(q) - pos <= count;
         q = next_pair[static_cast<std::size_t>(q)]) {
      const std::uint64_t i = static_cast<std::uint64_t>(q) - pos;
      // Two plain comparisons, not std::min: the sanitizer build calls it
      // for each distance of each position, most of this search's time.
      std::uint64_t bound = n - pos - i < i ? n - pos - i : i;
      if (bound > kMaxMatch) bound = kMaxMatch;
      // Only a strictly longer match counts: the byte past the best length
      // rules most distances out before they are measured.
      if (bound <= best || input[pos + best] != input[pos + i + best]) continue;
      // A word at a time: in a run every distance matches up to itself.
      const std::uint64_t l = match_length_at(input, pos, pos + i, bound);
      if (l > best) {
        best = l;
        best_distance = i;
        if (best == kMaxMatch) break;
      }
    }
    // A pair further off than 577 has no code (577 - 2 = 575, the largest pair offset), so its
    // first byte goes out as a literal.
    if (best >= 2 && !(best == 2 && best_distance > 577)) {
      // A run cannot be split, because the decoder expects a match after each run. Input with more
      // than 1038 literals in a row is therefore refused.
      if (pending > kMaxRun) return too_long();
      w.literal_run(pending);
      if (best == 2) {
        w.pair_offset(static_cast<std::uint32_t>(best_distance - 2));
      } else {
        w.offset(static_cast<std::uint32_t>(best_distance - best));
      }
      w.length(static_cast<std::uint32_t>(best));
      pos += best;
      pending = 0;
    } else {
      w.literal(input[pos]);
      ++pending;
      ++pos;
    }
  }
  if (pending > kMaxRun) return too_long();
  // Written even when pending is 0: the decoder always begins with a run.
  w.literal_run(pending);
  return build_container(static_cast<std::uint32_t>(n), w.finish());
}

namespace {

// Turns the tokens of an optimal parse into the same stream as the greedy packer. jam_v2 picks the
// parser and the name passed to the input check; the encoding does not change.
PackResult<ByteVec> pack_lsd_optimal(ByteSpan input, std::uint32_t window, bool jam_v2) {
  const std::uint64_t n = input.size();
  if (n == 0) return std::unexpected(PackError(PackFailed{"Automation 2.51 cannot pack an empty input"}));
  // The bound, 2147483647, is also the largest position a 32-bit signed chain entry can hold.
  if (n > std::numeric_limits<std::uint32_t>::max() / 2) {
    return std::unexpected(PackError(PackFailed{"Automation 2.51 input length exceeds u32"}));
  }
  if (auto ok = check_optimal_parse_input(n, jam_v2 ? "JAM V2" : "Automation 2.51"); !ok) return std::unexpected(ok.error());
  const auto too_long = [] {
    return std::unexpected(PackError(PackFailed{"Automation LSD literal run exceeds the 1038-byte grammar maximum"}));
  };
  const auto underflow = [] { return std::unexpected(PackError(PackFailed{"match offset underflow while packing 2.51"})); };
  LsdWriter w;
  std::uint32_t pending = 0;
  const auto chains = build_pair_chains(input);
  const auto parse = jam_v2 ? optimal_parse_jam_v2(input, chains, window, window)
                            : optimal_parse_automation_v251(input, chains, window, window);
  for (const ParseToken& t : parse) {
    if (!t.is_match) {
      w.literal(t.byte);
      ++pending;
      continue;
    }
    if (pending > kMaxRun) return too_long();
    w.literal_run(pending);
    // The subtractions below are unsigned, so a distance shorter than the length would wrap to a
    // huge offset.
    if (t.distance < t.length) return underflow();
    if (t.length == 2) {
      w.pair_offset(static_cast<std::uint32_t>(t.distance - 2));
    } else {
      w.offset(static_cast<std::uint32_t>(t.distance - t.length));
    }
    w.length(static_cast<std::uint32_t>(t.length));
    pending = 0;
  }
  if (pending > kMaxRun) return too_long();
  w.literal_run(pending);
  return build_container(static_cast<std::uint32_t>(n), w.finish());
}

}  // namespace

PackResult<ByteVec> pack_automation_v251_optimal(ByteSpan input, std::uint32_t window) {
  return pack_lsd_optimal(input, window, false);
}

PackResult<ByteVec> pack_lsd_jam_v2_optimal(ByteSpan input, std::uint32_t window) {
  return pack_lsd_optimal(input, window, true);
}

}  // namespace vq::pack
