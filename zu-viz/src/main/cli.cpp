#include "main/cli.hpp"

#include <fmt/format.h>

#include <utility>

#include "main/cli_definition.hpp"
#include "main/prepass.hpp"

namespace zuviz::cli {
namespace {

// Takes the values out of the parse result field by field; the first field
// that has no value where one is required is remembered as the error.
class FieldReader {
 public:
  explicit FieldReader(Matches& matches) : matches_(matches) {}

  const std::optional<std::string>& error() const { return error_; }

  bool flag(std::string_view id) { return required(id).number != 0; }

  std::uint64_t number(std::string_view id) { return required(id).number; }

  template <typename Enum>
  Enum choice(std::string_view id) {
    return static_cast<Enum>(required(id).list_index);
  }

  std::optional<std::string> text(std::string_view id) {
    auto values = matches_.take(id);
    if (values.empty()) return std::nullopt;
    return std::move(values.back().text);
  }

  template <typename Enum>
  std::optional<Enum> optional_choice(std::string_view id) {
    auto values = matches_.take(id);
    if (values.empty()) return std::nullopt;
    return static_cast<Enum>(values.back().list_index);
  }

  std::optional<std::uint64_t> optional_number(std::string_view id) {
    auto values = matches_.take(id);
    if (values.empty()) return std::nullopt;
    return values.back().number;
  }

  std::vector<std::string> list(std::string_view id) {
    std::vector<std::string> out;
    for (auto& v : matches_.take(id)) out.push_back(std::move(v.text));
    return out;
  }

  template <typename Enum>
  std::optional<std::vector<Enum>> optional_choice_list(std::string_view id) {
    if (matches_.source(id) == ValueSource::kAbsent) return std::nullopt;
    std::vector<Enum> out;
    for (const auto& v : matches_.take(id)) out.push_back(static_cast<Enum>(v.list_index));
    return out;
  }

  std::optional<bool> optional_flag(std::string_view id) {
    auto values = matches_.take(id);
    if (values.empty()) return std::nullopt;
    return values.back().number != 0;
  }

 private:
  MatchedValue required(std::string_view id) {
    auto values = matches_.take(id);
    if (values.empty()) {
      if (!error_) error_ = fmt::format("the following required argument was not provided: {}", id);
      return {};
    }
    return std::move(values.back());
  }

