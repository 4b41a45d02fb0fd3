// Objects made by the m68k cross tools at test time, for the object tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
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

// A named global symbol defined at `value` in section `section`.
inline vq::link::ObjectSymbol defined_symbol(std::string_view name, std::uint32_t value, std::uint16_t section = 0) {
  vq::link::ObjectSymbol s;
  s.name = name;
  s.value = value;
  s.section = vq::link::SectionIndex::idx(section);
  s.bind = vq::link::SymbolBinding::Global;
  return s;
}

// A section over `data`, its size that of the data unless given.
inline vq::link::ObjectSection object_section(std::string_view name, vq::link::SectionKind kind,
                                              std::span<const std::uint8_t> data,
                                              std::optional<std::uint32_t> size = std::nullopt,
                                              std::uint32_t addr = 0) {
  vq::link::ObjectSection s;
  s.name = name;
  s.kind = kind;
  s.data = data;
  s.size = size.value_or(static_cast<std::uint32_t>(data.size()));
  s.addr = addr;
  return s;
}

// An archive that the cross archiver builds by appending each (name, bytes)
// member in turn, so that a name may come twice; long names go to its
// long-name table. Its bytes, or none (with a test failure).
inline std::optional<std::vector<std::uint8_t>> build_archive(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
  vq::testing::ScratchFolder dir;
  if (!dir.ok()) {
    ADD_FAILURE() << "no scratch folder";
    return std::nullopt;
  }
  const std::string folder = vq::testing::shell_quote(dir.path().string());
  for (const auto& [name, bytes] : members) {
    if (!vq::testing::write_file(dir / name, bytes) ||
        !vq::testing::run_shell("cd " + folder + " && m68k-linux-gnu-ar q out.a " + vq::testing::shell_quote(name))) {
      ADD_FAILURE() << "cannot archive " << name;
      return std::nullopt;
    }
  }
  if (members.empty()) {
    // The archiver writes no file for no member: the magic alone.
    return std::vector<std::uint8_t>{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  }
  auto bytes = vq::testing::read_file(dir / "out.a");
  if (!bytes) ADD_FAILURE() << "the archiver left no out.a";
  return bytes;
}

inline const std::string kAssemble = "m68k-linux-gnu-as -m68000 a.s -o out.o";
inline const std::string kCompile = "m68k-linux-gnu-gcc -m68000 -O1 -c a.c -o out.o";

}  // namespace zuviz::testing
