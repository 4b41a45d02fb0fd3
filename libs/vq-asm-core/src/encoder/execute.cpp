#include "vq/assembler/execute.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/assembler/alias_reparse.hpp"
#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/directives.hpp"
#include "vq/assembler/directives_align.hpp"
#include "vq/assembler/directives_files.hpp"
#include "vq/assembler/directives_flow.hpp"
#include "vq/assembler/directives_options.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/macro_definition.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/rmac_goto.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

// Every way out of a statement puts the file name of its caller back.
class FileNameScope {
 public:
  explicit FileNameScope(Assembler& a) : a_(a), saved_(a.source_name) {}
  FileNameScope(const FileNameScope&) = delete;
  FileNameScope& operator=(const FileNameScope&) = delete;
  ~FileNameScope() { a_.source_name = std::move(saved_); }

 private:
  Assembler& a_;
  std::string saved_;
};

const InstructionPayload* instruction_of(const AsmStatement& s) {
  if (s.kind != K::Instruction && s.kind != K::BangInstruction) return nullptr;
  return std::get_if<InstructionPayload>(&s.payload);
}

bool mnemonic_is(const AsmStatement& s, std::string_view word) {
  const InstructionPayload* insn = instruction_of(s);
  return insn != nullptr && equals_ascii_nocase(insn->mnemonic, word);
}

// The included file a main-text statement came from.
void attribute_source_file(Assembler& a, const AsmStatement& s) {
  if (!a.exec.current_is_main || s.start >= s.end || !a.exec.source_map) return;
  const auto& segments = a.exec.source_map->segments;
  const auto it = std::upper_bound(segments.begin(), segments.end(), s.start,
                                   [](std::uint32_t o, const SourceSegment& seg) { return o < seg.start; });
  if (it == segments.begin()) return;
  const SourceSegment& segment = *(it - 1);
  if (!segment.file.empty()) a.source_name = segment.file;
}

// True when the statement was answered by the capture gate and must not run.
bool capture_gate(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  CaptureState& c = a.exec.capture;
  if (!c.points) return false;
  if (c.label) {
    if (!final_pass && s.label && s.label->name == *c.label) {
      capture_checkpoint(a, 0, sink);
      return true;
    }
    return !c.points->empty();
  }
  std::optional<std::int64_t> id;
  if (s.start < s.end && a.current_source_text == c.text) {
    if (const auto it = c.positions.find(s.start); it != c.positions.end()) id = it->second;
  }
  if (!id && s.label) {
    if (const auto it = c.labels.find(std::string(s.label->name)); it != c.labels.end()) id = it->second;
  }
  if (!id) return false;
  if (final_pass) capture_checkpoint(a, *id, sink);
  return true;
}

bool replaced_by_reparse(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  std::optional<std::vector<AsmStatement>> list = reparse_label_macro_call(a, s, sink);
  if (!list) list = reparse_for_mnemonic_alias(a, s);
  if (!list) list = reparse_register_alias_statement(a, s);
  if (!list) return false;
  for (const AsmStatement& each : *list) execute_statement(a, each, final_pass, sink);
  return true;
}

// An instruction statement whose mnemonic is a macro and which does not
// encode as an instruction is a macro call.
bool is_macro_invocation(const Assembler& a, const AsmStatement& s) {
  return instruction_of(s) != nullptr && mnemonic_is_macro_call(a, s);
}

bool opens_frame(const Assembler& a, const AsmStatement& s, bool macro_invocation) {
  switch (s.kind) {
    case K::Align: return macro_table_contains(a.macros, "ALIGN");
    case K::Include:
    case K::MacroInvocation:
    case K::Repeat:
    case K::RepeatUntil:
    case K::While:
    case K::Irp:
    case K::Irpc:
    case K::Conditional: return true;
    case K::Fail:
      return s.argument == 0 && (macro_table_contains(a.macros, "fail") || macro_table_contains(a.macros, "error"));
    case K::BangInstruction:
    case K::Instruction: return macro_invocation;
    case K::Empty: return is_label_macro_call(a, s);
    default: return false;
  }
}

bool arms_alignment_log(const Assembler& a, const AsmStatement& s) {
  if (!a.exec.alignment_log || a.offset_block.active) return false;
  switch (s.kind) {
    case K::Even:
    case K::Odd:
    case K::AlignConstant:
    case K::AlignPowerOfTwo:
    case K::Cnop: return true;
    default: break;
  }
  const bool align = s.kind == K::Align || mnemonic_is(s, "align");
  return align && !macro_table_contains(a.macros, "ALIGN");
}

