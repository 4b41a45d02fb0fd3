/*
 * Turns the input model's enums and errors into text and picks the word map of a memory space. The
 * readers build a DspReadError through one of its factories and return it. Later message() turns
 * the kind and its one payload into a sentence, calling the two enum formatters for the format and
 * space names.
 */
#include "vq/dsp_dis/program.hpp"

#include <fmt/format.h>

#include "vq/base/text.hpp"

namespace vq::dsp_dis {

// The stored name stays raw, as the word listing writer needs it; just the label passes through
// the escape.
std::string dsp_symbol_label(const DspSymbol& symbol) { return vq::escape_terminal_controls(symbol.name); }

std::string_view fmt_dsp_memory_space(DspMemorySpace space) {
  switch (space) {
    case DspMemorySpace::P: return "P";
    case DspMemorySpace::X: return "X";
    case DspMemorySpace::Y: return "Y";
  }
  return "P";
}

std::string_view fmt_dsp_input_format(DspInputFormat format) {
  switch (format) {
    case DspInputFormat::RawP:
    case DspInputFormat::RawX:
    case DspInputFormat::RawY: return "raw";
    case DspInputFormat::WordListing: return "OUT";
    case DspInputFormat::Lod: return "LOD";
    case DspInputFormat::Cooked: return "cooked";
    case DspInputFormat::P56: return "P56";
    case DspInputFormat::NotDsp: break;
  }
  return "none";
}

DspWordMap& DspProgram::words(DspMemorySpace space) {
  switch (space) {
    case DspMemorySpace::X: return x_words;
    case DspMemorySpace::Y: return y_words;
    // P leaves the switch for the shared return, so a value outside the enum also yields the P
    // map. The result is a reference: set_dsp_word on it changes the program itself.
    case DspMemorySpace::P: break;
  }
  return p_words;
}

const DspWordMap& DspProgram::words(DspMemorySpace space) const {
  switch (space) {
    case DspMemorySpace::X: return x_words;
    case DspMemorySpace::Y: return y_words;
    case DspMemorySpace::P: break;
  }
  return p_words;
}

// The line number is 1-based; parse_hex_field and the word listing reader add 1 to their index
// first.
DspReadError DspReadError::parse(std::string message, std::uint64_t line_number) {
  DspReadError e;
  e.kind = Kind::Parse;
  e.detail = std::move(message);
  e.line = line_number;
  return e;
}

DspReadError DspReadError::no_program_words() {
  DspReadError e;
  e.kind = Kind::NoProgramWords;
  return e;
}

DspReadError DspReadError::unsupported_format(DspInputFormat f) {
  DspReadError e;
  e.kind = Kind::UnsupportedFormat;
  e.format = f;
  return e;
}

DspReadError DspReadError::empty_space(DspMemorySpace s) {
  DspReadError e;
  e.kind = Kind::EmptySpace;
  e.space = s;
  return e;
}

// Reads just the field that the factory of this kind has set: EmptySpace with X gives "memory
// space X holds no words".
std::string DspReadError::message() const {
  switch (kind) {
    case Kind::Parse: return fmt::format("parse error at line {}: {}", line, detail);
    case Kind::UnsupportedFormat: return fmt::format("unsupported input format: {}", fmt_dsp_input_format(format));
    case Kind::NoProgramWords: return "input contains no program words";
    case Kind::EmptySpace: return fmt::format("memory space {} holds no words", fmt_dsp_memory_space(space));
  }
  return "internal: unknown DSP read error";
}

std::string fmt_dsp_read_error(const DspReadError& error) { return error.message(); }

}  // namespace vq::dsp_dis
