// Floppy images made by real tools for the disk tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk::testing {

// The MSA form that hmsa makes of `st`. hmsa ends with status 1 even when
// it converted, so only the file it writes tells.
inline std::optional<std::vector<std::uint8_t>> hmsa(const vq::testing::ScratchFolder& dir, const std::string& name,
                                                     const std::vector<std::uint8_t>& st) {
  if (!vq::testing::write_file(dir / name, st)) return std::nullopt;
  vq::testing::run_shell("cd " + vq::testing::shell_quote(dir.path().string()) + " && hmsa " + name);
  return vq::testing::read_file(dir / (name.substr(0, name.size() - 3) + ".msa"));
}

}  // namespace zuviz::disk::testing