bool keeps_tape_item(const Assembler& a, const AsmStatement& s, bool macro_invocation) {
  bool keep = false;
  if (instruction_of(s) != nullptr && !macro_invocation) {
    keep = !a.offset_block.active &&
           (mnemonic_is(s, "txtlong") || mnemonic_is(s, "datlong") || mnemonic_is(s, "bsslong"));
  } else if (s.kind == K::Reserve || s.kind == K::ConstantBlock) {
    keep = !a.offset_block.active;
  }
  if (keep) return true;
  const auto& counts = a.exec.deferred_counts;
  return !counts.empty() && counts.back().item_index == a.tape.items.size();
}

std::vector<PassRecord>& records_of_pass(Assembler& a, bool final_pass) {
  return final_pass ? a.exec.final_pass_records : a.exec.first_pass_records;
}

// The statement budget of a pass; once spent, every loop stops.
bool over_statement_budget(Assembler& a, const AsmStatement& s, DiagnosticSink& sink) {
  return spend_statement_budget(a, s.start, s.end, sink);
}

}  // namespace

bool spend_statement_budget(Assembler& a, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  ExecutionState& e = a.exec;
  if (e.executed_statements < kExecutedStatementLimit) {
    ++e.executed_statements;
    return false;
  }
  if (!e.statement_limit_reported) {
    e.statement_limit_reported = true;
    push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, start, end,
                                     kExecutedStatementLimitMessage));
  }
  e.exit_request = true;
  return true;
}

void execute_statement(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const FileNameScope file_name(a);
  attribute_source_file(a, s);
  if (over_statement_budget(a, s, sink)) return;

  CaptureState& capture = a.exec.capture;
  if (capture.points && capture.label && !capture.points->empty()) return;
  if (replaced_by_reparse(a, s, final_pass, sink)) return;
  if (capture_gate(a, s, final_pass, sink)) return;

  const bool macro_invocation = is_macro_invocation(a, s);
  const bool frame = opens_frame(a, s, macro_invocation);

  ExecutionState& e = a.exec;
  const std::int64_t ordinal =
      e.frames.empty() ? static_cast<std::int64_t>(e.top_level_counter++) : e.frames.back().children++;

  bool tape_open = false;
  if (frame) {
    const bool expanding = e.expansion_depth > 0;
    e.frames.push_back(LoopFrame{ordinal, expanding ? 0 : s.start, expanding ? 0 : s.end, false, 0});
    collect_statement_refs(a, std::span<const AsmStatement>(&s, 1));
    execute_org(a, s, final_pass, sink);
  } else if (final_pass) {
    collect_statement_refs(a, std::span<const AsmStatement>(&s, 1));
    execute_org(a, s, final_pass, sink);
  } else {
    ++a.tape.depth;
    tape_begin_statement(a);
    tape_open = true;
    collect_statement_refs(a, std::span<const AsmStatement>(&s, 1));
    execute_org(a, s, false, sink);
    tape_record_prologue(a, s.start, s.end);
  }

  define_statement_label(a, s, final_pass, sink);

  const bool log_armed = arms_alignment_log(a, s);
  const std::uint32_t location_before = log_armed ? section_address(a) : 0;

  execute_operation(a, s, final_pass, sink);

  if (log_armed && !a.pending_alignment) {
    const std::uint32_t padding = section_address(a) - location_before;
    PassRecord record;
    record.kind = pass_record::kAlignmentLog;
    record.value = padding;
    records_of_pass(a, final_pass).push_back(std::move(record));
  }
  if (final_pass) a.pending_alignment.reset();
  if (capture.points && final_pass) {
    if (s.kind == K::PushCpu) capture.cpu_stack_log.push_back(0);
    if (s.kind == K::PopCpu) capture.cpu_stack_log.push_back(1);
  }

  if (tape_open) {
    tape_record_statement(a, s.start, s.end, keeps_tape_item(a, s, macro_invocation));
    --a.tape.depth;
  }
  if (frame) {
    // A statement left for a pending GOTO or an exit is skipped from here on.
    record_early_stop(a, final_pass);
    if (!e.frames.empty()) e.frames.pop_back();
  }
}

