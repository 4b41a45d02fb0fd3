// The DSP56001 decoder: one instruction from up to three 24-bit words.
//
// The decoder never fails and allocates nothing: a word that forms no
// instruction comes back as kind Unknown ("???"), an empty window as status
// Illegal, and the illegal-instruction word $000005 as kind Illegal
// ("ILLEGAL") with status Illegal.
#pragma once

#include <cstdint>
#include <span>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

// Decodes the instruction whose first word is words[0]; words.size() is how
// many words are valid (only the first three are read). A word the
// instruction needs beyond them is taken as 0. Every stored word is masked
// to 24 bits. The caller advances by word_count.
DspInstruction decode_dsp_instruction(std::span<const std::uint32_t> words, std::uint32_t address);

// A 6-bit register field DDDDDD (5-bit fields with a leading 0).
DspRegRef map_register_field(std::uint32_t field);

// The 6-bit effective-address field MMMRRR; `extension` is the word that
// MMM 110 takes its address or immediate from.
DspEa map_ea_field(std::uint32_t mmmrrr, std::uint32_t extension);

// Whether MMMRRR is one of the forms that take one more word (MMM 110).
constexpr bool ea_field_takes_extension(std::uint32_t mmmrrr) { return ((mmmrrr >> 3) & 7u) == 6u; }

// Words whose bits 20-23 are not all zero. Called with a non-empty window.
DspInstruction decode_parallel_instruction(std::span<const std::uint32_t> words, std::uint32_t address);

// The data-ALU operation of a parallel word's low byte.
DspAluPart decode_alu_byte(std::uint8_t byte);

// An X: or Y: move of `word` into the next free slot of `record` (nothing
// when both are taken); answers whether the move takes an extension word.
bool decode_memory_move(std::uint32_t word, std::uint32_t second, DspInstruction& record);

// Words whose bits 20-23 are zero. Called with a non-empty window.
DspInstruction decode_nonparallel_instruction(std::span<const std::uint32_t> words, std::uint32_t address);

// The $0A/$0B group: bit operations, bit jumps, JMP/JSR/Jcc/JScc through an
// effective address. Fills `record` (whose frame is already set) from the
// instruction word and the words after it.
void decode_bit_and_jump_group(DspInstruction& record, std::uint32_t word, std::uint32_t second,
                               std::uint32_t third);

// The class II parallel form 0000 100d x0MM MRRR + ALU byte.
void decode_class2_move(DspInstruction& record, std::uint32_t word, std::uint32_t second);

// The three MOVEP forms (register, P memory, X:/Y: memory).
void decode_movep_register(DspInstruction& record, std::uint32_t word);
void decode_movep_program(DspInstruction& record, std::uint32_t word, std::uint32_t second);
void decode_movep_memory(DspInstruction& record, std::uint32_t word, std::uint32_t second);

}  // namespace vq::dsp56k
