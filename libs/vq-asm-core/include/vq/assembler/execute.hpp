// Statement execution: the one door every statement passes, top-level or
// generated, with the work that is the same for all of them (file names of
// included text, frames and ordinals, the re-parse rules, the layout tape,
// the ORG step and the label), the dispatch of every statement kind to its
// executor, and the small routines the executors share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/file_refs.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/statement_queries.hpp"

namespace vq::assembler {

// The wording of the statement budget of kExecutedStatementLimit.
inline constexpr std::string_view kExecutedStatementLimitMessage = "executed-statement limit exceeded (nested loops?)";

// One more executed statement, or loop iteration, of the pass's budget:
// true once the budget is spent (reported once per pass, and the exit
// request set so that every enclosing loop stops).
bool spend_statement_budget(Assembler& a, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);

// A reservation of n bytes in the current section; past the section limit
// one layout-error with the limit and n at the span, and false.
bool reserve_bytes(Assembler& a, std::uint64_t n, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);
// Alignment to a multiple of n with reserved space; refused like
// `reserve_bytes`.
bool align_or_report(Assembler& a, std::uint32_t n, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);

// The RORG and ALIGN fill operands: an integer, else 0 and, in the final
// pass, the expr-fallback report at the expression.
std::int64_t eval_fill_byte(const EvalContext& context, bool final_pass, DiagnosticSink& sink, std::string_view file,
                            const ExprNode& expression);
std::int64_t eval_fill_word(const EvalContext& context, bool final_pass, DiagnosticSink& sink, std::string_view file,
                            const ExprNode& expression);

// The symbol an EQU or SET defines, a local label qualified by the scope;
// none for other kinds or without a name.
std::optional<std::string> definition_name(const Assembler& a, const AsmStatement& statement);
// A location term, or a name the symbol table holds in a section.
bool is_relocatable_term(const Assembler& a, const SymbolTerm& term);


// True when the first `count` records of both lists are equal pair by pair
// (a list shorter than `count` compares only what it has against the same
// positions of the other, which must hold them too).
bool pass_records_equal(std::span<const PassRecord> first, std::span<const PassRecord> second, std::size_t count);

// Hands the queued PRINT texts in order to the options' message callback
// and empties the queue.
void flush_print_messages(Assembler& a);
inline void deliver_queued_messages(Assembler& a) { flush_print_messages(a); }

inline void attach_include_once_set(Assembler& a, std::optional<PathSet> include_once) {
  with_include_registry(a, std::move(include_once));
}

// Whether the label at its start offset in `text` is followed by ':'.
bool label_has_colon(std::string_view text, const AsmLabel& label);
// A kind-72 statement with a label that names a macro, not followed by ':'
// in the current text.
bool is_label_macro_call(const Assembler& a, const AsmStatement& statement);
// The upper-case mnemonic when the statement's label names an operandless
// mnemonic.
std::optional<std::string> label_as_operandless_mnemonic(const Assembler& a, const AsmStatement& statement);

// Services of statement execution that other parts of the assembler build.

// ORG statements, and the even alignment of instructions.
void execute_org(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
// The statement's label at the current location.
void define_statement_label(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
// The size the encoder gives the statement in a throw-away state; 0 when
// it does not encode as an instruction.
std::uint32_t probe_instruction_size(const vq::fs::FileSystem& fs, std::string_view source_text,
                                     std::string_view source_name, const AsmOptions& options,
                                     const AsmStatement& statement);
// Takes a checkpoint of the state with the id.
void capture_checkpoint(Assembler& a, std::int64_t id, DiagnosticSink& sink);

// The three re-parse rules: a list that replaces the statement, or none.
std::optional<std::vector<AsmStatement>> reparse_label_macro_call(Assembler& a, const AsmStatement& statement,
                                                                  DiagnosticSink& sink);
std::optional<std::vector<AsmStatement>> reparse_register_alias_statement(Assembler& a,
                                                                          const AsmStatement& statement);

}  // namespace vq::assembler

namespace vq::assembler {

// Routines over statement lists, operand texts and recorded definitions
// that the encoder, the layout driver and definition replay share.

// Each operand's text without trailing comment, outer white space and one
// pair of enclosing angle brackets; an invalid range is empty.
std::vector<std::string> operand_texts(std::span<const AsmOperand> operands, std::string_view source);
// The first word naming a register alias of the source that is not
// defined yet.
std::optional<std::string_view> first_unresolved_equr_name(std::span<const std::string_view> words,
                                                            const Assembler& a);
// Removes every statement that starts at or after `position`.
void truncate_statements_at(std::vector<AsmStatement>& statements, std::uint32_t position);
void remove_name(std::vector<std::string>& names, std::string_view name);
inline void drop_tape_equates_named(LayoutTape& tape, std::string_view name) { tape_forget_equates(tape, name); }
// For each list of n values, n + 1 values: 0 and the running sums,
// wrapping at 32 bits.
std::vector<std::vector<std::int32_t>> prefix_sums_per_list(std::span<const std::vector<std::int32_t>> lists);
std::vector<std::vector<std::int32_t>> fenwick_trees_per_list(std::span<const std::vector<std::int32_t>> lists);

struct SymbolState {
  SymbolSection section;  // tag 0xFFFE: the table holds no such symbol
  std::uint32_t value = 0;
  bool pending_global = false;
  friend bool operator==(const SymbolState&, const SymbolState&) = default;
};
inline constexpr std::uint16_t kNoSuchSymbolTag = 0xFFFE;
std::vector<SymbolState> symbol_states_of_names(const AsmSymbolTable& symbols, std::span<const std::string> names);

struct CapturedString {
  std::uint32_t key_first = 0;
  std::uint32_t key_second = 0;
  std::optional<StringValue> value;
};
// The byte at the 1-based position of the value recorded under the key.
std::optional<std::uint8_t> captured_string_byte(std::span<const CapturedString> values, std::uint32_t key_first,
                                                 std::uint32_t key_second, std::int64_t position);

// A macro definition, an INCDIR, or a REPT block holding one at any depth.
bool defines_macro_or_incdir(const AsmStatement& statement);
using ExpressionPredicate = bool (*)(const ExprNode&, const void* context);
// EQU and SET: the predicate on the defining expression; REPT: on its count
// or any statement of its body; false for the rest.
bool definition_depends_on(const AsmStatement& statement, ExpressionPredicate predicate, const void* context);

}  // namespace vq::assembler
