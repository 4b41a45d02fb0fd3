// The integer encoders the dispatcher already routes to but that are not
// built yet: each reports that it is not available, so that a source using
// them fails loudly rather than assembling to nothing.
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/m68000.hpp"

namespace vq::assembler {

namespace {

void not_yet(const AsmStatement& s, DiagnosticSink& sink, std::string_view file, std::string_view service) {
  report_not_available(sink, file, s.start, s.end, service);
}

}  // namespace

// PENDING: the MOVEP encoder replaces this report.
void encode_movep(const AsmStatement& s, Assembler&, EvalContext&, DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_movep");
}

// PENDING: the address, jump and frame instructions replace this report.
void encode_address_instruction(const AsmStatement& s, std::string_view, Assembler&, EvalContext&, AsmSymbolTable&,
                                const AsmOptions&, DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_address_instruction");
}

}  // namespace vq::assembler
