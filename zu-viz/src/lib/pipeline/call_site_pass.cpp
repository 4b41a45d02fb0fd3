/*
 * Walks the flow list in order and collects comments on library and run-time calls, library votes,
 * annotation records and new label addresses in one CallSiteProduct. An instruction is first tried
 * as a direct call, and the answer decides whether the GFA-BASIC register comments follow. Those
 * come from one object, set up before the walk, that writes into the same product. A callee is
 * matched by its bytes first and by its label second. Labels are gathered after the walk, because
 * the targets of the A6 dispatch table only become known during it.
 */
#include "pipeline/call_site_pass.hpp"

#include <algorithm>
#include <unordered_map>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/annotation_label_names.hpp"
#include "pipeline/gfa_call_comments.hpp"
#include "pipeline/gfa_dispatch.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "labels/label_interning.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/runtime_services.hpp"
#include "gfa/gfa_comments.hpp"
#include "render/text_walk.hpp"
#include "vq/annotate/records.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m68k = vq::m68k;
using CommentMap = CommentTable;

// The operand forms accepted here carry a resolved address. A call through a register has none and
// answers nullopt, which annotate_direct_call turns into NotDirect so that the register comments
// get their turn.
std::optional<std::uint32_t> direct_target(const m68k::DecodedInstruction& insn) {
  constexpr std::array<std::string_view, 4> kCalls = {"BSR", "JSR", "BSR.W", "BSR.S"};
  if (std::find(kCalls.begin(), kCalls.end(), insn.mnemonic) == kCalls.end()) return std::nullopt;
  const m68k::Operand& op = insn.operands[0];
  if (const auto* a = op.get<m68k::AbsShort>()) return a->addr;
  if (const auto* a = op.get<m68k::AbsLong>()) return a->addr;
  if (const auto* a = op.get<m68k::PcDisp>()) return a->addr;
  if (const auto* a = op.get<m68k::BranchTarget>()) return a->addr;
  return std::nullopt;
}

// BSR or JSR as the word at `a`: only those can be direct calls, so outside
// a GFA-BASIC program, whose base-register operands and indirect calls are
// read too, the other instructions need no decoding.
bool may_be_direct_call(const AnnotationInputs& in, std::uint32_t a) {
  const std::span<const std::uint8_t> code = image_bytes_from(in.image, a);
  if (code.size() < 2) return false;
  const unsigned w = (unsigned{code[0]} << 8) | code[1];
  // The first mask drops the displacement byte of a BSR, the second the mode and register bits of
  // a JSR. JSR to a long address is $4EB9, which masks to $4E80 and passes; the matching JMP is
  // $4EF9, which masks to $4EC0 and does not.
  return (w & 0xFF00u) == 0x6100u || (w & 0xFFC0u) == 0x4E80u;
}

// A system call comment made earlier says what the call does better than a
// library description: a wrapper keeps it alone.
bool names_a_system_call(const CommentMap& comments, std::uint32_t a) {
  const std::string* found = comments.find(a);
  if (found == nullptr) return false;
  const std::string_view c = *found;
  for (const std::string_view head : {"GEMDOS ", "BIOS ", "XBIOS ", "AES ", "VDI ", "Line-A"}) {
    if (c.starts_with(head)) return true;
  }
  // The heads above must open the comment, while this phrase counts wherever it stands in the
  // text.
  return c.find("runtime startup preamble") != std::string_view::npos;
}

// Recogniser texts end up in listing comments; none may end the line.
void add_comment(CommentMap& comments, std::uint32_t a, std::string_view text) {
  add_address_comment(comments, a, comment_safe(text));
}

AnnotationRecord gfa_record(AnnotationKind kind, std::uint32_t a, std::string text,
                            std::string_view routine) {
  AnnotationRecord r;
  r.address = a;
  r.kind = kind;
  r.call = std::string(routine);
  r.text = std::move(text);
  // A record starts out as certain; a6_call lowers the confidence when the slot leads to no named
  // routine.
  r.confidence = AnnotationConfidence::Certain;
  r.name_evidence = NameEvidence::None;
  return r;
}

