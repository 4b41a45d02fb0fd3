#include <fmt/format.h>

#include <array>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/lpacker.hpp"
#include "vq/zip/deflate_tables.hpp"

// The L-Packer inflater: RFC 1951 read bit by bit, with its own leniencies
// (literal/length counts up to 288, no test that a code is complete) and
// its own refusals (a stream that comes short of or beyond its declared
// length).
namespace vq::pack {
namespace {

constexpr unsigned kMaxBits = 15;
namespace deflate = vq::zip::deflate;

constexpr std::string_view kEndOfBits = "unexpected EOF in bitstream";

enum class Walk : std::uint8_t { found, end_of_input, no_code, bad_index };

// The code walk: one bit at a time, the first the code's top bit; at each
// length the codes of that length follow those of the shorter ones.
inline Walk walk_code(LpackerBitReader& reader, const LpackerHuffmanTable& table, std::uint16_t& symbol) {
  int code = 0;
  int first = 0;
  int index = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    unsigned b = 0;
    if (!reader.bit(b)) return Walk::end_of_input;
    code |= static_cast<int>(b);
    const int count = table.count[len];
    if (code - count < first) {
      const int at = index + code - first;
      if (at < 0 || static_cast<std::size_t>(at) >= table.symbols.size()) return Walk::bad_index;
      symbol = table.symbols[static_cast<std::size_t>(at)];
      return Walk::found;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return Walk::no_code;
}

std::unexpected<PackError> walk_failure(const LpackerBitReader& reader, Walk w) {
  switch (w) {
    case Walk::end_of_input:
      return corrupt(reader.position(), kEndOfBits);
    case Walk::bad_index:
      return corrupt(reader.position(), "invalid Huffman symbol index");
    default:
      return corrupt(reader.position(), "invalid Huffman code walk");
  }
}

// The fixed code of RFC 1951: 288 literal/length lengths and 30 distance
// lengths of 5 bits.
struct FixedTables {
  LpackerHuffmanTable literal_length;
  LpackerHuffmanTable distance;
};

PackResult<FixedTables> fixed_tables() {
  std::array<std::uint8_t, 288> lit{};
  for (std::size_t i = 0; i < lit.size(); ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  std::array<std::uint8_t, 30> dist{};
  dist.fill(5);
  VQ_PACK_TRY(l, build_lpacker_huffman_table(lit));
  VQ_PACK_TRY(d, build_lpacker_huffman_table(dist));
  return FixedTables{l, d};
}

PackResult<std::uint16_t> read_u16_le(LpackerBitReader& reader) {
  const ByteSpan s = reader.stream();
  const std::uint64_t at = reader.position();
  if (s.size() - at < 2) return corrupt(at, "unexpected EOF reading u16");
  reader.skip_bytes(2);
  return static_cast<std::uint16_t>(s[at] | s[at + 1] << 8);
}

PackResult<void> stored_block(LpackerBitReader& reader, DecoderOutput& out) {
  reader.align();
  VQ_PACK_TRY(len, read_u16_le(reader));
  VQ_PACK_TRY(nlen, read_u16_le(reader));
  if ((len ^ nlen) != 0xFFFF) return corrupt(reader.position(), "stored block length checksum mismatch");
  const std::uint64_t at = reader.position();
  if (reader.stream().size() - at < len) return corrupt(at, "unexpected EOF reading raw bytes");
  if (auto ok = decoder_output_extend(out, reader.stream().subspan(at, len)); !ok) return ok;
  reader.skip_bytes(len);
  return {};
}

// The lengths of both codes of a dynamic block, as one run-coded sequence.
PackResult<std::vector<std::uint8_t>> code_length_sequence(LpackerBitReader& reader, const LpackerHuffmanTable& table,
                                                           std::size_t total) {
  std::vector<std::uint8_t> lengths;
  lengths.reserve(total);
  while (lengths.size() < total) {
    std::uint16_t sym = 0;
    if (const Walk w = walk_code(reader, table, sym); w != Walk::found) return walk_failure(reader, w);
    if (sym < 16) {
      lengths.push_back(static_cast<std::uint8_t>(sym));
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    std::string_view overrun;
    if (sym == 16) {
      if (lengths.empty()) return corrupt(reader.position(), "repeat previous with no previous length");
      VQ_PACK_TRY(extra, reader.bits(2));
      value = lengths.back();
      repeat = 3 + extra;
      overrun = "repeat length exceeds total codes";
    } else if (sym == 17) {
      VQ_PACK_TRY(extra, reader.bits(3));
      repeat = 3 + extra;
      overrun = "zero run exceeds total codes";
    } else if (sym == 18) {
      VQ_PACK_TRY(extra, reader.bits(7));
      repeat = 11 + extra;
      overrun = "long zero run exceeds total codes";
    } else {
      return corrupt(reader.position(), "invalid code-length symbol");
    }
    if (lengths.size() + repeat > total) return corrupt(reader.position(), overrun);
    lengths.insert(lengths.end(), repeat, value);
  }
  return lengths;
}

PackResult<void> dynamic_block(LpackerBitReader& reader, DecoderOutput& out) {
  VQ_PACK_TRY(hlit, reader.bits(5));
  VQ_PACK_TRY(hdist, reader.bits(5));
  VQ_PACK_TRY(hclen, reader.bits(4));
  if (hdist > 29) return corrupt(reader.position(), "invalid dynamic header symbol counts");
  std::array<std::uint8_t, 19> cl{};
  for (std::uint32_t i = 0; i < hclen + 4; ++i) {
    VQ_PACK_TRY(len, reader.bits(3));
    cl[deflate::kCodeLengthOrder[i]] = static_cast<std::uint8_t>(len);
  }
  VQ_PACK_TRY(cl_table, build_lpacker_huffman_table(cl));
  const std::size_t literals = hlit + 257;
  VQ_PACK_TRY(lengths, code_length_sequence(reader, cl_table, literals + hdist + 1));
  const std::span<const std::uint8_t> all(lengths);
  VQ_PACK_TRY(lit_table, build_lpacker_huffman_table(all.first(literals)));
  VQ_PACK_TRY(dist_table, build_lpacker_huffman_table(all.subspan(literals)));
  return decode_lpacker_block(reader, out, lit_table, dist_table);
}

}  // namespace

PackResult<std::uint32_t> LpackerBitReader::bits(unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned b = 0;
    if (!bit(b)) return corrupt(pos_, kEndOfBits);
    v |= b << i;
  }
  return v;
}

PackResult<LpackerHuffmanTable> build_lpacker_huffman_table(std::span<const std::uint8_t> lengths) {
  LpackerHuffmanTable t;
  for (std::uint8_t len : lengths) {
    if (len > kMaxBits) return corrupt(0, "code length exceeds max bits");
    if (len > 0) ++t.count[len];
  }
  // Start of each length's run inside `symbols`; walking the lengths in
  // symbol order keeps each run in increasing symbol order.
  std::array<std::size_t, 16> start{};
  std::size_t used = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    start[len] = used;
    used += t.count[len];
  }
  t.symbols.resize(used);
  for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
    if (lengths[sym] > 0) t.symbols[start[lengths[sym]]++] = static_cast<std::uint16_t>(sym);
  }
  return t;
}

PackResult<std::uint16_t> decode_lpacker_symbol(LpackerBitReader& reader, const LpackerHuffmanTable& table) {
  std::uint16_t sym = 0;
  if (const Walk w = walk_code(reader, table, sym); w != Walk::found) return walk_failure(reader, w);
  return sym;
}

PackResult<void> decode_lpacker_block(LpackerBitReader& reader, DecoderOutput& out,
                                      const LpackerHuffmanTable& literal_length, const LpackerHuffmanTable& distance) {
  for (;;) {
    std::uint16_t sym = 0;
    if (const Walk w = walk_code(reader, literal_length, sym); w != Walk::found) return walk_failure(reader, w);
    if (sym < 256) {
      if (auto ok = decoder_output_push(out, static_cast<std::uint8_t>(sym)); !ok) return ok;
      continue;
    }
    if (sym == 256) return {};
    if (sym > 285) return corrupt(reader.position(), "invalid literal/length symbol");
    const std::size_t li = sym - 257u;
    VQ_PACK_TRY(length_extra, reader.bits(deflate::kLengthExtra[li]));
    const std::uint32_t length = deflate::kLengthBase[li] + length_extra;
    std::uint16_t dsym = 0;
    if (const Walk w = walk_code(reader, distance, dsym); w != Walk::found) return walk_failure(reader, w);
    if (dsym > 29) return corrupt(reader.position(), "invalid distance symbol");
    VQ_PACK_TRY(distance_extra, reader.bits(deflate::kDistanceExtra[dsym]));
    const std::uint64_t dist = deflate::kDistanceBase[dsym] + distance_extra;
    if (dist > out.size()) {
      return corrupt(reader.position(), fmt::format("distance {} exceeds output length {}", dist, out.size()));
    }
    // One byte at a time, each from the output as it stands, so that a
    // distance shorter than the length repeats the last bytes.
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t b = out.bytes()[out.size() - dist];
      if (auto ok = decoder_output_push(out, b); !ok) return ok;
    }
  }
}

