// The variables and lines of a tokenised STOS BASIC source as the run's
// options carry them; the reader is stos/stos_source.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace zuviz
