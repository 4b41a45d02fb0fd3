#include "pipeline/text_rescan.hpp"

#include <algorithm>
#include <optional>

#include "classify/code_discovery_decode.hpp"
#include "classify/dispatch_tables.hpp"
#include "classify/plausibility.hpp"
#include "classify/vector_stores.hpp"
#include "input/decode_front.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

namespace m = vq::m68k;

constexpr std::uint32_t kProgramHeaderSize = 28;
// Zero bytes up to this far before a label or pointer target are padding.
constexpr std::uint32_t kMaxZeroGap = 32;

// The instructions before the current one that the vector-store and
// dispatch-table tests decode again: at most 12 and 8 of them, plus the
// current one.
constexpr std::size_t kRecentKept = 16;

bool holds(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }

// The first member of an ascending list above an address, for addresses that
// only grow: the scan asks once or twice per instruction, so a cursor that
// moves forward replaces a search over tens of thousands of labels.
class AscendingCursor {
 public:
  explicit AscendingCursor(std::span<const std::uint32_t> sorted) : sorted_(sorted) {}

  std::optional<std::uint32_t> first_above(std::uint32_t a) {
    while (next_ < sorted_.size() && sorted_[next_] <= a) ++next_;
    if (next_ == sorted_.size()) return std::nullopt;
    return sorted_[next_];
  }

 private:
  std::span<const std::uint32_t> sorted_;
  std::size_t next_ = 0;
};

// Asked of the form table's flow, not of the mnemonic text: the scan asks
// for every instruction of the TEXT, and the text compares cost more than
// the rest of the test. A jump or a return ends the flow.
bool ends_flow(const m::DecodedInstruction& insn) {
  if (insn.holds_data_word()) return true;
  if (insn.status != m::kStatusComplete) return true;
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Jump || flow == m::FlowKind::Return;
}

class Scan {
 public:
  explicit Scan(const TextRescanInputs& in) : in_(in), decode_(in.cpu, in.fpu) {
    if (in.quiet_steps != nullptr && in.quiet_steps->serves(in.image, in.text_start, in.cpu, in.fpu)) {
      quiet_ = in.quiet_steps;
    }
    // Nearly every address the scan records lies in the TEXT or right after
    // it; as bits they cost no allocation each.
    const std::uint64_t window = std::uint64_t{in.image.size()} + 1;
    for (AddressSet* set : {&out_.code_targets, &out_.pc_relative_refs, &out_.flow_breaks,
                            &out_.insn_interior_words}) {
      set->set_window(in.text_start, window);
    }
    for (const std::uint32_t t : or_empty(in.reloc_targets)) {
      if (t % 2 == 0 && t >= in.text_start && t < in.text_end) reloc_text_targets_.push_back(t);
    }
    targets_ = AscendingCursor(reloc_text_targets_);
  }

  TextRescan run() {
    for (const std::uint32_t h : in_.program_headers) {
      if (h > 0xFFFFFFFFu - kProgramHeaderSize) continue;
      add_reference(0, h + kProgramHeaderSize);
    }
    for (const auto& [start, end] : in_.inline_data_ranges) {
      out_.code_targets.add(end);
      out_.flow_breaks.add(start);
      out_.flow_breaks.add(end);
      out_.pc_relative_refs.add(start);
    }
    scan();
    relocated_pointers();
    auto& refs = out_.code_ref_srcs;
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    refs.shrink_to_fit();
    return std::move(out_);
  }

 private:
  static const AddressSet& or_empty(const AddressSet* set) {
    static const AddressSet empty;
    return set != nullptr ? *set : empty;
  }

  void add_reference(std::uint32_t source, std::uint32_t target) {
    out_.code_targets.add(target);
    out_.code_ref_srcs.emplace_back(source, target);
  }

  // The end of the skip interval that holds `a`, if one does; `a` only
  // grows from one call to the next.
  std::optional<std::uint32_t> skip_end(std::uint32_t a) {
    const auto& spans = in_.skip_intervals;
    while (next_skip_ < spans.size() && spans[next_skip_].second <= a) ++next_skip_;
    if (next_skip_ == spans.size() || a < spans[next_skip_].first) return std::nullopt;
    return spans[next_skip_].second;
  }

