// The GEMDOS programs among the corpus's test programs, each loaded at the
// default load base, for the tests that check a rule on real material.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "input/tos_loader.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::testing {

// A program's path under the corpus's hatari-tests folder
// ("cpu/int_test.tos"): the name a sweep's scope gives its inputs.
inline std::string corpus_program_name(const std::filesystem::path& path) {
  return path.lexically_relative(vq::testing::corpus_dir() / "hatari-tests").generic_string();
}

// Calls `visit(path, bytes, program)` for every file under the corpus's
// hatari-tests folder that is a GEMDOS program and loads; none when the
// corpus is not there.
template <typename Visit>
void for_each_corpus_program(Visit&& visit) {
  const auto root = vq::testing::corpus_dir() / "hatari-tests";
  if (!std::filesystem::is_directory(root)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = vq::testing::read_file(entry.path());
    if (!bytes || bytes->size() < 28 || (*bytes)[0] != 0x60 || (*bytes)[1] != 0x1A) continue;
    const auto program = parse_tos_program(*bytes, 0x00010000);
    if (!program) continue;
    visit(entry.path(), std::span<const std::uint8_t>(*bytes), *program);
  }
}

}  // namespace zuviz::testing
