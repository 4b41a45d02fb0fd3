#include "vq/assembler/alias_reparse.hpp"

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;
using OK = OperandKind;

bool on_boundary(std::string_view text, std::size_t offset) {
  return offset <= text.size() && (offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

bool is_alias_of_mnemonic(const Assembler& a, std::string_view word) {
  MnemonicBuffer buffer;
  return a.mnemonic_aliases.contains(uppercase_mnemonic(split_size_suffix(word).base, buffer));
}

bool names_listed(std::string_view word, const RegisterAliasMap& aliases) {
  std::string upper(word);
  for (char& c : upper) c = ascii_upper(c);
  return aliases.contains(upper);
}

bool is_instruction(K kind) { return kind == K::Instruction || kind == K::BangInstruction; }

// Where the re-parse starts, or none when the statement uses no alias.
std::optional<std::uint32_t> reparse_start(const Assembler& a, const AsmStatement& s) {
  if (is_instruction(s.kind)) {
    const auto* insn = std::get_if<InstructionPayload>(&s.payload);
    if (insn == nullptr) return std::nullopt;
    bool uses = is_alias_of_mnemonic(a, insn->mnemonic);
    for (const AsmOperand& op : insn->operands) {
      if (uses) break;
      uses = (op.kind == OK::AbsShort || op.kind == OK::Absolute) && op.expr &&
             op.expr->kind == ExprKind::GlobalName && is_alias_of_mnemonic(a, op.expr->name);
    }
    if (!uses) return std::nullopt;
    return s.label ? s.label->start : s.start;
  }
  if (s.kind != K::Empty && s.kind != K::LabelsOnly) return std::nullopt;
  if (!s.label || label_has_colon(a.current_source_text, *s.label) || label_as_operandless_mnemonic(a, s)) {
    return std::nullopt;
  }
  if (!is_alias_of_mnemonic(a, s.label->name)) return std::nullopt;
  return s.label->start;
}

bool same_shape(const InstructionPayload& x, const InstructionPayload& y) {
  if (x.size != y.size || x.operands.size() != y.operands.size()) return false;
  for (std::size_t i = 0; i < x.operands.size(); ++i) {
    if (x.operands[i].kind != y.operands[i].kind) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<AsmStatement>> reparse_for_mnemonic_alias(Assembler& a, const AsmStatement& s) {
  if (!a.aliases_present || a.mnemonic_aliases.empty()) return std::nullopt;
  const std::optional<std::uint32_t> start = reparse_start(a, s);
  const std::string_view text = a.current_source_text;
  if (!start || *start > text.size() || !on_boundary(text, *start)) return std::nullopt;
  // The re-parse's messages would repeat the first parse's: none reaches
  // the caller.
  DiagnosticSink scratch = new_default_sink();
  std::vector<AsmToken> tokens = lex_line_from(a, text, *start, scratch);
  std::vector<AsmStatement> statements = parse_generated_tokens(a, std::move(tokens), text, scratch);
  if (scratch.has_errors) return std::nullopt;
  if (statements.empty()) return statements;
  AsmStatement& first = statements.front();
  if (is_instruction(first.kind) && is_instruction(s.kind)) {
    auto* fresh = std::get_if<InstructionPayload>(&first.payload);
    const auto* old = std::get_if<InstructionPayload>(&s.payload);
    if (fresh == nullptr || old == nullptr) return std::nullopt;
    fresh->flags = old->flags;
    if (same_shape(*fresh, *old)) return std::nullopt;
    return statements;
  }
  if (first.kind != s.kind) return statements;
  return std::nullopt;
}

bool expression_names_any(const ExprNode& expression, const RegisterAliasMap& aliases) {
  std::vector<const ExprNode*> stack{&expression};
  while (!stack.empty()) {
    const ExprNode* n = stack.back();
    stack.pop_back();
    if (n->kind == ExprKind::Unary) {
      if (n->left) stack.push_back(n->left.get());
    } else if (n->kind == ExprKind::Binary) {
      if (n->right) stack.push_back(n->right.get());
      if (n->left) stack.push_back(n->left.get());
    } else if (n->kind == ExprKind::GlobalName && names_listed(n->name, aliases)) {
      return true;
    }
  }
  return false;
}

bool source_range_names_any(std::string_view text, std::uint32_t start, std::uint32_t end,
                            const RegisterAliasMap& aliases) {
  if (end > text.size() || start > end || !on_boundary(text, start) || !on_boundary(text, end)) return false;
  WordSplitter words(text.substr(start, end - start));
  while (const std::optional<std::string_view> piece = words.next_word_piece()) {
    if (piece->empty()) continue;
    if (names_listed(*piece, aliases)) return true;
    const SizeSplit split = split_size_suffix(*piece);
    if (split.size != kSizeNone && !split.base.empty() && names_listed(split.base, aliases)) return true;
  }
  return false;
}

}  // namespace vq::assembler
