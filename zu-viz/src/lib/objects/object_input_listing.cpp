/*
 * Turns the raw bytes of one object into listing text in two steps, load then render; a load error
 * goes back to the caller and nothing is rendered.
 */
#include "objects/object_input_listing.hpp"

#include <utility>

#include "objects/object_products.hpp"

namespace zuviz {

std::expected<std::string, DisError> disassemble_object_input(std::span<const std::uint8_t> bytes,
                                                              MemberObjectKind kind, const DisOptions& options,
                                                              std::string_view format_label) {
  auto object = load_object(kind, bytes);
  if (!object) return std::unexpected(std::move(object.error()));
  return render_object_listing_text(*object, options, format_label);
}

}  // namespace zuviz
