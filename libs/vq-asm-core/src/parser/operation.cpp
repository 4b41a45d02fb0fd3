// Operation statements: an instruction or a macro call, told apart later.
#include <algorithm>

#include "vq/assembler/dispatch.hpp"
#include "vq/assembler/ea.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/m68k/spellings.hpp"

namespace vq::assembler {

std::optional<GluedSize> glued_size_letters(std::string_view n) {
  // Names outside 3 to 7 characters are turned away before the spelling lookup, so a longer
  // spelling added there would need this limit raised.
  if (n.size() < 3 || n.size() > 7) return std::nullopt;
  const auto glued = m68k::glued_spelling(n);
  if (!glued) return std::nullopt;
  return GluedSize{glued->stem, size_code_of_letter(glued->letter)};
}

bool is_fpu_mnemonic(std::string_view n) { return m68k::is_68881_mnemonic(n); }

AsmStatement build_operation_statement(AsmParser& p, DiagnosticSink& sink, std::string_view resolved,
                                       std::string_view mnemonic, std::uint8_t size, std::uint32_t start) {
  // These flags must be set before parse_operand_list runs and cleared right after it, or they
  // would carry over into the next statement. They follow the resolved name, whereas the payload
  // stores the mnemonic passed in beside it.
  p.fpu_instruction = is_fpu_mnemonic(resolved);
  p.wide_char_literals = !is_instruction_name(p, resolved);
  p.instruction_operands = !p.wide_char_literals;
  InstructionPayload op;
  op.operands = parse_operand_list(p, sink);
  p.fpu_instruction = false;
  p.wide_char_literals = false;
  p.instruction_operands = false;
  const AsmToken& after = p.current();
  // The offsets of the first token behind the operands are kept apart from the statement's own
  // end, which is that of the last token consumed.
  op.end_start = after.start;
  op.end_end = after.end;
  op.mnemonic = mnemonic;
  op.size = size;
  const std::uint32_t end = p.cursor == 0 ? start : std::max(start, p.at(p.cursor - 1).end);
  AsmStatement s(StatementKindCode::Instruction, start, end);
  s.payload = std::move(op);
  return s;
}

}  // namespace vq::assembler
