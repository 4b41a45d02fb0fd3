#include "vq/zip/inflate.hpp"

#include <cstddef>
#include <cstring>

#include "inflate_bitwise.hpp"
#include "vq/zip/deflate_tables.hpp"

namespace vq::zip {
namespace {

constexpr unsigned kMaxCodeBits = 15;

ZipError err(ZipErrorKind kind) { return ZipError::plain(kind); }

// Bits least significant first, as RFC 1951 packs them. Whole bytes are
// buffered ahead; a read past the end of the input is DeflateTruncated.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

  // Tops the buffer up with the bytes that are there; never fails.
  void refill() {
    while (count_ <= 56 && pos_ < in_.size()) {
      buf_ |= std::uint64_t{in_[pos_++]} << count_;
      count_ += 8;
    }
  }
  unsigned buffered() const { return count_; }
  std::uint64_t peek() const { return buf_; }
  void drop(unsigned n) {
    buf_ >>= n;
    count_ -= n;
  }

  // The next `n` (at most 16) bits.
  std::expected<std::uint32_t, ZipError> bits(unsigned n) {
    if (count_ < n) {
      refill();
      if (count_ < n) return std::unexpected(err(ZipErrorKind::DeflateTruncated));
    }
    const auto v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1U));
    drop(n);
    return v;
  }

  // Stored blocks start on a byte boundary: the rest of the current byte is
  // dropped, and whole bytes read ahead go back to the input.
  void align() {
    pos_ -= count_ / 8;
    buf_ = 0;
    count_ = 0;
  }

  std::size_t remaining_bytes() const { return in_.size() - pos_; }

  std::span<const std::uint8_t> take_bytes(std::size_t n) {
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint64_t buf_ = 0;
  unsigned count_ = 0;
};

// Canonical decoding one bit at a time: after each bit, the code read so far
// is compared with the first code of that length.
std::expected<std::uint16_t, ZipError> decode_bitwise(BitReader& br, const HuffmanTable& h) {
  int code = 0;
  int first = 0;
  int index = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    auto bit = br.bits(1);
    if (!bit) return std::unexpected(bit.error());
    code |= static_cast<int>(*bit);
    const int count = h.counts[len];
    if (code - count < first) return h.symbols[static_cast<std::size_t>(index + (code - first))];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
}

// The shortcut first: when the next bits start a code of at most kFastBits
// bits, that code is the one the bit-by-bit reading would end on. Anything
// else (a longer code, no code, the last few bits of the input) is read bit
// by bit from the start, so results and errors are the same either way.
std::expected<std::uint16_t, ZipError> decode_symbol(BitReader& br, const HuffmanTable& h, bool fast) {
  if (fast) {
    if (br.buffered() < HuffmanTable::kFastBits) br.refill();
    if (br.buffered() >= HuffmanTable::kFastBits) {
      const std::uint16_t entry = h.fast[br.peek() & ((1U << HuffmanTable::kFastBits) - 1U)];
      if (entry != 0) {
        br.drop(entry >> 9);
        return static_cast<std::uint16_t>(entry & 0x1FFU);
      }
    }
  }
  return decode_bitwise(br, h);
}

class Inflater {
 public:
  Inflater(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, std::uint64_t limit, bool fast)
      : br_(input), out_(out), start_(out.size()), limit_(limit), fast_(fast) {}

  std::expected<void, ZipError> run() {
    for (;;) {
      auto last = br_.bits(1);
      if (!last) return std::unexpected(last.error());
      auto type = br_.bits(2);
      if (!type) return std::unexpected(type.error());
      std::expected<void, ZipError> r;
      switch (*type) {
        case 0:
          r = stored();
          break;
        case 1:
          r = fixed();
          break;
        case 2:
          r = dynamic();
          break;
        default:
          return std::unexpected(err(ZipErrorKind::DeflateBadBlockType));
      }
      if (!r) return r;
      if (*last != 0) return {};
    }
  }

 private:
  // Whether `n` more bytes stay within the limit of this call.
  bool fits(std::uint64_t n) const {
    const std::uint64_t appended = out_.size() - start_;
    return appended <= limit_ && n <= limit_ - appended;
  }

