// Small services that the statement executor, the instruction encoder, the
// ORG step and the pass driver share: the section-limit error, the test of
// Devpac's optimisation words O8 to O12, and the scope qualification of a
// name written with a leading dot. (The delivery of PRINT texts is
// `flush_print_messages`, execute.hpp.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"

namespace vq::assembler {

// One layout-error at the position, whatever level the sink gives the
// category: the section would grow past its limit by `needed` bytes. The
// caller has made the test.
void report_section_limit(std::string_view source_name, std::uint32_t start, std::uint32_t end,
                          std::uint32_t needed, DiagnosticSink& sink);

// True for an option word On+ or On- (any case, "O+n+" too) whose level n
// is 8 to 12.
bool is_o8_to_o12_option(std::string_view word);

// A name with a leading dot qualified with the current scope label; any
// other name unchanged.
std::string qualify_statement_name(const Assembler& a, std::string_view name);

}  // namespace vq::assembler
