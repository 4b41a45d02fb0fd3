/*
 * Finds jump tables by the code that uses them and draws them as dc lines that name their targets.
 * From each jump through an address register it looks back for the load that filled the register,
 * then for the constant that set the load's base; space and constant make a candidate. A
 * candidate's words are then read as entries for as long as they lead to decoded instructions.
 * jump_table_targets yields just the targets, while build_jump_table_listing also names the tables
 * for render_jump_table. The search relies on writes_address_register to reject a value that was
 * changed on the way.
 */
#include "vq/dsp_dis/jump_table.hpp"

#include <fmt/format.h>

#include <functional>

#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_dis {

namespace {

using dsp56k::DspEaMode;
using dsp56k::DspInstruction;
using dsp56k::DspInstructionKind;
using dsp56k::DspReg;

// How far back, in decoded records, a load and then its base are sought.
constexpr std::size_t kLookBack = 32;

// Kinds after which control does not simply run on to the next record. One of them between a load
// and its jump means the two are not on one straight path.
bool is_flow_ending(const DspInstruction& r) {
  switch (r.kind) {
    case DspInstructionKind::Rts:
    case DspInstructionKind::Rti:
    case DspInstructionKind::Stop:
    case DspInstructionKind::Wait:
    case DspInstructionKind::Swi:
    case DspInstructionKind::Jmp: return true;
    default: return false;
  }
}

bool is_rn(dsp56k::DspRegRef reg, std::uint8_t n) { return reg.code == DspReg::Rn && reg.index == n; }

// Only modes that change the register itself count. An indexed access such as (Rn+Nn) reads
// through Rn and leaves it as it was.
bool updates_rn(const dsp56k::DspEa& ea, std::uint8_t n) {
  if (ea.n != n) return false;
  switch (ea.mode) {
    case DspEaMode::PreDecrement:
    case DspEaMode::PostDecrement:
    case DspEaMode::PostIncrement:
    case DspEaMode::PostDecrementN:
    case DspEaMode::PostIncrementN: return true;
    default: return false;
  }
}

// Whether a move slot leaves a value in Rn or updates it through its
// address.
struct MoveWritesRn {
  std::uint8_t n;
  // A memory move can change Rn in two ways: by loading it, or by stepping it as the address,
  // which happens in either direction of transfer.
  bool operator()(const dsp56k::DspMemoryMove& m) const {
    return (m.direction == dsp56k::kToRegister && is_rn(m.reg, n)) || updates_rn(m.ea, n);
  }
  bool operator()(const dsp56k::DspRegisterMove& m) const { return is_rn(m.destination, n); }
  bool operator()(const dsp56k::DspImmediateMove& m) const { return is_rn(m.destination, n); }
  bool operator()(const dsp56k::DspAddressUpdate& m) const { return updates_rn(m.ea, n); }
  bool operator()(const dsp56k::DspLongPairMove& m) const { return updates_rn(m.ea, n); }
  bool operator()(const dsp56k::DspLongAccumulatorMove& m) const { return updates_rn(m.ea, n); }
  bool operator()(const dsp56k::DspPeripheralToMemoryMove& m) const { return updates_rn(m.memory, n); }
  // The source holds an address only when the value comes from memory; otherwise its fields must
  // not be read as one.
  bool operator()(const dsp56k::DspToPeripheralMove& m) const { return m.from_memory && updates_rn(m.source, n); }
  bool operator()(const dsp56k::DspProgramPeripheralMove& m) const { return updates_rn(m.ea, n); }
  bool operator()(const dsp56k::DspEmptyMove&) const { return false; }
};

// The counterpart for records whose effect lies in their operands rather than in move slots.
struct OperandsWriteRn {
  std::uint8_t n;
  bool operator()(const dsp56k::DspControlMoveOperands& m) const {
    // With w at 0 the value goes into the other operand, so that is the only direction in which a
    // register there is overwritten.
    const bool into_other = m.w == 0 && m.other.kind == dsp56k::DspControlOperandKind::Register && is_rn(m.other.reg, n);
    const bool through_ea = m.other.kind == dsp56k::DspControlOperandKind::EffectiveAddress && updates_rn(m.other.ea, n);
    return into_other || through_ea;
  }
  bool operator()(const dsp56k::DspProgramMoveOperands& m) const {
    return (m.register_to_memory == 0 && is_rn(m.reg, n)) || updates_rn(m.ea, n);
  }
  bool operator()(const dsp56k::DspTransferOperands& t) const {
    return is_rn(t.destination1, n) || is_rn(t.destination2, n);
  }
  bool operator()(const dsp56k::DspLoadAddressOperands& l) const { return is_rn(l.destination, n) || updates_rn(l.ea, n); }
  bool operator()(const dsp56k::DspRegisterPairOperands& p) const { return is_rn(p.destination, n); }
  // Catches every operand type not named above, so a newly added type that can write Rn compiles
  // silently and counts as harmless until it gets an overload. MoveWritesRn has no such catch-all.
  bool operator()(const auto&) const { return false; }
};

// A load of Rn from a table: where the table lies and the register that
// holds its base.
struct TableLoad {
  DspMemorySpace space;
  std::uint8_t base;
  bool post_increment_pair;  // two MOVEMs through (Rm)+
};

// Returns the operands only for a MOVEM that reads program memory into a register, and null for
// the opposite direction. The pointer aims into the record, which must stay in place.
const dsp56k::DspProgramMoveOperands* movem_from_p(const DspInstruction& r) {
  if (r.kind != DspInstructionKind::Movem) return nullptr;
  const auto* m = std::get_if<dsp56k::DspProgramMoveOperands>(&r.operands);
  if (m == nullptr || m->register_to_memory != 0) return nullptr;
  return m;
}

// Recognises three ways for record j to load Rn: a MOVEM from P indexed by (Rm+Nm), the second of
// two MOVEMs through (Rm)+, and an indexed parallel move from X or Y. In each the result names Rm
// as the base.
std::optional<TableLoad> table_load(const std::vector<DspInstruction>& records, std::size_t j, std::uint8_t n) {
  const DspInstruction& r = records[j];
  if (const auto* m = movem_from_p(r); m != nullptr && is_rn(m->reg, n)) {
    if (m->ea.mode == DspEaMode::IndexedN) return TableLoad{DspMemorySpace::P, m->ea.n, false};
    if (m->ea.mode == DspEaMode::PostIncrement && j > 0) {
      const auto* before = movem_from_p(records[j - 1]);
      // Both MOVEMs must step the same register. The first then fetches the key and the second the
      // word after it, which is the target.
      if (before != nullptr && before->ea.mode == DspEaMode::PostIncrement && before->ea.n == m->ea.n) {
        return TableLoad{DspMemorySpace::P, m->ea.n, true};
      }
    }
    return std::nullopt;
  }
  if (r.kind != DspInstructionKind::Parallel) return std::nullopt;
  // The declared count is also held to the array's size, so a wrong count cannot index past the
  // slots.
  for (std::size_t s = 0; s < r.move_count && s < r.moves.size(); ++s) {
    const auto* m = std::get_if<dsp56k::DspMemoryMove>(&r.moves[s]);
    if (m == nullptr || m->direction != dsp56k::kToRegister || !is_rn(m->reg, n)) continue;
    if (m->ea.mode != DspEaMode::IndexedN) continue;
    if (m->space == dsp56k::kSpaceX) return TableLoad{DspMemorySpace::X, m->ea.n, false};
    if (m->space == dsp56k::kSpaceY) return TableLoad{DspMemorySpace::Y, m->ea.n, false};
  }
  return std::nullopt;
}

// The immediate a parallel move puts into Rm; the long form's value is
// the extension word, which the decoder already moved into the record.
std::optional<std::uint32_t> immediate_into(const DspInstruction& r, std::uint8_t m) {
  // Only parallel records are examined, so a base set in another way yields no candidate.
  if (r.kind != DspInstructionKind::Parallel) return std::nullopt;
  for (std::size_t s = 0; s < r.move_count && s < r.moves.size(); ++s) {
    if (const auto* i = std::get_if<dsp56k::DspImmediateMove>(&r.moves[s]); i != nullptr && is_rn(i->destination, m)) {
      return i->value;
    }
  }
  return std::nullopt;
}

// Whether any record in positions (from, to) writes Rn or ends the flow.
bool stretch_disturbs(const std::vector<DspInstruction>& records, std::size_t from, std::size_t to, std::uint8_t n) {
  // Both ends are excluded, since the load at one and the jump at the other are the very records
  // being linked.
  for (std::size_t p = from + 1; p < to; ++p) {
    if (is_flow_ending(records[p]) || writes_address_register(records[p], n)) return true;
  }
  return false;
}

// Traces a jump through Rn back to its table. For MOVE #$0200,R1, then MOVEM P:(R1+N1),R0, then
// JMP (R0), the load is found first, with base R1, then the immediate, which gives P:$0200.
std::optional<JumpTableCandidate> candidate_of_jump(const std::vector<DspInstruction>& records, std::size_t i,
                                                    std::uint8_t n) {
  // Clamped at zero because the index is unsigned: a jump at record 40 searches down to 8, one at
  // record 10 down to 0.
  const std::size_t lowest_load = i > kLookBack ? i - kLookBack : 0;
  for (std::size_t j = i; j-- > lowest_load;) {
    const std::optional<TableLoad> load = table_load(records, j, n);
    if (!load || stretch_disturbs(records, j, i, n)) continue;
    // The first MOVEM of a pair steps the base itself and would count as a disturbance. When the
    // pair stands directly before the jump, the check therefore ends at that MOVEM, excluding it.
    const std::size_t stretch_end = load->post_increment_pair && j + 1 == i ? j - 1 : j;
    const std::size_t lowest_init = j > kLookBack ? j - kLookBack : 0;
    for (std::size_t k = j + 1; k-- > lowest_init;) {
      const std::optional<std::uint32_t> value = immediate_into(records[k], load->base);
      if (!value) continue;
      if (k < stretch_end && stretch_disturbs(records, k, stretch_end, load->base)) continue;
      return JumpTableCandidate{load->space, *value};
    }
    // The nearest undisturbed load decides. If its base cannot be found, earlier loads are not
    // tried, since they did not supply the jump's value.
    return std::nullopt;
  }
  return std::nullopt;
}

// The set merges jumps that share a table and keeps the candidates in order, which
// for_each_candidate needs to find each one's neighbour.
std::set<JumpTableCandidate> candidates_of(const std::vector<DspInstruction>& records) {
  std::set<JumpTableCandidate> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto* jump = std::get_if<dsp56k::DspJumpOperands>(&records[i].operands);
    if (jump == nullptr || jump->target.mode != DspEaMode::Indirect) continue;
    if (const auto c = candidate_of_jump(records, i, jump->target.n)) out.insert(*c);
  }
  return out;
}