LibraryCallSite call_site_of(const AnnotationInputs& in, const m68k::DecodedInstruction& insn,
                             std::size_t index) {
  // The index is the position of the call in the flow list handed over beside it, so the two must
  // come from the same list: a service can then step from the call to its neighbours.
  return LibraryCallSite{.call = insn.address,
                         .index = index,
                         .flow_insn_list = flow_of(in),
                         .image_base = in.image.text_start,
                         .image = in.image.bytes,
                         .cpu = in.image.cpu,
                         .fpu = in.image.fpu};
}

const GfaProgramLabels* gfa_labels_of(const GfaAnnotationInputs& gfa) {
  // The labels sit in an optional behind a pointer. The pointer itself must not be null, and the
  // address answered here stays good only while that optional keeps its value.
  return *gfa.labels ? &**gfa.labels : nullptr;
}

// The instruction starts as a set with the TEXT as its window: one bit an
// address there. Without one it held a tree node for every instruction,
// on a large TEXT of noise the peak of the whole run.
AddressSet flow_start_set(const AnnotationInputs& in) {
  AddressSet starts;
  // The window is set before the insertion, so that the addresses go into the bitmap from the
  // start.
  set_image_window(starts, in.image.text_start, in.image.text_end);
  const std::span<const std::uint32_t> flow = flow_of(in);
  starts.insert(flow.begin(), flow.end());
  return starts;
}


// What the GFA-BASIC comments on A4, A5 and A6 uses and on indirect calls
// read of the run, set up once per pass.
class GfaRegisterComments {
 public:
  // The initialiser list fills the set of instruction starts and the symbol names first, because
  // the body stores pointers to both. The body then builds the call-target context and the slot
  // context that every A6 call reads.
  GfaRegisterComments(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                      const RuntimeAnnotationServices& services, const AnnotationLabelNames& names,
                      CallSiteProduct& made)
      : in_(in),
        gfa_(gfa),
        services_(services),
        names_(names),
        made_(made),
        comments_(made.comments),
        flow_starts_(flow_start_set(in)),
        named_(collect_named_addresses(in.labelling_symbols, false)) {
    const std::uint32_t text_start = in.image.text_start;
    const std::uint32_t basepage = gfa_basepage_offset(in.kind);
    targets_ = GfaCallTargetContext{.a6_base = gfa.a6_base,
                                    .text_start = text_start,
                                    .basepage_offset = basepage,
                                    .text_end = in.image.text_end,
                                    .instruction_starts = &flow_starts_,
                                    .symbols = &named_,
                                    .text = in.image.bytes};
    const AnnotationSettings& o = in.settings;
    // Turns the A6 base, counted from the basepage, into an address of the relocated image. With a
    // base of $8100, TEXT at $10000 and a basepage offset of $100, A6 is $18000.
    const std::uint32_t a6 = gfa.a6_base + text_start - basepage;
    slot_.services = &gfa_comment_services();
    slot_.a6 = a6;
    slot_.code = CodeImage{text_start, in.image.bytes};
    slot_.names = in.label_names;
    slot_.labelled = in.labelled_addresses;
    slot_.label_base = text_start;
    slot_.lower_case = o.lower_case;
    slot_.label_prefix = o.label_prefix;
    slot_.label_start = o.label_start;
    // Without the run-time's variable layout, a plain slot is written as
    // its offset from A6.
    slot_.variable_area = a6;
    slot_.call_targets = &targets_;
    slot_.routine_at = gfa_routine_at_a6_offset;
    // Should two spans name the same call, the first one keeps its end address.
    for (const auto& [call, end] : gfa.inline_data_spans) trampolines_.try_emplace(call, end);
    // Without program labels the tables stay unset, and operand_comments then leaves out the
    // string length and float exponent comments.
    if (*gfa.labels) variables_ = gfa_variable_tables(**gfa.labels);
  }

