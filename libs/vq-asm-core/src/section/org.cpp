// ORG in its three meanings (an absolute address in a raw flat image, a
// move inside the section for gas and alcyon, a value recorded for the
// writer or dropped elsewhere) and the even alignment of instructions and
// word data that some dialects make on their own.
#include "vq/assembler/org.hpp"

#include <fmt/format.h>

#include <optional>

#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/statement_services.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;
using D = AsmDialect;

// One past the highest 32-bit address, so valid addresses are strictly below it.
constexpr std::uint64_t kAddressSpace = 0x100000000;

const InstructionPayload* instruction_of(const AsmStatement& s) {
  if (s.kind != K::Instruction && s.kind != K::BangInstruction) return nullptr;
  return std::get_if<InstructionPayload>(&s.payload);
}

// A mnemonic that is also a macro name counts as the instruction only when
// it encodes as one.
bool mnemonic_assembles(const Assembler& a, const AsmStatement& s, std::string_view mnemonic) {
  if (!is_macro_name(a.macros, mnemonic)) return true;
  // A real encoding attempt settles the conflict: a size of 0 means the word does not assemble
  // here, and the macro reading wins.
  return probe_instruction_size(*a.file_system, a.current_source_text, a.source_name, a.options, s) != 0;
}

bool is_long_data_word(std::string_view w) {
  return equals_ascii_nocase(w, "txtlong") || equals_ascii_nocase(w, "datlong") || equals_ascii_nocase(w, "bsslong");
}

// Also true for a word in the label column that is an alias of an operandless mnemonic, since such
// a statement will emit an instruction.
bool counts_as_instruction(const Assembler& a, const AsmStatement& s) {
  if (const InstructionPayload* insn = instruction_of(s)) {
    return !is_non_instruction_word(insn->mnemonic) && mnemonic_assembles(a, s, insn->mnemonic);
  }
  return label_as_operandless_mnemonic(a, s).has_value();
}

bool dialect_aligns_itself(D d) {
  return d == D::Madmac || d == D::Rmac || d == D::Alcyon || d == D::Sozobon || d == D::Josy || d == D::Brainstorm;
}

bool wants_dialect_alignment(const Assembler& a, const AsmStatement& s) {
  const auto k = static_cast<unsigned>(s.kind);
  // These kinds want alignment only with a nonzero argument.
  if (k >= 2 && k <= 5) return s.argument != 0;
  if (s.kind == K::Org) return true;
  const InstructionPayload* insn = instruction_of(s);
  return insn != nullptr && is_long_data_word(insn->mnemonic) && mnemonic_assembles(a, s, insn->mnemonic);
}

void align_to_even(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  // Taken before the padding so that log_auto_even can log the difference: 1 from an odd address,
  // 0 from an even one.
  const std::uint32_t before = section_address(a);
  if (!align_section_reserve(a, 2)) report_section_limit(a.source_name, s.start, s.end, 2, sink);
  log_auto_even(a, before, final_pass);
}

void layout_error(Assembler& a, const AsmStatement& s, DiagnosticSink& sink, std::string_view message) {
  push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, s.start, s.end, message));
}

// The operand's value; a value that is not a constant counts as 0, which
// the final pass reports.
std::int64_t eval_org_operand(Assembler& a, const ExprNode& expression, std::string_view what, bool final_pass,
                              DiagnosticSink& sink) {
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), expression);
  if (v.is(ExprValue::Kind::Int)) return v.value;
  if (final_pass) {
    push_asm_diagnostic_owned(sink, DiagnosticCategory::ExprFallback, a.source_name, expression.start,
                              expression.end, fmt::format("{} does not evaluate to a constant; using {}", what, 0));
  }
  return 0;
}

bool carries_label(const AsmStatement& s) { return s.label.has_value() || !s.extra_labels.empty(); }

// Either rebases the current section so that it stands at the new address, or extends the existing
// image with a gap. Rebasing leaves a marker on the tape outside the final pass; a gap does not.
void org_raw_image(Assembler& a, const AsmStatement& s, const ExprPairPayload& p, bool final_pass,
                   DiagnosticSink& sink) {
  if (a.offset_block.active) {
    layout_error(a, s, sink, "ORG is not allowed inside an OFFSET block (offset templates emit no code)");
    return;
  }
  const std::int64_t value = eval_org_operand(a, p.first, "ORG address", final_pass, sink);
  // Checked before the value is narrowed to an address.
  if (value < 0 || static_cast<std::uint64_t>(value) >= kAddressSpace) {
    layout_error(a, s, sink, "ORG address out of range (a 68000 address is 32-bit)");
    return;
  }
  const auto q = static_cast<std::uint32_t>(value);
  AsmSection& section = current_section_ref(a);
  bool marker = true;
  if (a.flag_section_selected) {
    // Bytes already in the section keep their offsets, so the base is lowered by them: at offset
    // 0x10 an ORG of 0x1000 gives base 0xFF0, and the next byte lands on 0x1000.
    section.base = q - section_offset(a);
  } else if (a.flag_touched && (!carries_label(s) || !a.org_region_start || a.flag_emitted_since_org ||
                                section_offset(a) != 0)) {
    // The ORG continues the one flat image: forward only, with a gap.
    marker = false;
    const std::uint32_t here = section_address(a);
    if (q < here) {
      layout_error(a, s, sink,
                   "ORG moves backward: multiple absolute regions are unsupported (the flat image is one "
                   "contiguous buffer)");
    } else if (std::uint64_t{q} - here > kMaxOrgGap) {
      // Bounded separately from the section limit, so that a mistyped address cannot ask for a
      // huge fill. An ORG to the current address passes with a gap of 0.
      layout_error(a, s, sink, "ORG gap fill too large");
    } else {
      a.pending_org_target = q;
      reserve_org_gap(a, q - here, s.start, s.end, sink);
    }
  } else {
    // Either the image is untouched or the offset is 0, so the base can take the address directly.
    section.base = q;
  }
  if (marker && !final_pass) tape_push_marker(a.tape, current_section_dest(a), q, true);
  // Also after a refused gap: the address check works from the address the
  // ORG names.
  begin_org_region(a, q);
}

