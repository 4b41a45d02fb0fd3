// From one finished command stream to an SPv3 container: the 84 table
// candidates (how the literal values split into the two indexed parts of
// the literal table, whether the top literal has a command of its own,
// whether deltas stay deltas), the code of each, and the stream encoder.
// The stream is written forward and read backward, so what the depacker
// reads first (preamble, code tree, last byte) is written last.
#include <algorithm>
#include <cstddef>
#include <numeric>

#include "packers/codec_support.hpp"
#include "packers/speed3/pack_internals.hpp"

namespace vq::pack {
namespace {

// One way to split the literal table: f entries reached by an index of wa bits, and s entries
// reached by an index of wb bits. A part that is not empty holds 2 to the power of its width (16
// entries, 4 bits); an empty part has width 0.
struct Speed3Layout {
  std::uint32_t f;
  std::uint8_t wa;
  std::uint32_t s;
  std::uint8_t wb;
};

// The 16 pairings of two parts come first, then the 4 tables with a first part alone, then the
// empty table. Sizes must stay multiples of 8, because candidate counts are added up in groups of
// eight ranks. Row order matters too: when two candidates tie, the earlier one is tried first.
constexpr Speed3Layout kSpeed3Layouts[21] = {
    {64, 6, 64, 6}, {64, 6, 32, 5}, {64, 6, 16, 4}, {64, 6, 8, 3}, {32, 5, 64, 6}, {32, 5, 32, 5}, {32, 5, 16, 4},
    {32, 5, 8, 3},  {16, 4, 64, 6}, {16, 4, 32, 5}, {16, 4, 16, 4}, {16, 4, 8, 3}, {8, 3, 64, 6},  {8, 3, 32, 5},
    {8, 3, 16, 4},  {8, 3, 8, 3},   {64, 6, 0, 0},  {32, 5, 0, 0},  {16, 4, 0, 0}, {8, 3, 0, 0},   {0, 0, 0, 0},
};

// Indexed by bits 1 to 3 of a match command. The same widths stand in kSpeed3OptWideBits, which
// the parser uses for its costs, so a change in one table has to be made in the other.
constexpr unsigned kSpeed3WideWidth[8] = {5, 6, 8, 9, 10, 11, 12, 13};
// Widths for the two-byte matches 0x70, 0x72, 0x74 and 0x76, in that order; speed3_match_cost adds
// the same 4, 5, 6 and 8 bits.
constexpr unsigned kSpeed3PairWidth[4] = {4, 5, 6, 8};
constexpr std::uint32_t kSpeed3NibbleCap = 16745024;

// A gapped insertion pass that moves an entry only past entries of strictly
// smaller weight: a descending sort that keeps equal weights where the gaps
// leave them.
template <class T, class Weight>
void speed3_gapped_pass(T* items, std::size_t count, std::size_t gap, Weight weight) {
  for (std::size_t i = gap; i < count; ++i) {
    const T item = items[i];
    std::size_t j = i;
    // The comparison is strict, so an item stops behind an entry of equal weight. With "less or
    // equal" the order of ties would change, and with it both the literal table and the code tree.
    for (; j >= gap && weight(items[j - gap]) < weight(item); j -= gap) items[j] = items[j - gap];
    items[j] = item;
  }
}

// Counts the bits of the codes alone, without index bits or raw bytes: a symbol used 10 times with
// a length_minus_one of 2 adds 30. Symbols of frequency 0 add nothing, so it does not matter that
// they have no leaf.
std::uint64_t speed3_code_cost(const Speed3Code& code, const std::array<std::uint32_t, 64>& freqs) {
  std::uint64_t cost = 0;
  for (std::size_t s = 0; s < 64; ++s) cost += std::uint64_t{freqs[s]} * (code.codes[s].length_minus_one + 1);
  return cost;
}

// How each byte value is coded.
enum class Speed3LiteralKind : std::uint8_t { raw, first, second, top };
struct Speed3LiteralEntry {
  Speed3LiteralKind kind = Speed3LiteralKind::raw;
  std::uint8_t index = 0;
};

// Unlike the frequencies behind a candidate's estimate, symbol 4 counts at least once here. The
// encoder writes that code after the first literal whatever the table holds, so it needs a leaf
// even when p is 0.
std::array<std::uint32_t, 64> speed3_final_frequencies(const Speed3ParseState& state, const Speed3Candidate& c) {
  std::array<std::uint32_t, 64> f = speed3_command_frequencies(state);
  f[0] = static_cast<std::uint32_t>(c.lsum);
  f[1] = static_cast<std::uint32_t>(c.osum);
  f[2] = static_cast<std::uint32_t>(c.j);
  f[3] = static_cast<std::uint32_t>(c.d);
  f[4] = static_cast<std::uint32_t>(std::max<std::uint64_t>(c.p, 1));
  return f;
}

// Holds references to the parse state and the candidate, so both must outlive it. The writer
// gathers the stream across the run and is not reset, so one object serves one call of run.
class Speed3Encoder {
 public:
  Speed3Encoder(const Speed3ParseState& state, const Speed3Candidate& c) : state_(state), c_(c) {
    code_ = speed3_build_code(speed3_final_frequencies(state, c));
    for (std::uint32_t k = 1; k <= c.f; ++k) map_[c.list[k]] = {Speed3LiteralKind::first, static_cast<std::uint8_t>(k - 1)};
    for (std::uint32_t k = 1; k <= c.s; ++k) {
      map_[c.list[c.f + k]] = {Speed3LiteralKind::second, static_cast<std::uint8_t>(k - 1)};
    }
    if (c.j != 0) map_[c.list[0]] = {Speed3LiteralKind::top, 0};
    w_.escape = speed3_escape_nibble(state.nibble_hist);
  }

