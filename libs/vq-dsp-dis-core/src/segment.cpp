/*
 * Divides runs of program words into code, strings, jump tables and unreached words, and renders
 * string words as text. Two views of the program feed this: collect_dsp_targets decodes the words
 * in sequence and gathers addresses that flow or tables refer to, while walk_dsp_code follows
 * execution from the entry points. find_dsp_string_runs uses both sets to decide where a string
 * may begin and must end, and segment_dsp_run merges its findings with the known tables.
 */
#include "vq/dsp_dis/segment.hpp"

#include <algorithm>
#include <array>

#include "vq/dsp56k/decode.hpp"
#include "vq/dsp56k/text.hpp"
#include "vq/dsp_dis/analysis.hpp"
#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_dis {

namespace {

constexpr std::uint32_t kVectorSlots = 64;

// After one of these instructions the next word is not simply run into, so data may begin there.
bool opens_string_position(const dsp56k::DspInstruction& r) {
  using K = dsp56k::DspInstructionKind;
  return r.kind == K::Rts || r.kind == K::Rti || r.kind == K::Stop || r.kind == K::Wait || r.kind == K::Jmp;
}

// A stretch that may become a segment of its own. Offset and length count words from the start of
// the run; a null table marks a string.
struct Candidate {
  std::size_t offset;
  std::size_t length;
  const JumpTable* table;
};

}  // namespace

bool is_dsp_text_byte(unsigned byte) { return (byte >= 0x20 && byte <= 0x7E) || byte == 9 || byte == 10 || byte == 13; }

// Accepts three text bytes, or one or two followed by zeros: 0x414200 and 0x410000 pass, 0x410042
// and 0x004142 do not.
bool is_dsp_text_word(std::uint32_t word) {
  const unsigned high = (word >> 16) & 0xFFu;
  const unsigned middle = (word >> 8) & 0xFFu;
  const unsigned low = word & 0xFFu;
  if (!is_dsp_text_byte(high)) return false;
  if (middle == 0) return low == 0;
  return is_dsp_text_byte(middle) && (low == 0 || is_dsp_text_byte(low));
}

// The first 64 addresses are targets whether or not they hold words, so no string begins there
// unasked. Data decoded as instructions can add targets too, as this pass does not know what
// executes.
std::set<std::uint32_t> collect_dsp_targets(const DspProgram& program) {
  std::set<std::uint32_t> targets;
  for (std::uint32_t a = 0; a < kVectorSlots; ++a) targets.insert(a);
  const auto records = decode_dsp_program(program.p_words);
  for (const auto& r : records) {
    if (const auto t = dsp_flow_target(r)) targets.insert(*t);
  }
  const auto entries = jump_table_targets(program, dsp_instruction_addresses(records));
  targets.insert(entries.begin(), entries.end());
  return targets;
}

// A symbol whose address no flow or table refers to may name a string, so find_dsp_string_runs
// lets one begin there even in the middle of other words.
std::set<std::uint32_t> collect_untargeted_symbols(const DspProgram& program, const std::set<std::uint32_t>& targets) {
  std::set<std::uint32_t> out;
  for (const DspSymbol& s : program.symbols) {
    if ((s.space == DspSymbolSpace::P || s.space == DspSymbolSpace::None) && !targets.contains(s.value)) {
      out.insert(s.value);
    }
  }
  return out;
}