// In a plain table each key is 0 and has no meaning; only the targets count.
struct CheckedTable {
  bool pair = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // key, target
  bool terminated = false;
  std::uint32_t terminator = 0;
};

// Takes a 64-bit address so that start + 3 near the top of the range finds nothing instead of
// wrapping to low memory.
std::optional<std::uint32_t> word_at(const DspWordMap& m, std::uint64_t address) {
  if (address > 0xFFFFFFFFu) return std::nullopt;
  const auto it = m.find(static_cast<std::uint32_t>(address));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// The entries of the table at `start`; `bound` is where the next candidate
// of the space starts, `stops` an entry address (not the first) that ends
// the table.
CheckedTable check_candidate(const DspWordMap& m, const std::set<std::uint32_t>& code, std::uint32_t start,
                             std::optional<std::uint32_t> bound, const std::function<bool(std::uint32_t)>& stops) {
  CheckedTable t;
  const std::uint64_t g = start;
  auto in_code = [&](std::optional<std::uint32_t> w) { return w && code.contains(*w); };
  const auto w0 = word_at(m, g);
  const auto w1 = word_at(m, g + 1);
  const auto w3 = word_at(m, g + 3);
  // Key and target pairs are told from plain targets by the first four words. With instructions at
  // $0100 and $0120, the words $414243, $0100, $414244, $0120 make a pair table, because the first
  // is no instruction address while the second and fourth are. The third is not tested.
  t.pair = w0 && w1 && w3 && !code.contains(*w0) && in_code(w1) && in_code(w3);
  for (std::uint64_t k = 0;; ++k) {
    const std::uint64_t a = g + (t.pair ? 2 * k : k);
    // Bound and stops are ignored for the first entry, because the table's own start may well
    // carry a symbol.
    if (k > 0 && (bound && a == *bound)) break;
    if (a > 0xFFFFFFFFu) break;
    if (k > 0 && stops && stops(static_cast<std::uint32_t>(a))) break;
    if (t.pair) {
      const auto key = word_at(m, a);
      const auto target = word_at(m, a + 1);
      if (!key || !target || !code.contains(*target)) break;
      // A key of zero or $FFFFFF closes the table without becoming an entry. Its value is kept so
      // that the terminator can be drawn as it was.
      if (*key == 0 || *key == 0xFFFFFF) {
        t.terminated = true;
        t.terminator = *key;
        break;
      }
      t.entries.emplace_back(*key, *target);
    } else {
      const auto target = word_at(m, a);
      // A plain table has no terminator; it ends at the first word that is absent or is not the
      // address of an instruction.
      if (!in_code(target)) break;
      t.entries.emplace_back(0, *target);
    }
  }
  return t;
}

// Each candidate with the start of the next candidate of its space.
template <typename Visit>
void for_each_candidate(const std::set<JumpTableCandidate>& candidates, Visit visit) {
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    const auto next = std::next(it);
    std::optional<std::uint32_t> bound;
    // Relies on the set keeping candidates of one space together in rising order. The last one of
    // a space has no bound.
    if (next != candidates.end() && next->space == it->space) bound = next->start;
    visit(*it, bound);
  }
}

