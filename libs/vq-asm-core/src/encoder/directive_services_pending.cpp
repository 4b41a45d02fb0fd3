// Stand-ins for services of the directives that the definition log and the
// pass records build.
#include "encoder/pending_services.hpp"
#include "vq/assembler/eval_context.hpp"

namespace vq::assembler {

ReservationCount eval_reservation_count(Assembler& a, const ExprNode& count, bool final_pass, bool) {
  // PENDING: counts that settle with the layout come back with their
  // deferred-count record once the definition log lands; until then the
  // count is the expression's value now (0 when it has none), never
  // deferred.
  const ExprValue v = eval_expr(new_eval_context(a, final_pass), count);
  return {v.kind == ExprValue::Kind::Int ? static_cast<std::uint32_t>(v.value) : 0u, std::nullopt};
}

void note_deferred_count(Assembler&, std::uint8_t, const ExprNode&, std::uint32_t, const DeferredCount&) {
  // PENDING: the layout driver's registration of a deferred reservation
  // lands with the definition log; no record reaches here before then.
}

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

void note_definition_record(Assembler&, const AsmStatement&, std::string_view, bool) {
  // PENDING: the definition log of the layout driver's replay lands here;
  // the replay itself is not built yet and reads no record.
}

void note_definition_terms(Assembler&, const ExprNode&, std::string_view) {
  // PENDING: the split of a definition into its location terms for the
  // layout tape lands with the definition log; until then equates are not
  // revised when a relaxation moves the labels they name.
}

}  // namespace vq::assembler
