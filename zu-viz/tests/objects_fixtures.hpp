// Objects made by the m68k cross tools at test time, for the object tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/object_loaders.hpp"
#include "vq/link/object.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::testing {

// Writes `source` as `file_name` into a scratch folder and runs `make` there,
// which must leave "out.o"; its bytes, or none (with a test failure) when a
// step fails.
inline std::optional<std::vector<std::uint8_t>> build_object(std::string_view file_name, std::string_view source,
                                                             const std::string& make) {
  vq::testing::ScratchFolder dir;
  if (!dir.ok()) {
    ADD_FAILURE() << "no scratch folder";
    return std::nullopt;
  }
  if (!vq::testing::write_file(dir / file_name,
                               {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()})) {
    ADD_FAILURE() << "cannot write " << file_name;
    return std::nullopt;
  }
  if (!vq::testing::run_shell("cd " + vq::testing::shell_quote(dir.path().string()) + " && " + make)) {
    ADD_FAILURE() << "failed: " << make;
    return std::nullopt;
  }
  auto bytes = vq::testing::read_file(dir / "out.o");
  if (!bytes) ADD_FAILURE() << make << " left no out.o";
  return bytes;
}

// `file` read as an ELF object; none (with a test failure) when there is
// no file or it does not load.
inline std::optional<vq::link::ObjectFile> load_elf(const std::optional<std::vector<std::uint8_t>>& file) {
  if (!file) return std::nullopt;
  auto object = load_elf_object(*file);
  if (!object) {
    ADD_FAILURE() << object.error().message();
    return std::nullopt;
  }
  return std::move(*object);
}

inline const std::string kAssemble = "m68k-linux-gnu-as -m68000 a.s -o out.o";
inline const std::string kCompile = "m68k-linux-gnu-gcc -m68000 -O1 -c a.c -o out.o";

}  // namespace zuviz::testing