std::string hex_label(char space, std::uint32_t address) { return fmt::format("L_{}{:04X}", space, address); }

// The quote and the backslash are refused because the text is put between single quotes in a dc
// line.
bool printable(unsigned c) { return c >= 0x20 && c <= 0x7E && c != '\'' && c != '\\'; }

}  // namespace

std::uint64_t jump_table_word_span(const JumpTable& table) {
  // The first entry's flag speaks for the whole table, as the builder gives all entries the same
  // one. Three pairs with a terminator span 7 words, three plain entries 3.
  const bool pair = !table.entries.empty() && table.entries.front().pair;
  if (!pair) return table.entries.size();
  return 2 * std::uint64_t{table.entries.size()} + (table.terminated ? 1 : 0);
}

std::set<JumpTableCandidate> find_dispatch_candidates(const DspProgram& program) {
  return candidates_of(decode_dsp_program(program.p_words));
}

// The caller supplies the instruction addresses. Unlike the listing below, this lets no symbol cut
// a table short and accepts a table with a single entry.
std::set<std::uint32_t> jump_table_targets(const DspProgram& program, const std::set<std::uint32_t>& instructions) {
  std::set<std::uint32_t> targets;
  for_each_candidate(find_dispatch_candidates(program), [&](const JumpTableCandidate& c, std::optional<std::uint32_t> bound) {
    const CheckedTable t = check_candidate(program.words(c.space), instructions, c.start, bound, {});
    for (const auto& [key, target] : t.entries) targets.insert(target);
  });
  return targets;
}

