/*
 * Carries a DSP or HD6301 input from its bytes to a product: a listing, a summary, a raw dump of
 * one memory space, or files extracted from payloads embedded in the input. The DSP road cuts a
 * window with the offset and length, settles one format choice, and hands both to a single ending.
 * Reading, disassembling and searching go through the CoprocessorServices table, so the roads
 * themselves hold the order of steps, the messages and the output. Errors end the run on the spot,
 * which is why the code after a check uses the value without testing it again.
 */
#include "main/dsp_run.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/dis_options.hpp"
#include "drivers/input_drivers.hpp"
#include "hd6301/hd6301.hpp"
#include "input/tos_loader.hpp"
#include "labels/offsets.hpp"
#include "main/cli.hpp"
#include "main/delivery.hpp"
#include "main/input_acquire.hpp"
#include "main/json_records.hpp"
#include "main/kind_select.hpp"
#include "main/status_line.hpp"
#include "drivers/listing_driver.hpp"
#include "report/dsp_programs_json.hpp"
#include "report/json_envelope.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/traits.hpp"

namespace zuviz::cli {

namespace {

// The version the DSP listings name in their title.
constexpr std::string_view kDspListingVersion = "0.11.36";

constexpr std::array<DspMemorySpace, 3> kSpaces{DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y};

// Without --space the road works on P. The return after the switch covers a value outside the
// enumeration, so that a space comes back on every path.
DspMemorySpace space_of(const Cli& cli) {
  if (!cli.space) return DspMemorySpace::P;
  switch (*cli.space) {
    case SpaceChoice::P: return DspMemorySpace::P;
    case SpaceChoice::X: return DspMemorySpace::X;
    case SpaceChoice::Y: return DspMemorySpace::Y;
  }
  return DspMemorySpace::P;
}

// Gives the form that --space takes in the rerun and reload advice: 'X' - 'A' + 'a' is 'x'. It
// reads the first character of the name, which must therefore be a capital letter.
char lower_letter(DspMemorySpace space) { return static_cast<char>(fmt_dsp_memory_space(space)[0] - 'A' + 'a'); }

// How the notes name a format.
std::string_view format_name(DspSniff format) {
  // Codes 0 to 2 share one name because a headerless image carries its memory space in this field,
  // put there by run_dsp_road, instead of a container code.
  switch (format.format) {
    case 0:
    case 1:
    case 2: return "raw";
    case 3: return "OUT";
    case 4: return "LOD";
    case 5: return "cooked";
    case 6: return "P56";
    default: return "raw";
  }
}

// The format `--input-format` forces, with its name in capitals.
std::optional<std::pair<DspSniff, std::string_view>> forced_format(InputFormat format) {
  // An empty result means that no container is forced, and run_dsp_road goes on to detection. The
  // name is kept in capitals for the error text; dsp_input_error_message lowers it again to quote
  // the option, so COOKED also appears as `--input-format cooked`.
  switch (format) {
    case InputFormat::P56: return std::pair{DspSniff{6, 0}, std::string_view("P56")};
    case InputFormat::Lod: return std::pair{DspSniff{4, 0}, std::string_view("LOD")};
    case InputFormat::Out: return std::pair{DspSniff{3, 0}, std::string_view("OUT")};
    case InputFormat::Cooked: return std::pair{DspSniff{5, 0}, std::string_view("COOKED")};
    default: return std::nullopt;
  }
}

std::string joined(std::span<const std::string> parts, std::string_view glue) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += glue;
    out += part;
  }
  return out;
}

// The spaces other than `space` that hold words, in the order P, X, Y.
std::vector<DspMemorySpace> other_spaces_with_words(const DspProgram& program, DspMemorySpace space) {
  std::vector<DspMemorySpace> out;
  for (const DspMemorySpace s : kSpaces) {
    if (s != space && !program.words(s).empty()) out.push_back(s);
  }
  return out;
}

std::vector<std::string> space_letters(std::span<const DspMemorySpace> spaces) {
  std::vector<std::string> out;
  for (const DspMemorySpace s : spaces) out.emplace_back(fmt_dsp_memory_space(s));
  return out;
}

