/*
 * Derives labels and types for the A4, A5 and A6 slots a compiled GFA-BASIC program uses. One pass
 * over the listed addresses gathers the displacements, the widths used on A5 slots and the names
 * suggested by nearby strings or buffer allocations. Names are given out after that pass, for A4,
 * then A6, then A5, through one shared set of used labels, so this order can affect the result.
 * Last, the gathered widths sort A5 slots into floats and string descriptors, floats first because
 * a descriptor must not be one.
 */
#include "gfa/gfa_program_labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "gfa/gfa_labels.hpp"
#include "gfa/gfa_patterns.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

// Null for any other operand form; the places that dereference the result unchecked have first
// passed gfa_pl_a5_negative on the same operand.
const m::AddrDisp* gfa_pl_disp(const m::Operand& op) { return op.get<m::AddrDisp>(); }

bool gfa_pl_a5_negative(const m::Operand& op) {
  const auto* d = gfa_pl_disp(op);
  return d != nullptr && d->an == 5 && d->disp < 0;
}

bool gfa_pl_is_move(const m::DecodedInstruction& insn) { return m::class_facts(insn).effect == m::EffectKey::Move; }

bool gfa_pl_sized(const m::DecodedInstruction& insn, std::uint8_t code) {
  return insn.size.kind == m::SizeKind::Integer && insn.size.code == code;
}

// A copy between (A0)+ and a data register, either way.
bool gfa_pl_a0_copy(const m::DecodedInstruction& insn) {
  const auto post_a0 = [](const m::Operand& op) {
    const auto* p = op.get<m::AddrPostInc>();
    return p != nullptr && p->reg == 0;
  };
  const auto data = [](const m::Operand& op) { return op.get<m::DataReg>() != nullptr; };
  return (post_a0(insn.operands[0]) && data(insn.operands[1])) ||
         (data(insn.operands[0]) && post_a0(insn.operands[1]));
}

// The operand an instruction writes: the second, or the only one.
const m::Operand& gfa_pl_destination(const m::DecodedInstruction& insn) {
  // An instruction without operands yields an empty operand, which the slot tests reject.
  return insn.operands[1].empty() ? insn.operands[0] : insn.operands[1];
}

bool gfa_pl_calls(const m::DecodedInstruction& insn) { return m::flow_of(insn.mnemonic_class) == m::FlowKind::Call; }

// A call through d16(An) or a jump there (JSR, JMP): no branch has such a
// target.
bool gfa_pl_calls_or_jumps(const m::DecodedInstruction& insn) {
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Call || flow == m::FlowKind::Jump;
}

// The distinct displacements seen, one bit for each of the 65,536: a list
// searched on every operand cost a pass over all those seen so far, and
// random bytes give tens of thousands.
class GfaPlDisplacements {
 public:
  // Shifting by 32768 maps -32768 to bit 0, -32 to bit 32736 and 32767 to bit 65535, so walking
  // the bits upward gives signed order without a sort.
  void add(std::int16_t d) { seen_[static_cast<std::size_t>(int{d} + 32768)] = true; }
  // Ascending.
  std::vector<std::int16_t> sorted() const {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      if (seen_[i]) out.push_back(static_cast<std::int16_t>(static_cast<int>(i) - 32768));
    }
    return out;
  }

 private:
  std::vector<bool> seen_ = std::vector<bool>(65536);
};

}  // namespace