// Needs an analysis whose P labels are already final, since table and target names are copied from
// it here.
JumpTableListing build_jump_table_listing(const DspProgram& program, const DspProgramAnalysis& analysis) {
  const std::vector<DspInstruction> records = decode_dsp_program(program.p_words);
  const std::set<std::uint32_t> instructions = dsp_instruction_addresses(records);
  std::map<JumpTableCandidate, std::string> symbols;
  for (const DspSymbol& s : program.symbols) {
    std::optional<DspMemorySpace> space;
    if (s.space == DspSymbolSpace::X) space = DspMemorySpace::X;
    if (s.space == DspSymbolSpace::Y) space = DspMemorySpace::Y;
    if (s.space == DspSymbolSpace::P) space = DspMemorySpace::P;
    // When two symbols share a space and address, the later one in the program's list wins.
    // Symbols of other spaces are passed over.
    if (space) symbols.insert_or_assign(JumpTableCandidate{*space, s.value}, dsp_symbol_label(s));
  }
  JumpTableListing listing;
  for_each_candidate(candidates_of(records), [&](const JumpTableCandidate& c, std::optional<std::uint32_t> bound) {
    // A symbol inside the words marks the start of something else, so the table ends before it.
    const auto stops = [&](std::uint32_t a) { return symbols.contains(JumpTableCandidate{c.space, a}); };
    const CheckedTable t = check_candidate(program.words(c.space), instructions, c.start, bound, stops);
    // A single matching word may be chance, so at least two entries are required before the words
    // are shown as a table.
    if (t.entries.size() < 2) return;
    JumpTable table;
    table.space = c.space;
    table.start = c.start;
    table.terminated = t.terminated;
    table.terminator = t.terminator;
    // A program symbol is preferred, then a P label at the start, then a made-up name such as
    // L_x0200.
    if (const auto it = symbols.find(c); it != symbols.end()) {
      table.name = it->second;
    } else if (const auto label = label_at(analysis.p_labels, c.start); c.space == DspMemorySpace::P && label) {
      table.name = std::string(*label);
    } else {
      const char letter = c.space == DspMemorySpace::P ? 'p' : c.space == DspMemorySpace::X ? 'x' : 'y';
      table.name = hex_label(letter, c.start);
    }
    for (std::size_t k = 0; k < t.entries.size(); ++k) {
      JumpTableEntry e;
      e.pair = t.pair;
      e.key = t.entries[k].first;
      e.target = t.entries[k].second;
      e.index = k;
      const auto label = label_at(analysis.p_labels, e.target);
      // Without a label the target is named from its address, so $0120 becomes L_p0120.
      e.target_name = label ? std::string(*label) : hex_label('p', e.target);
      table.entries.push_back(std::move(e));
    }
    listing.emplace(c, std::move(table));
  });
  return listing;
}

