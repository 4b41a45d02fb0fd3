// How the smart-label pass reads the program image: three callbacks over
// the pipeline's view of the image (its base address and bytes), each
// called with one guest address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"

namespace zuviz {

// The printable text at `address`. Below `text_end` (in the code) a run
// counts only with its NUL, LF or CR; from there on (data) a run that stops
// at a label counts as well. Every run stops at a label of `boundaries`.
std::optional<std::string> image_text_at(const CodeImage& view, std::uint32_t text_end,
                                         const AddressSet& boundaries,
                                         std::uint32_t address);

// The VT-52 tokens of the bytes from `address` to the end of the view; none
// outside the view or unless the first byte is ESC.
std::optional<std::vector<Vt52Token>> image_vt52_tokens_at(const CodeImage& view,
                                                           std::uint32_t address);

// The bytes from `address` to the end of the view; none outside it.
std::optional<std::span<const std::uint8_t>> image_bytes_from(const CodeImage& view,
                                                              std::uint32_t address);

struct ImageCallbacks {
  std::function<std::optional<std::string>(std::uint32_t)> text_at;
  std::function<std::optional<std::vector<Vt52Token>>(std::uint32_t)> vt52_tokens_at;
  std::function<std::optional<std::span<const std::uint8_t>>(std::uint32_t)> bytes_from;
};

// The three callbacks over `view`; they keep references to `view` and
// `boundaries`, which must outlive them.
ImageCallbacks make_image_callbacks(const CodeImage& view, std::uint32_t text_end,
                                    const AddressSet& boundaries);

}  // namespace zuviz