// Follows execution with a worklist and returns the addresses of the words reached, extension
// words included. Both the target and the following instruction are taken unless the instruction
// ends the flow.
std::set<std::uint32_t> walk_dsp_code(const DspProgram& program) {
  const DspWordMap& p = program.p_words;
  std::vector<std::uint32_t> pending;
  // Symbols are no seeds: they name data as often as code.
  if (program.start) pending.push_back(program.start->entry);
  // The map is ordered by address, so the loop can stop at the first one past the vectors.
  for (auto it = p.begin(); it != p.end() && it->first < kVectorSlots; ++it) pending.push_back(it->first);
  std::set<std::uint32_t> code;
  const auto walk = [&] {
    while (!pending.empty()) {
      std::uint32_t a = pending.back();
      pending.pop_back();
      // Stopping at a word already reached is what makes loops in the program end the walk.
      while (!code.contains(a)) {
        std::array<std::uint32_t, 3> window{};
        std::size_t present = 0;
        for (std::size_t k = 0; k < window.size(); ++k) {
          const auto it = p.find(a + static_cast<std::uint32_t>(k));
          // The window ends at the first gap, so the decoder never sees words that are not
          // adjacent.
          if (it == p.end()) break;
          window[k] = it->second;
          ++present;
        }
        if (present == 0) break;
        const dsp56k::DspInstruction r = dsp56k::decode_dsp_instruction(std::span(window).first(present), a);
        const std::size_t count = r.word_count == 0 ? 1 : r.word_count;
        const bool decodes = r.status == dsp56k::DspDecodeStatus::Decoded || r.kind == dsp56k::DspInstructionKind::Illegal;
        // An instruction cut off by a gap is not code: with two words needed and one present, the
        // path ends before anything is marked. ILLEGAL is let through by its kind, whatever its
        // status.
        if (!decodes || count > present) break;
        const std::string text = dsp56k::dsp_instruction_plain_text(r);
        // Text that falls back to a DC constant or holds a "?" is no usable instruction, so the
        // path ends here as well.
        if (text.starts_with("DC $") || text.find('?') != std::string::npos) break;
        for (std::size_t k = 0; k < count; ++k) code.insert(a + static_cast<std::uint32_t>(k));
        if (const auto t = dsp_flow_target(r)) pending.push_back(*t);
        using K = dsp56k::DspInstructionKind;
        // Other kinds go on to the next word, STOP and WAIT among them, although
        // opens_string_position lists those two.
        if (r.kind == K::Rts || r.kind == K::Rti || r.kind == K::Jmp || r.kind == K::Illegal) break;
        a += static_cast<std::uint32_t>(count);
      }
    }
  };
  walk();
  // If no seed led to code, for example with no start entry and nothing in the vectors, the start
  // of each run of adjacent words is tried instead.
  if (code.empty()) {
    for (const WordRun& run : collect_word_runs(p)) pending.push_back(run.start);
    walk();
  }
  return code;
}

// Returns offsets and counts relative to the run, not addresses. Outside strings it steps from
// instruction to instruction, so an extension word that looks like text is passed over.
std::vector<DspStringRun> find_dsp_string_runs(std::uint32_t start, std::span<const std::uint32_t> words,
                                               const std::set<std::uint32_t>& targets,
                                               const std::set<std::uint32_t>& untargeted,
                                               const std::set<std::uint32_t>& code) {
  std::vector<DspStringRun> runs;
  const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(start + i); };
  bool may_start = !targets.contains(start);
  std::size_t i = 0;
  while (i < words.size()) {
    // A word that executes ends a string; none can begin on one and last
    // two words, as no instruction that ends the flow is a text word.
    const bool may_begin = untargeted.contains(at(i)) || (may_start && !targets.contains(at(i)));
    // One text word alone is too likely to be an instruction, so a string needs at least two.
    if (may_begin && is_dsp_text_word(words[i])) {
      std::size_t j = i + 1;
      while (j < words.size() && !targets.contains(at(j)) && !code.contains(at(j)) && is_dsp_text_word(words[j])) ++j;
      if (j - i >= 2) {
        runs.push_back({i, j - i});
        // The string may have stopped at a word that executes or is a target, or at one that is
        // not text; another string may follow directly if that word allows it.
        may_start = true;
        i = j;
        continue;
      }
    }
    std::array<std::uint32_t, 3> window{};
    for (std::size_t k = 0; k < window.size(); ++k) window[k] = i + k < words.size() ? words[i + k] : 0;
    const dsp56k::DspInstruction r = dsp56k::decode_dsp_instruction(window, at(i));
    // A NOP passes the permission on, so padding between an RTS and a string does not hide the
    // string.
    may_start = opens_string_position(r) || (r.kind == dsp56k::DspInstructionKind::Nop && may_begin);
    i += r.word_count == 0 ? 1 : r.word_count;
  }
  return runs;
}