// Draws the name, the entries and the terminator, advancing the address by the words each line
// covers. Pass a null analysis for X and Y tables, as the labels it holds belong to P addresses.
void render_jump_table(DspListingBuilder& out, const JumpTable& table, const DspProgramAnalysis* analysis,
                       bool annotate, bool spacing) {
  if (spacing) ensure_blank_line_after_code(out);
  out.end_line(out.label_line(table.name), DspLineKind::Label);
  std::uint32_t a = table.start;
  auto label_line = [&](std::uint32_t address) {
    if (analysis == nullptr) return;
    if (const auto label = label_at(analysis->p_labels, address)) {
      out.end_line(out.label_line(*label), DspLineKind::Label);
    }
  };
  for (std::size_t k = 0; k < table.entries.size(); ++k) {
    const JumpTableEntry& e = table.entries[k];
    // The first entry's address already carries the table's name; later ones may have labels of
    // their own.
    if (k > 0) label_line(a);
    std::string line;
    std::string comment;
    if (e.pair) {
      // a56 puts one or three characters where they stand in the word but
      // left-aligns two ('AB' is $414200): a key it would move is hexadecimal.
      auto text = word_text_right(e.key);
      if (text && out.syntax() == dsp56k::DspSyntax::A56 && text->size() == 2) text.reset();
      if (text) {
        line = fmt::format("\tdc\t'{}',{}", *text, e.target_name);
      } else {
        line = fmt::format("\tdc\t${:06X},{}", e.key, e.target_name);
      }
      // The comment accepts left-aligned text too. The key $414200 stays hexadecimal in the
      // operand but reads 'AB' in the comment, because only the operand has to assemble back to
      // the same word.
      if (const auto left = word_text_left(e.key)) {
        comment = fmt::format("entry {}: '{}' -> {}", e.index, *left, e.target_name);
      } else {
        comment = fmt::format("entry {}: ${:06X} -> {}", e.index, e.key, e.target_name);
      }
    } else {
      line = fmt::format("\tdc\t{}", e.target_name);
      comment = fmt::format("entry {}", e.index);
    }
    if (annotate) append_comment(line, comment);
    out.end_line(line, DspLineKind::Body, a);
    a += e.pair ? 2 : 1;
  }
  if (table.terminated) {
    // Here the address is just past the last pair, which is where the terminator lies, and a label
    // may stand there as well.
    label_line(a);
    std::string line = fmt::format("\tdc\t${:06X}", table.terminator);
    if (annotate) append_comment(line, table.terminator == 0xFFFFFF ? "table terminator (-1)" : "table terminator");
    out.end_line(line, DspLineKind::Body, a);
  }
  if (spacing) out.end_line("", DspLineKind::Blank);
}

