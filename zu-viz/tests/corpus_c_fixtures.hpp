// The C corpus of bench/corpus-c as the cross compiler builds it: one object
// per source and processor, and helpers that read what binutils says about it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

namespace zuviz::corpus_c {

namespace fs = std::filesystem;

inline fs::path folder() { return vq::testing::source_dir() / "bench/corpus-c"; }

// The C sources, sorted.
inline std::vector<fs::path> sources() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder())) {
    if (entry.path().extension() == ".c") out.push_back(entry.path());
  }
  std::ranges::sort(out);
  return out;
}

// `source` compiled for `cpu` ("68000", "68020", ...) at optimisation level
// `level` into `scratch`.
inline std::optional<fs::path> build_object(const fs::path& scratch, const fs::path& source,
                                            std::string_view cpu, std::string_view level = "2") {
  const fs::path object = scratch / fmt::format("{}-{}-O{}.o", source.stem().string(), cpu, level);
  if (!vq::testing::run_shell(fmt::format(
          "m68k-linux-gnu-gcc -m{} -O{} -ffreestanding -fno-builtin -fno-pic "
          "-fno-asynchronous-unwind-tables -I {} -c -o {} {}",
          cpu, level, vq::testing::shell_quote(folder().string()), vq::testing::shell_quote(object.string()),
          vq::testing::shell_quote(source.string())))) {
    return std::nullopt;
  }
  return object;
}

inline std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct TextSymbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  bool global = false;
};

// The defined symbols of the object's text section with their sizes.
inline std::vector<TextSymbol> text_symbols(const fs::path& object) {
  const std::string out = text_of(vq::testing::shell_output(fmt::format(
      "m68k-linux-gnu-nm -S --defined-only {}", vq::testing::shell_quote(object.string()))));
  std::vector<TextSymbol> symbols;
  std::istringstream in(out);
  for (std::string value, size, kind, name; in >> value >> size >> kind >> name;) {
    if (kind != "T" && kind != "t") continue;
    symbols.push_back({name, static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)),
                       static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), kind == "T"});
  }
  return symbols;
}

}  // namespace zuviz::corpus_c