PackResult<ByteVec> depack_lpacker(ByteSpan stream, std::uint64_t declared, std::uint64_t limit) {
  if (declared > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{declared, limit}));
  // The declared length is at most the limit, so reserving it whole is
  // bounded by what the caller allows.
  VQ_PACK_TRY(initial, decoder_output_new(declared, declared));
  DecoderOutput out = std::move(initial);
  if (!stream.empty()) {
    VQ_PACK_TRY(fixed, fixed_tables());
    LpackerBitReader reader(stream);
    for (;;) {
      VQ_PACK_TRY(final_block, reader.bits(1));
      VQ_PACK_TRY(type, reader.bits(2));
      PackResult<void> ok{};
      if (type == 0) {
        ok = stored_block(reader, out);
      } else if (type == 1) {
        ok = decode_lpacker_block(reader, out, fixed.literal_length, fixed.distance);
      } else if (type == 2) {
        ok = dynamic_block(reader, out);
      } else {
        return corrupt(reader.position(), "reserved block type 3");
      }
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (final_block == 1) break;
    }
  }
  // An empty stream is no exception: it holds no bytes, so it stands only
  // for a declared length of 0.
  if (out.size() != declared) {
    return corrupt(0, fmt::format("output length mismatch: expected {}, got {}", declared, out.size()));
  }
  return out.take();
}

PackResult<ByteVec> depack_lpacker_container(ByteSpan container, std::uint64_t limit) {
  if (container.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, container.size()}));
  if (!has_magic_at(container, 0, "LPAK") && !has_magic_at(container, 0, "LPAC")) {
    return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  }
  return depack_lpacker(container.subspan(12), be32_at(container, 4), limit);
}

}  // namespace vq::pack
