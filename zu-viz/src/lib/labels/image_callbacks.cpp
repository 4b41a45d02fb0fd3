/*
 * Guest addresses are turned into offsets in the image view here, and text, VT-52 tokens or raw
 * bytes are read from there. The free functions do the work, and `make_image_callbacks` binds them
 * to one view so that callers need to pass just an address.
 */
#include "core/address_set.hpp"
#include "labels/image_callbacks.hpp"

#include "core/text_utils.hpp"

namespace zuviz {

std::optional<std::string> image_text_at(const CodeImage& view, std::uint32_t text_end,
                                         const AddressSet& boundaries,
                                         std::uint32_t address) {
  const TextBoundary is_boundary = [&boundaries](std::uint32_t a) {
    return boundaries.contains(a);
  };
  return read_text_at(view.base, view.bytes, address, address < text_end, is_boundary);
}

std::optional<std::vector<Vt52Token>> image_vt52_tokens_at(const CodeImage& view,
                                                           std::uint32_t address) {
  if (address < view.base) return std::nullopt;
  const std::uint64_t off = std::uint64_t{address} - view.base;
  // An address exactly at the end passes and hands the parser an empty span; `image_bytes_from`
  // refuses the same address. With base $10000 and $200 bytes, that is $10200.
  if (off > view.bytes.size()) return std::nullopt;
  auto parsed = parse_vt52_sequences(view.bytes.subspan(static_cast<std::size_t>(off)));
  if (!parsed) return std::nullopt;
  return std::move(parsed->tokens);
}

std::optional<std::span<const std::uint8_t>> image_bytes_from(const CodeImage& view,
                                                              std::uint32_t address) {
  if (address < view.base) return std::nullopt;
  const std::uint64_t off = std::uint64_t{address} - view.base;
  if (off >= view.bytes.size()) return std::nullopt;
  return view.bytes.subspan(static_cast<std::size_t>(off));
}

ImageCallbacks make_image_callbacks(const CodeImage& view, std::uint32_t text_end,
                                    const AddressSet& boundaries) {
  ImageCallbacks c;
  // `text_end` is captured by value, so a later change to the caller's variable has no effect,
  // while changes to the view or the boundaries are seen.
  c.text_at = [&view, text_end, &boundaries](std::uint32_t a) {
    return image_text_at(view, text_end, boundaries, a);
  };
  c.vt52_tokens_at = [&view](std::uint32_t a) { return image_vt52_tokens_at(view, a); };
  c.bytes_from = [&view](std::uint32_t a) { return image_bytes_from(view, a); };
  return c;
}

}  // namespace zuviz
