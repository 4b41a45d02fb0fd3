/*
 * Applies directives that change assembler settings or produce messages: option words, processor
 * and FPU choice, macro and mnemonic names, local scopes, program flags, printing, failure and
 * assertions. Handlers write straight into the shared Assembler, so a setting holds for later
 * statements until something replaces it. Processor directives go through one selection routine,
 * while popping restores saved values directly. Where an expression is needed, the pass decides
 * what is reported: a value that cannot be computed yet stays silent in the first pass.
 */
#include "vq/assembler/directives_options.hpp"

#include <fmt/format.h>


#include "vq/assembler/dialect_rules.hpp"
#include "vq/assembler/directives_files.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/size_opt.hpp"
#include "vq/assembler/statement_services.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;
using D = AsmDialect;

// Gives null when the statement carries another payload type; the handlers below treat that as a
// directive without operands or as nothing to do.
template <class P>
const P* payload_of(const AsmStatement& s) {
  return std::get_if<P>(&s.payload);
}

// "P=" and five digits: the processor the Devpac OPT word names.
std::optional<std::uint8_t> processor_option(std::string_view upper) {
  // The caller passes the word in upper case, so "p=68020" arrives as "P=68020" and gives 2. The
  // exact length check makes "P=680201" fail, and digits missing from the table give no value.
  if (upper.size() != 7 || upper.substr(0, 2) != "P=") return std::nullopt;
  const std::string_view digits = upper.substr(2);
  struct Row {
    std::string_view digits;
    std::uint8_t cpu;
  };
  static constexpr Row kRows[] = {{"68000", 0}, {"68008", 0}, {"68010", 1}, {"68020", 2},
                                  {"68030", 3}, {"68040", 4}, {"68060", 5}};
  for (const Row& r : kRows) {
    if (r.digits == digits) return r.cpu;
  }
  return std::nullopt;
}

// The format is searched for a letter anywhere and in either case, and x wins over u. The value -1
// prints as FFFFFFFFFFFFFFFF with x, 18446744073709551615 with u, and -1 with neither.
std::string format_print_value(std::int64_t value, std::string_view format) {
  const auto has = [&](char c) {
    for (const char f : format) {
      if (ascii_lower(f) == c) return true;
    }
    return false;
  };
  if (has('x')) return fmt::format("{:X}", static_cast<std::uint64_t>(value));
  if (has('u')) return fmt::format("{}", static_cast<std::uint64_t>(value));
  return fmt::format("{}", value);
}

// The first user macro of the names, in that order, as the table names it.
std::optional<std::string_view> first_macro_of(const Assembler& a, std::initializer_list<std::string_view> names) {
  // The view returned is the one the caller passed in, so the names must outlive the call; the
  // string literals used below do.
  for (const std::string_view n : names) {
    if (macro_table_contains(a.macros, n)) return n;
  }
  return std::nullopt;
}

}  // namespace

void select_cpu(Assembler& a, std::uint8_t cpu, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  // In these two dialects choosing a processor also goes back to fixed section 0 and ends an open
  // OFFSET block.
  if (a.options.dialect == D::Madmac || a.options.dialect == D::Rmac) {
    a.current_kind = 0;
    a.current_section = SectionSelector::fixed();
    a.offset_block.active = false;
  }
  switch (cpu) {
    // Processors 4 and 5 bring their own FPU setting along. The default case leaves the FPU as it
    // was, so going from 4 back to 2 keeps fpu at 3.
    case 4:
      a.options.fpu = 3;
      a.options.cpu = 4;
      return;
    case 5:
      a.options.fpu = 4;
      a.options.cpu = 5;
      return;
    case 6:
      // The error does not end the directive: the processor number is still stored, and later
      // statements see 6.
      push_asm_error(sink, Cat::CpuAvailability, a.source_name, start, end,
                     "ColdFire target requires the 'vq680x0' feature");
      a.options.cpu = 6;
      return;
    default: a.options.cpu = cpu; return;
  }
}

std::string uppercase_module_name(std::string_view name, AsmDialect dialect) {
  // Gstasm keeps the name as written, and every other dialect gets it in upper case.
  return dialect == D::Gstasm ? std::string(name) : ascii_uppercase(name);
}