  // Where a run of zero bytes from `off` up to a close label or pointer
  // target ends.
  std::optional<std::size_t> zero_gap_end(std::size_t off, std::uint32_t a) {
    const auto label = labels_.first_above(a);
    const auto target = targets_.first_above(a);
    if (!label && !target) return std::nullopt;
    const std::uint32_t b = std::min(label.value_or(0xFFFFFFFFu), target.value_or(0xFFFFFFFFu));
    const std::size_t to = b - in_.text_start;
    if (to <= off || to > in_.image.size() || b - a > kMaxZeroGap) return std::nullopt;
    const auto gap = in_.image.subspan(off, to - off);
    if (!std::all_of(gap.begin(), gap.end(), [](std::uint8_t x) { return x == 0; })) return std::nullopt;
    return to;
  }

  void scan() {
    const std::size_t size = in_.image.size();
    std::size_t off = 0;
    while (off < size) {
      const std::uint32_t a = in_.text_start + static_cast<std::uint32_t>(off);
      if (const auto end = skip_end(a)) {
        // An interval never ends at or before the address it holds, so the
        // scan always moves on.
        off = *end - in_.text_start;
        recent_.clear();
        quiet_streak_ = 0;
        continue;
      }
      if (const auto to = zero_gap_end(off, a)) {
        off = *to;
        recent_.clear();
        quiet_streak_ = 0;
        continue;
      }
      const std::uint32_t n = decode_at(off, a);
      // Every look-back of the latest item read only words of its run:
      // the items after it that repeat it say nothing either.
      off = quiet_streak_ >= recent_.size() && in_.image[off] != 0 ? past_repeats(off, a) : off + n;
    }
  }

  // Past the words after the quiet one-word item at `off` that decode as it
  // does, up to a skip interval; the look-back list as they leave it. A
  // word whose first byte is not zero starts no gap of zeros.
  std::size_t past_repeats(std::size_t off, std::uint32_t a) {
    const std::size_t repeats = repeated_decodes(in_.image, off);
    std::size_t taken = 0;
    while (taken < repeats && !skip_end(a + 2 * static_cast<std::uint32_t>(taken + 1))) ++taken;
    last_quiet_ = off + 2 * taken;
    push_repeated_offsets(recent_, kRecentKept, last_quiet_, taken);
    quiet_streak_ += taken;
    return last_quiet_ + 2;
  }

  // Decodes the instruction at `a` and records what it says; answers the
  // bytes it covers, at least 2.
  std::uint32_t decode_at(std::size_t off, std::uint32_t a) {
    if (recent_.size() == 4 * kRecentKept) {
      recent_.erase(recent_.begin(), recent_.end() - (kRecentKept - 1));
    }
    recent_.push_back(off);
    // A quiet instruction says nothing to the scan but the bytes it covers.
    const std::uint8_t quiet = quiet_ != nullptr ? quiet_->length_at(a) : 0;
    std::optional<m::DecodedInstruction> decoded;
    if (quiet == 0) decoded.emplace(decode_(in_.image.subspan(off), a));
    std::uint32_t n = quiet != 0 ? quiet : std::max<std::uint32_t>(decoded->length, 2);
    // A label inside the instruction cuts it: the scan goes on at the label.
    if (const auto c = labels_.first_above(a);
        c && std::uint64_t{*c} < std::uint64_t{a} + n && (*c - a) % 2 == 0 && *c - a >= 2) {
      n = *c - a;
    }
    for (std::uint32_t k = 2; k < n; k += 2) out_.insn_interior_words.add(a + k);
    if (quiet != 0) {
      // A quiet instruction records nothing and names no place.
      lengthen_streak(off, n == 2 && in_word_run(in_.image, off));
      return n;
    }
    const m::DecodedInstruction& insn = *decoded;
    if (ends_flow(insn)) out_.flow_breaks.add(a + n);
    const bool is_jump =
        insn.mnemonic_class == m::MnemonicClass::Jsr || insn.mnemonic_class == m::MnemonicClass::Jmp;

    const auto text_size = static_cast<std::uint32_t>(in_.image.size());
    const VectorStore store = find_vector_store(insn, in_.text_start, in_.text_end, in_.image,
                                                text_size, recent_, n, in_.cpu, in_.fpu);
    if (store.found) add_reference(a, store.handler);
    const auto table =
        match_bra_jump_table(insn, in_.text_start, in_.text_end, in_.image, recent_, off, n, in_.cpu, in_.fpu);
    if (table) {
      // A table of branches lists each entry's address and then its target.
      const bool bra_table = table->kind == 0;
      for (std::size_t i = bra_table ? 1 : 0; i < table->entries.size(); i += bra_table ? 2 : 1) {
        add_reference(a, table->entries[i]);
      }
      if (table->end > table->start) {
        out_.flow_breaks.add(table->start);
        out_.flow_breaks.add(table->end);
      }
    }
    for (std::size_t slot = 0; slot < 2; ++slot) operand(insn.operands[slot], a, is_jump, store);
    // A one-word item of a run of its word that records nothing (no
    // reference, break or interior word; its operands name no place)
    // lengthens the streak of that word.
    lengthen_streak(off, n == 2 && in_word_run(in_.image, off) && !ends_flow(insn) && !is_jump && !store.found &&
                             !table && vq::m68k::reads_nothing_of_its_place(insn));
    return n;
  }

