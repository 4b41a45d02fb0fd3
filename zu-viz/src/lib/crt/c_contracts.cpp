#include "crt/c_contracts.hpp"

#include <string>

namespace zuviz {

std::expected<std::vector<FunctionContract>, DisError> parse_c_contracts(std::string_view text,
                                                                         std::string_view source_name) {
  // PENDING: the reader of the contract language replaces this body; until
  // then every contract file is refused rather than read as empty.
  (void)text;
  (void)source_name;
  return std::unexpected(DisError::message("C function contracts are not available yet"));
}

}  // namespace zuviz