  std::expected<void, ZipError> stored() {
    br_.align();
    auto len = br_.bits(16);
    if (!len) return std::unexpected(len.error());
    auto nlen = br_.bits(16);
    if (!nlen) return std::unexpected(nlen.error());
    // LEN and NLEN end on a byte boundary: bytes read ahead go back.
    br_.align();
    if ((*len ^ 0xFFFFU) != *nlen) return std::unexpected(err(ZipErrorKind::DeflateStoredLengthMismatch));
    if (!fits(*len)) return std::unexpected(ZipError::output_limit(limit_));
    if (br_.remaining_bytes() < *len) return std::unexpected(err(ZipErrorKind::DeflateTruncated));
    const auto bytes = br_.take_bytes(*len);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }

  std::expected<void, ZipError> fixed() {
    static const std::pair<HuffmanTable, HuffmanTable> tables = [] {
      std::array<std::uint8_t, 288> lit{};
      for (std::size_t s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      std::array<std::uint8_t, 30> dist{};
      dist.fill(5);
      // Both sets are complete and within 15 bits: building cannot fail.
      return std::pair{*build_huffman_table(lit), *build_huffman_table(dist)};
    }();
    return codes(tables.first, tables.second);
  }

  std::expected<void, ZipError> dynamic() {
    auto hlit = br_.bits(5);
    if (!hlit) return std::unexpected(hlit.error());
    auto hdist = br_.bits(5);
    if (!hdist) return std::unexpected(hdist.error());
    auto hclen = br_.bits(4);
    if (!hclen) return std::unexpected(hclen.error());
    const std::size_t nlen = *hlit + 257;
    const std::size_t ndist = *hdist + 1;
    const std::size_t ncode = *hclen + 4;
    if (ndist > 30) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));

    std::array<std::uint8_t, 19> cl_lengths{};
    for (std::size_t i = 0; i < ncode; ++i) {
      auto v = br_.bits(3);
      if (!v) return std::unexpected(v.error());
      cl_lengths[deflate::kCodeLengthOrder[i]] = static_cast<std::uint8_t>(*v);
    }
    auto cl_table = build_huffman_table(cl_lengths);
    if (!cl_table) return std::unexpected(cl_table.error());

    std::array<std::uint8_t, 288 + 30> lengths{};
    const std::size_t total = nlen + ndist;
    std::size_t index = 0;
    while (index < total) {
      auto sym = decode_symbol(br_, *cl_table, fast_);
      if (!sym) return std::unexpected(sym.error());
      if (*sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(*sym);
        continue;
      }
      std::uint8_t value = 0;
      std::expected<std::uint32_t, ZipError> extra;
      std::size_t repeat = 0;
      if (*sym == 16) {
        if (index == 0) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
        value = lengths[index - 1];
        extra = br_.bits(2);
        repeat = 3;
      } else if (*sym == 17) {
        extra = br_.bits(3);
        repeat = 3;
      } else {
        extra = br_.bits(7);
        repeat = 11;
      }
      if (!extra) return std::unexpected(extra.error());
      repeat += *extra;
      if (repeat > total - index) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
      for (std::size_t k = 0; k < repeat; ++k) lengths[index++] = value;
    }

