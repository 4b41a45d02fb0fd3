// Readers of the two object formats of the 68000 Atari C compilers: DRI
// objects (the 0x601A program header with a 14-byte symbol table and a
// relocation word per word of text and data) and a.out OMAGIC objects.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/link/diagnostic.hpp"
#include "vq/link/object.hpp"

namespace vq::link {

// Both readers give three sections (".text", ".data", ".bss") and begin the
// symbol list with their three section symbols, so that relocations against
// a section refer to symbol 0, 1 or 2. Nothing when the file is unusable
// (one error appended); warnings leave the model usable. The model shares
// `input` rather than copying it; the span forms work on a copy.
std::optional<ObjectFile> read_dri_object(SharedBytes input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics);
std::optional<ObjectFile> read_dri_object(std::span<const std::uint8_t> input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics);

std::optional<ObjectFile> read_aout_object(SharedBytes input, std::string_view name,
                                           std::vector<LinkDiagnostic>& diagnostics);
std::optional<ObjectFile> read_aout_object(std::span<const std::uint8_t> input, std::string_view name,
                                           std::vector<LinkDiagnostic>& diagnostics);

// The program flags a linker sets in a GEMDOS program header.
struct PrgFlags {
  bool fastload = false;
  bool ttramload = false;
  bool ttrammem = false;
  bool shlib = false;
  // Memory protection: 0 private, 1 global, 2 super, 3 readable, 4 other.
  std::uint8_t protection = 0;
  bool sharedtext = false;
  bool tpa = false;
};

// The names of the flags that are set, in a fixed order: "fastload",
// "ttramload", "ttrammem", "shlib", the protection mode ("global", "super",
// "readable" or "mp-other"; nothing for private), "sharedtext", "tpa".
std::vector<std::string> prg_flag_names(const PrgFlags& flags);

}  // namespace vq::link
