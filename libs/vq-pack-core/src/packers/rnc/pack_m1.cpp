/*
 * Packs a plain buffer into a method 1 stream and also holds the size check and the header writer
 * that method 2 uses. Each chunk of the shared parse is walked twice: once to count symbols, once
 * to write them with the tables built from those counts. Bits, literal bytes and the in-place
 * measurements all pass through one writer that lives for the whole input, so words run on across
 * chunk borders. The writer must be flushed before the payload size is used.
 */
#include <bit>

#include <fmt/format.h>

#include "packers/rnc/encoders.hpp"
#include "packers/rnc/parse.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/packers/rnc.hpp"

// The method 1 packer: per chunk, three Huffman tables built from the
// chunk's own numbers, the item count and the items.
namespace vq::pack {
namespace {

// Keeps the largest excess of covered input over payload written. The test comes first because the
// unsigned difference would wrap when the payload is ahead.
void rnc_m1_sample_lead(RncM1BitWriter& w) {
  const std::uint64_t written = w.payload.size();
  if (w.covered > written) w.lead = std::max<std::uint32_t>(w.lead, w.covered - static_cast<std::uint32_t>(written));
}

}  // namespace

// Sends the low bit of `value` first. Bits enter at bit 15 and move down, so after 16 of them the
// first one sits at bit 0.
void write_rnc_m1_bits(RncM1BitWriter& w, std::uint32_t value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    w.accumulator = static_cast<std::uint16_t>((w.accumulator >> 1) | (((value >> i) & 1u) << 15));
    if (++w.count < 16) continue;
    w.payload.push_back(static_cast<std::uint8_t>(w.accumulator & 0xFF));
    w.payload.push_back(static_cast<std::uint8_t>(w.accumulator >> 8));
    // Literals that arrived while the word was filling go out only now, in arrival order. The lead
    // is sampled after them, since they already count as covered.
    w.payload.insert(w.payload.end(), w.held.begin(), w.held.end());
    w.held.clear();
    rnc_m1_sample_lead(w);
    w.accumulator = 0;
    w.count = 0;
  }
}

void write_rnc_m1_literal(RncM1BitWriter& w, std::uint8_t byte) {
  ++w.covered;
  // With no word begun there is nothing to wait for, so `held` is only filled while `count` is
  // above 0.
  if (w.count == 0) {
    w.payload.push_back(byte);
  } else {
    w.held.push_back(byte);
  }
}