    const std::span<const std::uint8_t> all(lengths.data(), total);
    auto lit = build_huffman_table(all.first(nlen));
    if (!lit) return std::unexpected(lit.error());
    auto dist = build_huffman_table(all.subspan(nlen));
    if (!dist) return std::unexpected(dist.error());
    return codes(*lit, *dist);
  }

  // The symbols of one compressed block, up to and including end-of-block.
  std::expected<void, ZipError> codes(const HuffmanTable& lit, const HuffmanTable& dist) {
    for (;;) {
      auto sym = decode_symbol(br_, lit, fast_);
      if (!sym) return std::unexpected(sym.error());
      if (*sym < 256) {
        if (!fits(1)) return std::unexpected(ZipError::output_limit(limit_));
        out_.push_back(static_cast<std::uint8_t>(*sym));
        continue;
      }
      if (*sym == 256) return {};
      const std::size_t li = *sym - 257U;
      // Symbols 286 and 287 have codes in the fixed set but no meaning.
      if (li >= deflate::kLengthBase.size()) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
      auto len_extra = br_.bits(deflate::kLengthExtra[li]);
      if (!len_extra) return std::unexpected(len_extra.error());
      const std::size_t len = deflate::kLengthBase[li] + *len_extra;

      auto dsym = decode_symbol(br_, dist, fast_);
      if (!dsym) return std::unexpected(dsym.error());
      if (*dsym >= deflate::kDistanceBase.size()) return std::unexpected(err(ZipErrorKind::DeflateBadDistance));
      auto dist_extra = br_.bits(deflate::kDistanceExtra[*dsym]);
      if (!dist_extra) return std::unexpected(dist_extra.error());
      const std::size_t distance = deflate::kDistanceBase[*dsym] + *dist_extra;
      if (distance > out_.size()) return std::unexpected(err(ZipErrorKind::DeflateBadDistance));
      if (!fits(len)) return std::unexpected(ZipError::output_limit(limit_));

      const std::size_t to = out_.size();
      const std::size_t from = to - distance;
      out_.resize(to + len);
      std::uint8_t* p = out_.data();
      if (distance >= len) {
        std::memcpy(p + to, p + from, len);
      } else {
        // Byte by byte on purpose: an overlapping copy repeats what it has just written.
        for (std::size_t k = 0; k < len; ++k) p[to + k] = p[from + k];
      }
    }
  }

  BitReader br_;
  std::vector<std::uint8_t>& out_;
  std::size_t start_;
  std::uint64_t limit_;
  bool fast_;
};

}  // namespace

std::expected<HuffmanTable, ZipError> build_huffman_table(std::span<const std::uint8_t> lengths) {
  if (lengths.size() > HuffmanTable::kMaxSymbols) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
  HuffmanTable h;
  for (const std::uint8_t l : lengths) {
    if (l > kMaxCodeBits) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
    ++h.counts[l];
  }
  // Each length doubles the code space; more codes than it holds cannot be
  // told apart.
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left <<= 1;
    left -= h.counts[len];
    if (left < 0) return std::unexpected(err(ZipErrorKind::DeflateBadHuffmanCode));
  }
  std::array<std::uint16_t, kMaxCodeBits + 1> offs{};
  for (unsigned len = 1; len < kMaxCodeBits; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.counts[len]);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) h.symbols[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }

  // The canonical code of each symbol (RFC 1951 3.2.2), bit-reversed because
  // the input is read first bit lowest, filled in for every value of the
  // bits that follow it.
  std::array<std::uint32_t, kMaxCodeBits + 1> next{};
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    code = (code + (len > 1 ? h.counts[len - 1] : 0U)) << 1;
    next[len] = code;
  }
  constexpr unsigned kFast = HuffmanTable::kFastBits;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const unsigned len = lengths[s];
    if (len == 0 || len > kFast) continue;
    const std::uint32_t c = next[len]++;
    std::uint32_t reversed = 0;
    for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1U) << (len - 1 - b);
    const auto entry = static_cast<std::uint16_t>(s | (len << 9));
    for (std::uint32_t i = reversed; i < (1U << kFast); i += 1U << len) h.fast[i] = entry;
  }
  return h;
}

std::expected<void, ZipError> inflate_into(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out,
                                           std::uint64_t limit) {
  return Inflater(input, out, limit, true).run();
}

std::expected<void, ZipError> inflate_into_bitwise(std::span<const std::uint8_t> input,
                                                   std::vector<std::uint8_t>& out, std::uint64_t limit) {
  return Inflater(input, out, limit, false).run();
}

std::expected<std::vector<std::uint8_t>, ZipError> inflate(std::span<const std::uint8_t> input, std::uint64_t limit) {
  std::vector<std::uint8_t> out;
  auto r = inflate_into(input, out, limit);
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace vq::zip
