// Stand-ins for services of the directives that the pass records and the
// directive-argument checks build.
#include "encoder/pending_services.hpp"
#include "vq/assembler/eval_context.hpp"

namespace vq::assembler {

void note_symbol_definition(Assembler&, bool, std::string_view) {
  // PENDING: the symbol-definition notes of the pass records land with the
  // symbol events; the pass comparison reads none before then.
}

std::uint32_t eval_comm_alignment(Assembler& a, bool final_pass, const ExprNode& expression) {
  // PENDING: the .comm alignment rules of the directive-argument services
  // replace this reading of a plain constant (1 when it is none).
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), expression);
  return v.kind == ExprValue::Kind::Int && v.value > 0 ? static_cast<std::uint32_t>(v.value) : 1u;
}

}  // namespace vq::assembler
