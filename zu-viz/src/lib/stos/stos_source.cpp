#include "stos/stos_source.hpp"

#include <fmt/core.h>

namespace zuviz {

std::string fmt_stos_source_error(const StosSourceError& error) {
  switch (error.kind()) {
    case StosSourceError::Kind::NotTokenized:
      return "not a tokenized STOS program (no \"Marvendolt\" header)";
    case StosSourceError::Kind::CutShort:
      return fmt::format("the program is cut short at byte {:#x}", error.offset());
    case StosSourceError::Kind::Unavailable:
      break;
  }
  return "STOS source variables are not available yet";
}

std::expected<StosSourceProgram, StosSourceError> parse_stos_source_variables(
    std::span<const std::uint8_t> bytes) {
  // PENDING: the reader of the STOS subsystem (the "Marvendolt" header, the
  // line records and their variable tokens) replaces this body; until then
  // every source file is refused.
  (void)bytes;
  return std::unexpected(StosSourceError::unavailable());
}

}  // namespace zuviz
