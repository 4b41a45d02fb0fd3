// Services the output stage calls that other parts of the assembler build:
// the object writers other than ELF. Each is declared with the signature its
// own module gives it; the bodies here are stand-ins until those modules
// land, and this header goes away with them.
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

// A writer's file, or the text of its error (without the format prefix the
// output stage puts in front).
using ObjectWriterResult = std::expected<std::vector<std::uint8_t>, std::string>;

struct GstHeaderExtras {
  std::optional<std::string> comment;
  std::optional<std::uint32_t> org;
};

// `flavour`: 0 plain, 1 devpac, 2 metacomco, 3 gstasm link mode.
ObjectWriterResult write_gst_object(const Assembler& a, const AsmSymbolTable& symbols, std::string_view module_name,
                                    std::uint8_t flavour, const std::optional<std::string>& module_name_override,
                                    const std::optional<GstHeaderExtras>& extras);
ObjectWriterResult write_aout_object(const Assembler& a, const AsmSymbolTable& symbols, std::uint32_t entry);
ObjectWriterResult write_purec_object(const Assembler& a, const AsmSymbolTable& symbols);
// `flavour`: 2 madmac, 1 alcyon, sozobon and josy, 0 the others.
ObjectWriterResult write_dri_object(const Assembler& a, const AsmSymbolTable& symbols, std::uint8_t flavour);
ObjectWriterResult write_lout_object(const Assembler& a);
ObjectWriterResult write_seka_object(const Assembler& a, const AsmSymbolTable& symbols);
ObjectWriterResult write_hunk_object(const Assembler& a, const AsmSymbolTable& symbols, std::string_view unit_name);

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
