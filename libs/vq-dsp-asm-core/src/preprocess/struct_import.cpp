/*
 * Handles a struct import: takes the known symbols with a given prefix, divides their values by a
 * unit and writes them out as equ lines. With unit 4, a symbol worth 12 becomes "name equ 3",
 * while one worth 6 is left out.
 */
#include <fmt/format.h>

#include <charconv>
#include <set>

#include "preprocess/internal.hpp"

namespace vq::dsp_asm {

namespace {

// A plain decimal number: an optional sign and digits, nothing else.
std::optional<std::int64_t> decimal_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  const bool negative = text.starts_with('-');
  if (negative && text.size() == 1) return std::nullopt;
  std::int64_t value = 0;
  // from_chars accepts a minus but no plus, hence the removal above. ec catches overflow, and the
  // test of `end` rejects trailing text such as "12h".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void dsp_run_struct_import(DspPreprocessorState& state, const DspLineStructImport& import, const DspSourceLine& line) {
  const std::string file = line.file ? *line.file : std::string();
  const auto unit_value = eval_preprocessor_expr(state, import.unit, file, line.line, false);
  const std::int64_t unit = unit_value.ok && unit_value.value >= 2 ? unit_value.value : 1;
  // By name, byte for byte: the tables themselves are not an order the
  // output may depend on.
  std::set<std::string> names;
  for (const auto& [name, value] : state.value_table) names.insert(name);
  for (const auto& [name, text] : state.define_table) names.insert(name);
  std::vector<std::pair<std::string, std::int64_t>> recorded;
  for (const std::string& name : names) {
    if (!name.starts_with(import.prefix)) continue;
    if (!state.struct_import_name_set.empty() && !state.struct_import_name_set.contains(name)) continue;
    std::optional<std::int64_t> value;
    // Looked up first because the quotients below are not written to it: a second import of the
    // same name starts from 12 again, not from 3.
    if (const auto it = state.import_value_table.find(name); it != state.import_value_table.end()) {
      value = it->second;
    } else if (const auto v = state.value_table.find(name); v != state.value_table.end()) {
      value = v->second;
    } else {
      value = decimal_text(state.define_table.at(name));
    }
    if (!value || *value < 0 || *value % unit != 0) continue;
    recorded.emplace_back(name, *value / unit);
  }
  for (const auto& [name, quotient] : recorded) {
    state.value_table[name] = quotient;
    state.define_table[name] = fmt::format("{}", quotient);
    // Line numbers start at 1, so this is the number of the line pushed next. That line bypasses
    // emit_substituted_line, which would replace the name by its new define.
    state.generated_lines.insert(static_cast<std::uint32_t>(state.output.size() + 1));
    state.output.push_back(DspSourceLine{fmt::format("{} equ {}", name, quotient), line.file, line.line});
  }
}

}  // namespace vq::dsp_asm
