#include "pipeline/kept_names.hpp"

#include "input/numbers.hpp"
#include "core/text_fields.hpp"

namespace zuviz {

std::unordered_set<std::string> collect_kept_label_names(std::span<const UserLabel> user_labels,
                                                         std::span<const ProgramSymbol> symbols) {
  std::unordered_set<std::string> kept;
  kept.reserve(2 * user_labels.size() + symbols.size());
  for (const UserLabel& label : user_labels) {
    kept.insert(ascii_lowered(label.name));
    // A key that is an address names nothing in the listing; any other key
    // is a name the user may refer to.
    if (!parse_guest_address(label.location)) kept.insert(ascii_lowered(label.location));
  }
  for (const ProgramSymbol& symbol : symbols) kept.insert(ascii_lowered(symbol.name));
  return kept;
}

}  // namespace zuviz
