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

// PENDING: the quick, extended and decimal arithmetic encoders replace
// these reports.
void encode_addq_subq(const AsmStatement& s, bool, Assembler&, EvalContext&, AsmSymbolTable&, DiagnosticSink& sink,
                      std::string_view file) {
  not_yet(s, sink, file, "encode_addq_subq");
}
void encode_addx_subx(const AsmStatement& s, bool, Assembler&, DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_addx_subx");
}
void encode_abcd_sbcd(const AsmStatement& s, std::uint16_t, Assembler&, DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_abcd_sbcd");
}

// PENDING: the logical and immediate-form encoders replace these reports.
void encode_and_or(const AsmStatement& s, std::uint16_t, bool, Assembler&, EvalContext&, AsmSymbolTable&,
                   DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_and_or");
}
void encode_eor(const AsmStatement& s, Assembler&, EvalContext&, AsmSymbolTable&, DiagnosticSink& sink,
                std::string_view file) {
  not_yet(s, sink, file, "encode_eor");
}
void encode_immediate_op(const AsmStatement& s, std::uint16_t, std::uint16_t, Assembler&, EvalContext&,
                         AsmSymbolTable&, DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_immediate_op");
}

// PENDING: the compare encoders replace these reports.
void encode_cmp(const AsmStatement& s, bool, Assembler&, EvalContext&, AsmSymbolTable&, DiagnosticSink& sink,
                std::string_view file) {
  not_yet(s, sink, file, "encode_cmp");
}
void encode_cmpa(const AsmStatement& s, Assembler&, EvalContext&, AsmSymbolTable&, DiagnosticSink& sink,
                 std::string_view file) {
  not_yet(s, sink, file, "encode_cmpa");
}
void encode_cmpm(const AsmStatement& s, Assembler&, DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_cmpm");
}

// PENDING: the shift and rotate encoder replaces this report.
void encode_shift(const AsmStatement& s, std::uint8_t, bool, Assembler&, EvalContext&, AsmSymbolTable&,
                  DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_shift");
}

// PENDING: the bit-operation encoder replaces this report.
void encode_bit_op(const AsmStatement& s, std::uint8_t, Assembler&, EvalContext&, AsmSymbolTable&,
                   DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_bit_op");
}

// PENDING: the multiply and divide encoder replaces this report.
void encode_mul_div(const AsmStatement& s, std::uint16_t, Assembler&, EvalContext&, AsmSymbolTable&,
                    DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_mul_div");
}

// PENDING: the DBcc encoder replaces this report.
void encode_dbcc(const AsmStatement& s, std::string_view, Assembler&, EvalContext&, AsmSymbolTable&, bool,
                 DiagnosticSink& sink, std::string_view file) {
  not_yet(s, sink, file, "encode_dbcc");
}

}  // namespace vq::assembler
