// The STOS detectors that the core pipeline and code discovery ask before
// they treat a program as plain 680x0 code: is it a compiled STOS program,
// is it a STOS compiler extension (.EC file), and which code addresses do
// its tables name. The pipeline reaches them through `StosRecognisers`, so
// that tests and other drivers can put their own answers in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stos/extension_fingerprints.hpp"

namespace zuviz {

// One memory bank of a compiled STOS program.
struct StosBank {
  std::uint32_t index = 0;  // the bank's slot number
  std::uint8_t kind = 0;    // its kind byte
  std::string name;         // the kind's name
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // text offset
  friend bool operator==(const StosBank&, const StosBank&) = default;
};

// The answer to "was this made by the STOS compiler".
struct StosCompiledIdentity {
  std::string identity = "none";    // "compiled" or "none"
  std::string confidence = "none";  // "probable", "partial" or "none"
  std::optional<std::string> version;
  std::optional<std::string> mode;
  std::vector<std::string> subsystems;
  std::vector<std::string> extensions;
  std::vector<StosBank> banks;
  friend bool operator==(const StosCompiledIdentity&, const StosCompiledIdentity&) = default;
};

struct StosExtensionRoutine {
  std::uint64_t index = 0;
  std::uint32_t header_offset = 0;  // text offset of the routine header
  std::uint32_t code_offset = 0;    // text offset of its code; the routine end when it has none
  std::uint32_t size = 0;
  std::optional<std::string> name;
  friend bool operator==(const StosExtensionRoutine&, const StosExtensionRoutine&) = default;
};

// A STOS compiler extension: a table-driven GEMDOS file whose routines the
// compiler copies into the programs it makes.
struct StosCompilerExtension {
  std::string identity = "compiler_extension";
  std::string confidence = "probable";
  std::optional<char> slot;
  std::uint32_t para_offset = 0;
  std::uint32_t init_offset = 0;
  std::uint32_t libr_offset = 0;
  std::uint32_t token_count = 0;
  std::vector<StosExtensionRoutine> routines;
  friend bool operator==(const StosCompilerExtension&, const StosCompilerExtension&) = default;
};

// Whether the file carries the STOS compiler's banner at its place: its
// version, libraries, extension slots and banks from the program layout.
StosCompiledIdentity detect_stos_compiled_program(std::span<const std::uint8_t> file);

// A GEMDOS file without data or bss whose text holds a compiler extension's
// header, length table and routines; routines named from the built-in
// extension fingerprints, or from `rows`.
std::optional<StosCompilerExtension> detect_stos_compiler_extension(
    std::span<const std::uint8_t> file);
std::optional<StosCompilerExtension> detect_stos_compiler_extension_using(
    std::span<const std::uint8_t> file, std::span<const ExtensionFingerprint> rows);

bool is_stos_compiler_extension(std::span<const std::uint8_t> file);

// Where the code of a detected extension starts: base + init offset, then
// base + code offset of every routine that has code, in routine order.
std::vector<std::uint32_t> compiler_extension_entry_points(const StosCompilerExtension& extension,
                                                           std::uint32_t base);

// The same for a file: empty unless the file is a compiler extension.
std::vector<std::uint32_t> stos_compiler_extension_entry_points(
    std::span<const std::uint8_t> file, std::uint32_t base);

// The code offsets that a compiled program's line table names (offsets into
// `text`; the code of a line starts 2 bytes after its offset).
std::vector<std::uint32_t> collect_stos_line_offsets(std::span<const std::uint8_t> text);

// The STOS detectors as the pipeline calls them. Every member defaults to
// the detector above.
struct StosRecognisers {
  StosCompiledIdentity (*detect_compiled)(std::span<const std::uint8_t> file) =
      &detect_stos_compiled_program;
  std::optional<StosCompilerExtension> (*detect_extension)(std::span<const std::uint8_t> file) =
      &detect_stos_compiler_extension;
  std::vector<std::uint32_t> (*line_offsets)(std::span<const std::uint8_t> text) =
      &collect_stos_line_offsets;
};

// The code addresses that STOS tables name: a compiled program's line
// starts (text start + offset + 2), or a compiler extension's entries.
std::vector<std::uint32_t> compiled_stos_addresses(std::span<const std::uint8_t> file,
                                                   std::uint32_t text_start,
                                                   const StosRecognisers& stos = {});

}  // namespace zuviz
