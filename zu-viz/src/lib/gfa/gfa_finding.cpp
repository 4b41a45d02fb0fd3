/*
 * Gives each evidence grade its fixed name and sets that name into the one-line text that reports
 * the run-time.
 */
#include "gfa/gfa_finding.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace zuviz {

std::string_view gfa_evidence_name(GfaEvidence evidence) {
  switch (evidence) {
    case GfaEvidence::Magic:
      return "Magic";
    case GfaEvidence::KnownRoutine:
      return "KnownRoutine";
    case GfaEvidence::Dispatches:
      return "Dispatches";
    case GfaEvidence::Signatures:
      // Leaves the switch for the last return, which an unlisted value reaches too.
      break;
  }
  return "Signatures";
}

std::string gfa_runtime_finding(GfaEvidence evidence) {
  return fmt::format("GFA-BASIC runtime ({})", gfa_evidence_name(evidence));
}

}  // namespace zuviz