  Matches& matches_;
  std::optional<std::string> error_;
};

template <typename T>
std::optional<T> narrow(std::optional<std::uint64_t> n) {
  if (!n) return std::nullopt;
  return static_cast<T>(*n);
}

}  // namespace

std::expected<Cli, std::string> cli_from_matches(Matches&& matches) {
  FieldReader r(matches);
  Cli c;
  c.input = r.text("input");
  c.hex = r.text("hex");
  c.container = r.text("container");
  c.output = r.text("output");
  c.output_format = r.optional_choice<OutputFormat>("output_format");
  c.inspect = r.optional_choice_list<InspectView>("inspect");
  c.normalise = r.flag("normalise");
  c.json = r.flag("json");
  c.quiet = r.flag("quiet");
  c.color = r.choice<ColorWhen>("color");
  c.ascii = r.flag("ascii");
  c.banner = r.optional_choice<BannerStyle>("banner");
  c.arch = r.choice<ArchChoice>("arch");
  c.input_format = r.choice<InputFormat>("input_format");
  c.cpu = r.choice<CpuChoice>("cpu");
  c.fpu = r.choice<FpuChoice>("fpu");
  c.auto_target = r.flag("auto_target");
  c.no_auto_target = r.flag("no_auto_target");
  c.machine = r.optional_choice<MachineModel>("machine");
  c.org = narrow<std::uint32_t>(r.optional_number("org"));
  c.space = r.optional_choice<SpaceChoice>("space");
  c.offset = static_cast<std::uint32_t>(r.number("offset"));
  c.len = narrow<std::uint32_t>(r.optional_number("len"));
  c.sym = r.text("sym");
  c.equates = r.list("equates");
  c.equate = r.list("equate");
  c.labels = r.list("labels");
  c.label = r.list("label");
  c.comments = r.list("comments");
  c.comment = r.list("comment");
  c.regions = r.list("regions");
  c.region_code = r.list("region_code");
  c.region_data = r.list("region_data");
  c.record_decisions = r.flag("record_decisions");
  c.explain = narrow<std::uint32_t>(r.optional_number("explain"));
  c.unpack = r.flag("unpack");
  c.float_format = r.choice<FloatFormat>("float_format");
  c.imm_format = r.choice<ImmFormat>("imm_format");
  c.unused_equates = r.flag("unused_equates");
  c.no_unused_equates = r.flag("no_unused_equates");
  c.spaces = r.optional_number("spaces");
  c.tabs = r.optional_number("tabs");
  c.smart_labels = r.flag("smart_labels");
  c.no_smart_labels = r.flag("no_smart_labels");
  c.label_prefix = r.text("label_prefix");
  c.label_start = narrow<std::uint32_t>(r.optional_number("label_start"));
  c.spacing = r.flag("spacing");
  c.no_spacing = r.flag("no_spacing");
  c.jump_tables = r.flag("jump_tables");
  c.no_jump_tables = r.flag("no_jump_tables");
  c.strings = r.flag("strings");
  c.no_strings = r.flag("no_strings");
  c.data_pack = r.flag("data_pack");
  c.no_data_pack = r.flag("no_data_pack");
  c.data_width = r.optional_choice<DataWidth>("data_width");
  c.no_abs_parens = r.flag("no_abs_parens");
  c.lower = r.flag("lower");
  c.upper = r.flag("upper");
  c.case_ = r.optional_choice<LetterCase>("case");
  c.sp = r.flag("sp");
  c.dialect = r.optional_choice<ListingDialect>("dialect");
  c.entry_symbol = r.text("entry_symbol");
  c.embedded_dsp = r.flag("embedded_dsp");
  c.disasm_dsp = r.flag("disasm_dsp");
  c.extract_dsp = r.text("extract_dsp");
  c.extract_dsp_all = r.text("extract_dsp_all");
  c.extract_dsp_asm = r.text("extract_dsp_asm");
  c.extract_dsp_lod = r.text("extract_dsp_lod");
  c.extract_dsp_bin = r.text("extract_dsp_bin");
  c.extract_dsp_p56 = r.text("extract_dsp_p56");
  c.annotate_traps = r.flag("annotate_traps");
  c.annotate_hw = r.flag("annotate_hw");
  c.annotate_externs = r.flag("annotate_externs");
  c.annotate_vt52 = r.flag("annotate_vt52");
  c.annotate_cycles = r.flag("annotate_cycles");
  c.cycle_pairing = r.flag("cycle_pairing");
  c.annotate_offsets = r.flag("annotate_offsets");
  c.annotate_vdi = r.flag("annotate_vdi");
  c.annotate_aes = r.flag("annotate_aes");
  c.annotate_embedded_executables = r.flag("annotate_embedded_executables");
  c.annotate_stdlib = r.flag("annotate_stdlib");
  c.c_abi = r.text("c_abi");
  c.c_contracts = r.list("c_contracts");
  c.annotate_gfa = r.flag("annotate_gfa");
  c.annotate_stos = r.flag("annotate_stos");
  c.no_annotate_stos = r.flag("no_annotate_stos");
  c.stos_source = r.text("stos_source");
  c.annotate_basepage = r.flag("annotate_basepage");
  c.annotate = r.flag("annotate");
  c.no_annotate = r.flag("no_annotate");
  c.no_annotate_traps = r.flag("no_annotate_traps");
  c.no_annotate_hw = r.flag("no_annotate_hw");
  c.no_annotate_externs = r.flag("no_annotate_externs");
  c.no_annotate_vt52 = r.flag("no_annotate_vt52");
  c.no_annotate_cycles = r.flag("no_annotate_cycles");
  c.no_cycle_pairing = r.flag("no_cycle_pairing");
  c.no_annotate_offsets = r.flag("no_annotate_offsets");
  c.no_annotate_vdi = r.flag("no_annotate_vdi");
  c.no_annotate_aes = r.flag("no_annotate_aes");
  c.no_annotate_embedded_executables = r.flag("no_annotate_embedded_executables");
  c.no_disasm_dsp = r.flag("no_disasm_dsp");
  c.no_annotate_stdlib = r.flag("no_annotate_stdlib");
  c.no_annotate_gfa = r.flag("no_annotate_gfa");
  c.no_annotate_basepage = r.flag("no_annotate_basepage");
  c.archive_member = r.text("archive_member");
  c.bootsector = r.flag("bootsector");
  c.disk = r.text("disk");
  c.strings_min_len = r.number("strings_min_len");
  c.strings_charset = r.choice<StringsCharset>("strings_charset");
  c.strings_min_score = static_cast<std::uint8_t>(r.number("strings_min_score"));
  c.strings_include_code = r.flag("strings_include_code");
  c.version = r.flag("version");
  c.version_short = r.flag("version_short");
  c.help = r.optional_flag("help");
  c.help_short = r.optional_flag("help_short");
  if (r.error()) return std::unexpected(*r.error());
  return c;
}

CommandLine read_command_line(std::span<const std::string> args) {
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  const std::vector<std::string> words = prepass_arguments(args);
  ParseResult parsed = parse_arguments(command, words);
  CommandLine out;
  out.status = parsed.exit_status();
  switch (parsed.status) {
    case ParseStatus::kHelp:
      out.out_text = std::move(parsed.text);
      return out;
    case ParseStatus::kUsageError:
      out.err_text = std::move(parsed.text);
      return out;
    case ParseStatus::kOk:
      break;
  }
  // The record reader takes the values out; the sources and positions stay
  // behind for the decisions that need them (letter case, user tables).
  auto cli = cli_from_matches(std::move(parsed.matches));
  out.matches = std::move(parsed.matches);
  if (!cli) {
    out.err_text = usage_error_text(command, cli.error());
    out.status = 2;
    return out;
  }
  out.cli = std::move(*cli);
  return out;
}

}  // namespace zuviz::cli