  // Counts the item at `off` into the streak of its word when it recorded
  // nothing (`silent`), or ends the streak.
  void lengthen_streak(std::size_t off, bool silent) {
    const bool repeats = silent && quiet_streak_ > 0 && off == last_quiet_ + 2 &&
                         in_.image[off] == in_.image[last_quiet_] && in_.image[off + 1] == in_.image[last_quiet_ + 1];
    quiet_streak_ = !silent ? 0 : repeats ? quiet_streak_ + 1 : 1;
    last_quiet_ = off;
  }

  void operand(const m::Operand& op, std::uint32_t a, bool is_jump, const VectorStore& store) {
    if (const auto* b = op.get<m::BranchTarget>()) {
      add_reference(a, b->addr);
      return;
    }
    std::optional<std::uint32_t> value;
    if (const auto* s = op.get<m::AbsShort>()) value = s->addr;
    if (const auto* l = op.get<m::AbsLong>()) value = l->addr;
    if (const auto* i = op.get<m::Immediate>()) value = i->value;
    if (value) {
      if (is_jump || (store.found && *value == store.handler)) add_reference(a, *value);
      return;
    }
    if (const auto* p = op.get<m::PcDisp>()) {
      const std::uint32_t t = p->addr;
      if (t < in_.text_start || t > in_.text_end) return;
      out_.pc_relative_refs.add(t);
      if (in_.mid_insn_refs != nullptr) {
        if (const auto it = in_.mid_insn_refs->find(t); it != in_.mid_insn_refs->end()) {
          out_.pc_relative_refs.add(it->second);
        }
      }
    }
  }

  // Relocated longs that no decoded instruction holds as an operand and that
  // point at an instruction found by flow.
  void relocated_pointers() {
    for (const std::uint32_t r : in_.relocations) {
      if (out_.insn_interior_words.contains(r)) continue;
      const std::uint64_t o = r >= in_.text_start ? r - in_.text_start : 0;
      if (o + 32 > in_.file.size()) continue;
      const auto stored = vq::read_be32(in_.file, static_cast<std::size_t>(o + kProgramHeaderSize));
      if (!stored) continue;
      const std::uint32_t v = in_.text_start + *stored;
      if (v >= in_.text_start && v < in_.text_end && holds(in_.flow_insn_starts, v) &&
          is_plausible_insn_at(v, in_.text_start, in_.image, in_.cpu, in_.fpu)) {
        add_reference(r, v);
      }
    }
  }

  const TextRescanInputs& in_;
  const QuietSteps* quiet_ = nullptr;
  RepeatDecoder decode_;  // the scan's own decodes, item after item
  std::vector<std::uint32_t> reloc_text_targets_;  // ascending
  AscendingCursor labels_{in_.label_boundaries};
  AscendingCursor targets_{{}};
  std::size_t next_skip_ = 0;  // the first skip interval not wholly below the scan
  // Image offsets decoded since the last step-over, the latest ones only.
  std::vector<std::uint64_t> recent_;
  // The items in a row, up to the latest, of one word at consecutive
  // offsets that recorded nothing, and the latest one's offset.
  std::size_t quiet_streak_ = 0;
  std::size_t last_quiet_ = 0;
  TextRescan out_;
};

}  // namespace

TextRescan rescan_text(const TextRescanInputs& in) { return Scan(in).run(); }

}  // namespace zuviz
