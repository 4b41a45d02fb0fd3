#include "gfa/gfa_finding.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace zuviz {
namespace {

std::optional<std::string> variable_part(const std::map<std::int16_t, std::string>& variables,
                                         std::int32_t offset, std::string_view suffix) {
  if (offset < std::numeric_limits<std::int16_t>::min()) return std::nullopt;
  const auto it = variables.find(static_cast<std::int16_t>(offset));
  if (it == variables.end()) return std::nullopt;
  return it->second + std::string(suffix);
}

}  // namespace

std::optional<std::string> gfa_variable_len_name(const GfaProgramInfo& info, std::int16_t displacement) {
  return variable_part(info.string_variables, std::int32_t{displacement} - 4, ".len");
}

std::optional<std::string> gfa_variable_exp_name(const GfaProgramInfo& info, std::int16_t displacement) {
  return variable_part(info.float_variables, std::int32_t{displacement} - 6, ".exp");
}

std::string_view gfa_evidence_name(GfaEvidence evidence) {
  switch (evidence) {
    case GfaEvidence::Magic:
      return "Magic";
    case GfaEvidence::KnownRoutine:
      return "KnownRoutine";
    case GfaEvidence::Dispatches:
      return "Dispatches";
    case GfaEvidence::Signatures:
      break;
  }
  return "Signatures";
}

std::string gfa_runtime_finding(GfaEvidence evidence) {
  return fmt::format("GFA-BASIC runtime ({})", gfa_evidence_name(evidence));
}

}  // namespace zuviz