// Translates the command line into the switches of a DSP listing. The export passes false for
// `with_entry`, so an entry symbol reaches only the direct listing. Vector annotation is on
// whatever the options say.
DspListingOptions listing_options(const Cli& cli, const DisOptions& options, bool with_entry) {
  DspListingOptions out;
  if (with_entry) out.entry_symbol = cli.entry_symbol;
  out.annotate = options.annotate_hw;
  out.annotate_vectors = true;
  out.annotate_cycles = options.annotate_cycles;
  out.spacing = options.spacing;
  out.jump_tables = options.jump_tables;
  out.strings = options.strings;
  out.a56 = cli.dialect && cli.dialect->a56;
  return out;
}

// What the road reads the window as, and how a failed read is reported.
struct DspFormatChoice {
  // For a headerless image this holds the memory space and the start address, taken from the
  // options rather than from the file.
  DspSniff format;
  // Set when nothing matched and the format was guessed; a failed read then adds the advice on
  // headerless images.
  bool hint = false;
  // The name of the format that was demanded, if one was. It outranks `hint` in the message, and
  // it views a string literal, so nothing has to own the text.
  std::optional<std::string_view> forced;
};

// The dump, the inspection and the listing all report a failed read here, so the same file gives
// the same message in each. Being noreturn, it lets the callers dereference their result right
// after the check.
[[noreturn]] void exit_with_read_error(RunState& state, const DspFormatChoice& choice, std::string_view error) {
  exit_with_error(state, dsp_input_error_message(state.input_name, error, choice.hint, choice.forced));
}

// Writes the bytes of one memory space to the -o file and tells the user how to load them again.
// The whole program is read first, because both the empty-space error and the closing note name
// the other spaces that hold words.
void dump_space(RunState& state, ProgressReporter& progress, const Cli& cli, std::span<const std::uint8_t> window,
                const DspFormatChoice& choice, const CoprocessorServices& services) {
  const DspMemorySpace space = space_of(cli);
  const auto program = services.read(window, choice.format);
  if (!program) exit_with_read_error(state, choice, program.error());
  const std::vector<DspMemorySpace> others = other_spaces_with_words(*program, space);
  const auto image = dsp_space_image(*program, space);
  if (!image) {
    // An empty space is no dead end when there are words elsewhere. With P chosen and words in X
    // and Y, the message ends "the words are in X, Y (rerun with --space x or --space y)". If
    // every space is empty, the plain message below is used.
    if (image.error().empty_space && !others.empty()) {
      std::vector<std::string> reruns;
      for (const DspMemorySpace s : others) reruns.push_back(fmt::format("--space {}", lower_letter(s)));
      exit_with_error(state, fmt::format("{}: memory space {} holds no words; the words are in {} (rerun with {})",
                                         state.input_name, fmt_dsp_memory_space(space),
                                         joined(space_letters(others), ", "), joined(reruns, " or ")));
    }
    exit_with_error(state, fmt::format("{}: {}", state.input_name, image.error().message));
  }
  // The combination checks ask for -o before any road; a run that reaches
  // here without one has nowhere to put the image.
  if (!cli.output) exit_with_error(state, "internal: a raw DSP memory image needs -o FILE");
  // The lossy text is for messages and the envelope only. The path to write is built from the
  // option's own value, so a name that is not valid UTF-8 is not altered on its way to the file
  // system.
  const std::string shown = vq::utf8_lossy(*cli.output);
  if (auto written = replace_file(*state.fs, std::filesystem::path(*cli.output), image->bytes); !written) {
    exit_with_error(state, fmt::format("{}: {}", shown, written.error().message()));
  }
  // A DSP word takes three bytes, so an image of 1536 bytes is reported as 512 words.
  const std::uint64_t words = image->bytes.size() / 3;
  const std::string_view letter = fmt_dsp_memory_space(space);
  if (state.envelope) push_raw_output(*state.envelope, shown, letter, image->origin, words, image->bytes.size());
  progress_finish(progress, true, fmt::format("{} \u2192 {}", byte_count_detail(image->bytes.size()), shown));
  // A raw image needs its space and origin stated when it is loaded, so the note prints the full
  // set of options. An X image that starts at $0040 is to be reloaded with `--space x --org
  // $0040`.
  print_note(*state.terminal, state.style.colour, cli.quiet,
             fmt::format("{} {} of {} from ${:04X}; reload with --arch dsp --input-format raw --space {} --org ${:04X}",
                         words, words == 1 ? "word" : "words", letter, image->origin, lower_letter(space),
                         image->origin));
  if (!others.empty()) {
    const bool one = others.size() == 1;
    print_note(*state.terminal, state.style.colour, cli.quiet,
               fmt::format("{} also {} words and {} not in this dump (rerun with --space for each)",
                           joined(space_letters(others), ", "), one ? "holds" : "hold", one ? "is" : "are"));
  }
}