  PackResult<ByteVec> run(ByteSpan input, bool transform) {
    for (std::size_t s = 0; s < 64; ++s) {
      // The tree writer lists 32 levels below the root.
      if (code_.has_leaf[s] && code_.codes[s].length_minus_one >= 32) {
        return pack_failed("Speed3 code is deeper than the 32 levels of its tree");
      }
    }
    const ByteVec& cmd = state_.commands;
    if (cmd.size() < 2) return pack_failed("internal: Speed3 command stream has no first literal");
    // The first literal: its byte raw, with bit 7 of its slot.
    w_.put_byte(static_cast<std::uint8_t>((cmd[0] << 1) | (cmd[1] >> 7)));
    // Throughout the stream a command's payload is written first and its code last. The backward
    // reader then meets the code first and knows from it which payload follows.
    put_code(4);
    // Literal commands carry the upper seven bits of their byte; bit 0 sits in a slot byte shared
    // by eight literals, highest bit first. The first literal used one bit, so 7 remain. Once they
    // are spent, the next slot byte stands right after the literal command that needs it. Example:
    // command 0xE2 with slot bit 1 gives 0xC5.
    std::uint8_t slot = cmd[1];
    unsigned slot_bits = 7;
    std::size_t at = 2;
    const auto need = [&](std::size_t bytes) { return at + bytes <= cmd.size(); };
    while (at < cmd.size()) {
      const std::uint8_t b = cmd[at];
      if ((b & 0x80) != 0) {
        ++at;
        if (slot_bits == 0) {
          if (!need(1)) return speed3_cut();
          slot = cmd[at++];
          slot_bits = 8;
        }
        --slot_bits;
        literal(static_cast<std::uint8_t>((b << 1) | ((slot >> slot_bits) & 1u)));
      } else if ((b & 1) != 0) {
        if (!need(2)) return speed3_cut();
        // A delta command is followed by the literal byte it stands for, so the choice between
        // delta and literal can wait until here. A candidate with d of 0 gives symbol 3 no leaf,
        // and must therefore take the literal path.
        const unsigned c = b >> 1;
        const std::uint8_t base = cmd[at + 1];
        at += 2;
        if (c_.d == 0) {
          literal(base);
        } else {
          // One bit picks the half and three bits give the place in it, which requires c to be 0
          // to 15: c = 5 writes 0 then 2, c = 10 writes 1 then 2. These are the 4 bits per delta
          // in a candidate's estimate.
          w_.put_bit(c >= 8 ? 1 : 0);
          w_.put_bits(c < 8 ? 7 - c : c - 8, 3);
          put_code(3);
        }
      } else if (b < 0x70) {
        if (!need(3)) return speed3_cut();
        const std::uint32_t q = (std::uint32_t{cmd[at + 1]} << 8) | cmd[at + 2];
        at += 3;
        const unsigned length_class = b >> 4;
        std::uint64_t length = length_class + 2;
        // Class 6 keeps its length less 7 in the command stream: one byte when it is not zero,
        // otherwise a zero byte and two bytes, high byte first. The bytes 0, 0x01, 0x2C give 300 +
        // 7 = 307.
        if (length_class == 6) {
          if (!need(1)) return speed3_cut();
          if (cmd[at] != 0) {
            length = std::uint64_t{cmd[at]} + 7;
            at += 1;
          } else {
            if (!need(3)) return speed3_cut();
            length = ((std::uint64_t{cmd[at + 1]} << 8) | cmd[at + 2]) + 7;
            at += 3;
          }
        }
        value(speed3_encode_offset_nibble(w_, q), kSpeed3WideWidth[(b >> 1) & 7]);
        if (length_class == 6) {
          // Three forms, told apart when read backward by a zero nibble and then a zero byte. They
          // take 4, 12 and 26 bits, the amounts speed3_match_cost charges. Length 20 gives nibble
          // 13. Length 100 gives l = 93, so byte 78 and nibble 0. Length 307 gives l = 300 and v =
          // 29: six bits of 29, then byte 0, byte 0 and nibble 0.
          const std::uint64_t l = length - 7;
          if (l <= 15) {
            w_.put_bits(static_cast<std::uint32_t>(l), 4);
          } else if (l <= 270) {
            w_.put_byte(static_cast<std::uint8_t>(l - 15));
            w_.put_bits(0, 4);
          } else {
            const std::uint64_t v = l - 271;
            w_.put_bits(static_cast<std::uint32_t>(v & 63), 6);
            w_.put_byte(static_cast<std::uint8_t>(v >> 6));
            w_.put_byte(0);
            w_.put_bits(0, 4);
          }
        }
        // A match symbol is half its command byte, so 0x10 to 0x6E become 8 to 55, and the
        // two-byte matches follow as 56 to 59. speed3_command_frequencies reads the histogram by
        // the same rule.
        put_code(b >> 1);
      } else if (b <= 0x76) {
        if (!need(2)) return speed3_cut();
        const unsigned k = (b - 0x70) >> 1;
        value(speed3_encode_offset_nibble(w_, cmd[at + 1]), kSpeed3PairWidth[k]);
        at += 2;
        put_code(56 + k);
      } else {
        return pack_failed("internal: Speed3 command stream holds an unknown command");
      }
    }

    // The container moves the first 16 stream bytes to its end, so the body must have at least
    // that many.
    if (w_.bytes.size() < 16) {
      return pack_failed(
          "Speed3 cannot encode this input: the compressed body is shorter than the 16-byte rotation block "
          "(single-symbol or otherwise near-constant data). The release's own SPEED3.TTP also produces no output "
          "for this class (measured 2026-09-29: 4 KiB of zeros or of one repeated byte runs past a 1.02e9-cycle "
          "budget with the input file untouched, while aperiodic 4 KiB packs in budget).");
    }
    if (input.empty()) return pack_failed("Speed3 pack requires a non-empty input");

    // The trailer, read first.
    w_.put_byte(input.back());
    Speed3TreeWriter tree{&w_, &code_};
    // When the root is itself a leaf there are no nodes below it to list. Otherwise the deepest
    // level, 31, is written first and level 0 last, so that the backward reader builds the tree
    // from the top down.
    if (code_.nodes[0].inner) {
      for (std::uint32_t depth = 32; depth-- > 0;) speed3_write_tree_level(tree, 0, depth);
    }
    // The finished stream must have an even length. f + s is even, so the f + s + 1 table entries
    // are odd in number, and with the 8 other fixed bytes they flip the parity. With 16 entries in
    // the first part and none in the second, 101 bytes grow by 25 to 126, while 100 bytes need the
    // zero byte as well.
    bool pad = w_.bytes.size() % 2 == 0;
    const auto pairs_less_one = static_cast<std::uint8_t>(tree.nodes_written >> 1);
    // A K of 0 (a tree of two leaves) reads as "the count follows" unless
    // the zero byte stands before it. Where the length's parity leaves it
    // out, it goes in all the same, and one unused entry on top of the
    // literal table keeps the length even; no command reads that entry.
    const bool extra_entry = pairs_less_one == 0 && !pad;
    pad = pad || extra_entry;
    // Bits still held in the accumulator go out here, so no put_bits may follow; the rest of the
    // trailer is whole bytes.
    w_.put_byte(w_.acc);
    w_.put_byte(pairs_less_one);
    if (pad) w_.put_byte(0);
    for (std::uint32_t k = 0; k <= c_.f + c_.s; ++k) w_.put_byte(c_.list[k]);
    if (extra_entry) w_.put_byte(0);
    // This byte is one less than the number of table bytes written, since the list runs from slot
    // 0 through slot f + s.
    w_.put_byte(static_cast<std::uint8_t>(c_.f + c_.s + (extra_entry ? 1 : 0)));
    w_.put_byte(static_cast<std::uint8_t>(c_.f));
    w_.put_byte(c_.b);
    w_.put_byte(c_.a);
    w_.put_byte(transform ? 0xFF : 0x00);
    w_.put_byte(w_.escape);

    const ByteVec& s = w_.bytes;
    if (s.size() + 16 > 0xFFFFFFFFu) return pack_failed("speed3 input exceeds its 32-bit length field");
    ByteVec out = {'S', 'P', 'v', '3', 0, 0, 0, 0};
    // Both lengths are 32 bits, high byte first. The first is the whole container: this 16-byte
    // header plus the stream.
    for (const std::uint64_t v : {std::uint64_t{s.size() + 16}, std::uint64_t{input.size()}}) {
      for (int sh = 24; sh >= 0; sh -= 8) out.push_back(static_cast<std::uint8_t>(v >> sh));
    }
    // A stream of 100 bytes goes out as bytes 16 to 99 followed by bytes 0 to 15. The earlier
    // length check keeps these iterators in range.
    out.insert(out.end(), s.begin() + 16, s.end());
    out.insert(out.end(), s.begin(), s.begin() + 16);
    return out;
  }

