// The tokenised STOS BASIC source of a compiled program (`--stos-source`):
// the variables in the order the source first mentions them, which is the
// order of their slots in the compiled program.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/stos_source_program.hpp"

namespace zuviz {

class StosSourceError {
 public:
  // PENDING: `Unavailable` goes with the stand-in reader below; the real
  // reader fails only with NotTokenized and CutShort.
  enum class Kind : std::uint8_t { NotTokenized, CutShort, Unavailable };

  static StosSourceError not_tokenized() { return StosSourceError(Kind::NotTokenized, 0); }
  static StosSourceError cut_short(std::uint64_t offset) { return StosSourceError(Kind::CutShort, offset); }
  static StosSourceError unavailable() { return StosSourceError(Kind::Unavailable, 0); }

  Kind kind() const { return kind_; }
  std::uint64_t offset() const { return offset_; }  // CutShort only

  friend bool operator==(const StosSourceError&, const StosSourceError&) = default;

 private:
  StosSourceError(Kind kind, std::uint64_t offset) : kind_(kind), offset_(offset) {}

  Kind kind_;
  std::uint64_t offset_;
};

// The one-line display text of the error.
std::string fmt_stos_source_error(const StosSourceError& error);

// Reads the whole file of a tokenised program.
std::expected<StosSourceProgram, StosSourceError> parse_stos_source_variables(
    std::span<const std::uint8_t> bytes);

}  // namespace zuviz
