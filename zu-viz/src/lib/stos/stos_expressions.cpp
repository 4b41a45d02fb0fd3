#include "stos/stos_expressions.hpp"

namespace zuviz {

std::string render_stos_expression(const StosExpression& expression) {
  // PENDING: the expression renderer of the STOS annotation replaces this
  // body; the record has no forms yet, so there is nothing to write.
  (void)expression;
  return {};
}

}  // namespace zuviz
