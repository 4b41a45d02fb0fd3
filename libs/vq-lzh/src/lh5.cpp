/*
 * Decodes LZSS streams coded with block-wise Huffman tables. Each block starts with a 16-bit
 * symbol count and three tables: the length codes, the literals and match lengths coded with them,
 * and the positions. Tables are read as code lengths, turned into canonical codes by
 * build_lh5_code and used by decode_symbol, all drawing on one bit input, so the order of reads is
 * the format itself. The output vector doubles as the match window.
 */
#include "vq/lzh/lh5.hpp"

#include "output.hpp"

namespace vq::lzh {
namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kLiteralEntries = 510;  // 256 bytes and match lengths 3 to 256
constexpr unsigned kLengthCodeEntries = 19;

// One table of a block: either a code or a single symbol that costs no bits.
struct Table {
  // When set, decode_symbol returns this without reading a bit, and code stays empty.
  std::optional<std::uint16_t> constant;
  Lh5Code code;
};

LzhResult<Table> make_table(const Lh5Lengths& lengths) {
  if (lengths.constant) return Table{lengths.constant, {}};
  auto code = build_lh5_code(lengths.lengths);
  if (!code) return std::unexpected(code.error());
  return Table{std::nullopt, std::move(*code)};
}

LzhResult<std::uint16_t> decode_symbol(MsbBitInput& in, const Table& t) {
  if (t.constant) return *t.constant;
  const Lh5Code& c = t.code;
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    code = (code << 1) | in.bit();
    // At each length the valid codes form one run of count[len] values from first[len]. With
    // lengths 1, 2, 2 for symbols 0 to 2, first[2] is 2, so the bits 11 give index 1 in that run
    // and symbol 2. A code that fits no run within 16 bits is refused.
    if (code >= c.first[len] && code - c.first[len] < c.count[len]) {
      return c.symbols[c.offset[len] + (code - c.first[len])];
    }
  }
  return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
}

// The literal/length table, whose code lengths are themselves coded with the
// length-code table, with two run forms for zero lengths.
LzhResult<Lh5Lengths> read_literal_lengths(MsbBitInput& in, const Table& length_codes) {
  const std::uint32_t n = in.bits(9);
  // A count of 0 means that the next nine bits name the table's single symbol.
  if (n == 0) return Lh5Lengths{static_cast<std::uint16_t>(in.bits(9)), {}};
  if (n > kLiteralEntries) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
  Lh5Lengths out{std::nullopt, std::vector<std::uint8_t>(kLiteralEntries, 0)};
  std::uint32_t i = 0;
  while (i < n) {
    auto c = decode_symbol(in, length_codes);
    if (!c) return std::unexpected(c.error());
    std::uint32_t zeros = 0;
    if (*c == 0) {
      zeros = 1;
    } else if (*c == 1) {
      // Code 1 stands for 3 to 18 zero lengths, code 2 for 20 to 531.
      zeros = 3 + in.bits(4);
    } else if (*c == 2) {
      zeros = 20 + in.bits(9);
    } else {
      // Codes from 3 up are lengths shifted by 2, so 3 means length 1. A constant length-code
      // table can yield up to 31, hence length 29, which build_lh5_code then refuses.
      out.lengths[i++] = static_cast<std::uint8_t>(*c - 2);
      continue;
    }
    // The entries are already zero, so a run only moves the index. It may pass n, but the clamp
    // keeps it within the vector.
    i = std::min(i + zeros, kLiteralEntries);
  }
  return out;
}

}  // namespace

std::uint32_t read_lh5_bits(MsbBitInput& in, unsigned n) { return in.bits(n); }

LzhResult<Lh5Lengths> read_lh5_lengths(MsbBitInput& in, unsigned max_entries, unsigned count_bits,
                                      bool zero_run) {
  const std::uint32_t n = in.bits(count_bits);
  if (n == 0) return Lh5Lengths{static_cast<std::uint16_t>(in.bits(count_bits)), {}};
  if (n > max_entries) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
  Lh5Lengths out{std::nullopt, std::vector<std::uint8_t>(max_entries, 0)};
  std::uint32_t i = 0;
  while (i < n) {
    std::uint32_t len = in.bits(3);
    // Seven is an escape: each further 1 bit adds one and a 0 bit ends it, so 111 followed by 110
    // is length 9.
    if (len == 7) {
      while (in.bit() != 0) {
        if (++len > kMaxCodeLength) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
      }
    }
    out.lengths[i++] = static_cast<std::uint8_t>(len);
    // After the third entry, two bits give 0 to 3 entries to skip as zeros. They are read even if
    // n is 3, and leaving them unread would shift everything that follows.
    if (zero_run && i == 3) {
      const std::uint32_t z = in.bits(2);
      i = std::min(i + z, static_cast<std::uint32_t>(max_entries));
    }
  }
  return out;
}

