// Pure C and GST objects written again as ELF relocatable objects: the
// foreign file is read, its text, data, bss size, relocations and exported
// symbols are put into a fresh assembler state, and the ELF writer writes
// that, symbols sorted by name and every symbol global.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vq/assembler/object_errors.hpp"
#include "vq/link/gst_reader.hpp"

namespace vq::assembler {

std::expected<std::vector<std::uint8_t>, PureCObjectError> purec_object_to_elf(std::span<const std::uint8_t> bytes);

// The reader's errors as they are; a section or symbol outside text, data
// and bss, and a relocation kind ELF has no number for, with the reader's
// own error kinds at byte 0.
std::expected<std::vector<std::uint8_t>, link::GstError> gst_object_to_elf(std::span<const std::uint8_t> bytes);
// The second half, on what the reader made of the stream.
std::expected<std::vector<std::uint8_t>, link::GstError> gst_model_to_elf(const link::GstObject& object);

}  // namespace vq::assembler