void inspect_dsp(RunState& state, ProgressReporter& progress, std::span<const std::uint8_t> window,
                 const DspFormatChoice& choice, const CoprocessorServices& services) {
  progress_start(progress, "Inspecting", state.input_name);
  const auto summary = services.summarize(window, choice.format);
  if (!summary) exit_with_read_error(state, choice, summary.error());
  const std::string text = render_dsp_summary(*summary);
  // With an envelope the summary goes in as JSON, and the text is rendered to the output only if
  // one was set. Without an envelope the text is itself the product and is written in either case.
  if (state.envelope) {
    add_report_summary(state, to_json_value(*summary));
    if (state.output) write_output_text(state, progress, text);
  } else {
    write_output_text(state, progress, text);
  }
  progress_finish_detail(progress,
                         fmt::format("Inspected {} words", summary->p_words + summary->x_words + summary->y_words));
}

// The record of a DSP listing.
nlohmann::json dsp_listing_record(const std::optional<std::vector<DspAnnotationRow>>& rows,
                                  const DspProgramSummary& summary) {
  return dsp_listing_json(summary, rows);
}

// Also counts a last line that has no line end: "a\nb" and "a\nb\n" both give 2, and empty text
// gives 0. list_dsp uses it to learn how many header lines stand before the body.
std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Puts a header in front of the disassembled body, stamps offsets when asked, and adds a JSON
// record when there is an envelope. Only the disassembly has to succeed: if the summary fails, the
// header is rendered without it and the record is left out, but the listing still goes out.
void list_dsp(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
              std::span<const std::uint8_t> window, const DspFormatChoice& choice,
              const CoprocessorServices& services) {
  progress_start(progress, "Disassembling", state.input_name);
  const DspListingOptions switches = listing_options(cli, options, true);
  const auto body = services.disassemble(window, choice.format, switches);
  if (!body) exit_with_read_error(state, choice, body.error());
  const auto read_summary = services.summarize(window, choice.format);
  const std::optional<DspProgramSummary> summary =
      read_summary ? std::optional<DspProgramSummary>(*read_summary) : std::nullopt;
  const std::optional<std::string> file_name = input_file_name(state.input_name);
  // A file name that is not valid UTF-8 is left out of the header, which keeps broken bytes out of
  // the listing text.
  const bool name_is_text = file_name && vq::is_valid_utf8(*file_name);
  const bool a56 = cli.dialect && cli.dialect->a56;
  std::string text = render_dsp_listing_header(
      kDspListingVersion, a56,
      name_is_text ? std::optional<std::string_view>(*file_name) : std::nullopt, window.size(), summary,
      switches.spacing);
  // Has to be taken before the body is appended, or the body's own lines would be counted as
  // header. The addresses in `body` cover the body alone, and dsp_listing_offsets needs the header
  // length to line them up with the joined text.
  const std::size_t header_lines = line_count(text);
  text += body->text;

  std::optional<ListingOffsets> offsets;
  if (options.annotate_offsets) {
    const ListingOffsets table = dsp_listing_offsets(header_lines, body->line_addresses);
    OffsetAnnotatedListing stamped =
        annotate_listing_offsets(text, table.values, static_cast<unsigned>(table.digits), 0);
    text = std::move(stamped.text);
    // The offsets handed on are the ones that came back with the stamped text, with their width,
    // and not the table built above, so that they belong to the text that is emitted.
    ListingOffsets handed;
    handed.digits = stamped.width;
    handed.values = std::move(stamped.offsets);
    if (stamped.spaces) {
      std::vector<std::optional<std::string>> spaces;
      // The stamped listing marks a space by a single character, while ListingOffsets takes
      // strings. A line without a space stays without one.
      for (const auto& s : *stamped.spaces) {
        spaces.push_back(s ? std::optional<std::string>(std::string(1, *s)) : std::nullopt);
      }
      handed.spaces = std::move(spaces);
    }
    offsets = std::move(handed);
  }

  std::optional<nlohmann::json> detail;
  // Both parts are needed: no envelope means nobody takes the record, and no summary means it
  // can't be built. The second read of the window is made only here, so a plain listing does not
  // pay for it.
  if (state.envelope && summary) {
    std::optional<std::vector<DspAnnotationRow>> rows;
    // A program that does not read here only loses its rows.
    if (const auto program = services.read(window, choice.format); program && switches.annotate) {
      rows = services.annotation_rows(*program);
    }
    detail = dsp_listing_record(rows, *summary);
  }
  emit_listing_output(state, progress, "disassembly", "dsp", text, std::move(detail), std::move(offsets));
  progress_finish_detail(progress, fmt::format("Disassembled {}", state.input_name));
}