// gas `.org` and alcyon's ORG move forward inside the section.
void org_relative(Assembler& a, const AsmStatement& s, const ExprPairPayload& p, bool final_pass,
                  DiagnosticSink& sink, bool gas) {
  const std::int64_t q = eval_org_operand(a, p.first, "ORG address", final_pass, sink);
  const std::int64_t r = section_offset(a);
  if (q < r) {
    layout_error(a, s, sink, gas ? "attempt to move .org backwards" : "attempt to move ORG backward");
    return;
  }
  // Nothing to move, and the fill operand is not evaluated either.
  if (q == r) return;
  const std::uint64_t gap = static_cast<std::uint64_t>(q - r);
  if (q < static_cast<std::int64_t>(kAddressSpace)) a.pending_org_target = static_cast<std::uint32_t>(q);
  std::uint8_t fill = 0;
  // Only the low byte is kept, so 0x1FF fills with 0xFF. Outside gas a second operand has no
  // effect.
  if (gas && p.second) fill = static_cast<std::uint8_t>(eval_org_operand(a, *p.second, "ORG fill", final_pass, sink));
  // A gap past the section limit is refused before a byte of it is written.
  if (gap > kSectionLimit - std::min<std::uint64_t>(r, kSectionLimit)) {
    // The gap can exceed 32 bits, so it is clamped for the report instead of wrapping to a small
    // number.
    report_section_limit(a.source_name, s.start, s.end, static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, UINT32_MAX)),
                         sink);
    return;
  }
  // A nonzero fill has to be written byte by byte; a zero fill can be reserved as a gap.
  if (fill != 0) {
    for (std::uint64_t i = 0; i < gap; ++i) emit_byte(a, fill);
    return;
  }
  reserve_org_gap(a, static_cast<std::uint32_t>(gap), s.start, s.end, sink);
}

}  // namespace

// Starts a region in which `address` corresponds to the current section offset. Clearing
// `flag_emitted_since_org` lets a following ORG see whether a label has been defined since.
void begin_org_region(Assembler& a, std::uint32_t address) {
  a.flag_org_used = true;
  a.flag_emitted_since_org = false;
  const std::uint32_t offset = section_offset(a);
  a.org_region_start = offset;
  a.org_state = OrgState{true, address, offset};
  a.flag_touched = true;
}

void log_auto_even(Assembler& a, std::uint32_t address_before, bool final_pass) {
  if (!a.event_log_on) return;
  PassRecord record;
  record.kind = pass_record::kAlignmentLog;
  // Logged even when it is 0, so the record shows that an alignment took place at this point.
  record.value = section_address(a) - address_before;
  (final_pass ? a.exec.final_pass_records : a.exec.first_pass_records).push_back(std::move(record));
}

// These words are parsed like instructions but must not cause instruction alignment. The three
// long data words among them get theirs through wants_dialect_alignment instead. Case is ignored.
bool is_non_instruction_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"run",    "fail",   "weak",   "xref",    "xdef",    "globl",
                                                "error",  "entry",  "extrn",  "align",   "extern",  "export",
                                                "import", "global", "txtlong", "datlong", "bsslong"};
  for (std::string_view w : kWords) {
    if (equals_ascii_nocase(text, w)) return true;
  }
  return false;
}

// Handles more than ORG: instructions and some data statements pass through here for their
// alignment, and only then is an ORG carried out. OFFSET blocks are exempt from both alignments
// because their counter is separate from the section.
void execute_org(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (counts_as_instruction(a, s) && even_alignment_in_force(a.options) && !a.offset_block.active) {
    align_to_even(a, s, final_pass, sink);
  }
  const auto k = static_cast<unsigned>(s.kind);
  const bool aligning_kind = (k >= 2 && k <= 5) || instruction_of(s) != nullptr || s.kind == K::Org;
  if (!aligning_kind) return;
  // A statement may qualify for both alignments; the second then finds an even address and adds
  // nothing.
  if (wants_dialect_alignment(a, s) && dialect_aligns_itself(a.options.dialect) && !a.offset_block.active) {
    align_to_even(a, s, final_pass, sink);
  }
  if (s.kind != K::Org) return;
  const auto* p = std::get_if<ExprPairPayload>(&s.payload);
  if (p == nullptr) return;

  // Raw output is tested before the dialect, so a gas or alcyon source assembled to a flat image
  // gets absolute ORGs.
  if (a.options.output_kind == AsmOutputKind::Raw) {
    org_raw_image(a, s, *p, final_pass, sink);
  } else if (a.options.dialect == D::Gas) {
    org_relative(a, s, *p, final_pass, sink, true);
  } else if (a.options.dialect == D::Alcyon) {
    org_relative(a, s, *p, final_pass, sink, false);
  } else if (!a.options.record_org) {
    push_asm_diagnostic(sink, DiagnosticCategory::DirectiveDropped, a.source_name, s.start, s.end,
                        "ORG ignored (an origin is only honored for a raw flat image — see `--raw`)");
  } else {
    const std::int64_t value = eval_org_operand(a, p->first, "ORG address", final_pass, sink);
    // Stored for the writer without moving the section, and narrowed to its low 32 bits.
    a.recorded_org = static_cast<std::uint32_t>(value);
  }
}

}  // namespace vq::assembler
