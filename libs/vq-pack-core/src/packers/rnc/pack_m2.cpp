/*
 * Packs a plain buffer into a method 2 stream, whose codes are fixed, so each chunk is written in
 * a single pass with no tables. Literals and matches become short bit codes mixed with whole
 * bytes, and one writer puts both in order and measures the in-place lead for the whole input. The
 * finished payload goes to the header writer shared with method 1.
 */
#include "packers/rnc/encoders.hpp"
#include "packers/rnc/parse.hpp"
#include "vq/pack/packers/rnc.hpp"

// The method 2 packer: the items of the shared parse in the fixed codes of
// the method, each chunk closed by its end mark.
namespace vq::pack {
namespace {

// The low `count` bits of `bits`, sent from the top. The item codes 0, 110, 1111, 10111 and the
// six length codes are prefix-free among themselves. The distance codes reuse some of the same
// patterns, so only their place after a length tells them apart.
struct RncM2Code {
  std::uint8_t bits = 0;
  std::uint8_t count = 0;
};

// Lengths 3 to 8, by length - 3.
constexpr RncM2Code kRncM2Lengths[] = {{0b1110, 4}, {0b1000, 4}, {0b1010, 4},
                                       {0b10010, 5}, {0b10011, 5}, {0b10110, 5}};
// The high part of distance - 1, 0 to 15.
constexpr RncM2Code kRncM2High[] = {
    {0b0, 1},      {0b110, 3},    {0b1000, 4},   {0b1001, 4},   {0b10101, 5},  {0b10111, 5},
    {0b11101, 5},  {0b11111, 5},  {0b101000, 6}, {0b101001, 6}, {0b101100, 6}, {0b101101, 6},
    {0b111000, 6}, {0b111001, 6}, {0b111100, 6}, {0b111101, 6},
};

void rnc_m2_sample_lead(RncM2BitWriter& w) {
  const std::uint64_t written = w.payload.size();
  if (w.covered > written) w.lead = std::max<std::uint32_t>(w.lead, w.covered - static_cast<std::uint32_t>(written));
}

void rnc_m2_code(RncM2BitWriter& w, RncM2Code c) { write_rnc_m2_bits(w, c.bits, c.count); }

// Below 12, literals go singly behind a 0 bit. Larger counts shed single literals until a multiple
// of 4 is left, then use runs of 12 to 72, whose 4-bit field holds (run - 12) / 4. So 75 becomes
// three singles and a run of 72 with field 15.
void rnc_m2_literals(RncM2BitWriter& w, ByteSpan input, std::size_t& at, std::uint32_t n) {
  while (n > 0) {
    if (n < 12) {
      for (; n > 0; --n) {
        write_rnc_m2_bits(w, 0, 1);
        write_rnc_m2_byte(w, input[at++], true);
      }
    } else if (n % 4 != 0) {
      write_rnc_m2_bits(w, 0, 1);
      write_rnc_m2_byte(w, input[at++], true);
      --n;
    } else {
      const std::uint32_t run = n >= 72 ? 72 : n;
      write_rnc_m2_bits(w, 0b10111, 5);
      write_rnc_m2_bits(w, (run - 12) / 4, 4);
      for (std::uint32_t i = 0; i < run; ++i) write_rnc_m2_byte(w, input[at++], true);
      n -= run;
    }
  }
}

void rnc_m2_match(RncM2BitWriter& w, std::uint32_t length, std::uint32_t distance) {
  const std::uint32_t back = distance - 1;
  // A 2-byte match has no high part, so its distance must be at most 256; the method 2 parse drops
  // or avoids longer ones.
  if (length == 2) {
    write_rnc_m2_bits(w, 0b110, 3);
    write_rnc_m2_byte(w, static_cast<std::uint8_t>(back), false);
    return;
  }
  if (length <= 8) {
    rnc_m2_code(w, kRncM2Lengths[length - 3]);
  } else {
    write_rnc_m2_bits(w, 0b1111, 4);
    // Lengths from 9 to the parse's limit of 255 give 1 to 247. The byte 0 is left for the end
    // mark.
    write_rnc_m2_byte(w, static_cast<std::uint8_t>(length - 8), false);
  }
  // Distances up to 4096 keep this index within 0 to 15. Distance 300 has `back` 299: high part 1,
  // sent as 110, then the low byte 43.
  rnc_m2_code(w, kRncM2High[back >> 8]);
  write_rnc_m2_byte(w, static_cast<std::uint8_t>(back & 0xFF), false);
}

}  // namespace

// The opposite order to method 1: the top bit of `value` goes first, and waiting bytes follow
// after 8 bits instead of 16.
void write_rnc_m2_bits(RncM2BitWriter& w, std::uint32_t value, unsigned n) {
  for (unsigned i = n; i-- > 0;) {
    w.accumulator = static_cast<std::uint8_t>((w.accumulator << 1) | ((value >> i) & 1u));
    if (++w.count < 8) continue;
    w.payload.push_back(w.accumulator);
    w.payload.insert(w.payload.end(), w.held.begin(), w.held.end());
    w.held.clear();
    rnc_m2_sample_lead(w);
    w.accumulator = 0;
    w.count = 0;
  }
}

void write_rnc_m2_byte(RncM2BitWriter& w, std::uint8_t byte, bool input_byte) {
  // Length, distance and end mark bytes add payload but cover no input; the caller adds a match's
  // length itself.
  if (input_byte) ++w.covered;
  if (w.count == 0) {
    w.payload.push_back(byte);
  } else {
    w.held.push_back(byte);
  }
}

void flush_rnc_m2_bits(RncM2BitWriter& w) {
  // The last bits move up to the top of their byte, with zeros below, and the held bytes follow
  // it.
  if (w.count > 0) w.payload.push_back(static_cast<std::uint8_t>(w.accumulator << (8 - w.count)));
  w.payload.insert(w.payload.end(), w.held.begin(), w.held.end());
  w.held.clear();
  w.accumulator = 0;
  w.count = 0;
}

PackResult<ByteVec> pack_rnc_m2(ByteSpan input) {
  if (auto ok = rnc_check_input_size(input); !ok) return std::unexpected(ok.error());
  RncM2BitWriter w;
  write_rnc_m2_bits(w, 0, 2);
  RncParseState parse = make_rnc_m2_parse(input);
  std::size_t at = 0;
  std::uint32_t chunks = 0;
  while (at < input.size()) {
    const std::size_t chunk_start = at;
    for (const RncItem& item : parse.next_chunk()) {
      rnc_m2_literals(w, input, at, item.literals);
      if (item.length == 0) continue;
      rnc_m2_match(w, item.length, item.distance);
      w.covered += item.length;
      at += item.length;
    }
    // The end mark: 1 1 1 1, the byte 0, then whether a chunk follows.
    write_rnc_m2_bits(w, 0b1111, 4);
    write_rnc_m2_byte(w, 0, false);
    // `at` has already passed this chunk, so the comparison tells whether input remains.
    write_rnc_m2_bits(w, at < input.size() ? 1 : 0, 1);
    ++chunks;
    if (at == chunk_start) return std::unexpected(PackError(pack_errors::PackFailed{"internal: RNC2 chunk covers no input"}));
  }
  flush_rnc_m2_bits(w);
  const std::uint64_t gap = input.size() > w.payload.size() ? input.size() - w.payload.size() : 0;
  // The 2 is added even when the lead stays within the gap, so the value is never below 2.
  const std::uint32_t leeway = 2 + (w.lead > gap ? static_cast<std::uint32_t>(w.lead - gap) : 0);
  return rnc_finish_stream(2, input, w.payload, leeway, chunks);
}

}  // namespace vq::pack