// Also true for empty text, where nothing is found either, so export_directory passes over an
// option whose value is empty.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

// The export directory: the first value given and not blank, in a fixed
// order of the options, else "{stem}_dsp".
std::string export_directory(const Cli& cli, std::string_view input_name) {
  // One folder serves the whole export. With extract_dsp_lod set to "a" and extract_dsp_bin set to
  // "b", the files of both forms go to "a".
  for (const auto* value : {&cli.extract_dsp_all, &cli.extract_dsp_asm, &cli.extract_dsp_lod, &cli.extract_dsp_bin,
                            &cli.extract_dsp_p56, &cli.extract_dsp}) {
    if (*value && !is_blank(**value)) return **value;
  }
  const std::optional<std::string> last = input_file_name(input_name);
  if (last && vq::is_valid_utf8(*last)) {
    // Only the last extension is dropped: "demo.v2.prg" gives "demo.v2_dsp". The result is a
    // relative name, so the folder is made under the working directory and not beside the input. A
    // missing or non-UTF-8 name falls through to the fixed one.
    const std::string stem = std::filesystem::path(*last).stem().string();
    if (!stem.empty()) return stem + "_dsp";
  }
  return "extracted_dsp";
}

enum class ExportForm : std::uint8_t { Asm, Lod, Bin, P56 };

std::string_view extension_of(ExportForm form) {
  switch (form) {
    case ExportForm::Asm: return "asm";
    case ExportForm::Lod: return "lod";
    case ExportForm::Bin: return "bin";
    case ExportForm::P56: return "p56";
  }
  return "bin";
}

// extract_dsp_all overrules the other options. Plain extract_dsp stands for Asm, but gives way as
// soon as Lod, Bin or P56 is named: with extract_dsp_lod it yields Lod alone, while
// extract_dsp_asm with extract_dsp_lod yields both. The order of the result is the order in which
// files are written and extensions are reported.
std::vector<ExportForm> export_forms(const Cli& cli) {
  if (cli.extract_dsp_all) return {ExportForm::Asm, ExportForm::Lod, ExportForm::Bin, ExportForm::P56};
  const bool single = cli.extract_dsp_lod || cli.extract_dsp_bin || cli.extract_dsp_p56;
  std::vector<ExportForm> out;
  if (cli.extract_dsp_asm || (cli.extract_dsp && !single)) out.push_back(ExportForm::Asm);
  if (cli.extract_dsp_lod) out.push_back(ExportForm::Lod);
  if (cli.extract_dsp_bin) out.push_back(ExportForm::Bin);
  if (cli.extract_dsp_p56) out.push_back(ExportForm::P56);
  return out;
}

