// The options record of one run: the parsed command line, one field per
// option declaration, in declaration order. Filled once by
// `cli_from_matches`; read-only afterwards.
//
// The value lists below are in the order of their declarations (the help's
// order); an enumerator's value is the index of its name in that list. The
// float and immediate formats, the data width and the letter case are the
// options record's own codes (core/option_codes.hpp), whose values follow
// the same order.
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
enum class CpuChoice : std::uint8_t { Auto, M68000, M68010, M68020, M68030, M68040, M68060, ColdFire };
enum class FpuChoice : std::uint8_t { Auto, None, M68881, M68882, ColdFire };
enum class MachineModel : std::uint8_t { St, Ste, Mste, Tt, Falcon };
enum class SpaceChoice : std::uint8_t { P, X, Y };
// The `--dialect` values; the renderer's dialect they select is the
// options record's zuviz::ListingDialect (run_settings.cpp converts).
enum class ListingDialect : std::uint8_t {
  VqAsm,
  Vasm,
  Devpac1,
  Devpac2,
  Devpac3,
  Lattice,
  PureC,
  TurboAsm,
  Gas,
  Madmac,
  Rmac,
  Alcyon,
  Sozobon,
  Josy,
  Mwc,
  Assempro,
  GfaAsm,
  Brainstorm,
  Metacomco,
  GstAsm,
  Seka,
  Aztec,
  Mri,
  GenPc,
  Motorola,
  A56,
};
enum class StringsCharset : std::uint8_t { Ascii, Printable, Atari };

struct Cli {
  std::optional<PathBytes> input;
  std::optional<std::string> hex;
  std::optional<PathBytes> container;
  std::optional<PathBytes> output;
  std::optional<OutputFormat> output_format;
  std::optional<std::vector<InspectView>> inspect;
  bool normalise = false;
  bool json = false;
  bool quiet = false;
  ColorWhen color = ColorWhen::Auto;
  bool ascii = false;
  std::optional<BannerStyle> banner;
  ArchChoice arch = ArchChoice::Auto;
  InputFormat input_format = InputFormat::Auto;
  CpuChoice cpu = CpuChoice::Auto;
  FpuChoice fpu = FpuChoice::Auto;
  bool auto_target = false;
  bool no_auto_target = false;
  std::optional<MachineModel> machine;
  std::optional<std::uint32_t> org;
  std::optional<SpaceChoice> space;
  std::uint32_t offset = 0;
  std::optional<std::uint32_t> len;
  std::optional<PathBytes> sym;
  std::vector<PathBytes> equates;
  std::vector<std::string> equate;
  std::vector<PathBytes> labels;
  std::vector<std::string> label;
  std::vector<PathBytes> comments;
  std::vector<std::string> comment;
  std::vector<PathBytes> regions;
  std::vector<std::string> region_code;
  std::vector<std::string> region_data;
  bool record_decisions = false;
  std::optional<std::uint32_t> explain;
  bool unpack = false;
  FloatFormat float_format = FloatFormat::Text;
  ImmFormat imm_format = ImmFormat::Auto;
  bool unused_equates = false;
  bool no_unused_equates = false;
  std::optional<std::uint64_t> spaces;
  std::optional<std::uint64_t> tabs;
  bool smart_labels = false;
  bool no_smart_labels = false;
  std::optional<std::string> label_prefix;
  std::optional<std::uint32_t> label_start;
  bool spacing = false;
  bool no_spacing = false;
  bool jump_tables = false;
  bool no_jump_tables = false;
  bool strings = false;
  bool no_strings = false;
  bool data_pack = false;
  bool no_data_pack = false;
  std::optional<DataWidth> data_width;
  bool no_abs_parens = false;
  bool lower = false;
  bool upper = false;
  std::optional<LetterCase> case_;
  bool sp = false;
  std::optional<ListingDialect> dialect;
  std::optional<std::string> entry_symbol;
  bool embedded_dsp = false;
  bool disasm_dsp = false;
  std::optional<std::string> extract_dsp;
  std::optional<std::string> extract_dsp_all;
  std::optional<std::string> extract_dsp_asm;
  std::optional<std::string> extract_dsp_lod;
  std::optional<std::string> extract_dsp_bin;
  std::optional<std::string> extract_dsp_p56;
  bool annotate_traps = false;
  bool annotate_hw = false;
  bool annotate_externs = false;
  bool annotate_vt52 = false;
  bool annotate_cycles = false;
  bool cycle_pairing = false;
  bool annotate_offsets = false;
  bool annotate_vdi = false;
  bool annotate_aes = false;
  bool annotate_embedded_executables = false;
  bool annotate_stdlib = false;
  std::optional<std::string> c_abi;
  std::vector<PathBytes> c_contracts;
  bool annotate_gfa = false;
  bool annotate_stos = false;
  bool no_annotate_stos = false;
  std::optional<PathBytes> stos_source;
  bool annotate_basepage = false;
  bool annotate = false;
  bool no_annotate = false;
  bool no_annotate_traps = false;
  bool no_annotate_hw = false;
  bool no_annotate_externs = false;
  bool no_annotate_vt52 = false;
  bool no_annotate_cycles = false;
  bool no_cycle_pairing = false;
  bool no_annotate_offsets = false;
  bool no_annotate_vdi = false;
  bool no_annotate_aes = false;
  bool no_annotate_embedded_executables = false;
  bool no_disasm_dsp = false;
  bool no_annotate_stdlib = false;
  bool no_annotate_gfa = false;
  bool no_annotate_basepage = false;
  std::optional<std::string> archive_member;
  bool bootsector = false;
  std::optional<std::string> disk;
  std::uint64_t strings_min_len = 4;
  StringsCharset strings_charset = StringsCharset::Ascii;
  std::uint8_t strings_min_score = 40;
  bool strings_include_code = false;
  bool version = false;
  bool version_short = false;
  std::optional<bool> help;
  std::optional<bool> help_short;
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

// Builds the definition, runs the argument pre-pass, parses and reads `Cli`.
CommandLine read_command_line(std::span<const std::string> args);

}  // namespace zuviz::cli