namespace {

using Executor = void (*)(Assembler&, const AsmStatement&, bool, DiagnosticSink&);

void do_nothing(Assembler&, const AsmStatement&, bool, DiagnosticSink&) {}

void encode_recording_start(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (!dialect_rules(a.options.dialect).is_set(kRuleRecordInstructionStarts)) {
    encode_instruction_statement(a, s, final_pass, sink);
    return;
  }
  const std::uint8_t key = dest_key(current_section_dest(a));
  const std::uint32_t offset = section_offset(a);
  if (encode_instruction_statement(a, s, final_pass, sink).encoded != 0) a.exec.instruction_starts[key].push_back(offset);
}

void execute_instruction(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  encode_recording_start(a, s, final_pass, sink);
}

// Size optimisation is off for the one statement, whatever way encoding ends.
void execute_bang_instruction(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  struct MaskScope {
    std::uint32_t& mask;
    std::uint32_t saved;
    ~MaskScope() { mask = saved; }
  } const scope{a.options.optimisation_mask, a.options.optimisation_mask};
  a.options.optimisation_mask = 0;
  encode_recording_start(a, s, final_pass, sink);
}

// A label alone on its line: a macro call, an operandless instruction or
// only labels.
void execute_label_line(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);

void no_executor(Assembler& a, const AsmStatement& s, DiagnosticSink& sink) {
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::None, a.source_name, s.start, s.end,
                                         fmt::format("internal: statement kind {} has no executor",
                                                     static_cast<unsigned>(s.kind))));
}

void execute_label_line(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (s.kind == K::Empty && is_label_macro_call(a, s)) {
    execute_label_macro_call(a, s, final_pass, sink);
    return;
  }
  const std::optional<std::string> mnemonic = label_as_operandless_mnemonic(a, s);
  if (!mnemonic) return;
  AsmStatement instruction(K::Instruction, s.start, s.end);
  InstructionPayload payload;
  payload.mnemonic = *mnemonic;
  instruction.payload = std::move(payload);
  encode_instruction_statement(a, instruction, final_pass, sink);
}

void execute_macro_statement(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) {
  const auto* p = std::get_if<MacroDefinitionPayload>(&s.payload);
  if (p != nullptr && p->record) execute_macro_definition(a, s, *p->record);
}

