// The options record of one run: the parsed command line, one field per
// option, in the help's order. The fields and the declarations come from one
// list (cli_options.inc). Filled once by `cli_from_matches`; read-only
// afterwards.
//
// An enumerated field's spellings are its table in cli_definition.cpp; the
// processor and FPU choices, the float and immediate formats, the data width
// and the letter case are the options record's own codes
// (core/option_codes.hpp).
// The field for `--case` is `case_`, since `case` is a C++ keyword.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/option_codes.hpp"
#include "main/arg_parser.hpp"

namespace zuviz::cli {

// Paths are kept as the raw bytes that were typed.
using PathBytes = std::string;

enum class OutputFormat : std::uint8_t { Asm, Raw };
enum class InspectView : std::uint8_t {
  Summary,
  Header,
  Sections,
  Symbols,
  Relocs,
  Functions,
  Cycles,
  Strings,
  Regions,
  Cpu,
  Disk,
  EmbeddedDsp,
  Stos,
  Hw,
  All,
};
enum class ColorWhen : std::uint8_t { Auto, Always, Never };
enum class BannerStyle : std::uint8_t { None, Line, Logo };
enum class ArchChoice : std::uint8_t { Auto, M68k, Dsp, Hd6301 };
enum class InputFormat : std::uint8_t { Auto, Tos, Elf, Dri, Gst, Aout, Ar, Cpx, Disk, Raw, P56, Lod, Out, Cooked };
enum class MachineModel : std::uint8_t { St, Ste, Mste, Tt, Falcon };
enum class SpaceChoice : std::uint8_t { P, X, Y };
// A `--dialect` value: the renderer's dialect it selects and, for `a56`,
// the DSP assembler's own syntax (a 680x0 listing of it is refused).
struct DialectChoice {
  ListingDialect code = ListingDialect::VqAsm;
  bool a56 = false;
  bool operator==(const DialectChoice&) const = default;
};
enum class StringsCharset : std::uint8_t { Ascii, Printable, Atari };

struct Cli {
#define ZUVIZ_CLI_OPTION(type, field, initial, ...) type field initial;
#include "main/cli_options.inc"
#undef ZUVIZ_CLI_OPTION
};

// Reads every field out of the parse result, in declaration order. A flag or
// a field with a default that has no value is refused with the parser's
// missing-argument message ("the following required argument was not
// provided: {id}").
std::expected<Cli, std::string> cli_from_matches(Matches&& matches);

// What the command line asks for before any run decision: a record, or a
// text to print (help on standard output, a usage report on standard error)
// and the exit status.
struct CommandLine {
  std::optional<Cli> cli;
  Matches matches;  // what remains of the parse result: sources and positions of the values
  std::string out_text;
  std::string err_text;
  int status = 0;
};

// The file the run reads its bytes from (the container when there is one);
// none for standard input and for hex text on the command line.
std::optional<std::string> input_file_of(const Cli& cli);

// Builds the definition, runs the argument pre-pass, parses and reads `Cli`.
CommandLine read_command_line(std::span<const std::string> args);

}  // namespace zuviz::cli