  // JSR (A4), d16(A4) and d16(A6) of an instruction that is no direct call.
  void register_call(const m68k::DecodedInstruction& insn, std::size_t index) {
    if (insn.mnemonic_class != m68k::MnemonicClass::Jsr) return;
    const m68k::Operand& op = insn.operands[0];
    if (const auto* ind = op.get<m68k::AddrInd>(); ind != nullptr && ind->reg == 4) {
      add_comment(comments_, insn.address, "sys_base ((A4))");
    } else if (const auto* d = op.get<m68k::AddrDisp>(); d != nullptr && d->an == 4) {
      // A displacement that names a routine gets the full call treatment with arguments and
      // results. The plain slot text is the fallback, and an empty one adds nothing.
      if (const auto routine = services_.gfa_a4_routine(d->disp)) {
        routine_call(insn, index, routine->label, routine->description);
      } else if (const auto slot = gfa_a4_slot_text(d->disp); !slot.empty()) {
        add_comment(comments_, insn.address, slot);
      }
    } else if (d != nullptr && d->an == 6 && dispatches_at(insn.address)) {
      // The pointer `d` comes from the condition two branches up and is still in scope here. A JSR
      // through A6 is handled at this point, while a JMP through A6 waits for operand_comments.
      a6_call(insn, index, d->disp);
    }
  }

  // The A4, A5 and A6 operand comments; false when the instruction is done
  // with (a d16(A6) use by an instruction that cannot be a call).
  bool operand_comments(const m68k::DecodedInstruction& insn, std::size_t index) {
    const auto& ops = insn.operands;
    const auto disp_on = [&](std::uint8_t an) -> const m68k::AddrDisp* {
      for (const m68k::Operand& op : std::span(ops).first(2)) {
        if (const auto* d = op.get<m68k::AddrDisp>(); d != nullptr && d->an == an) return d;
      }
      return nullptr;
    };
    const auto indirect_on = [&](std::uint8_t an) {
      const auto on = [an](const m68k::Operand& op) {
        const auto* r = op.get<m68k::AddrInd>();
        return r != nullptr && r->reg == an;
      };
      return !ops[0].empty() && (on(ops[0]) || on(ops[1]));
    };

    // A JSR through A4 already had its comment from register_call, so it is kept out here;
    // otherwise the same text would be added a second time.
    if (insn.mnemonic_class != m68k::MnemonicClass::Jsr) {
      if (const auto* d = disp_on(4)) {
        if (const auto slot = gfa_a4_slot_text(d->disp); !slot.empty()) {
          add_comment(comments_, insn.address, slot);
        }
      } else if (indirect_on(4)) {
        add_comment(comments_, insn.address, "sys_base ((A4))");
      }
    }

    const auto is_a5 = [](const m68k::Operand& op) {
      const auto* r = op.get<m68k::AddrInd>();
      return r != nullptr && r->reg == 5;
    };
    if (is_a5(ops[0]) || is_a5(ops[1])) {
      add_comment(comments_, insn.address, "GFA global: base ((A5))");
    } else if (variables_ && insn.size == m68k::InstructionSize::word()) {
      // Only a word-sized access can read as a length or exponent test. The string name is tried
      // before the float name, and the first hit ends the loop, so an instruction with two A5
      // operands gets one such comment.
      for (const m68k::Operand& op : std::span(ops).first(2)) {
        const auto* d = op.get<m68k::AddrDisp>();
        if (d == nullptr || d->an != 5) continue;
        if (const auto len = gfa_string_length_name(*variables_, d->disp)) {
          add_comment(comments_, insn.address, fmt::format("{} (string descriptor length)", *len));
          break;
        }
        if (const auto exp = gfa_float_exponent_name(*variables_, d->disp)) {
          add_comment(comments_, insn.address, fmt::format("{} (float exponent / zero test)", *exp));
          break;
        }
      }
    }

    const bool dispatched_jmp = insn.mnemonic_class == m68k::MnemonicClass::Jmp && dispatches_at(insn.address);
    if (const auto* d = disp_on(6)) {
      // The length test lets JSR and JMP through. Another mnemonic of three letters passes as well
      // but gains nothing: dispatched_jmp is false for it, and indirect_target turns it away at
      // once. A longer mnemonic ends the work on this instruction.
      if (insn.mnemonic.size() != 3) return false;
      if (dispatched_jmp) a6_call(insn, index, d->disp);
    } else if (indirect_on(6) && insn.mnemonic_class != m68k::MnemonicClass::Jsr && !dispatched_jmp) {
      add_comment(comments_, insn.address, "GFA frame: frame_ptr ((A6))");
    }
    return true;
  }

