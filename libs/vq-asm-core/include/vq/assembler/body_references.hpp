// What the definitions of a REPT body look at: the names their expressions
// and the nested counts refer to, for the replay's choice of the blocks it
// must repeat.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

struct BodyReferences {
  // Local names qualified with the scope label in force.
  std::vector<std::string> names;
  // One of the expressions holds a two-caret operator with an argument, or
  // refers to the location counter or to a numeric local label.
  bool layout_or_operator = false;
};

// The names that the EQU and SET expressions and the nested REPT counts of
// `body` refer to, at any depth.
BodyReferences collect_body_references(const Assembler& a, std::span<const AsmStatement> body);

}  // namespace vq::assembler
