// What the object readers share: fields of records whose bounds were
// checked, their refusal, and the model keeping the buffer its views point
// into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/base/bytes.hpp"
#include "vq/link/diagnostic.hpp"
#include "vq/link/object.hpp"

namespace vq::link {

// A big-endian field of a record whose bounds the caller has checked; a
// short read (which those checks rule out) gives 0 rather than touching
// memory.
inline std::uint32_t be32_at(Bytes b, std::size_t off) { return read_be32(b, off).value_or(0); }
inline std::uint16_t be16_at(Bytes b, std::size_t off) { return read_be16(b, off).value_or(0); }

// Appends the error that leaves no usable object.
inline std::nullopt_t refuse(std::vector<LinkDiagnostic>& diagnostics, std::string_view file, std::string message) {
  push_link_diagnostic(diagnostics, link_error_owned(file, std::move(message)));
  return std::nullopt;
}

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