 private:
  static std::unexpected<PackError> speed3_cut() {
    return pack_failed("internal: Speed3 command runs past the end of the command stream");
  }

  // The symbol must have a leaf in this candidate's code. A literal or delta symbol gets one from
  // the candidate's counts, a match symbol from the command histogram.
  void put_code(std::size_t symbol) {
    const Speed3CodeEntry& e = code_.codes[symbol];
    w_.put_bits(e.value, e.length_minus_one + 1);
  }

  // A value of `width` bits: from 8 bits on, the top 8 go in a raw byte,
  // which the depacker reads first.
  void value(std::uint32_t v, unsigned width) {
    // The low bits go first because the raw byte must be written last to be read first. An 11-bit
    // 0x5A3 writes the three bits 3, then the byte 0xB4.
    if (width < 8) {
      w_.put_bits(v, width);
      return;
    }
    w_.put_bits(v, width - 8);
    w_.put_byte(static_cast<std::uint8_t>(v >> (width - 8)));
  }

  void literal(std::uint8_t x) {
    const Speed3LiteralEntry e = map_[x];
    switch (e.kind) {
      case Speed3LiteralKind::first:
        w_.put_bits(e.index, c_.wa);
        put_code(0);
        return;
      case Speed3LiteralKind::second:
        w_.put_bits(e.index, c_.wb);
        put_code(1);
        return;
      case Speed3LiteralKind::top: put_code(2); return;
      case Speed3LiteralKind::raw:
        w_.put_byte(x);
        put_code(4);
        return;
    }
  }