// The kind text becomes part of a file name: only a plain lower-case word
// may, so that no separator or ".." can reach the path.
bool is_plain_kind(std::string_view kind) {
  // all_of holds for an empty range, so an empty kind needs its own test.
  return !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

// Takes the same arguments as the plain payload listing, so that export_embedded_dsp can pick
// either one for the Asm form. The `expected` return type serves that exchange; this function
// itself returns no error.
std::expected<std::string, std::string> render_extracted_dsp_listing_with_offsets(const DspPayload& payload,
                                                                                   const DspListingOptions& options,
                                                                                   std::string_view version) {
  const DspListing listing = render_extracted_dsp_listing(payload, options, version);
  return annotate_listing_offsets(listing.text, listing.line_addresses, extracted_listing_offset_width(listing), 0)
      .text;
}

// Fills the table with the real functions. The roads call its entries without testing them, so a
// table put together elsewhere must set each entry that its road uses.
CoprocessorServices default_coprocessor_services() {
  CoprocessorServices s;
  s.detect = &cli::detect_dsp_input_format;
  s.guess = &guess_dsp_input_format;
  s.read = &read_dsp_program;
  s.disassemble = &disassemble_dsp_input;
  s.summarize = &summarize_dsp_input;
  s.annotation_rows = &dsp_annotation_rows;
  s.hd6301 = &disassemble_hd6301;
  s.find_payloads = &find_dsp_payloads;
  s.payload_listing = &dsp_payload_listing;
  s.payload_thunk = &render_extracted_dsp_listing_with_offsets;
  s.payload_lod = &dsp_payload_lod;
  s.payload_p56 = &dsp_payload_p56;
  return s;
}

// The cases are ranked. A demanded format comes first, as in "x.lod: input is not a LOD file
// (--input-format lod): ...", since the user's own choice is then the likely cause; next comes the
// guessed format with its hint, and last the bare error.
std::string dsp_input_error_message(std::string_view input_name, std::string_view error, bool hint,
                                    std::optional<std::string_view> forced) {
  if (forced) {
    std::string lower(*forced);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return fmt::format("{}: input is not a {} file (--input-format {}): {}", input_name, *forced, lower, error);
  }
  if (hint) {
    return fmt::format(
        "{}: {}\nhint: no DSP container matched this file; a headerless DSP image needs --arch dsp "
        "--input-format raw --space p|x|y --org ADDR",
        input_name, error);
  }
  return fmt::format("{}: {}", input_name, error);
}

// `headerless_image` says that the bytes are bare words without a container. The format is then
// made from --space, --org and the offset, and neither a forced container nor detection is looked
// at.
void run_dsp_road(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                  std::span<const std::uint8_t> bytes, bool headerless_image, const CoprocessorServices& services) {
  DspFormatChoice choice;
  if (headerless_image) {
    // An offset inside a word would make every following word out of bytes from two neighbours.
    if (cli.offset % 3 != 0) {
      exit_with_error(state, fmt::format("--offset {} is not a whole number of 3-byte DSP words", cli.offset));
    }
    const std::uint64_t words = cli.offset / 3;
    // The start address moves along with the offset, so a word keeps the address it has when the
    // whole image is listed: --offset 6 skips two words, and with --org $40 the window starts at
    // $42. The sum with --org is made in 64 bits and capped, because it would wrap in the 32-bit
    // field of the format.
    const std::uint64_t base = cli.org ? std::min<std::uint64_t>(std::uint64_t{*cli.org} + words, 0xFFFFFFFF) : words;
    choice.format = DspSniff{static_cast<std::uint8_t>(space_of(cli)), static_cast<std::uint32_t>(base)};
  }
  // Must precede the arithmetic below, where `end - cli.offset` would wrap and subspan would be
  // undefined. An offset equal to the file size passes and gives an empty window.
  if (cli.offset > bytes.size()) exit_offset_past_file(state, cli.offset, bytes.size());
  // The length is cut to what the file holds: offset 100 and length 500 in a file of 300 bytes end
  // at 300, a window of 200 bytes.
  const std::uint64_t end =
      cli.len ? std::min<std::uint64_t>(bytes.size(), std::uint64_t{cli.offset} + *cli.len) : bytes.size();
  const std::span<const std::uint8_t> window = bytes.subspan(cli.offset, static_cast<std::size_t>(end - cli.offset));

  if (!headerless_image) {
    // A forced format goes first, and detection is then not run at all. Detection is given the
    // window and not the whole file, so --offset can point it at a container that lies behind
    // other data.
    if (const auto forced = forced_format(cli.input_format)) {
      choice.format = forced->first;
      choice.forced = forced->second;
    } else if (const DspSniff found = services.detect(state.input_name, window); found.is_dsp()) {
      choice.format = found;
      // The note tells of a decision the tool made itself, so it is left out when --arch was
      // given.
      if (cli.arch == ArchChoice::Auto) {
        print_note(*state.terminal, state.style.colour, cli.quiet,
                   fmt::format("{} detected as Motorola DSP56001 {} binary",
                               shown_note_part(state.style.colour, state.input_name),
                               format_name(found)));
      }
    } else {
      // The guess always supplies something to try. `hint` records that no container matched,
      // which changes the message if the read then fails.
      choice.format = services.guess(state.input_name, window);
      choice.hint = true;
    }
  }

  // Raw output is tested first, so it wins over `inspect` when both are set.
  if (cli.output_format == OutputFormat::Raw) {
    dump_space(state, progress, cli, window, choice, services);
  } else if (cli.inspect) {
    inspect_dsp(state, progress, window, choice, services);
  } else {
    list_dsp(state, progress, cli, options, window, choice, services);
  }
}

void run_hd6301_road(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                     std::span<const std::uint8_t> bytes, const CoprocessorServices& services) {
  if (cli.offset > bytes.size()) exit_with_error(state, "--offset is past end of HD6301 image");
  const std::uint64_t end =
      cli.len ? std::min<std::uint64_t>(bytes.size(), std::uint64_t{cli.offset} + *cli.len) : bytes.size();
  const std::span<const std::uint8_t> window = bytes.subspan(cli.offset, static_cast<std::size_t>(end - cli.offset));
  // Without --org the first byte of the file counts as $F000, so --offset $100 starts the listing
  // at $F100. A given --org is instead the address of the first byte of the window, and the offset
  // is not added to it, unlike on the DSP road.
  const Hd6301Placement placed =
      place_hd6301_image(cli.org ? std::uint64_t{*cli.org} : 0xF000u + std::uint64_t{cli.offset}, window.size());
  // Tested before the warnings are printed, so a refused placement reports the refusal alone. The
  // origin is used only after this check.
  if (placed.refusal) exit_with_error(state, *placed.refusal);
  for (const std::string& warning : placed.warnings) print_warning(state, warning);
  const std::uint16_t origin = placed.origin;
  const auto text = services.hd6301(window, origin, options);
  if (!text) exit_with_error(state, fmt::format("HD6301 disassembly failed: {}", text.error()));
  emit_listing_output(state, progress, "disassembly", "hd6301", *text,
                      nlohmann::json{{"arch", "hd6301"}, {"org", origin}, {"size", window.size()}}, std::nullopt);
  progress_finish_detail(progress, fmt::format("Disassembled {}", state.input_name));
}

// Finds the payloads embedded in the input and writes each of them in every requested form.
// Finding none is not an error: the function says so unless the run is quiet, and returns before a
// folder is made.
void export_embedded_dsp(RunState& state, const Cli& cli, const DisOptions& options,
                         std::span<const std::uint8_t> bytes, const CoprocessorServices& services) {
  const std::string directory = export_directory(cli, state.input_name);
  const std::vector<ExportForm> forms = export_forms(cli);
  // Not a program: the search runs without one.
  const auto program = parse_tos_program_default_base(bytes);
  const auto payloads =
      services.find_payloads(bytes, program ? &*program : nullptr, options.cpu, options.fpu);
  if (!payloads) exit_with_error(state, payloads.error());
  if (payloads->empty()) {
    if (!cli.quiet) {
      (void)state.terminal->terminal_write_stderr_line(
          fmt::format("zu-viz: no embedded DSP microkernels or host transfers detected in {}",
                      vq::escape_terminal_controls(state.input_name)));
    }
    return;
  }
  const std::filesystem::path folder(directory);
  if (auto made = state.fs->create_dir_all(folder); !made) {
    exit_with_error(state, fmt::format("failed to create directory {}: {}", directory, made.error().message()));
  }
  // Every name is checked before the first file is written, so that a
  // refused run leaves the folder as it found it.
  const std::optional<std::string> input_file = input_file_of(cli);
  for (const DspPayload& payload : *payloads) {
    if (!is_plain_kind(payload.kind)) {
      exit_with_error(state, fmt::format("internal: DSP payload kind \"{}\" is not a plain name", payload.kind));
    }
    for (const ExportForm form : forms) {
      const std::filesystem::path path = folder / dsp_payload_file_name(payload, extension_of(form));
      // Skipped when the run has no input file, as there is then nothing that an extracted file
      // could overwrite.
      if (input_file && is_same_file(*state.fs, path, std::filesystem::path(*input_file))) {
        exit_with_error(state, fmt::format("{}: the output file is the input file; refusing to overwrite it",
                                           vq::escape_terminal_controls(vq::utf8_lossy(path.string()))));
      }
    }
  }
  const DspListingOptions switches = listing_options(cli, options, false);
  std::size_t written = 0;
  for (const DspPayload& payload : *payloads) {
    for (const ExportForm form : forms) {
      // The path comes from the same expression as in the checking loop, so the names written are
      // the names that were compared with the input. A change to one loop must be made in the
      // other, or the check no longer covers what is written.
      const std::filesystem::path path = folder / dsp_payload_file_name(payload, extension_of(form));
      const std::string shown = path.string();
      std::vector<std::uint8_t> content;
      // Every form either fills `content` or sets `failure`, and nothing is written until that has
      // been tested. A failed conversion therefore leaves no file of its own, but the files
      // written earlier in the loop stay.
      std::optional<std::string> failure;
      const auto take_text = [&](const std::expected<std::string, std::string>& text) {
        if (text) content.assign(text->begin(), text->end());
        else failure = text.error();
      };
      switch (form) {
        case ExportForm::Asm:
          take_text(options.annotate_offsets ? services.payload_thunk(payload, switches, kDspListingVersion)
                                             : services.payload_listing(payload, switches, kDspListingVersion));
          break;
        case ExportForm::Lod: take_text(services.payload_lod(payload)); break;
        case ExportForm::Bin: content = payload.bytes; break;
        case ExportForm::P56:
          if (auto p56 = services.payload_p56(payload)) content = std::move(*p56);
          else failure = p56.error();
          break;
      }
      if (failure) exit_with_error(state, fmt::format("{}: {}", shown, *failure));
      if (auto done = replace_file(*state.fs, path, content); !done) {
        exit_with_error(state, fmt::format("failed to write {}: {}", shown, done.error().message()));
      }
      ++written;
    }
  }
  if (cli.quiet) return;
  std::vector<std::string> extensions;
  // The closing line lists each extension once, whatever the number of payloads, while `written`
  // counts files. Two payloads as Asm and Lod give "extracted 2 DSP payloads (4 files: .asm,
  // .lod)".
  for (const ExportForm form : forms) extensions.push_back(fmt::format(".{}", extension_of(form)));
  (void)state.terminal->terminal_write_stderr_line(
      fmt::format("zu-viz: extracted {} DSP payload{} ({} files: {}) to {}/", payloads->size(),
                  payloads->size() == 1 ? "" : "s", written, joined(extensions, ", "),
                  vq::escape_terminal_controls(directory)));
}

}  // namespace zuviz::cli
