// The vector and hardware rows of a DSP run's machine-readable record: one
// row for each vector slot that holds an instruction and one for each
// access of an instruction to an on-chip peripheral register.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

struct DspAnnotationRow {
  std::string addr;  // "P:$0024"
  std::string name;
  std::string text;
  std::string detail;
  std::optional<std::string> field;  // the register's bit field, upper case
  std::string kind;                  // "vector" or "hardware"
  friend bool operator==(const DspAnnotationRow&, const DspAnnotationRow&) = default;
};

// The rows of the P words, in address order; X, Y and the symbols play no
// part.
std::vector<DspAnnotationRow> build_dsp_annotation_rows(const DspProgram& program);

// One row as a JSON object (members addr, kind, name, field when there is
// one, text, detail).
nlohmann::json serialize_dsp_annotation_row(const DspAnnotationRow& row);

// The rows as a JSON array, in their order.
nlohmann::json serialize_dsp_annotation_rows(const std::vector<DspAnnotationRow>& rows);

}  // namespace vq::dsp_dis