constexpr std::array<Executor, kStatementKindCount> make_executors() {
  std::array<Executor, kStatementKindCount> t{};
  t[static_cast<std::size_t>(K::ColonLabel)] = do_nothing;
  t[static_cast<std::size_t>(K::End)] = do_nothing;
  t[static_cast<std::size_t>(K::Org)] = do_nothing;
  t[static_cast<std::size_t>(K::BangInstruction)] = execute_bang_instruction;
  t[static_cast<std::size_t>(K::Instruction)] = execute_instruction;
  t[static_cast<std::size_t>(K::MacroDefinition)] = execute_macro_statement;
  t[static_cast<std::size_t>(K::Empty)] = execute_label_line;
  t[static_cast<std::size_t>(K::LabelsOnly)] = execute_label_line;
  t[static_cast<std::size_t>(K::SectionSwitch)] = execute_fixed_section;
  t[static_cast<std::size_t>(K::NamedSection)] = execute_named_section;
  t[static_cast<std::size_t>(K::Data)] = execute_data;
  t[static_cast<std::size_t>(K::Init)] = execute_init;
  t[static_cast<std::size_t>(K::Reserve)] = execute_reserve;
  t[static_cast<std::size_t>(K::ConstantBlock)] = execute_constant_block;
  t[static_cast<std::size_t>(K::ComLine)] = execute_comline;
  t[static_cast<std::size_t>(K::OffsetBlock)] = execute_offset_block;
  t[static_cast<std::size_t>(K::CounterReset)] = execute_counter_reset;
  t[static_cast<std::size_t>(K::CounterSet)] = execute_counter_set;
  t[static_cast<std::size_t>(K::CounterAllocate)] = execute_counter_allocate;
  t[static_cast<std::size_t>(K::Equate)] = execute_symbol_definition;
  t[static_cast<std::size_t>(K::Assign)] = execute_symbol_definition;
  t[static_cast<std::size_t>(K::SetString)] = execute_setstr;
  t[static_cast<std::size_t>(K::Rorg)] = execute_rorg;
  t[static_cast<std::size_t>(K::RsEven)] = execute_rs_even;
  t[static_cast<std::size_t>(K::PushSection)] = execute_push_section;
  t[static_cast<std::size_t>(K::PopSection)] = execute_pop_section;
  for (const K k : {K::ExportList, K::ImportList, K::WeakList, K::SymbolType, K::SymbolSize, K::Hidden,
                    K::LocalSymbols}) {
    t[static_cast<std::size_t>(k)] = execute_symbol_attributes;
  }
  t[static_cast<std::size_t>(K::SourceLocation)] = execute_source_location;
  t[static_cast<std::size_t>(K::SourceFile)] = execute_source_file;
  t[static_cast<std::size_t>(K::Equr)] = execute_equr;
  t[static_cast<std::size_t>(K::NumericLabel)] = execute_numeric_label;
  t[static_cast<std::size_t>(K::Common)] = execute_common;
  t[static_cast<std::size_t>(K::Fill)] = execute_fill;
  // Blocks and flow.
  t[static_cast<std::size_t>(K::Conditional)] = execute_conditional_block;
  t[static_cast<std::size_t>(K::Repeat)] = execute_rept_block;
  t[static_cast<std::size_t>(K::RepeatUntil)] = execute_repeat_until;
  t[static_cast<std::size_t>(K::While)] = execute_while;
  t[static_cast<std::size_t>(K::Irp)] = execute_irp_block;
  t[static_cast<std::size_t>(K::Irpc)] = execute_irp_block;
  t[static_cast<std::size_t>(K::Goto)] = execute_goto;
  t[static_cast<std::size_t>(K::MacroExit)] = execute_macro_exit;
  // Options, processors and messages.
  t[static_cast<std::size_t>(K::Options)] = execute_options;
  t[static_cast<std::size_t>(K::Cpu)] = execute_cpu;
  t[static_cast<std::size_t>(K::PushCpu)] = execute_push_cpu;
  t[static_cast<std::size_t>(K::PopCpu)] = execute_pop_cpu;
  t[static_cast<std::size_t>(K::Fpu)] = execute_fpu;
  t[static_cast<std::size_t>(K::Pic)] = execute_pic;
  t[static_cast<std::size_t>(K::AltMacro)] = execute_alt_macro;
  t[static_cast<std::size_t>(K::Opsyn)] = execute_opsyn;
  t[static_cast<std::size_t>(K::LocalNames)] = execute_local_scope;
  t[static_cast<std::size_t>(K::UndefineMacros)] = execute_undefine_macros;
  t[static_cast<std::size_t>(K::ProgramFlags)] = execute_program_flags;
  t[static_cast<std::size_t>(K::Comment)] = execute_comment;
  t[static_cast<std::size_t>(K::Module)] = execute_module;
  t[static_cast<std::size_t>(K::Print)] = execute_print;
  t[static_cast<std::size_t>(K::Fail)] = execute_fail;
  t[static_cast<std::size_t>(K::Assert)] = execute_assert;
  // Files and macro calls.
  t[static_cast<std::size_t>(K::Include)] = execute_include;
  t[static_cast<std::size_t>(K::PathDirective)] = execute_symbol_file;
  t[static_cast<std::size_t>(K::MacroInvocation)] = execute_macro_invocation;
  t[static_cast<std::size_t>(K::Incbin)] = execute_incbin;
  t[static_cast<std::size_t>(K::IncludeDirectory)] = execute_include_directory;
  // Alignment.
  t[static_cast<std::size_t>(K::Even)] = execute_even;
  t[static_cast<std::size_t>(K::Odd)] = execute_odd;
  t[static_cast<std::size_t>(K::Align)] = execute_align;
  t[static_cast<std::size_t>(K::AlignConstant)] = execute_balign;
  t[static_cast<std::size_t>(K::AlignPowerOfTwo)] = execute_p2align;
  t[static_cast<std::size_t>(K::Cnop)] = execute_cnop;
  return t;
}

}  // namespace

void execute_operation(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  static constexpr std::array<Executor, kStatementKindCount> kExecutors = make_executors();
  const auto index = static_cast<std::size_t>(s.kind);
  const Executor executor = index < kExecutors.size() ? kExecutors[index] : nullptr;
  if (executor == nullptr) {
    no_executor(a, s, sink);
    return;
  }
  executor(a, s, final_pass, sink);
}

}  // namespace vq::assembler
