// The C programs the round trips rebuild: sources linked into a GEMDOS
// program by the corpus's own build glue (bench/corpus-c/gemdos-program).
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "reassembly.hpp"

namespace zuviz::roundtrip {

// C sources linked into a GEMDOS program for `cpu` at `level` in `folder`,
// or why not.
inline std::expected<Bytes, std::string> c_program(const std::filesystem::path& folder, const std::string& name,
                                                   const std::vector<std::filesystem::path>& sources,
                                                   std::string_view cpu, std::string_view level) {
  const std::filesystem::path out = folder / (name + ".prg");
  std::string command = fmt::format("python3 {} --cpu {} --level={} -o {}",
                                    vq::testing::shell_quote((vq::testing::source_dir() /
                                                              "bench/corpus-c/gemdos-program").string()),
                                    cpu, level, vq::testing::shell_quote(out.string()));
  for (const auto& source : sources) command.append(" ").append(vq::testing::shell_quote(source.string()));
  if (!vq::testing::run_shell(command)) return std::unexpected(fmt::format("`{}` failed", command));
  auto bytes = vq::testing::read_file(out);
  if (!bytes) return std::unexpected(fmt::format("no {}", out.string()));
  return std::move(*bytes);
}

// The C sources of `folder` whose names begin with `stem_prefix`, sorted.
inline std::vector<std::filesystem::path> c_sources_in(const std::filesystem::path& folder,
                                                       std::string_view stem_prefix = {}) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".c" && entry.path().stem().string().starts_with(stem_prefix)) {
      out.push_back(entry.path());
    }
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace zuviz::roundtrip