// Parallel and MOVEP records keep their effects in move slots, so each used slot is asked in turn.
// All other kinds are judged by their operands.
bool writes_address_register(const DspInstruction& record, std::uint8_t n) {
  if (record.kind == DspInstructionKind::Parallel || record.kind == DspInstructionKind::Movep) {
    for (std::size_t s = 0; s < record.move_count && s < record.moves.size(); ++s) {
      if (std::visit(MoveWritesRn{n}, record.moves[s])) return true;
    }
    return false;
  }
  return std::visit(OperandsWriteRn{n}, record.operands);
}

// Reads a word as right-aligned text by skipping leading zero bytes: $000041 gives "A" and $004142
// gives "AB". A zero after the first character is not printable, so $414200 gives nothing, and
// neither does an all-zero word.
std::optional<std::string> word_text_right(std::uint32_t word) {
  const unsigned bytes[3] = {(word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu};
  std::size_t first = 0;
  while (first < 3 && bytes[first] == 0) ++first;
  if (first == 3) return std::nullopt;
  std::string text;
  for (std::size_t i = first; i < 3; ++i) {
    if (!printable(bytes[i])) return std::nullopt;
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

// Tries the right-aligned reading first, then text followed by zero bytes: $414200 gives "AB" and
// $410000 gives "A".
std::optional<std::string> word_text_left(std::uint32_t word) {
  if (auto right = word_text_right(word)) return right;
  const unsigned bytes[3] = {(word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu};
  // A leading zero byte means the word could only have been right-aligned, and that reading has
  // already failed.
  if (bytes[0] == 0) return std::nullopt;
  std::string text;
  std::size_t i = 0;
  for (; i < 3 && bytes[i] != 0; ++i) {
    if (!printable(bytes[i])) return std::nullopt;
    text.push_back(static_cast<char>(bytes[i]));
  }
  // After the first zero byte the rest must be zero too, so $410042 is refused rather than cut to
  // "A".
  for (; i < 3; ++i) {
    if (bytes[i] != 0) return std::nullopt;
  }
  return text;
}

}  // namespace vq::dsp_dis
