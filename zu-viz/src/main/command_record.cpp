/*
 * Turns the parsed options into a JSON object with a fixed set of keys, and supplies the format
 * and view names that refusal messages use too. Small converters decide how a value appears: user
 * text is made valid UTF-8, an absent optional becomes null and a list becomes an array.
 * Architecture, processor and format choices appear under their enumerator names, while views,
 * colour, banner and number formats use their command-line names. nlohmann::json keeps object keys
 * sorted, so the order of the assignments does not affect the output.
 */
#include "main/command_record.hpp"

#include <string>

#include <nlohmann/json.hpp>
#include <vq/base/text.hpp>

#include "main/cli.hpp"
#include "main/cli_definition.hpp"

namespace zuviz::cli {
namespace {

using nlohmann::json;

// The record's names of the enumerated fields, the enumerators' own names.
// A switch and not a table indexed by value: a value added or moved in its
// enum is then a compiler warning here, never a shifted name.
std::string_view record_name(ArchChoice value) {
  switch (value) {
    case ArchChoice::Auto: return "Auto";
    case ArchChoice::M68k: return "M68k";
    case ArchChoice::Dsp: return "Dsp";
    case ArchChoice::Hd6301: return "Hd6301";
  }
  // Reached only by a value outside the enumerators; the record then holds an empty string. The
  // other overloads end the same way.
  return {};
}

std::string_view record_name(CpuChoice value) {
  switch (value) {
    case CpuChoice::Auto: return "Auto";
    case CpuChoice::M68000: return "M68000";
    case CpuChoice::M68010: return "M68010";
    case CpuChoice::M68020: return "M68020";
    case CpuChoice::M68030: return "M68030";
    case CpuChoice::M68040: return "M68040";
    case CpuChoice::M68060: return "M68060";
    case CpuChoice::ColdFire: return "ColdFire";
  }
  return {};
}

std::string_view record_name(FpuChoice value) {
  switch (value) {
    case FpuChoice::Auto: return "Auto";
    // "None" is a choice in its own right and is written as a string, distinct from the null of an
    // absent option.
    case FpuChoice::None: return "None";
    case FpuChoice::M68881: return "M68881";
    case FpuChoice::M68882: return "M68882";
    case FpuChoice::ColdFire: return "ColdFire";
  }
  return {};
}

std::string_view record_name(OutputFormat value) {
  switch (value) {
    case OutputFormat::Asm: return "Asm";
    case OutputFormat::Raw: return "Raw";
  }
  return {};
}

std::string_view record_name(SpaceChoice value) {
  switch (value) {
    case SpaceChoice::P: return "P";
    case SpaceChoice::X: return "X";
    case SpaceChoice::Y: return "Y";
  }
  return {};
}

// For text that is already valid UTF-8, such as the fixed names: nothing is replaced here, and
// nlohmann::json by default throws on invalid UTF-8 when it is dumped.
json text(std::string_view value) { return json(std::string(value)); }

// Paths and typed texts may hold any bytes; the record shows them as text.
json shown(const std::string& value) { return json(vq::utf8_lossy(value)); }

// An option given with an empty text is recorded as "", not as null.
json shown_or_null(const std::optional<std::string>& value) { return value ? shown(*value) : json(nullptr); }

// Tests presence, not value, so a given 0 is recorded as 0. Values are widened to unsigned 64
// bits, so T must not hold negative numbers.
template <typename T>
json number_or_null(const std::optional<T>& value) {
  return value ? json(static_cast<std::uint64_t>(*value)) : json(nullptr);
}

// Starts as an explicit array so that an empty list is written as []; a default json value would
// stay null. Order and duplicates are kept.
json shown_list(const std::vector<std::string>& values) {
  json out = json::array();
  for (const std::string& v : values) out.push_back(shown(v));
  return out;
}

}  // namespace

// general_refusal puts these names into its messages, so renaming one changes both the record and
// what the user reads.
std::string_view input_format_name(InputFormat format) {
  switch (format) {
    case InputFormat::Auto: return "Auto";
    case InputFormat::Tos: return "Tos";
    case InputFormat::Elf: return "Elf";
    case InputFormat::Dri: return "Dri";
    case InputFormat::Gst: return "Gst";
    case InputFormat::Aout: return "Aout";
    case InputFormat::Ar: return "Ar";
    case InputFormat::Cpx: return "Cpx";
    case InputFormat::Disk: return "Disk";
    case InputFormat::Raw: return "Raw";
    case InputFormat::P56: return "P56";
    case InputFormat::Lod: return "Lod";
    case InputFormat::Out: return "Out";
    case InputFormat::Cooked: return "Cooked";
  }
  return {};
}

// Forwards to the command line's own name, so a view typed by an alias is recorded under its main
// name.
std::string_view inspect_view_name(InspectView view) { return value_name(view); }

json cli_command_record(const Cli& cli, std::optional<std::string_view> input) {
  json r = json::object();
  // On unless one of the two switches turns it off; with no options the record says true.
  r["annotate_externs"] = !(cli.no_annotate || cli.no_annotate_externs);
  // Off by default, and the negative switches win: --annotate with --no-annotate-offsets gives
  // false.
  r["annotate_offsets"] = (cli.annotate_offsets || cli.annotate) && !cli.no_annotate && !cli.no_annotate_offsets;
  r["arch"] = text(record_name(cli.arch));
  r["archive_member"] = shown_or_null(cli.archive_member);
  r["ascii"] = cli.ascii;
  r["banner"] = cli.banner ? text(value_name(*cli.banner)) : json(nullptr);
  r["bootsector"] = cli.bootsector;
  r["color"] = text(value_name(cli.color));
  r["container"] = shown_or_null(cli.container);
  r["cpu"] = text(record_name(cli.cpu));
  r["disk"] = shown_or_null(cli.disk);
  r["entry_symbol"] = shown_or_null(cli.entry_symbol);
  r["equate"] = shown_list(cli.equate);
  r["equates"] = shown_list(cli.equates);
  r["explain"] = number_or_null(cli.explain);
  r["extract_dsp"] = shown_or_null(cli.extract_dsp);
  r["extract_dsp_all"] = shown_or_null(cli.extract_dsp_all);
  r["extract_dsp_asm"] = shown_or_null(cli.extract_dsp_asm);
  r["extract_dsp_bin"] = shown_or_null(cli.extract_dsp_bin);
  r["extract_dsp_lod"] = shown_or_null(cli.extract_dsp_lod);
  r["extract_dsp_p56"] = shown_or_null(cli.extract_dsp_p56);
  r["float_format"] = text(value_name(cli.float_format));
  r["fpu"] = text(record_name(cli.fpu));
  r["imm_format"] = text(value_name(cli.imm_format));
  // Taken as ready display text, with no UTF-8 repair here, so the caller has to pass valid text.
  r["input"] = input ? text(*input) : json(nullptr);
  r["input_format"] = text(input_format_name(cli.input_format));
  // No --inspect and a bare --inspect both end as []; Summary with Header gives ["header"].
  json views = json::array();
  if (cli.inspect) {
    for (const InspectView view : *cli.inspect) {
      // The plain summary is what a bare --inspect asks for; the record leaves it out.
      if (view != InspectView::Summary) views.push_back(text(inspect_view_name(view)));
    }
  }
  r["inspect"] = std::move(views);
  r["label"] = shown_list(cli.label);
  r["labels"] = shown_list(cli.labels);
  r["len"] = number_or_null(cli.len);
  // The key is spelled with a z and the field with an s; readers of the JSON depend on the key.
  r["normalize"] = cli.normalise;
  // A plain number with a default, so it is never null, unlike len and org.
  r["offset"] = static_cast<std::uint64_t>(cli.offset);
  r["org"] = number_or_null(cli.org);
  r["output"] = shown_or_null(cli.output);
  // Null tells that no format was chosen, which "Asm" would hide.
  r["output_format"] = cli.output_format ? text(record_name(*cli.output_format)) : json(nullptr);
  r["record_decisions"] = cli.record_decisions;
  r["region_code"] = shown_list(cli.region_code);
  r["region_data"] = shown_list(cli.region_data);
  r["regions"] = shown_list(cli.regions);
  r["space"] = cli.space ? text(record_name(*cli.space)) : json(nullptr);
  r["spaces"] = number_or_null(cli.spaces);
  r["sym"] = shown_or_null(cli.sym);
  r["tabs"] = number_or_null(cli.tabs);
  r["unpack"] = cli.unpack;
  r["unused_equates"] = cli.unused_equates;
  return r;
}

}  // namespace zuviz::cli
