// What every reader does with its input: the model keeps the buffer its
// views point into, and carries the caller's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/base/bytes.hpp"
#include "vq/link/diagnostic.hpp"
#include "vq/link/object.hpp"

namespace vq::link {

// Runs `read` (bytes, name, diagnostics) -> optional model over `input` and
// hands the result the buffer and the name.
template <typename Read>
std::optional<ObjectFile> read_shared_input(SharedBytes input, std::string_view name,
                                            std::vector<LinkDiagnostic>& diagnostics, Read read) {
  if (!input) input = std::make_shared<const std::vector<std::uint8_t>>();
  auto out = read(Bytes(*input), name, diagnostics);
  if (!out) return std::nullopt;
  out->name = std::string(name);
  out->storage = std::move(input);
  return out;
}

}  // namespace vq::link
