// The scope of one instantiation of a sweep over a table of inputs and
// settings: `Whole` takes every row, `Quick` a few named rows of the same
// table (cmake/vq.cmake runs each in the stage where it is cheap).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vq::testing {

struct SweepScope {
  std::string name;                   // the instantiation's row name, which a failure shows
  std::vector<std::string> inputs;    // none named: every input
  std::vector<std::string> settings;  // none named: every setting
};

// Whether a scope's list takes `name`: an empty list takes every one.
inline bool takes(const std::vector<std::string>& names, std::string_view name) {
  return names.empty() || std::ranges::find(names, name) != names.end();
}

// How many rows a run over the list must have met: `whole` for every one,
// else each named one (a named row the table lost leaves its path unrun).
inline std::size_t rows_expected(const std::vector<std::string>& names, std::size_t whole) {
  return names.empty() ? whole : names.size();
}

inline void PrintTo(const SweepScope& scope, std::ostream* out) { *out << scope.name; }

inline std::string sweep_scope_name(const ::testing::TestParamInfo<SweepScope>& info) { return info.param.name; }

}  // namespace vq::testing
