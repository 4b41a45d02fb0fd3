// A DSP56001 program image as every DSP input is read into it: the words of
// the P, X and Y memory spaces, the symbols the file declares and its start
// record; and the error every DSP reader answers with.
//
// Two numberings of the memory spaces meet here. `DspMemorySpace` (and the
// raw-image input formats) count P 0, X 1, Y 2; the space byte of a symbol,
// like the decoder and the instruction text, counts X 0, Y 1, P 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_dis {

enum class DspMemorySpace : std::uint8_t { P = 0, X = 1, Y = 2 };

// "P", "X" or "Y".
std::string_view fmt_dsp_memory_space(DspMemorySpace space);

// The kinds of DSP input; 0 to 2 are headerless images of the space with
// that DspMemorySpace number.
enum class DspInputFormat : std::uint8_t {
  RawP = 0,
  RawX = 1,
  RawY = 2,
  WordListing = 3,
  Lod = 4,
  Cooked = 5,
  P56 = 6,
  NotDsp = 255,
};

// "raw", "OUT", "LOD", "cooked" or "P56".
std::string_view fmt_dsp_input_format(DspInputFormat format);

// The space byte of a symbol.
enum class DspSymbolSpace : std::uint8_t { X = 0, Y = 1, P = 2, None = 255 };

struct DspSymbol {
  std::string name;
  std::uint32_t value = 0;  // 24 bits used
  bool fractional = false;  // the LOD type letter F or f
  DspSymbolSpace space = DspSymbolSpace::None;

  // The LOD reader's name for the fractional flag.
  bool type_f() const { return fractional; }
  friend bool operator==(const DspSymbol&, const DspSymbol&) = default;
};

// A symbol's name as a listing writes it: the name is the file's token, and
// a file can put terminal controls (ESC, CSI, NUL) into it, so the listing
// shows it in the escaped form every outside name is shown in. The one place
// a symbol name becomes listing text.
std::string dsp_symbol_label(const DspSymbol& symbol);

struct DspStart {
  std::string name;
  std::uint32_t entry = 0;  // a P address
  friend bool operator==(const DspStart&, const DspStart&) = default;
};

struct DspProgram {
  std::vector<DspSymbol> symbols;  // in file order
  std::optional<DspStart> start;
  DspWordMap p_words;
  DspWordMap x_words;
  DspWordMap y_words;

  DspWordMap& words(DspMemorySpace space);
  const DspWordMap& words(DspMemorySpace space) const;
  // The short names the analyses use.
  DspWordMap& p() { return p_words; }
  const DspWordMap& p() const { return p_words; }
  DspWordMap& x() { return x_words; }
  const DspWordMap& x() const { return x_words; }
  DspWordMap& y() { return y_words; }
  const DspWordMap& y() const { return y_words; }
  friend bool operator==(const DspProgram&, const DspProgram&) = default;
};

struct DspReadError {
  enum class Kind : std::uint8_t { Parse, UnsupportedFormat, NoProgramWords, EmptySpace };
  Kind kind = Kind::Parse;
  std::string detail;          // Parse: the message
  std::uint64_t line = 1;      // Parse: counted from 1
  DspInputFormat format = DspInputFormat::NotDsp;  // UnsupportedFormat
  DspMemorySpace space = DspMemorySpace::P;        // EmptySpace

  static DspReadError parse(std::string message, std::uint64_t line_number);
  static DspReadError no_program_words();
  static DspReadError unsupported_format(DspInputFormat f);
  static DspReadError empty_space(DspMemorySpace s);

  // "parse error at line {}: {}", "input contains no program words", ...
  std::string message() const;
  friend bool operator==(const DspReadError&, const DspReadError&) = default;
};

std::string fmt_dsp_read_error(const DspReadError& error);

}  // namespace vq::dsp_dis