LzhResult<Lh5Code> build_lh5_code(std::span<const std::uint8_t> lengths) {
  Lh5Code code;
  for (const std::uint8_t len : lengths) {
    if (len > kMaxCodeLength) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
    if (len != 0) ++code.count[len];
  }
  std::uint32_t used = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    code.offset[len] = used;
    used += code.count[len];
    // Codes of the next length start just after this length's last code, extended by a zero bit.
    if (len < kMaxCodeLength) code.first[len + 1] = (code.first[len] + code.count[len]) << 1;
  }
  // A table with no used symbol can't decode anything; one-symbol tables come as a constant
  // instead.
  if (used == 0) return std::unexpected(LzhError::of(LzhErrorKind::BadHuffmanTable));
  code.symbols.resize(used);
  // Filling advances a copy, since decode_symbol needs the original offsets. Symbols of equal
  // length end up in ascending order, as canonical numbering requires.
  std::array<std::uint32_t, 17> next = code.offset;
  for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
    if (lengths[sym] != 0) code.symbols[next[lengths[sym]]++] = static_cast<std::uint16_t>(sym);
  }
  return code;
}

LzhResult<std::vector<std::uint8_t>> decode_lh5(std::span<const std::uint8_t> data,
                                               std::uint64_t unpacked_size, const Lh5Params& params) {
  std::vector<std::uint8_t> out = detail::reserve_output(unpacked_size);
  if (unpacked_size == 0) return out;
  MsbBitInput in(data);
  while (true) {
    if (in.exhausted()) return std::unexpected(LzhError::of(LzhErrorKind::StreamEnded));
    std::uint32_t symbols_left = in.bits(16);
    if (symbols_left == 0) return std::unexpected(LzhError::of(LzhErrorKind::StreamEnded));

    auto length_code_lengths = read_lh5_lengths(in, kLengthCodeEntries, 5, true);
    if (!length_code_lengths) return std::unexpected(length_code_lengths.error());
    auto length_codes = make_table(*length_code_lengths);
    if (!length_codes) return std::unexpected(length_codes.error());
    auto literal_lengths = read_literal_lengths(in, *length_codes);
    if (!literal_lengths) return std::unexpected(literal_lengths.error());
    auto literals = make_table(*literal_lengths);
    if (!literals) return std::unexpected(literals.error());
    auto position_lengths =
        read_lh5_lengths(in, params.position_codes, params.position_count_bits, false);
    if (!position_lengths) return std::unexpected(position_lengths.error());
    auto positions = make_table(*position_lengths);
    if (!positions) return std::unexpected(positions.error());

    for (; symbols_left > 0; --symbols_left) {
      auto sym = decode_symbol(in, *literals);
      if (!sym) return std::unexpected(sym.error());
      if (*sym < 256) {
        out.push_back(static_cast<std::uint8_t>(*sym));
        // Testing after each byte suffices because a size of 0 has returned above; this also ends
        // the decode in mid-block.
        if (out.size() >= unpacked_size) return out;
        continue;
      }
      // Symbol 256 is length 3 and symbol 509 is length 256.
      const std::uint32_t length = *sym - 253u;
      auto p = decode_symbol(in, *positions);
      if (!p) return std::unexpected(p.error());
      std::uint64_t distance = 1;
      if (*p == 1) {
        distance = 2;
      } else if (*p >= 2) {
        // Code p of 2 or more carries p - 1 extra bits: p = 3 reads two bits and covers distances
        // 5 to 8.
        const unsigned extra = *p - 1u;
        distance = (std::uint64_t{1} << extra) + in.bits(extra) + 1;
      }
      if (distance > out.size()) return std::unexpected(LzhError::of(LzhErrorKind::BackReference));
      std::size_t from = out.size() - static_cast<std::size_t>(distance);
      for (std::uint32_t k = 0; k < length; ++k) {
        // Copying byte by byte lets a match overlap its own output: distance 1 repeats the last
        // byte. An index stays valid when push_back reallocates.
        out.push_back(out[from++]);
        if (out.size() >= unpacked_size) return out;
      }
    }
  }
}

LzhResult<std::vector<std::uint8_t>> decode_lh5_method(std::span<const std::uint8_t> data,
                                                      std::uint64_t unpacked_size,
                                                      std::string_view method) {
  struct Row {
    std::string_view method;
    Lh5Params params;
  };
  static constexpr Row kRows[] = {
      {"-lh4-", {12, 13, 4}},
      {"-lh5-", {13, 14, 4}},
      {"-lh6-", {15, 16, 5}},
      {"-lh7-", {16, 17, 5}},
  };
  for (const Row& r : kRows) {
    if (r.method == method) return decode_lh5(data, unpacked_size, r.params);
  }
  return std::unexpected(LzhError::method_unsupported(std::string(method)));
}

}  // namespace vq::lzh