  // "indirect target -> ..." for a JSR or JMP through an address register
  // that a few instructions before loaded with a known address.
  void indirect_target(const m68k::DecodedInstruction& insn, std::size_t index) {
    if (insn.mnemonic_class != m68k::MnemonicClass::Jsr && insn.mnemonic_class != m68k::MnemonicClass::Jmp) return;
    std::uint8_t an = 0;
    std::int16_t disp = 0;
    if (const auto* r = insn.operands[0].get<m68k::AddrInd>()) {
      // Plain (A4) and (A6) have comments of their own. With a displacement, the next branch
      // leaves out just the negative ones: JSR -32(A6) stops there, while JSR 4(A6) goes on to the
      // search for a loaded address.
      if (r->reg == 4 || r->reg == 6) return;
      an = r->reg;
    } else if (const auto* d = insn.operands[0].get<m68k::AddrDisp>()) {
      if ((d->an == 4 || d->an == 6) && d->disp < 0) return;
      an = d->an;
      disp = d->disp;
    } else {
      return;
    }
    // A labelled call may be reached from elsewhere without passing the load before it, so the
    // register's value is not known.
    if (in_.labelled_addresses->contains(insn.address)) return;
    const auto base = loaded_address(index, an);
    if (!base) return;
    // The displacement is sign-extended to 32 bits before the unsigned addition, so a base of
    // $12000 with -2 gives $11FFE.
    const std::uint32_t target = *base + static_cast<std::uint32_t>(std::int32_t{disp});
    // The bytes are read only where the image holds the target.
    std::string shown;
    if (const auto name = names_.name_at(target)) {
      shown = *name;
    } else if (const auto code = image_bytes_from(in_.image, target); !code.empty()) {
      if (const auto* routine = match_library_signature(code, in_.settings.annotate_stdlib,
                                                        gfa_.runtime, services_.signatures)) {
        shown = routine->name;
      }
    }
    // With neither a label nor a signature match the bare address is shown, padded to six digits:
    // $1F2A is written as $001F2A.
    if (shown.empty()) shown = fmt::format("${:06X}", target);
    const std::string text = fmt::format("indirect target -> {} (A{})", shown, an);
    add_comment(comments_, insn.address, text);
  }

 private:
  // The number of instructions searched backwards for the load. A load further away than this
  // leaves the call without a target comment.
  static constexpr std::size_t kLookBack = 8;

  bool dispatches_at(std::uint32_t a) const {
    return gfa_.dispatch_mode && a >= gfa_.user_code_start;
  }

  // A run-time routine called by name: its call and argument comments as
  // the system call formatter writes them, and its result comments.
  void routine_call(const m68k::DecodedInstruction& insn, std::size_t index, std::string_view routine,
                    std::string_view description) {
    const LibraryCallSite site = call_site_of(in_, insn, index);
    // The formatter is given the comments as they stand before this call adds its own. Its
    // argument notes are joined by the result notes, and the texts are cleaned before they are
    // used, so the comments and the records carry the same wording.
    TrapCallComment formatted = services_.trap_call_comment(site, routine, description, comments_);
    std::vector<AddressComment> notes = std::move(formatted.arguments);
    for (auto& note : services_.gfa_call_results(gfa_call_site(in_, index), routine, gfa_labels_of(gfa_))) {
      notes.push_back(std::move(note));
    }
    const std::string call_comment = comment_safe(formatted.call);
    for (auto& note : notes) note.second = comment_safe(note.second);
    for (const auto& [a, text] : notes) add_address_comment(comments_, a, text);
    auto& records = made_.records;
    records.push_back(gfa_record(AnnotationKind::GfaCall, insn.address, call_comment, routine));
    for (const auto& [a, text] : notes) records.push_back(gfa_record(AnnotationKind::GfaArg, a, text, routine));
    // Added after the notes, so a note that falls on the call's own address goes in ahead of the
    // call text. The records have the opposite order, the call first and its arguments and results
    // after it.
    add_address_comment(comments_, insn.address, call_comment);
  }

