// The records a `--json` run files beside its listing or report: the
// summary of a disassembled program or raw image, the JSON form of one
// listing annotation, and the filing of an inspect report.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/pipeline_records.hpp"
#include "report/c_flow_json.hpp"

namespace zuviz {
struct DisOptions;
struct TosProgram;
}  // namespace zuviz

namespace zuviz::cli {

struct RunState;

// One annotation as an object: addr ("0x" and eight upper-case digits),
// kind, text, and trap, call, arg, opcode, value, decoded, detail,
// confidence and name_evidence, each null when the record has none.
nlohmann::json annotation_record_to_json(const AnnotationRecord& record);

// The summary of one disassembled program or raw image: input_kind, layout,
// header, the symbol and relocation counts, the symbol-table notes, the
// function tables, and abi and gfa_library when given. `annotations` is
// written (even when empty) exactly when it is given; `functions` only when
// it is not empty. Refused when a routine's C facts cannot be written.
JsonRecord json_function_tables(const TosProgram& program,
                                    std::optional<std::span<const AnnotationRecord>> annotations,
                                    std::optional<std::string_view> abi,
                                    std::optional<std::string_view> gfa_library,
                                    std::span<const FunctionRecord> functions,
                                    std::span<const FunctionDetail> function_details,
                                    std::span<const CAnnotation> c_annotations);

// Whether a program listing files its annotation records: when any of the
// trap, hardware, GFA-BASIC or STOS annotation families is on.
bool lists_annotation_records(const DisOptions& options);

// Files an inspect report in the envelope's summaries under the input's
// name, without its "schema" and with its "kind" as "input_kind". Without
// an envelope the report is dropped.
void add_report_summary(RunState& state, nlohmann::json report);

}  // namespace zuviz::cli