void execute_options(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  const auto* p = payload_of<OwnedNamesPayload>(s);
  if (p == nullptr) return;
  const D dialect = a.options.dialect;
  for (const std::string& option : p->names) {
    const std::string upper = ascii_uppercase(option);
    if (upper == "INCONCE") {
      a.exec.include_once_flag = true;
      // The working state is created once; repeating the option keeps what has been gathered in
      // it.
      if (!a.exec.include_once_working) a.exec.include_once_working.emplace();
      continue;
    }
    // In other dialects this word is not consumed here and goes on to the tests below.
    if (upper == "BSSWORD" && dialect == D::Vasm) {
      a.bss_word = true;
      continue;
    }
    // The word is passed in its original spelling, not the upper-case copy. It also comes before
    // the Devpac check, so only words it did not accept can be reported as invalid there.
    if (apply_optimisation_word(a.options.optimisation_mask, option, dialect, true)) continue;
    if (dialect == D::Devpac2 && is_o8_to_o12_option(option)) {
      push_asm_error_owned(sink, Cat::SyntaxError, a.source_name, s.start, s.end,
                           fmt::format("invalid option: {}", option));
      continue;
    }
    // This sets the processor number alone: unlike select_cpu it touches neither the FPU nor the
    // section. A word that matches no test at all is ignored without a message.
    if (const auto cpu = processor_option(upper)) a.options.cpu = *cpu;
  }
}

void execute_cpu(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  select_cpu(a, s.argument, s.start, s.end, sink);
}

void execute_push_cpu(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  // Saved before the change, so the matching pop returns to the state ahead of this directive. The
  // pair order, FPU then processor, must agree with the tie in execute_pop_cpu.
  a.exec.cpu_stack.emplace_back(a.options.fpu, a.options.cpu);
  // Argument 255 means no processor was given: the state is saved and nothing else changes.
  if (s.argument != 255) select_cpu(a, s.argument, s.start, s.end, sink);
}

void execute_pop_cpu(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  if (a.exec.cpu_stack.empty()) {
    push_asm_error(sink, Cat::SyntaxError, a.source_name, s.start, s.end, "popcpu without matching pushcpu");
    return;
  }
  // Both values are restored directly and not through select_cpu, so a pop neither resets the
  // section nor derives an FPU from the processor.
  std::tie(a.options.fpu, a.options.cpu) = a.exec.cpu_stack.back();
  a.exec.cpu_stack.pop_back();
}

void execute_fpu(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  if (s.argument == 5) {
    push_asm_error(sink, Cat::CpuAvailability, a.source_name, s.start, s.end,
                   "ColdFire FPU target requires the 'vq680x0' feature");
  }
  a.options.fpu = s.argument;
}

void execute_pic(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) { a.options.pic = s.argument == 1; }

void execute_alt_macro(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) {
  a.macros.altmacro = (s.argument & 1) != 0;
}

void execute_opsyn(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) {
  a.aliases_present = true;
  const auto* p = payload_of<OpsynPayload>(s);
  if (p == nullptr || p->name.empty() || p->target.empty()) return;
  // The alias is keyed in upper case, while its target keeps the spelling given. Defining the same
  // alias again replaces the target.
  a.mnemonic_aliases.insert_or_assign(ascii_uppercase(p->name), std::string(p->target));
}

void execute_local_scope(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) {
  // A directive that lists names opens no new scope.
  if (const auto* p = payload_of<OwnedNamesPayload>(s); p != nullptr && !p->names.empty()) return;
  // Counting up first gives each scope a label of its own, the first being ..local_scope_1 if the
  // counter starts at 0. Local names are qualified with this label, so the same local name can be
  // used again in the next scope.
  ++a.exec.local_scope_counter;
  a.scope_label = fmt::format("..local_scope_{}", a.exec.local_scope_counter);
}

void execute_undefine_macros(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) {
  const auto* p = payload_of<NameListPayload>(s);
  if (p == nullptr) return;
  for (const std::string_view name : p->names) undefine_macro(a.macros, name);
}

void execute_program_flags(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = payload_of<ExprPayload>(s);
  if (p == nullptr) return;
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), p->value);
  if (v.is(ExprValue::Kind::Int)) {
    // The low 32 bits are kept, so -1 sets all flags. If there is no integer value the previous
    // flags stay, and only the final pass says so.
    a.prg_flags = static_cast<std::uint32_t>(v.value);
  } else if (final_pass) {
    push_asm_diagnostic(sink, Cat::ExprFallback, a.source_name, s.start, s.end,
                        "prgflags: expression could not be evaluated");
  }
}

void execute_comment(Assembler& a, const AsmStatement& s, bool, DiagnosticSink&) {
  const auto* p = payload_of<CommentPayload>(s);
  if (p != nullptr && keeps_comment_text(a.options)) a.recorded_comment = p->text;
}

