// The tokenised STOS BASIC source of a compiled program (`--stos-source`):
// the variables in the order the source first mentions them, which is the
// order of their slots in the compiled program.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zuviz {

// A variable as the source names it, with the type suffix ("$", "#") its
// flags call for. A plain variable and an array of one name are two.
struct SourceVariable {
  std::string name;
  bool array = false;

  friend bool operator==(const SourceVariable&, const SourceVariable&) = default;
};

// One source line: the positions in the variable list of the distinct
// variables it mentions, and of those marked optional.
struct SourceLine {
  std::uint16_t number = 0;
  std::vector<std::size_t> used;
  std::vector<std::size_t> optional;

  friend bool operator==(const SourceLine&, const SourceLine&) = default;
};

struct StosSourceProgram {
  std::vector<SourceVariable> variables;
  std::vector<SourceLine> lines;

  friend bool operator==(const StosSourceProgram&, const StosSourceProgram&) = default;
};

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
