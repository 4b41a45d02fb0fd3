// The display forms of a GFA-BASIC run-time finding.
#include <gtest/gtest.h>

#include "gfa/gfa_finding.hpp"

namespace zuviz {
namespace {

TEST(DisplayForms, GfaEvidence) {
  EXPECT_EQ(gfa_runtime_finding(GfaEvidence::Magic), "GFA-BASIC runtime (Magic)");
  EXPECT_EQ(gfa_evidence_name(GfaEvidence::KnownRoutine), "KnownRoutine");
  EXPECT_EQ(gfa_evidence_name(GfaEvidence::Dispatches), "Dispatches");
  EXPECT_EQ(gfa_evidence_name(GfaEvidence::Signatures), "Signatures");
}

}  // namespace
}  // namespace zuviz