void execute_module(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  const auto* p = payload_of<TextPayload>(s);
  const bool named = p != nullptr && !p->text.empty();
  // The name is refused only when both hold: the dialect has this rule and the output is a DRI
  // object. The earlier override then stays untouched.
  if (named && dialect_rules(a.options.dialect).is_set(kRuleModuleNeedsNoName) && writes_dri_object(a.options)) {
    push_asm_error(sink, Cat::SyntaxError, a.source_name, s.start, s.end, "garbage following instruction");
    return;
  }
  // A directive without a name clears an earlier override.
  a.module_name_override = named ? std::optional(uppercase_module_name(p->text, a.options.dialect)) : std::nullopt;
}

void execute_print(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  const auto* p = payload_of<PrintPayload>(s);
  // Messages are queued in the first pass only, otherwise each would appear once per pass.
  if (final_pass || p == nullptr) return;
  std::string message;
  for (const PrintItem& item : p->items) {
    // The text of an item has two uses: without a value it is printed as it stands, and with one
    // it is the format for that value.
    if (!item.value) {
      message += item.text;
      continue;
    }
    const ExprValue v = eval_expr(new_eval_context(a, final_pass), *item.value);
    // A value that is not an integer, such as a symbol not yet known in this first pass, prints as
    // 0.
    message += format_print_value(v.is(ExprValue::Kind::Int) ? v.value : 0, item.text);
  }
  a.exec.message_queue.push_back(std::move(message));
}

void execute_fail(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = payload_of<TextPayload>(s);
  const std::string_view text = p != nullptr ? p->text : std::string_view{};
  if (s.argument == 0) {
    // A user macro named fail, or else error, takes over the plain form of the directive. Other
    // arguments skip this and go to the built-in message.
    if (const auto name = first_macro_of(a, {"fail", "error"})) {
      // A macro called fail may itself contain FAIL and expand into itself; the depth limit ends
      // that chain.
      if (a.exec.expansion_depth >= kMaxExpansionDepth) {
        push_asm_error_owned(sink, Cat::MacroError, a.source_name, s.start, s.end,
                             fmt::format("macro '{}' exceeded recursion limit", *name));
        return;
      }
      std::vector<std::string> arguments;
      // The text becomes one quoted argument, so commas in it do not split it. An empty text
      // passes no argument.
      if (!text.empty()) arguments.push_back(fmt::format("\"{}\"", text));
      // If no expansion results, control falls through to the built-in message below.
      if (auto expansion = expand_macro_call(a, final_pass, *name, arguments, "", final_pass, sink)) {
        expand_text_block(a, expand_macro_call_args(a, std::move(*expansion), final_pass), s.start, s.end,
                          final_pass, sink);
        return;
      }
    }
  }
  if (a.exec.exit_request) return;
  const std::string message = fmt::format("fail: {}", text);
  // The dialect can make every FAIL an error; otherwise argument 1 does so under GAS rules, and
  // the rest give a milder diagnostic.
  const bool error = dialect_rules(a.options.dialect).is_set(kRuleFailIsError) ||
                     (s.argument == 1 && dialect_features_for_options(a.options).gas_rule != 0);
  if (error) {
    push_asm_error_owned(sink, Cat::DirectiveIgnored, a.source_name, s.start, s.end, message);
  } else {
    push_asm_diagnostic_owned(sink, Cat::DirectiveIgnored, a.source_name, s.start, s.end, message);
  }
}

void execute_assert(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = payload_of<ExprListPayload>(s);
  if (p == nullptr || a.exec.exit_request) return;
  const bool error = dialect_rules(a.options.dialect).is_set(kRuleAssertIsError);
  // Each expression is judged by itself, so one failure does not hide the next: with values 1, 0,
  // 0 two failures are reported.
  for (const ExprNode& e : p->values) {
    const ExprValue v = eval_expr(new_eval_context(a, final_pass), e);
    if (!v.is(ExprValue::Kind::Int)) {
      // In the first pass a symbol may simply not be defined yet, so silence is kept until the
      // final pass. A value known to be 0 is reported in whichever pass finds it.
      if (final_pass) {
        push_asm_diagnostic(sink, Cat::DirectiveDropped, a.source_name, e.start, e.end,
                            "assert: expression could not be evaluated");
      }
    } else if (v.value == 0) {
      if (error) {
        push_asm_error(sink, Cat::DirectiveDropped, a.source_name, e.start, e.end, "assertion failed");
      } else {
        push_asm_diagnostic(sink, Cat::DirectiveDropped, a.source_name, e.start, e.end, "assert failure");
      }
    }
  }
}

}  // namespace vq::assembler
