// The executors of the data, reservation, section, counter and symbol
// directives, as the statement executor's dispatch table calls them, and
// the attribute operations of the symbol table they add.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// Every reservation directive refuses more than this many bytes.
inline constexpr std::uint64_t kMaxReservation = 0x4000000;

// The byte size of a data size code (b 1, w 2, l 4, s 4, d 8, x 12, p 12);
// an absent size reads as a word.
std::uint32_t data_size_bytes(std::uint8_t size);

// Data and reservations.
void execute_data(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_init(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_reserve(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_constant_block(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_comline(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_common(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_fill(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);

// Sections, offset blocks and counters.
void execute_fixed_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_named_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_push_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_pop_section(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_offset_block(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_rorg(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_counter_reset(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_counter_set(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_counter_allocate(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_rs_even(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_source_location(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_source_file(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_numeric_label(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
// The current section onto the section stack.
void push_section_state(Assembler& a);

// Symbols.
void execute_symbol_definition(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_equr(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_setstr(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);
void execute_symbol_attributes(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink);

// Attribute records: the first two create the record when it is missing
// and note the name in the table's order.
void set_symbol_hidden(AsmSymbolTable& table, std::string_view name);
void set_symbol_size(AsmSymbolTable& table, std::string_view name, std::uint32_t size);
// Marks an existing record as a common of the object's own (a madmac
// .comm); nothing without a record.
void set_symbol_flag_if_present(AsmSymbolTable& table, std::string_view name);
// Stores the value in an existing record; false when there is none.
bool set_symbol_attr_value(AsmSymbolTable& table, std::string_view name, std::uint32_t value);

}  // namespace vq::assembler