// The segments come out in address order and cover each word of the run once. With a reached set,
// membership alone decides and the tables and strings are ignored.
std::vector<DspSegment> segment_dsp_run(std::uint32_t start, std::span<const std::uint32_t> words,
                                        const std::set<std::uint32_t>& targets,
                                        const std::set<std::uint32_t>& untargeted,
                                        const std::set<std::uint32_t>& code, bool strings,
                                        const DspPJumpTables& tables, const std::set<std::uint32_t>* reached) {
  std::vector<DspSegment> segments;
  const auto piece = [&](DspSegmentKind kind, std::size_t from, std::size_t to, const JumpTable* table) {
    segments.push_back({kind, static_cast<std::uint32_t>(start + from), words.subspan(from, to - from), table});
  };
  if (reached != nullptr) {
    std::size_t from = 0;
    // Each change of membership closes a piece, and i == words.size() closes the last one. Four
    // words from 0x40 with 0x40 and 0x41 reached give two words of Code, then two Unreached. An
    // empty run gives nothing.
    for (std::size_t i = 1; i <= words.size(); ++i) {
      const bool in = reached->contains(static_cast<std::uint32_t>(start + from));
      if (i == words.size() || reached->contains(static_cast<std::uint32_t>(start + i)) != in) {
        piece(in ? DspSegmentKind::Code : DspSegmentKind::Unreached, from, i, nullptr);
        from = i;
      }
    }
    return segments;
  }
  std::vector<Candidate> candidates;
  // Held in 64 bits so that a run near the top of the 32-bit range does not wrap.
  const std::uint64_t end = std::uint64_t{start} + words.size();
  for (auto it = tables.lower_bound(start); it != tables.end() && it->first < end; ++it) {
    const std::size_t offset = it->first - start;
    // A table that claims more words than the run has left is clipped to the run's end.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(words.size() - offset, jump_table_word_span(*it->second)));
    if (length > 0) candidates.push_back({offset, length, it->second});
  }
  if (strings) {
    // Taken before strings are appended, so strings are compared with tables alone. Tables win: a
    // string sharing even one word with a table is dropped whole. With a table at offset 4 of
    // length 4, a string at 8 stays and one at 7 goes.
    const std::size_t table_count = candidates.size();
    for (const DspStringRun& run : find_dsp_string_runs(start, words, targets, untargeted, code)) {
      bool overlaps = false;
      for (std::size_t t = 0; t < table_count; ++t) {
        const Candidate& c = candidates[t];
        if (run.offset < c.offset + c.length && c.offset < run.offset + run.count) overlaps = true;
      }
      if (!overlaps) candidates.push_back({run.offset, run.count, nullptr});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.offset < b.offset; });
  std::size_t cursor = 0;
  for (const Candidate& c : candidates) {
    // A candidate that begins inside the one before it is skipped; its words past the cursor
    // become code or part of a later candidate.
    if (c.offset < cursor) continue;
    if (cursor < c.offset) piece(DspSegmentKind::Code, cursor, c.offset, nullptr);
    piece(c.table != nullptr ? DspSegmentKind::JumpTable : DspSegmentKind::String, c.offset, c.offset + c.length,
          c.table);
    cursor = std::max(cursor, c.offset + c.length);
  }
  if (cursor < words.size()) piece(DspSegmentKind::Code, cursor, words.size(), nullptr);
  return segments;
}

// Bytes are read from the high end of each word, and the first zero byte ends the whole text, even
// if words follow. 0x48656C, 0x6C6F00 gives "Hello". Bytes outside printable ASCII without an
// escape of their own become ".".
std::string escape_dsp_text(std::span<const std::uint32_t> words) {
  std::string out;
  for (const std::uint32_t w : words) {
    for (const unsigned shift : {16u, 8u, 0u}) {
      const unsigned b = (w >> shift) & 0xFFu;
      switch (b) {
        case 0: return out;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += b < 0x20 || b > 0x7E ? '.' : static_cast<char>(b); break;
      }
    }
  }
  return out;
}

}  // namespace vq::dsp_dis