  // A call through the A6 dispatch table.
  void a6_call(const m68k::DecodedInstruction& insn, std::size_t index, std::int16_t displacement) {
    const GfaSlotDescription slot = describe_gfa_a6_slot(slot_, displacement);
    // These addresses become label lines at the end of run_call_site_pass. A slot that is neither
    // a routine nor a label is not noted, which keeps labels off places that nothing names.
    if (slot_.a6 && (slot.routine_label || slot.is_label)) made_.gfa_slot_targets.insert(slot.address);
    std::string text = slot.text;
    if (const auto it = trampolines_.find(insn.address); it != trampolines_.end()) {
      const auto named = in_.label_names->find(it->second);
      // The place of resumption is written under its label when it has one, else under the
      // automatic name for that address. run_call_site_pass adds the ends of the inline data spans
      // as labels, so the name has a line to refer to.
      const std::string resumes = named != in_.label_names->end()
                                      ? named->second
                                      : auto_label_text(in_.settings, in_.image.text_start, it->second);
      text = fmt::format("{} (trampoline; resumes {})", text, resumes);
    }
    if (slot.routine_label) {
      // From here the slot text, with any trampoline remark, serves as the routine's description.
      // The early return matters: routine_call writes the comment and the record itself.
      routine_call(insn, index, *slot.routine_label, text);
      return;
    }
    text = comment_safe(text);
    add_comment(comments_, insn.address, text);
    AnnotationRecord r = gfa_record(AnnotationKind::GfaCall, insn.address, text, "");
    r.confidence = AnnotationConfidence::Partial;
    made_.records.push_back(std::move(r));
  }

  // The address that the instructions before `flow[index]` put into `an`,
  // when the nearest one that writes it loads a known address.
  std::optional<std::uint32_t> loaded_address(std::size_t index, std::uint8_t an) const {
    const std::span<const std::uint32_t> flow = flow_of(in_);
    // The bound on `back` keeps the index from running below the first instruction. For LEA
    // $12000,A0, MOVEQ #1,D0 and JSR (A0), step 1 finds that MOVEQ leaves A0 alone and step 2
    // answers $12000.
    for (std::size_t back = 1; back <= kLookBack && back <= index; ++back) {
      const std::size_t k = index - back;
      const auto insn = decode_insn_at_address(in_.image, flow[k]);
      if (!insn || insn->is_data() || ends_the_flow(*insn)) return std::nullopt;
      // The compares are sorted out first because CMPA.L D0,A0 has A0 in the destination place
      // without writing it. The first real write ends the search, even when it yields no address,
      // since an older load would be stale.
      if (!only_tests(*insn) && writes_address_register(*insn, an)) {
        return address_loaded(*insn, an, k);
      }
      // Another path may enter at this label and skip loads further up. The check comes after the
      // write test on purpose: a labelled instruction that itself loads the register runs on every
      // path through it, so its value still counts.
      if (in_.labelled_addresses->contains(flow[k])) return std::nullopt;
    }
    return std::nullopt;
  }

  static bool ends_the_flow(const m68k::DecodedInstruction& insn) {
    return m68k::ends_straight_line(insn.mnemonic_class);
  }

  // The compares, tests and bound checks: they write no operand.
  static bool only_tests(const m68k::DecodedInstruction& insn) {
    return !m68k::class_facts(insn).writes_operands;
  }

  static bool writes_address_register(const m68k::DecodedInstruction& insn, std::uint8_t an) {
    const auto& ops = insn.operands;
    // With two operands the second is the destination; a lone operand stands for itself.
    const m68k::Operand& destination = ops[1].empty() ? ops[0] : ops[1];
    if (const auto* r = destination.get<m68k::AddrReg>(); r != nullptr && r->reg == an) return true;
    // Postincrement and predecrement change the register on the source side as well as on the
    // destination side, so both operands are looked at.
    for (const m68k::Operand& op : std::span(ops).first(2)) {
      if (const auto* r = op.get<m68k::AddrPostInc>(); r != nullptr && r->reg == an) return true;
      if (const auto* r = op.get<m68k::AddrPreDec>(); r != nullptr && r->reg == an) return true;
    }
    const auto* first = ops[0].get<m68k::AddrReg>();
    const m68k::EffectKey effect = m68k::class_facts(insn).effect;
    // EXG writes its first operand too, and LINK writes the register in its first operand while
    // the second is a displacement. The destination test above misses both.
    if ((effect == m68k::EffectKey::Exchange || effect == m68k::EffectKey::Frame) && first != nullptr &&
        first->reg == an) {
      return true;
    }
    if (effect == m68k::EffectKey::Movem) {
      for (const m68k::Operand& op : std::span(ops).first(2)) {
        // Bits 8 to 15 of the mask stand for A0 to A7, so A2 is bit 10, or $0400. A MOVEM that
        // stores the register counts as a write as well; address_loaded then finds no address, and
        // the search ends without an answer.
        if (const auto* list = op.get<m68k::RegList>(); list != nullptr && (list->mask >> (8 + an) & 1u) != 0) {
          return true;
        }
      }
    }
    return false;
  }