GfaProgramLabels annotate_gfa_program(const GfaProgramPassInputs& in) {
  GfaProgramLabels out;
  const auto addresses = in.addresses;
  const std::size_t n = addresses.size();
  // Takes a position in the address list, not an address, so i + 1 means the next listed
  // instruction whatever the length of this one. Gives none past the end, without a decoder,
  // outside the code image, and for data or an incomplete decode; the look-ahead scans below rely
  // on that to stop.
  const auto decode_at = [&](std::size_t pos) -> std::optional<m::DecodedInstruction> {
    if (pos >= n || !in.decode) return std::nullopt;
    const std::uint32_t a = addresses[pos];
    // The comparison with the base comes first so that the unsigned subtraction cannot wrap.
    if (a < in.code.base || a - in.code.base >= in.code.image.size()) return std::nullopt;
    auto insn = in.decode(in.code.image.subspan(a - in.code.base), a, in.code.cpu, in.code.fpu);
    if (insn.status != m::kStatusComplete || insn.is_data()) return std::nullopt;
    return insn;
  };

  GfaPlDisplacements a4_seen;
  GfaPlDisplacements a5_seen;
  GfaPlDisplacements a6_call_seen;
  std::unordered_set<std::int16_t> lea_a5_slots;
  std::unordered_set<std::int16_t> word_a5_slots;
  std::unordered_set<std::int16_t> long_a5_slots;
  std::unordered_set<std::int16_t> float_copy_slots;
  // Filled with try_emplace, so the first name found for a slot in list order stays, whether a
  // string or a buffer suggested it.
  std::unordered_map<std::int16_t, std::string> a5_slot_names;
  std::unordered_set<std::string> used_labels;

  for (std::size_t i = 0; i < n; ++i) {
    const auto decoded = decode_at(i);
    if (!decoded) continue;
    const m::DecodedInstruction& insn = *decoded;

    // a. A variable block loaded into A0/A1, and a float copied out of it.
    if (m::class_facts(insn).effect == m::EffectKey::Lea && gfa_pl_a5_negative(insn.operands[0])) {
      const auto* to = insn.operands[1].get<m::AddrReg>();
      if (to != nullptr && (to->reg == 0 || to->reg == 1)) {
        const std::int16_t d = gfa_pl_disp(insn.operands[0])->disp;
        lea_a5_slots.insert(d);
        // A float here is six bytes, copied as a long and then a word. LEA -24(A5),A0, MOVE.L
        // (A0)+,D0, MOVE.W (A0)+,D1 marks slot -24.
        if (i + 2 < n) {
          const auto first = decode_at(i + 1);
          const auto second = decode_at(i + 2);
          if (first && second && gfa_pl_is_move(*first) && gfa_pl_sized(*first, m::InstructionSize::kLong) &&
              gfa_pl_is_move(*second) && gfa_pl_sized(*second, m::InstructionSize::kWord) &&
              gfa_pl_a0_copy(*first) && gfa_pl_a0_copy(*second)) {
            float_copy_slots.insert(d);
          }
        }
      }
    }

    // b. The displacements off A4, A5 and A6.
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const auto* d = gfa_pl_disp(insn.operands[slot]);
      if (d == nullptr) continue;
      if (d->an == 4) {
        a4_seen.add(d->disp);
      } else if (d->an == 5 && d->disp < 0) {
        a5_seen.add(d->disp);
        // The widths are kept apart because the float and descriptor tests at the end ask which
        // offsets were used as words and which as longs.
        if (gfa_pl_sized(insn, m::InstructionSize::kWord)) word_a5_slots.insert(d->disp);
        if (gfa_pl_sized(insn, m::InstructionSize::kLong)) long_a5_slots.insert(d->disp);
      } else if (d->an == 6 && d->disp < 0 && in.collect_a6_calls &&
                 gfa_pl_calls_or_jumps(insn)) {
        a6_call_seen.add(d->disp);
      }
    }

    // c. A variable named after the string the program hands to a call
    // whose result it then stores.
    if (const auto value = string_pointer_setup_value(insn); value && i + 1 < n) {
      const auto length_load = decode_at(i + 1);
      const auto* imm = length_load ? length_load->operands[0].get<m::Immediate>() : nullptr;
      const auto* d0 = length_load ? length_load->operands[1].get<m::DataReg>() : nullptr;
      const std::uint32_t count = imm != nullptr ? (imm->value & 0xFFu) : 0;
      if (length_load && m::class_facts(*length_load).effect == m::EffectKey::Moveq && d0 != nullptr && d0->reg == 0 &&
          count >= 1 && count <= 64) {
        std::optional<std::string> text;
        const std::uint32_t v = *value;
        if (v >= in.image.base && v - in.image.base < in.image.image.size()) {
          const std::size_t from = v - in.image.base;
          const std::size_t cap = std::min<std::size_t>(count, in.image.image.size() - from);
          std::size_t len = 0;
          while (len < cap && in.image.image[from + len] >= 0x20 && in.image.image[from + len] <= 0x7E) ++len;
          // Keeps the leading run of printable ASCII, cut at the given length and at the end of
          // the image. Fewer than two characters count as no text, which leaves the string to the
          // caller's string_comment, if there is one.
          if (len >= 2) text.emplace(reinterpret_cast<const char*>(in.image.image.data() + from), len);
        }
        if (!text && in.string_comment) text = in.string_comment(v, in.image.base, in.image.image);
        const auto word = text ? gfa_text_label_word(*text) : std::nullopt;
        bool call_seen = false;
        // Looks at most six instructions past the pointer setup, and not at all when the text gave
        // no word. A second pointer setup ends the search, as what follows belongs to another
        // string.
        for (std::size_t k = 1; word && k <= 6 && i + k < n; ++k) {
          const auto next = decode_at(i + k);
          if (!next || string_pointer_setup_value(*next)) break;
          // The calls between the load and the store go by; any other end
          // of the straight line, and a compare or test, ends the search.
          if (gfa_pl_calls(*next)) {
            call_seen = true;
            continue;
          }
          if (gfa_ends_straight_line_flow(*next) || m::compares_or_tests(*next)) break;
          // A slot written directly ends the search unnamed. The slot that gets the name is a
          // first operand, as in LEA -40(A5),A0 after the call.
          if (gfa_pl_a5_negative(gfa_pl_destination(*next))) break;
          if (gfa_pl_is_move(*next)) {
            const auto* a0 = next->operands[0].get<m::AddrReg>();
            const auto* push = next->operands[1].get<m::AddrPreDec>();
            if (a0 != nullptr && a0->reg == 0 && push != nullptr && push->reg == 7) break;
          }
          if (gfa_pl_a5_negative(next->operands[0])) {
            // An instruction that cannot be decoded here counts as no condition, so the name is
            // still given.
            const auto after = decode_at(i + k + 1);
            // ... unless a Bcc (a branch on a condition) tests the value.
            if (call_seen && (!after || m::class_facts(*after).effect != m::EffectKey::Condition)) {
              a5_slot_names.try_emplace(gfa_pl_disp(next->operands[0])->disp, "GFA_" + *word);
            }
            // The first such slot settles the search, named or not.
            break;
          }
        }
      }
    }

    // d. The store of a buffer the run-time's MALLOC just gave.
    if (gfa_pl_calls(insn)) {
      const auto* target = gfa_pl_disp(insn.operands[0]);
      if (target != nullptr &&
          ((target->an == 4 && target->disp == -20546) || (target->an == 6 && target->disp == -32))) {
        // The result must reach an A5 variable within three instructions, and the first one
        // written takes the name.
        for (std::size_t k = 1; k <= 3; ++k) {
          const auto next = decode_at(i + k);
          if (!next) break;
          if (gfa_pl_a5_negative(gfa_pl_destination(*next))) {
            const std::int16_t d = gfa_pl_disp(gfa_pl_destination(*next))->disp;
            // The displacement is negated as an int, so -40 gives GFA_BUF_0028 and even -32768
            // gives 8000 without overflow.
            a5_slot_names.try_emplace(d, fmt::format("GFA_BUF_{:04X}", -static_cast<int>(d)));
            break;
          }
        }
      }
    }
  }

  const std::vector<std::int16_t> a4_displacements = a4_seen.sorted();
  const std::vector<std::int16_t> a5_displacements = a5_seen.sorted();
  const std::vector<std::int16_t> a6_call_displacements = a6_call_seen.sorted();
  const auto name_slot = [&](std::uint8_t reg, std::int16_t d, std::string wanted) {
    std::string label = unique_label_name(std::move(wanted), used_labels);
    // The label is copied into the map before the next line moves it away.
    out.slot_labels.emplace(GfaSlotKey{reg, d}, label);
    out.labels.push_back({std::move(label), d});
  };

  for (const std::int16_t d : a4_displacements) {
    // Negative offsets from A4 are looked up as run-time routines, the others as workspace slots;
    // an offset unknown to its lookup gets no label.
    if (d < 0) {
      if (const auto routine = gfa_routine_at_a4_offset(d)) name_slot(4, d, gfa_call_label(routine->label));
    } else if (const std::string_view text = gfa_a4_slot_text(d); !text.empty()) {
      name_slot(4, d, gfa_workspace_label(text));
    }
  }

  static const GfaCallTargetContext kNoTargets{};
  const GfaCallTargetContext& targets = in.targets != nullptr ? *in.targets : kNoTargets;
  for (const std::int16_t d : a6_call_displacements) {
    std::optional<std::uint32_t> target;
    if (targets.a6_base) {
      // The displacement is sign-extended and then added modulo 2^32, so -32 subtracts 32. With a
      // base of 0x8100, text at 0x10000 and a basepage offset of 0x100, the target is 0x17FE0. A
      // sum that wraps out of the text is dropped by the range test below.
      target = *targets.a6_base + static_cast<std::uint32_t>(static_cast<std::int32_t>(d)) + targets.text_start -
               targets.basepage_offset;
    }
    std::optional<std::string_view> name;
    // The test against text_end must precede the subtraction, which would wrap for a target beyond
    // it.
    if (target && *target >= targets.text_start && *target < targets.text_end &&
        targets.text_end - *target >= kGfaOpeningSize) {
      // The opening must lie inside the bytes the context holds too.
      const std::size_t from = *target - targets.text_start;
      if (from <= targets.text.size() && targets.text.size() - from >= kGfaOpeningSize) {
        if (const GfaRoutineSample* sample = match_gfa_routine_prefix(targets.text.subspan(from))) {
          name = sample->label;
        }
      }
    }
    // Matching code bytes take precedence; the name known for the offset is used only if they gave
    // none and gfa_call_target_is_named accepts it for this target.
    if (!name) {
      if (const auto routine = gfa_routine_at_a6_offset(d);
          routine && gfa_call_target_is_named(routine->label, target, targets)) {
        name = routine->label;
      }
    }
    if (name) name_slot(6, d, gfa_call_label(*name));
  }

  if (!a5_slot_names.empty()) {
    // Walks the sorted displacements and not the unordered map, so that names are given out in the
    // same order on each run.
    for (const std::int16_t d : a5_displacements) {
      if (const auto it = a5_slot_names.find(d); it != a5_slot_names.end()) name_slot(5, d, it->second);
    }
  }

  out.float_slots = float_copy_slots;
  for (const std::int16_t d : lea_a5_slots) {
    const auto exponent = static_cast<std::int16_t>(d + 6);
    // Adding 8 makes the remainder of a negative number non-negative: -24 gives 0 and passes, -20
    // gives 4 and does not. Slot -24 is then a float if -18 is used as a word and is not itself
    // loaded as a block.
    if (((d % 8) + 8) % 8 == 0 && word_a5_slots.contains(exponent) && !lea_a5_slots.contains(exponent)) {
      out.float_slots.insert(d);
    }
  }
  // A descriptor is a four-byte pointer followed by a word length. Slot -14 qualifies if -10 is
  // used as a word, but not as a long or as the start of a block. It reads float_slots, so it must
  // run after the loop above has completed them.
  const auto descriptor_candidate = [&](std::int16_t d) {
    const auto length = static_cast<std::int16_t>(d + 4);
    if (!out.float_slots.contains(d) && word_a5_slots.contains(length) && !lea_a5_slots.contains(length) &&
        !long_a5_slots.contains(length)) {
      out.string_descriptor_slots.insert(d);
    }
  };
  // A slot may be proposed by both loops; inserting it twice changes nothing.
  for (const std::int16_t d : lea_a5_slots) descriptor_candidate(d);
  for (const std::int16_t d : long_a5_slots) descriptor_candidate(d);
  return out;
}

}  // namespace zuviz
