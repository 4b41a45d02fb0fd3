// The returns of the form table: a row that loses its flow reads as an
// instruction that goes on, so the routine before it never ends and the
// notes that need its end are lost.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vq/m68k/forms.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;

TEST(ReturnForms, EveryReturnRowAndOnlyThoseFlowAsReturns) {
  struct Return {
    C cls;
    const char* mnemonic;
  };
  const Return returns[] = {
      {C::Rts, "RTS"}, {C::Rte, "RTE"}, {C::Rtr, "RTR"}, {C::Rtd, "RTD"}, {C::Rtm, "RTM"},
  };
  std::set<C> wanted;
  for (const Return& r : returns) {
    wanted.insert(r.cls);
    EXPECT_EQ(flow_of(r.cls), FlowKind::Return) << r.mnemonic;
    std::size_t rows = 0;
    for (const InstructionForm& f : instruction_forms()) {
      if (f.cls != r.cls) continue;
      ++rows;
      EXPECT_EQ(f.family.flow, FlowKind::Return) << r.mnemonic << " row " << std::string(f.mnemonic);
    }
    EXPECT_GT(rows, 0u) << r.mnemonic << " has no row";
  }
  for (const InstructionForm& f : instruction_forms()) {
    if (f.family.flow == FlowKind::Return) {
      EXPECT_TRUE(wanted.contains(f.cls)) << std::string(f.mnemonic);
    }
  }
}

}  // namespace
