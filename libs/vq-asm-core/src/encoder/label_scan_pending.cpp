#include "encoder/pending_services.hpp"

namespace vq::assembler {

void scan_label_references(std::vector<AsmStatement>&) {
  // PENDING: the next-label marking lands with the flag it sets on
  // instruction statements and the branch encoder that reads it; until then
  // no statement carries the flag and nothing is marked.
}

}  // namespace vq::assembler
