#include "vq/assembler/relax.hpp"

namespace vq::assembler {

std::uint32_t form_size_at(const RelaxRule& rule, std::uint32_t rung) {
  if (rule.forms.empty()) return 0;
  return rung < rule.forms.size() ? rule.forms[rung].size : rule.forms.back().size;
}

}  // namespace vq::assembler
