// Services that other parts of the assembler build: the layout and symbol
// records the directives note. Each is declared with the signature its own
// module gives it; the bodies are stand-ins until those modules land, and
// this header goes away with them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {


// The count of a reservation and, when the count may still change with the
// layout (deferral allowed, not the final pass), the record that registers
// it with the layout driver.
struct ReservationCount {
  std::uint32_t count = 0;
  std::optional<DeferredCount> deferred;
};
ReservationCount eval_reservation_count(Assembler& a, const ExprNode& count, bool final_pass, bool deferral_allowed);
void note_deferred_count(Assembler& a, std::uint8_t size, const ExprNode& count, std::uint32_t value,
                         const DeferredCount& record);
// Notes the symbol's current state in this pass's record list.
void note_symbol_definition(Assembler& a, bool final_pass, std::string_view name);
// A definition whose value the layout may change, for the replay after
// layout; and its terms on the layout tape.
void note_definition_record(Assembler& a, const AsmStatement& statement, std::string_view name, bool unresolved);
void note_definition_terms(Assembler& a, const ExprNode& expression, std::string_view name);
// The alignment operand of .comm.
std::uint32_t eval_comm_alignment(Assembler& a, bool final_pass, const ExprNode& expression);

}  // namespace vq::assembler