  // The address that `insn`, which writes `an`, loads into it; none for any
  // other kind of write.
  std::optional<std::uint32_t> address_loaded(const m68k::DecodedInstruction& insn, std::uint8_t an,
                                              std::size_t k) const {
    // The register must be the second operand itself. A write through (An)+ or a MOVEM list fails
    // here and yields no address.
    const auto* into = insn.operands[1].get<m68k::AddrReg>();
    if (into == nullptr || into->reg != an) return std::nullopt;
    const m68k::Operand& source = insn.operands[0];
    // A LEA relative to another register, such as 4(A1), has no fixed address and answers nullopt.
    if (insn.mnemonic_class == m68k::MnemonicClass::Lea) return absolute_address(source);
    // MOVE and MOVEA; MOVEQ and the floating-point moves load no address
    // register.
    if (m68k::operation_of(insn) != m68k::Operation::Move) return std::nullopt;
    if (const auto* imm = source.get<m68k::Immediate>()) return imm->value;
    const auto* popped = source.get<m68k::AddrPostInc>();
    // Only a pop from the stack is followed further, and with `k` at 0 there is no earlier
    // instruction that could have pushed the value.
    if (popped == nullptr || popped->reg != 7 || k == 0) return std::nullopt;
    // A value pushed just before and popped into the register.
    const auto push = decode_insn_at_address(in_.image, flow_of(in_)[k - 1]);
    if (!push || push->is_data()) return std::nullopt;
    if (push->mnemonic_class == m68k::MnemonicClass::Pea) return absolute_address(push->operands[0]);
    const auto* onto = push->operands[1].get<m68k::AddrPreDec>();
    const auto* imm = push->operands[0].get<m68k::Immediate>();
    // MOVE.L #$12000,-(A7) followed by MOVEA.L (A7)+,A0 gives $12000. The push has to be the entry
    // directly before the pop in the flow list; with anything between them the value is given up.
    if (m68k::operation_of(*push) == m68k::Operation::Move && onto != nullptr && onto->reg == 7 && imm != nullptr) {
      return imm->value;
    }
    return std::nullopt;
  }

  static std::optional<std::uint32_t> absolute_address(const m68k::Operand& op) {
    if (const auto* a = op.get<m68k::AbsShort>()) return a->addr;
    if (const auto* a = op.get<m68k::AbsLong>()) return a->addr;
    if (const auto* a = op.get<m68k::PcDisp>()) return a->addr;
    return std::nullopt;
  }

  // The references are kept, not copied, so what they refer to must outlive this object.
  const AnnotationInputs& in_;
  const GfaAnnotationInputs& gfa_;
  const RuntimeAnnotationServices& services_;
  const AnnotationLabelNames& names_;
  CallSiteProduct& made_;
  CommentMap& comments_;
  // The call-target context holds pointers to this set and to the names after it, and the slot
  // context points to the call-target context. The object must therefore stay where it was built;
  // a copy would point back into the first one.
  AddressSet flow_starts_;
  std::unordered_map<std::uint32_t, std::string> named_;
  GfaCallTargetContext targets_;
  GfaSlotContext slot_;
  std::unordered_map<std::uint32_t, std::uint32_t> trampolines_;  // call -> its inline data's end
  // The program's variable slots, when the program pass named them.
  std::optional<GfaVariableTables> variables_;
};

}  // namespace