  const Speed3ParseState& state_;
  const Speed3Candidate& c_;
  Speed3Code code_;
  std::array<Speed3LiteralEntry, 256> map_{};
  Speed3StreamWriter w_;
};

// Walks down from the given node and writes just the nodes at the target depth, child0 side first.
// The walk ends at that depth, so even a very deep tree costs no deeper recursion than the level
// asked for.
void speed3_write_tree_node(Speed3TreeWriter& t, std::size_t node, std::uint32_t depth, std::uint32_t target) {
  const Speed3Node& x = t.code->nodes[node];
  if (depth == target) {
    if (x.inner) {
      t.writer->put_bit(0);
    } else {
      // The symbol goes before its flag, so the backward reader sees the 1 that marks a leaf and
      // then takes six bits. An inner node is the flag 0 alone.
      t.writer->put_bits(x.symbol, 6);
      t.writer->put_bit(1);
    }
    ++t.nodes_written;
    return;
  }
  if (!x.inner) return;
  speed3_write_tree_node(t, x.child0, depth + 1, target);
  speed3_write_tree_node(t, x.child1, depth + 1, target);
}

// Compares all fields but the estimate, which does not reach the container. The counts belong here
// because they shape the code tree, even where two tables look alike.
bool speed3_same_candidate(const Speed3Candidate& x, const Speed3Candidate& y) {
  return x.list == y.list && x.f == y.f && x.s == y.s && x.a == y.a && x.b == y.b && x.wa == y.wa && x.wb == y.wb &&
         x.lsum == y.lsum && x.osum == y.osum && x.j == y.j && x.p == y.p && x.d == y.d;
}

}  // namespace

// Builds a Huffman tree in place. The leaves with a weight are sorted to the front, the two
// lightest are joined again and again, and the root ends in nodes[0]. With fewer than two weighted
// symbols nothing is joined, nodes[0] stays a leaf, and its symbol gets a one-bit code.
Speed3Code speed3_build_code(const std::array<std::uint32_t, 64>& frequencies) {
  Speed3Code code;
  auto& nodes = code.nodes;
  for (std::size_t i = 0; i < 64; ++i) nodes[i] = Speed3Node{false, static_cast<std::uint16_t>(i), 0, 0, frequencies[i]};
  const auto weight = [](const Speed3Node& n) { return n.weight; };
  for (std::size_t gap = 32; gap >= 1; gap /= 2) speed3_gapped_pass(nodes.data(), 64, gap, weight);
  std::size_t k = 0;
  for (std::size_t i = 0; i < 64; ++i) k += frequencies[i] != 0 ? 1 : 0;
  if (k >= 2) {
    // f is the next free slot. It starts behind the weighted leaves and moves up once per join, so
    // 64 leaves use slots up to 126. Leaves of weight 0 may be overwritten on the way.
    std::size_t f = k;
    for (;;) {
      for (std::size_t gap = k / 2; gap >= 1; gap /= 2) speed3_gapped_pass(nodes.data(), k, gap, weight);
      const Speed3Node a = nodes[k - 2];
      const Speed3Node b = nodes[k - 1];
      // The parent takes the place of a, so a moves to slot f; b stays at k - 1, which drops out
      // of the range sorted next. Weights 5, 3, 2: the first join puts 3 in slot 3 and a parent of
      // 5 in slot 1. The second moves the leaf of 5 to slot 4 and puts the root of 10 in slot 0.
      // The codes are 0, 10 and 11.
      nodes[f] = a;
      nodes[k - 2] = Speed3Node{true, 0, static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(k - 1),
                                a.weight + b.weight};
      ++f;
      if (k == 2) break;
      --k;
    }
  }
  speed3_assign_codes(code, 0, 0, 0);
  return code;
}

// Collects the path from the root with the first step in the highest bit, 0 for child0 and 1 for
// child1. Beyond 32 steps the upper bits of path are lost, but the length stays right, and run
// refuses the code by that length.
void speed3_assign_codes(Speed3Code& code, std::size_t node, std::uint32_t path, std::uint32_t depth) {
  const Speed3Node& x = code.nodes[node];
  if (!x.inner) {
    // Symbols of weight 0 get no leaf; only an empty code has one anyway.
    if (x.weight == 0 && depth != 0) return;
    code.codes[x.symbol] = {path, depth == 0 ? 0 : depth - 1};
    code.has_leaf[x.symbol] = x.weight != 0;
    return;
  }
  // Past 32 levels the code cannot be written; the encoder refuses it.
  speed3_assign_codes(code, x.child0, path << 1, depth + 1);
  speed3_assign_codes(code, x.child1, (path << 1) | 1u, depth + 1);
}

// Symbols 0 to 4 stay zero because their counts depend on the table; the callers fill them in from
// a candidate.
std::array<std::uint32_t, 64> speed3_command_frequencies(const Speed3ParseState& state) {
  std::array<std::uint32_t, 64> f{};
  for (std::size_t s = 5; s < 64; ++s) f[s] = state.command_hist[2 * s];
  return f;
}

// Appends 42 candidates, the 21 layouts once without and once with a symbol for the top literal.
// The total must be no less than the sum of the counts, or the subtraction for p wraps around.
void speed3_candidates_for_histogram(const std::array<std::uint32_t, 256>& counts, std::uint64_t total,
                                     std::uint64_t deltas, const std::array<std::uint32_t, 64>& frequencies,
                                     std::vector<Speed3Candidate>& out) {
  struct Pair {
    std::uint8_t value;
    std::uint32_t count;
  };
  std::array<Pair, 256> pairs{};
  for (std::size_t b = 0; b < 256; ++b) pairs[b] = {static_cast<std::uint8_t>(b), counts[b]};
  // The last pass, with gap 1, makes the order fully descending, but the wider gaps decide how
  // equal counts lie. Another sort could pick other table bytes for the same input.
  for (std::size_t gap = 128; gap >= 1; gap /= 2) {
    speed3_gapped_pass(pairs.data(), 256, gap, [](const Pair& p) { return p.count; });
  }
  Speed3Candidate base;
  for (std::size_t r = 0; r < 129; ++r) base.list[r] = pairs[r].value;
  std::array<std::uint64_t, 16> p0{}, p1{};
  for (std::size_t g = 0; g < 16; ++g) {
    // Layout sizes are multiples of 8, so a part's count is a sum of whole groups. p1 takes the
    // same windows one rank later, for a layout that codes rank 0 by itself; its last window ends
    // at rank 128, the last one kept in the list.
    for (std::size_t r = 8 * g; r < 8 * g + 8; ++r) {
      p0[g] += pairs[r].count;
      p1[g] += pairs[r + 1].count;
    }
  }
  for (const bool top : {false, true}) {
    const std::uint64_t j = top ? pairs[0].count : 0;
    const auto& groups = j != 0 ? p1 : p0;
    for (const Speed3Layout& l : kSpeed3Layouts) {
      Speed3Candidate c = base;
      for (std::size_t g = 0; g < l.f / 8; ++g) c.lsum += groups[g];
      for (std::size_t g = l.f / 8; g < (l.f + l.s) / 8; ++g) c.osum += groups[g];
      c.j = j;
      c.d = deltas;
      c.p = total - j - c.lsum - c.osum;
      c.f = l.f;
      c.s = l.s;
      c.wa = l.wa;
      c.wb = l.wb;
      // The stream stores an index width less one. An empty part stores 0, which no part in use
      // does, since the smallest width is 3.
      c.a = static_cast<std::uint8_t>(l.wa != 0 ? l.wa - 1 : 0);
      c.b = static_cast<std::uint8_t>(l.wb != 0 ? l.wb - 1 : 0);
      std::array<std::uint32_t, 64> f = frequencies;
      f[0] = static_cast<std::uint32_t>(c.lsum);
      f[1] = static_cast<std::uint32_t>(c.osum);
      f[2] = static_cast<std::uint32_t>(c.j);
      f[3] = static_cast<std::uint32_t>(c.d);
      f[4] = static_cast<std::uint32_t>(c.p);
      const Speed3Code code = speed3_build_code(f);
      c.estimate = 4 * c.d + 8 * c.p + speed3_code_cost(code, f) + c.lsum * l.wa + c.osum * l.wb + l.f + l.s;
      out.push_back(c);
    }
  }
}

std::vector<Speed3Candidate> speed3_table_candidates(const Speed3ParseState& state) {
  const std::array<std::uint32_t, 64> freqs = speed3_command_frequencies(state);
  std::array<std::uint32_t, 256> with_deltas{};
  for (std::size_t b = 0; b < 256; ++b) with_deltas[b] = state.literal_hist[b] + state.delta_hist[b];
  std::vector<Speed3Candidate> out;
  out.reserve(84);
  // Here deltas count as literals, hence the delta count of 0 and the combined total. The second
  // call keeps them apart. Its candidates come later, so on equal estimates the ones without
  // deltas go first.
  speed3_candidates_for_histogram(with_deltas, std::uint64_t{state.literal_count} + state.delta_count, 0, freqs, out);
  speed3_candidates_for_histogram(state.literal_hist, state.literal_count, state.delta_count, freqs, out);
  return out;
}

Speed3TreeWriter speed3_tree_writer_new(std::size_t) { return Speed3TreeWriter{}; }

void speed3_write_tree_level(Speed3TreeWriter& tree, std::size_t node, std::uint32_t target_depth) {
  // Depth 0 holds the root's children; the root itself is never written.
  const Speed3Node& root = tree.code->nodes[node];
  if (!root.inner) return;
  speed3_write_tree_node(tree, root.child0, 0, target_depth);
  speed3_write_tree_node(tree, root.child1, 0, target_depth);
}

// Looks for the rarest odd nibble. The comparison is strict, so the lowest of equals wins.
std::uint8_t speed3_escape_nibble(const std::array<std::uint32_t, 16>& c) {
  unsigned best = 1;
  std::uint64_t best_count = std::min(c[1], kSpeed3NibbleCap);
  if (c[1] >= kSpeed3NibbleCap) best = 15;
  for (unsigned q = 3; q < 16; q += 2) {
    if (c[q] < best_count) {
      best = q;
      best_count = c[q];
    }
  }
  std::uint64_t even = 0;
  for (unsigned q = 0; q < 16; q += 2) even += c[q];
  const std::uint64_t total = std::accumulate(c.begin(), c.end(), std::uint64_t{0});
  // An escape pays only while its own count plus four times the even nibbles stays below the
  // total. With 100 nibbles and a rarest odd count of 3, 10 even ones give 43 and the nibble is
  // used; 30 give 123 and the result is 0.
  return best_count + 4 * even < total ? static_cast<std::uint8_t>(best) : 0;
}

// Each call starts a new encoder and keeps nothing, so the same arguments give the same bytes.
// speed3_encode_best relies on this when it encodes a candidate a second time after measuring it.
PackResult<ByteVec> pack_speed3_v30(const Speed3ParseState& state, const Speed3Candidate& candidate, ByteSpan input,
                                    bool transform) {
  return Speed3Encoder(state, candidate).run(input, transform);
}

PackResult<ByteVec> speed3_encode_best(const Speed3ParseState& state, ByteSpan parsed, bool transform,
                                       Speed3Choice choice) {
  const std::vector<Speed3Candidate> candidates = speed3_table_candidates(state);
  if (candidates.empty()) return pack_failed("Speed3 found no encodable table for this input");
  // The parse ran on the transformed data, but decoding should return the data before the
  // transform. The inverse is therefore applied to a copy, and the containers are compared with
  // that.
  ByteVec original(parsed.begin(), parsed.end());
  if (transform) speed3_low_res_inverse(original);

  // A candidate equal to an earlier one gives the same container and loses
  // every tie to it.
  std::vector<bool> skip(candidates.size(), false);
  // Duplicates are common: without deltas in the parse, both histograms are the same and the
  // second 42 candidates repeat the first. Comparing with kept candidates is enough, as a skipped
  // one equals a kept one before it.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (std::size_t k = 0; k < i && !skip[i]; ++k) skip[i] = !skip[k] && speed3_same_candidate(candidates[i], candidates[k]);
  }
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return candidates[x].estimate < candidates[y].estimate;
  });

  // The rules admit containers the depacker cannot read (a tree of one
  // leaf, two leaves without the zero byte before K, codes deeper than 32
  // levels): each container is decoded before it is returned, and one that
  // fails gives way to the next in the order of choice.
  const auto proven = [&](const ByteVec& container) {
    const auto back = depack_speed3_v30_data(container, original.size());
    return back && *back == original;
  };
  std::optional<PackError> first_failure;
  std::size_t first_failure_index = candidates.size();
  bool any_encoded = false;
  const auto failed = [&](std::size_t index, PackError error) {
    // Candidates are tried by estimate, but the error reported is the one of the lowest index, so
    // the message does not depend on the order of trial.
    if (index < first_failure_index) {
      first_failure_index = index;
      first_failure = std::move(error);
    }
  };

  if (choice == Speed3Choice::by_estimate) {
    for (const std::size_t index : order) {
      if (skip[index]) continue;
      auto container = pack_speed3_v30(state, candidates[index], parsed, transform);
      if (!container) {
        failed(index, std::move(container.error()));
        continue;
      }
      any_encoded = true;
      if (proven(*container)) return container;
    }
  } else {
    // Lengths first, then the containers again in the order of choice:
    // only one of them is held at a time.
    struct Sized {
      std::size_t length;
      std::size_t rank;  // in the order by estimate, then index
      std::size_t index;
    };
    std::vector<Sized> sized;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
      const std::size_t index = order[rank];
      if (skip[index]) continue;
      auto container = pack_speed3_v30(state, candidates[index], parsed, transform);
      if (!container) {
        failed(index, std::move(container.error()));
        continue;
      }
      any_encoded = true;
      sized.push_back({container->size(), rank, index});
    }
    // Ranks are unique, so no two entries compare equal and the result is fixed although std::sort
    // is not stable.
    std::sort(sized.begin(), sized.end(), [](const Sized& x, const Sized& y) {
      return x.length != y.length ? x.length < y.length : x.rank < y.rank;
    });
    for (const Sized& x : sized) {
      auto container = pack_speed3_v30(state, candidates[x.index], parsed, transform);
      if (container && proven(*container)) return container;
    }
  }
  // A candidate's own error is passed on only if none could be encoded. If some were encoded but
  // none decoded back to the input, the general message is returned.
  if (!any_encoded && first_failure) return std::unexpected(std::move(*first_failure));
  return pack_failed("Speed3 found no encodable table for this input");
}

}  // namespace vq::pack
