// Reader of big-endian ELF32 objects for the 68000 family.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/link/diagnostic.hpp"
#include "vq/link/object.hpp"

namespace vq::link {

// Reads the section headers, the text, data and bss sections and every other
// allocated section, the symbol table and the SHT_RELA relocations of
// `input`. Nothing when the file is unusable (one error appended); otherwise
// the model, possibly with errors appended for parts that could not be read
// (callers treat any error as failure) or warnings. Every diagnostic names
// `name`, which the model keeps as its own name.
//
// The model shares `input` rather than copying it.
std::optional<ObjectFile> read_elf_object(SharedBytes input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics);

// The same on a copy of `input`, which the caller may drop afterwards.
std::optional<ObjectFile> read_elf_object(std::span<const std::uint8_t> input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics);

}  // namespace vq::link