// Comments one direct call and tells the walk how to go on: NotDirect opens the way to
// register_call, Silenced ends the work on the instruction, and the other two answers still allow
// operand comments. The binary search below needs the flow list in ascending order.
DirectCall annotate_direct_call(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                const RuntimeAnnotationServices& services, const AnnotationLabelNames& names,
                                const m68k::DecodedInstruction& insn, std::size_t index,
                                CallSiteProduct& made) {
  const auto target = direct_target(insn);
  if (!target) return DirectCall::NotDirect;
  const std::span<const std::uint32_t> flow = flow_of(in);
  CommentMap& comments = made.comments;
  // Only a callee the code discovery walked is read: anything else may be
  // data, or lie outside the program.
  if (!std::binary_search(flow.begin(), flow.end(), *target) || in.blob_starts->contains(*target)) {
    return DirectCall::Unrecognised;
  }
  const AnnotationSettings& o = in.settings;
  CallSiteProduct& calls = made;
  const std::span<const std::uint8_t> code = image_bytes_from(in.image, *target);

  const std::optional<std::string> label = names.name_at(*target);
  // The bytes of the callee decide before its name does, so a routine is recognised under whatever
  // label it carries.
  const LibrarySignature* routine =
      match_library_signature(code, o.annotate_stdlib, gfa.annotate, services.signatures);
  if (routine != nullptr) {
    if (o.annotate_stdlib) {
      if (const auto family = library_family_at(code, services.signatures)) {
        // Votes count call sites, so three calls to one routine are three votes. They are cast
        // before the check for a GFA-BASIC program below, and a call that ends up Silenced has
        // still voted. A match by name alone casts none.
        ++calls.library_votes[*family];
        calls.family_routines[*family].insert(*target);
      }
    }
  } else if (label) {
    routine = find_library_signature_by_name(*label, services.signatures);
  }
  if (routine == nullptr) return DirectCall::Unrecognised;

  const bool gfa_family = signature_library(*routine) == LibraryFamily::GfaBasic;
  const bool gfa_program = is_gfa_program(in, gfa);
  // Outside a GFA-BASIC program, only a routine of that family gets comments, and only with the
  // run-time flag set. Other recognised routines stop here, with no comment and no header.
  if (!gfa_program && !(gfa_family && gfa.runtime)) return DirectCall::Silenced;

  // A leading '@' in the label overrides the signature's own variant with convention 3, which the
  // argument comments then follow.
  const std::uint8_t convention = label && label->starts_with('@') ? 3 : routine->variant;
  const LibraryCallSite site = call_site_of(in, insn, index);
  std::string description;
  std::string call_comment;
  std::vector<AddressComment> notes;  // argument comments, then result comments
  const auto append = [&notes](std::vector<AddressComment> more) {
    notes.insert(notes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  // Reads `description` through its reference capture when it is called, so both callers must have
  // filled it in before. A helper text, when there is one, takes the place of the description on
  // the call line.
  const auto c_library_way = [&](std::optional<std::string> helper) {
    call_comment = helper ? std::move(*helper) : description;
    append(services.call_arguments(site, *routine, convention));
    append(services.call_results(site, routine->name));
  };
  if (!gfa_family) {
    description = services.routine_description(routine->description);
    c_library_way(services.helper_call(site));
  } else {
    // The sources are tried in order: a description of the routine's own, the syntax line of the
    // keyword, and last the text of the signature.
    if (auto own = services.gfa_description(routine->name)) {
      description = std::move(*own);
    } else if (const GfaKeyword* keyword = services.gfa_keyword(routine->name)) {
      description = std::string(keyword->syntax);
    } else {
      description = routine->description;
    }
    if (gfa_program && gfa.annotate) {
      TrapCallComment formatted = services.trap_call_comment(site, routine->name, description, comments);
      call_comment = std::move(formatted.call);
      append(std::move(formatted.arguments));
      // The general argument reader steps in only when the formatter found no arguments and the
      // routine has no known parameters. The test must come before the results are appended, or a
      // result note would make the list look filled.
      if (notes.empty() && services.gfa_parameters(routine->name).empty()) {
        append(services.call_arguments(site, *routine, convention));
      }
      append(services.gfa_call_results(gfa_call_site(in, site.index), routine->name, gfa_labels_of(gfa)));
    } else {
      c_library_way(std::nullopt);
    }
  }

  // The records say what the listing shows.
  call_comment = comment_safe(call_comment);
  for (auto& note : notes) note.second = comment_safe(note.second);
  for (const auto& [a, text] : notes) add_address_comment(comments, a, text);
  // An earlier system call comment holds back the call text alone; the argument and result notes
  // have already been added above.
  if (!call_comment.empty() && !names_a_system_call(comments, insn.address)) {
    add_address_comment(comments, insn.address, call_comment);
  }
  if (gfa_family && gfa.annotate) {
    auto& records = made.records;
    records.push_back(gfa_record(AnnotationKind::GfaCall, insn.address, call_comment, routine->name));
    for (const auto& [a, text] : notes) {
      records.push_back(gfa_record(AnnotationKind::GfaArg, a, text, routine->name));
    }
  }
  if (!description.empty()) {
    // The header belongs to the callee, so the first call that describes it sets the text and
    // later calls leave it as it is.
    calls.routine_headers.try_emplace(*target, "; " + comment_safe(description) + "\n");
  }
  return DirectCall::Commented;
}

CallSiteProduct run_call_site_pass(const AnnotationInputs& in, const GfaAnnotationInputs& gfa_in,
                                   const RuntimeAnnotationServices& services, const CommentTable& prior) {
  const AnnotationSettings& o = in.settings;
  CallSiteProduct made{.new_labels = {},
                       .comments = CommentTable::over(prior),
                       .records = {},
                       .library_votes = {},
                       .family_routines = {},
                       .routine_headers = {},
                       .gfa_slot_targets = {}};
  // With both kinds of annotation off, the product goes back without new labels as well, since
  // those are gathered at the end.
  if (!o.annotate_stdlib && !gfa_in.annotate) return made;
  CommentMap& comments = made.comments;
  const bool gfa_annotation = is_gfa_program(in, gfa_in) && gfa_in.annotate;
  const std::span<const std::uint32_t> flow = flow_of(in);

  if (gfa_annotation) {
    const GfaDecodeContext decode{in.image.text_start, in.image.bytes, o.cpu, o.fpu};
    for (const auto& [a, text] : services.gfa_string_descriptors(flow, decode)) add_comment(comments, a, text);
  }

  const AnnotationLabelNames names(in);
  // Built only when GFA-BASIC annotation applies, as it gathers the whole flow list into a set.
  // Whether it holds a value also serves as the switch inside the loop.
  std::optional<GfaRegisterComments> gfa;
  if (gfa_annotation) gfa.emplace(in, gfa_in, services, names, made);
  for (std::size_t i = 0; i < flow.size(); ++i) {
    // Without the register comments nothing but a direct call matters, so the cheap look at the
    // first word spares the decoding of the rest.
    if (!gfa && !may_be_direct_call(in, flow[i])) continue;
    const auto insn = decode_insn_at_address(in.image, flow[i]);
    if (!insn || insn->is_data()) continue;
    const DirectCall direct = annotate_direct_call(in, gfa_in, services, names, *insn, i, made);
    // A silenced call gets no register comments either. For the others the order counts:
    // operand_comments can end the work on an instruction before indirect_target looks at it.
    if (direct == DirectCall::Silenced || !gfa) continue;
    if (direct == DirectCall::NotDirect) gfa->register_call(*insn, i);
    if (!gfa->operand_comments(*insn, i)) continue;
    gfa->indirect_target(*insn, i);
  }

  // The routines the run-time calls reach get labels of their own; the new
  // ones are named in ascending order, as the labels fixed before them.
  const auto& auto_labels = *in.auto_labels;
  // Gathered flat, then sorted once: a node per target cost more than the
  // pass on a large TEXT.
  std::vector<std::uint32_t>& added = made.new_labels;
  // Addresses that already have an automatic label are left out, so new_labels holds additions
  // alone.
  const auto add_label = [&](std::uint32_t a) {
    if (!auto_labels.contains(a)) added.push_back(a);
  };
  for (const std::uint32_t a : made.gfa_slot_targets) add_label(a);
  for (const auto& span : gfa_in.inline_data_spans) add_label(span.second);
  for (const auto& hit : gfa_in.routine_hits) add_label(hit.first);
  // The three sources can name the same address. $1200 from a slot, $1000 from a span and $1200
  // from a routine hit end as $1000, $1200; the sort must come first, because unique drops only
  // neighbouring repeats.
  std::sort(added.begin(), added.end());
  added.erase(std::unique(added.begin(), added.end()), added.end());
  return made;
}

}  // namespace zuviz