void flush_rnc_m1_bits(RncM1BitWriter& w) {
  if (w.count > 0) {
    // A partial word has its bits at the top, so they are moved down to where a full word would
    // have them: with 3 bits, from 15..13 to 2..0.
    const std::uint16_t v = static_cast<std::uint16_t>(w.accumulator >> (16 - w.count));
    w.payload.push_back(static_cast<std::uint8_t>(v & 0xFF));
    // Held bytes must stand behind a whole word, where the decoder looks.
    if (w.count > 8 || !w.held.empty()) w.payload.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  w.payload.insert(w.payload.end(), w.held.begin(), w.held.end());
  w.held.clear();
  w.accumulator = 0;
  w.count = 0;
}

// For example 4 to 7 all give symbol 3. Symbol 15, the last a table holds, reaches 32767, which is
// the largest distance - 1 of the method 1 parse.
unsigned rnc_m1_symbol_of(std::uint32_t v) { return v < 2 ? v : static_cast<unsigned>(std::bit_width(v)); }

// Turns frequencies into code lengths by merging the two rarest groups until one is left, then
// assigns codes. The frequencies are used up on the way. Frequencies 5, 2, 1 for symbols 0, 1, 2
// give lengths 1, 2, 2 and stored codes 0, 01, 11.
void build_rnc_m1_huffman_table(RncM1Table& t) {
  constexpr std::uint16_t kEnd = 0xFFFF;
  unsigned used = 0;
  for (const RncM1TableEntry& e : t) used += e.frequency > 0 ? 1u : 0u;
  // A lone symbol has nothing to merge with and would keep length 0, which marks an unused symbol,
  // so it gets one bit.
  if (used == 1) {
    for (RncM1TableEntry& e : t) {
      if (e.frequency > 0) e.length = 1;
    }
  } else if (used > 1) {
    for (;;) {
      int smallest = -1;
      int second = -1;
      for (int s = 0; s < 16; ++s) {
        const std::uint32_t f = t[s].frequency;
        if (f == 0) continue;
        // The strict comparisons settle ties in favour of the lower index; changing them can
        // change the lengths.
        if (smallest < 0 || f < t[smallest].frequency) {
          second = smallest;
          smallest = s;
        } else if (second < 0 || f < t[second].frequency) {
          second = s;
        }
      }
      if (second < 0) break;
      // The merged group lives on under `smallest`; a zero frequency hides `second` from later
      // rounds. Every member of both groups gets one bit longer before the two lists are joined.
      t[smallest].frequency += t[second].frequency;
      t[second].frequency = 0;
      std::uint16_t last = kEnd;
      for (std::uint16_t s = static_cast<std::uint16_t>(smallest); s != kEnd; s = t[s].link) {
        ++t[s].length;
        last = s;
      }
      for (std::uint16_t s = static_cast<std::uint16_t>(second); s != kEnd; s = t[s].link) ++t[s].length;
      t[last].link = static_cast<std::uint16_t>(second);
    }
  }
  // Canonical codes: shorter first, index order within a length.
  std::uint32_t counter = 0;
  std::uint32_t step = 0x80000000u;
  for (unsigned length = 1; length <= 16; ++length, step >>= 1) {
    for (RncM1TableEntry& e : t) {
      if (e.length != length) continue;
      const std::uint32_t top = counter >> (32 - length);
      std::uint32_t reversed = 0;
      // The writer sends the low bit first, so the code is mirrored to put its top bit on the wire
      // first: 10 is stored as 01.
      for (unsigned i = 0; i < length; ++i) reversed |= ((top >> i) & 1u) << (length - 1 - i);
      e.code = reversed;
      counter += step;
    }
  }
}

// Unused symbols after the last used one are left out. The count can be 16 and so takes 5 bits; 16
// symbols give lengths of at most 15, which fit 4 bits. An empty table is just the count 0.
void write_rnc_m1_huffman_table(RncM1BitWriter& w, const RncM1Table& t) {
  unsigned n = 0;
  for (unsigned s = 0; s < 16; ++s) {
    if (t[s].length != 0) n = s + 1;
  }
  write_rnc_m1_bits(w, n, 5);
  for (unsigned s = 0; s < n; ++s) write_rnc_m1_bits(w, t[s].length, 4);
}

// The value 5 goes out as the code of symbol 3, then 5 - 4 = 1 in two bits. The symbol must have
// been counted before the table was built, or its length is 0 and no code is written.
void write_rnc_m1_number(RncM1BitWriter& w, const RncM1Table& t, std::uint32_t v) {
  const unsigned s = rnc_m1_symbol_of(v);
  write_rnc_m1_bits(w, t[s].code, t[s].length);
  if (s >= 2) write_rnc_m1_bits(w, v - (1u << (s - 1)), s - 1);
}

// Runs before packing, because the header writer narrows the size to 32 bits.
PackResult<void> rnc_check_input_size(ByteSpan input) {
  if (input.size() > 0xFFFFFFFFull) return std::unexpected(PackError(pack_errors::PackFailed{"rnc input exceeds its 32-bit length field"}));
  return {};
}

PackResult<ByteVec> rnc_finish_stream(std::uint8_t method, ByteSpan input, const ByteVec& payload,
                                      std::uint32_t leeway, std::uint32_t chunks) {
  // Equal size is refused too, and empty input always is, as the header alone is larger.
  if (payload.size() + kRncHeaderLen >= input.size()) {
    return std::unexpected(PackError(pack_errors::PackFailed{
        fmt::format("RNC{}: PRO-PACK refuses input that does not shrink (payload {} + {} B header >= plain {} B)", method,
                    payload.size(), kRncHeaderLen, input.size())}));
  }
  ByteVec out;
  out.reserve(kRncHeaderLen + payload.size());
  const auto be32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  const auto be16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  out.insert(out.end(), {'R', 'N', 'C', method});
  be32(static_cast<std::uint32_t>(input.size()));
  be32(static_cast<std::uint32_t>(payload.size()));
  // The checksum of the plain input comes first, then that of the payload; neither covers the
  // header.
  be16(lzh::crc16_arc(input));
  be16(lzh::crc16_arc(payload));
  out.push_back(static_cast<std::uint8_t>(leeway));
  out.push_back(static_cast<std::uint8_t>(std::max<std::uint32_t>(chunks, 1)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

PackResult<ByteVec> pack_rnc_m1(ByteSpan input) {
  if (auto ok = rnc_check_input_size(input); !ok) return std::unexpected(ok.error());
  RncM1BitWriter w;
  write_rnc_m1_bits(w, 0, 2);
  RncParseState parse = make_rnc_m1_parse(input);
  std::size_t at = 0;
  std::uint32_t chunks = 0;
  while (at < input.size()) {
    const std::vector<RncItem> items = parse.next_chunk();
    RncM1Table raw{}, distance{}, length{};
    // This count has to mirror the writing loop below: the same symbols, with the same offsets of
    // 2 and 1, and no distance or length for the closing item.
    for (const RncItem& item : items) {
      ++raw[rnc_m1_symbol_of(item.literals)].frequency;
      if (item.length == 0) continue;
      ++length[rnc_m1_symbol_of(item.length - 2)].frequency;
      ++distance[rnc_m1_symbol_of(item.distance - 1)].frequency;
    }
    build_rnc_m1_huffman_table(raw);
    build_rnc_m1_huffman_table(distance);
    build_rnc_m1_huffman_table(length);
    write_rnc_m1_huffman_table(w, raw);
    write_rnc_m1_huffman_table(w, distance);
    write_rnc_m1_huffman_table(w, length);
    // The parse stops at 0xFFFE items and adds the closing one, so the count is at most 0xFFFF and
    // fits.
    write_rnc_m1_bits(w, static_cast<std::uint32_t>(items.size()), 16);
    const std::size_t chunk_start = at;
    for (const RncItem& item : items) {
      write_rnc_m1_number(w, raw, item.literals);
      for (std::uint32_t i = 0; i < item.literals; ++i) write_rnc_m1_literal(w, input[at++]);
      if (item.length == 0) continue;
      write_rnc_m1_number(w, distance, item.distance - 1);
      write_rnc_m1_number(w, length, item.length - 2);
      // Counted after the match's codes, so the match shows in the lead from the next completed
      // word on.
      w.covered += item.length;
      at += item.length;
    }
    ++chunks;
    // A chunk that moves `at` nowhere would keep this loop running forever.
    if (at == chunk_start) return std::unexpected(PackError(pack_errors::PackFailed{"internal: RNC1 chunk covers no input"}));
  }
  flush_rnc_m1_bits(w);
  // If the payload ends where the plain data ends, it starts `gap` bytes in, and only a lead
  // beyond that overruns it. With 1000 bytes in, 600 out and a lead of 410, the leeway is 10.
  const std::uint64_t gap = input.size() > w.payload.size() ? input.size() - w.payload.size() : 0;
  const std::uint32_t leeway = w.lead > gap ? static_cast<std::uint32_t>(w.lead - gap) : 0;
  return rnc_finish_stream(1, input, w.payload, leeway, chunks);
}

}  // namespace vq::pack
