/*
 * Takes source text to output bytes: preprocess, parse, assemble in passes, then write the chosen
 * format. The stages report into one sink, and dsp_assemble stops after a stage that leaves an
 * error in it. dsp_write_output checks that the format can hold the program before it calls a
 * writer. dsp_finish_run then turns the sink and the optional bytes into the result; it takes over
 * the sink, so it has to come last.
 */
#include <fmt/format.h>

#include <array>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/dsp_asm/coff.hpp"
#include "vq/dsp_asm/host_outputs.hpp"
#include "vq/dsp_asm/outputs.hpp"
#include "vq/dsp_asm/preprocess.hpp"
#include "vq/dsp_asm/statement.hpp"

namespace vq::dsp_asm {

namespace {

// Indexed by the numeric value of DspOutputFormat, so the order must follow the enum. Formats
// without a name here have an empty string.
constexpr std::array<std::string_view, 11> kFormatNames = {"",    "",    "",    "bin",   "dsp",  "cld",
                                                           "cln", "c.4", "c.3", "asm.4", "asm.3"};

// The order P, X, Y decides which space "bin" writes. omitted_spaces repeats that order in its own
// tests, so the two must change together.
const dsp_dis::DspWordMap* first_nonempty(const DspAssembledProgram& p) {
  for (const dsp_dis::DspWordMap* m : {&p.p_words, &p.x_words, &p.y_words}) {
    if (!m->empty()) return m;
  }
  return nullptr;
}

// The spaces a format leaves out although they hold words: every space but
// P for the P-only formats; for "bin", every non-empty space but the one it
// writes.
std::string_view omitted_spaces(const DspAssembledProgram& p, DspOutputFormat format) {
  bool x = !p.x_words.empty();
  bool y = !p.y_words.empty();
  // With P empty, "bin" writes X if it has words and Y otherwise, and the written space is taken
  // off the list. If X and Y both hold words, X is written and the result is "Y memory space".
  if (format == DspOutputFormat::Bin && p.p_words.empty()) {
    if (x) {
      x = false;
    } else {
      y = false;
    }
  }
  if (x && y) return "X and Y memory spaces";
  if (x) return "X memory space";
  if (y) return "Y memory space";
  return "";
}

// The word maps a format writes with every hole filled.
std::vector<const dsp_dis::DspWordMap*> filled_spaces(const DspAssembledProgram& p, DspOutputFormat format) {
  switch (format) {
    case DspOutputFormat::Bin:
      if (const auto* m = first_nonempty(p)) return {m};
      return {};
    case DspOutputFormat::C4:
    case DspOutputFormat::C3:
    case DspOutputFormat::Asm4:
    case DspOutputFormat::Asm3: return {&p.p_words};
    case DspOutputFormat::Dsp:
    case DspOutputFormat::Cld:
    case DspOutputFormat::Cln: return {&p.p_words, &p.x_words, &p.y_words};
    // Formats that end up here are not held to the span limit in dsp_write_output.
    default: return {};
  }
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::optional<std::vector<std::uint8_t>> write_format(const DspAssembledProgram& program, const DspAsmOptions& options,
                                                      std::string_view source_name, DspDiagnosticSink& sink) {
  switch (options.format) {
    case DspOutputFormat::Bin: return write_dsp_bin(program);
    case DspOutputFormat::Lod: return write_dsp_lod(program, options, sink);
    case DspOutputFormat::WordListing: return write_dsp_word_listing(program);
    case DspOutputFormat::P56: return write_dsp_p56(program);
    case DspOutputFormat::Dsp: return write_dsp_cooked(program, options, sink);
    case DspOutputFormat::Cld: return write_dsp_coff_absolute(program, options, sink);
    case DspOutputFormat::Cln: return write_dsp_coff_linkable(program, options, sink);
    case DspOutputFormat::C4: return text_bytes(write_dsp_c_header_words(program, options));
    case DspOutputFormat::C3: return text_bytes(write_dsp_c_header(program, options));
    case DspOutputFormat::Asm4: return text_bytes(write_dsp_68k_include_words(program, options));
    case DspOutputFormat::Asm3: return text_bytes(write_dsp_68k_include(program, options));
  }
  push_dsp_error(sink, source_name, 0, "internal: unknown output format");
  return std::nullopt;
}

}  // namespace

std::string_view dsp_output_format_name(DspOutputFormat format) {
  const auto i = static_cast<std::size_t>(format);
  return i < kFormatNames.size() ? kFormatNames[i] : "";
}

bool is_dsp_p_space_format(DspOutputFormat format) {
  switch (format) {
    case DspOutputFormat::Bin:
    case DspOutputFormat::C4:
    case DspOutputFormat::C3:
    case DspOutputFormat::Asm4:
    case DspOutputFormat::Asm3: return true;
    default: return false;
  }
}

std::vector<std::uint8_t> write_dsp_bin(const DspAssembledProgram& program) {
  std::vector<std::uint8_t> out;
  const dsp_dis::DspWordMap* words = first_nonempty(program);
  if (words == nullptr) return out;
  // Relies on the map being sorted by address: the first key is the lowest and the last key the
  // highest. The output starts at the lowest address, and that address itself is not stored in the
  // bytes.
  const std::uint32_t low = words->begin()->first;
  const std::uint32_t high = words->rbegin()->first;
  out.reserve((static_cast<std::size_t>(high - low) + 1) * 3);
  auto it = words->begin();
  // The counter has 64 bits so that a span ending at $FFFFFFFF ends the loop. A 32-bit counter
  // would wrap to 0 and never pass the high address.
  for (std::uint64_t a = low; a <= high; ++a) {
    std::uint32_t w = 0;
    // The iterator moves on only when its address is reached, so a hole keeps w at 0. Words at $10
    // and $12 give nine bytes, of which the middle three are zero.
    if (it != words->end() && it->first == a) {
      w = it->second;
      ++it;
    }
    // The high byte goes first: $123456 is written as 12 34 56. Bits above the low 24 are dropped.
    out.push_back(static_cast<std::uint8_t>(w >> 16));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> dsp_write_output(const DspAssembledProgram& program,
                                                          const DspAsmOptions& options, std::string_view source_name,
                                                          DspDiagnosticSink& sink) {
  const std::string_view name = dsp_output_format_name(options.format);
  if (is_dsp_p_space_format(options.format)) {
    const std::string_view omitted = omitted_spaces(program, options.format);
    if (!omitted.empty()) {
      push_dsp_diagnostic(
          sink, dsp_warning(source_name, 1,
                            fmt::format("output format '{}' only preserves program (P) space; {} omitted", name, omitted)));
    }
    // "bin" is exempt because it can fall back to X or Y, and a program without words gives it an
    // empty output. The other formats in this group write P alone and would have nothing to write.
    if (options.format != DspOutputFormat::Bin && program.p_words.empty()) {
      push_dsp_error_owned(
          sink, source_name, 1,
          fmt::format("output format '{}' requires program (P) space words; input contains no P: memory", name));
      return std::nullopt;
    }
  }
  // A writer that fills holes takes three or four bytes per address of a
  // span; words may sit anywhere up to $FFFFFFFF.
  for (const dsp_dis::DspWordMap* words : filled_spaces(program, options.format)) {
    if (words->empty()) continue;
    const std::uint32_t low = words->begin()->first;
    const std::uint32_t high = words->rbegin()->first;
    // The subtraction is widened before 1 is added. In 32 bits the span $0-$FFFFFFFF would come
    // out as 0 and pass the limit. This check must precede write_format, since the writers
    // allocate for the whole span.
    if (static_cast<std::uint64_t>(high) - low + 1 > kDspMaxOutputSpan) {
      push_dsp_error_owned(sink, source_name, 1,
                           fmt::format("output format '{}' cannot hold the address span ${:X}-${:X}", name, low, high));
      return std::nullopt;
    }
  }
  return write_format(program, options, source_name, sink);
}

DspAsmResult dsp_finish_run(DspDiagnosticSink&& sink, std::size_t mapped_from, std::span<const DspLineOrigin> origins,
                            std::optional<std::vector<std::uint8_t>> bytes) {
  std::vector<DspAsmDiagnostic>& all = sink.diagnostics;
  if (mapped_from < all.size()) {
    map_dsp_diagnostic_positions(std::span(all).subspan(mapped_from), origins);
  }
  // Missing bytes mean failure. The result then holds the errors alone, and warnings are dropped;
  // on success the whole list goes along with the bytes.
  if (!bytes) {
    std::vector<DspAsmDiagnostic> errors;
    for (DspAsmDiagnostic& d : all) {
      if (d.severity == DspSeverity::Error) errors.push_back(std::move(d));
    }
    return std::unexpected(std::move(errors));
  }
  return DspAsmSuccess{std::move(*bytes), std::move(all)};
}

DspAsmResult dsp_assemble(std::string_view source, std::string_view source_name, const DspAsmOptions& options,
                          const fs::FileSystem& file_system) {
  DspDiagnosticSink sink;
  DspPredefinitions predefinitions;
  predefinitions.overridable = false;
  for (const DspPredefinedSymbol& s : options.predefined) predefinitions.symbols.emplace_back(s.name, s.value);
  predefinitions.struct_import_names = options.struct_import_names;
  const DspPreprocessed expanded =
      dsp_preprocess_source(source, source_name, options.operand_size_mode != 0, options.include_dirs, predefinitions,
                            sink, file_system);
  // Must be taken after preprocessing and before parsing, because it marks where positions start
  // to refer to the expanded text.
  const std::size_t mapped_from = sink.diagnostics.size();
  // Moves the sink away, so it may run once per call of dsp_assemble. That is why each use is a
  // return statement.
  auto finish = [&](std::optional<std::vector<std::uint8_t>> bytes) {
    return dsp_finish_run(std::move(sink), mapped_from, expanded.origins, std::move(bytes));
  };
  if (sink.error_count != 0) return finish(std::nullopt);
  const std::vector<DspStatement> statements = dsp_parse_source(expanded.text, source_name, sink);
  if (sink.error_count != 0) return finish(std::nullopt);
  const auto program = dsp_assemble_passes(statements, options, source_name, sink);
  if (!program) return finish(std::nullopt);
  // A check-only run succeeds with empty bytes. The passes have run by then, so their errors are
  // reported, but the format checks of dsp_write_output are not made.
  if (options.check_only) return finish(std::vector<std::uint8_t>{});
  return finish(dsp_write_output(*program, options, source_name, sink));
}

std::expected<std::vector<std::uint8_t>, std::vector<DspAsmDiagnostic>> dsp_assemble_to_bytes(
    std::string_view source, std::string_view source_name, const DspAsmOptions& options,
    const fs::FileSystem& file_system) {
  // A caller of this form gets no warnings on success, because the diagnostics of the successful
  // result are left behind.
  auto result = dsp_assemble(source, source_name, options, file_system);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->bytes);
}

}  // namespace vq::dsp_asm
