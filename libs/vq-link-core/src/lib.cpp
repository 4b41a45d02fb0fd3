/*
 * Turns object files and archives into one output image, either a relocatable ELF file or a GEMDOS
 * program. link_objects wraps link_driver, which reads the inputs, resolves symbols, drops and
 * merges sections, lays them out, assembles the bytes and writes the result. The steps share the
 * object list, the global symbol table and a diagnostics list. Errors go into that list and are
 * looked for between steps, so one step can report several before the link stops. An object's
 * position in the list serves as its number in the table and the layout.
 */
#include "vq/link/lib.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "vq/ar/archive.hpp"
#include "vq/link/constructor.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/link/link_map.hpp"
#include "vq/link/lto.hpp"
#include "vq/link/output/elf.hpp"
#include "vq/link/output/symtab.hpp"
#include "vq/link/reloc.hpp"
#include "vq/link/string_merge.hpp"

namespace vq::link {
namespace {

// The pseudo-files of the driver's own messages.
constexpr std::string_view kLinker = "<linker>";
constexpr std::string_view kLink = "<link>";
constexpr std::string_view kSmallData = "link";

struct NamedArchive {
  std::string_view name;
  vq::ar::ArArchive archive;
};

// Gives "__sda_base" a place inside a placed section from which every
// small-data section is reachable, or says why there is none; the link
// fails at its next check then.
void place_sda_base(std::span<const LinkObject> objects, const LinkLayout& layout, GlobalSymbolTable& table,
                    std::vector<LinkDiagnostic>& diagnostics) {
  const auto window = small_data_window(layout, objects);
  // No small-data section was placed, so there is nothing to reach and the symbol keeps its value.
  if (!window) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sections;
  sections.reserve(layout.placed.size());
  for (const PlacedSection& p : layout.placed) sections.emplace_back(region_address(layout, p.kind) + p.offset, p.size);
  const auto [a, b] = *window;
  const SdaBaseChoice choice = choose_sda_base(a, b, sections);
  switch (choice.kind) {
    case SdaBaseChoice::Kind::Chosen: {
      // Converts the address back to a section and an offset, so that __sda_base is defined
      // relative to a section and moves with it when the program is loaded.
      const auto at = section_containing(layout, choice.base);
      if (!at) {
        push_link_error(diagnostics, kSmallData,
                        fmt::format("internal: __sda_base at {:#x} was chosen inside a placed section but "
                                    "`section_containing` does not find it \u2014 the two disagree about image "
                                    "coordinates.",
                                    choice.base));
        return;
      }
      const auto it = table.globals.find("__sda_base");
      // A nonzero value counts as already defined and is kept.
      if (it != table.globals.end() && it->second.value == 0) {
        it->second = SymbolDef{SectionIndex::idx(at->section), choice.base - at->start, at->object, at->section,
                               it->second.binding};
      }
      return;
    }
    case SdaBaseChoice::Kind::TooWide:
      push_link_error(diagnostics, kSmallData,
                      fmt::format("small-data window {:#x}..{:#x} ({} bytes) is wider than a (d16,An) displacement "
                                  "can span (-{}..+{}), so no base register position reaches both ends. Move objects "
                                  "out of .sdata/.sbss.",
                                  a, b, b - a, 32768, 32767));
      return;
    case SdaBaseChoice::Kind::Unreachable:
      push_link_error(diagnostics, kSmallData,
                      fmt::format("no placed section covers an even address in {:#x}..={:#x}, the range from which "
                                  "the small-data window {:#x}..{:#x} is reachable, so __sda_base could only be "
                                  "absolute \u2014 and an absolute base ships un-relocated, making every small-data "
                                  "access wrong by the load offset.",
                                  choice.low, choice.high, a, b));
      return;
  }
}

}  // namespace

// The length is tested before the bytes, so a short or empty file falls through to the error. The
// a.out test ignores the first two bytes and has to come after the DRI one, or it would claim a
// DRI file whose text size begins with 01 07.
std::optional<LinkObject> read_link_object(std::span<const std::uint8_t> bytes, std::string_view name,
                                           std::vector<LinkDiagnostic>& diagnostics) {
  // By content only: a name says nothing about what a file holds.
  if (bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 0x45 && bytes[2] == 0x4C && bytes[3] == 0x46) {
    return read_elf_object(bytes, name, diagnostics);
  }
  if (bytes.size() >= 2 && bytes[0] == 0x60 && bytes[1] == 0x1A) return read_dri_object(bytes, name, diagnostics);
  if (bytes.size() >= 4 && bytes[2] == 0x01 && bytes[3] == 0x07) return read_aout_object(bytes, name, diagnostics);
  push_link_diagnostic(diagnostics, link_error(name, "unknown object format (not ELF or DRI)"));
  return std::nullopt;
}

// A relocatable link gets neither an entry section moved to the front nor marker space.
// marker_size has to agree with the size of kIdentityMarker, which assemble_image writes into the
// space reserved here.
LayoutOptions layout_options_for(const LinkOptions& options,
                                 std::optional<std::pair<std::uint32_t, std::uint16_t>> entry_section) {
  return LayoutOptions{.data_start = options.data_start,
                       .bss_start = options.bss_start,
                       .entry_section = options.relocatable ? std::nullopt : entry_section,
                       .min_align = options.min_section_align,
                       .bss_align_floor = options.word_bss_align ? 2u : 4u,
                       .base = options.base_address,
                       .marker_size = 6,
                       .reserve_marker = options.identity_marker && !options.relocatable,
                       .small_data = options.small_data,
                       .relax_all = options.relax_all};
}

// Without an explicit name, _start is tried and then __start. An explicit name has no fallback: if
// it is unknown, no section is moved and no message is given here.
std::optional<std::pair<std::uint32_t, std::uint16_t>> entry_section_of(const GlobalSymbolTable& table,
                                                                        const LinkOptions& options) {
  if (options.relocatable) return std::nullopt;
  std::string_view name = "_start";
  if (options.entry_name) {
    name = *options.entry_name;
  } else if (!table.globals.contains(name)) {
    name = "__start";
  }
  const auto it = table.globals.find(name);
  // The range is tested before the narrowing to 16 bits, which would turn a negative number into a
  // plausible section index.
  if (it == table.globals.end() || it->second.placed_section < 0 || it->second.placed_section > 0xFFFF) {
    return std::nullopt;
  }
  return std::pair{it->second.object, static_cast<std::uint16_t>(it->second.placed_section)};
}

// Has to run before assemble_image, which allocates buffers of the sizes checked here. Stops at
// the first problem, so a call adds at most one message.
bool check_image_limits(const LinkLayout& layout, const LinkOptions& options,
                        std::vector<LinkDiagnostic>& diagnostics) {
  // In 64 bits: the end of the data plus the bss must not wrap into range.
  const std::uint64_t data_start = layout.data_start;
  const std::uint64_t bss_start = layout.bss_start;
  // Equals the larger of the two starts, since the data is later padded up to the bss start.
  const std::uint64_t data_end = data_start + (bss_start > data_start ? bss_start - data_start : 0);
  const bool too_large = bss_start > kMaxImageSize || data_end > kMaxImageSize || layout.text_size > kMaxImageSize ||
                         layout.data_size > kMaxImageSize || layout.bss_size > kMaxImageSize ||
                         data_end + layout.bss_size > kMaxImageSize;
  if (too_large) {
    push_link_error(diagnostics, kLink,
                    fmt::format("layout exceeds maximum supported image size ({} MiB)", kMaxImageSize >> 20));
    return false;
  }
  // A data region inside the text would cut the text short when the image
  // is assembled; a bss region below the end of the data would make the
  // program's data size negative, or wrap it to some 4 GiB.
  const std::uint64_t data_region_end = data_start + layout.data_size;
  if (options.data_start && layout.data_start < layout.text_size) {
    push_link_error(diagnostics, kLink,
                    fmt::format("explicit data_start {:#x} lies inside the text region (text ends at {:#x})",
                                layout.data_start, layout.text_size));
    return false;
  }
  if (options.bss_start && bss_start < data_region_end) {
    push_link_error(diagnostics, kLink,
                    fmt::format("explicit bss_start {:#x} lies below the end of the data region ({:#x})",
                                layout.bss_start, data_region_end));
    return false;
  }
  // Reached when the bss start was computed. With 0x100 bytes of text and 0x40 of data the bss
  // starts at 0x140; an explicit data start of 0x200 moves the data end to 0x240, past it.
  if (bss_start < data_region_end) {
    // The computed bss start stays where the data would have ended.
    push_link_error(diagnostics, kLink,
                    fmt::format("explicit data_start {:#x} puts the end of the data region ({:#x}) past the start "
                                "of the bss region ({:#x})",
                                layout.data_start, data_region_end, layout.bss_start));
    return false;
  }
  return true;
}

// The text buffer reaches up to the data start, so the gap between the regions is filled with
// zeros. Copies are cut to the buffer, and bytes a section does not supply stay zero.
ImageBuffers assemble_image(std::span<const LinkObject> objects, const LinkLayout& layout, bool identity_marker,
                            const RelaxedContents* relaxed) {
  ImageBuffers out;
  out.text.assign(layout.data_start, 0);
  out.data.assign(layout.data_size, 0);
  for (const PlacedSection& p : layout.placed) {
    if (p.object >= objects.size() || p.section >= objects[p.object].sections.size()) continue;
    std::span<const std::uint8_t> bytes = objects[p.object].sections[p.section].data;
    if (relaxed != nullptr) {
      if (const auto it = relaxed->find({p.object, p.section}); it != relaxed->end()) bytes = it->second;
    }
    std::vector<std::uint8_t>* buffer = p.kind == SectionKind::Text   ? &out.text
                                        : p.kind == SectionKind::Data ? &out.data
                                                                      : nullptr;
    if (bytes.empty() || buffer == nullptr || p.offset >= buffer->size()) continue;
    const std::size_t n = std::min<std::size_t>(bytes.size(), buffer->size() - p.offset);
    std::memcpy(buffer->data() + p.offset, bytes.data(), n);
  }
  // Overwrites the first text bytes, which are free because layout_sections shifted the text
  // sections under the same condition.
  if (identity_marker && out.text.size() >= sizeof kIdentityMarker) {
    std::memcpy(out.text.data(), kIdentityMarker, sizeof kIdentityMarker);
  }
  return out;
}

std::optional<LinkOutput> link_driver(std::span<const LinkInput> inputs, const LinkOptions& options,
                                      std::vector<LinkDiagnostic>& diagnostics) {
  // Archives first, then the objects, each in input order: one run reports
  // every input that cannot be read.
  std::vector<NamedArchive> archives;
  std::vector<const LinkInput*> object_inputs;
  for (const LinkInput& input : inputs) {
    if (!input.is_archive) {
      object_inputs.push_back(&input);
      continue;
    }
    auto parsed = vq::ar::parse_ar_archive_indexed(input.data);
    if (!parsed) {
      push_link_error(diagnostics, input.name, parsed.error().message());
      continue;
    }
    for (std::string& warning : parsed->warnings) {
      push_link_diagnostic(diagnostics, link_warning_owned(input.name, std::string(warning)));
    }
    archives.push_back({input.name, std::move(*parsed)});
  }
  if (has_link_errors(diagnostics)) return std::nullopt;

  // A position in this list becomes the object's number, so later steps may append to it but not
  // reorder it.
  std::vector<LinkObject> objects;
  for (const LinkInput* input : object_inputs) {
    if (auto object = read_link_object(input->data, input->name, diagnostics)) objects.push_back(std::move(*object));
  }
  if (has_link_errors(diagnostics)) return std::nullopt;

  // Symbols of the objects named, then what the archives must supply.
  GlobalSymbolTable table = new_symbol_table();
  for (std::size_t i = 0; i < objects.size(); ++i) {
    add_object_symbols(table, objects[i], static_cast<std::uint32_t>(i), diagnostics);
  }
  recompute_undefined(table);
  if (has_link_errors(diagnostics)) return std::nullopt;

  // These names are entered before the archive search so that an archive member can supply them.
  seed_undefined(table, options.undefined_names);
  // The archives are taken once, in input order, so a need that first arises from a later archive
  // does not send the search back to an earlier one.
  for (const NamedArchive& archive : archives) search_archive(table, archive.archive, objects, diagnostics);
  if (has_link_errors(diagnostics)) return std::nullopt;

  define_caller_symbols(table, options.defined_symbols);
  // The lists are made from the table, so the archive search has to be over. They form one more
  // object at the end, which leaves the existing object numbers unchanged.
  if (options.constructor_lists && !options.relocatable) {
    objects.push_back(synthesize_ctor_lists(table));
    add_object_symbols(table, objects.back(), static_cast<std::uint32_t>(objects.size() - 1), diagnostics);
    recompute_undefined(table);
  }
  // Splitting replaces the objects' sections, so section indexes stored in the table may no longer
  // fit. The table is rebuilt from the objects, and the caller's definitions, which come from no
  // object, are entered again.
  if (options.dead_code) {
    for (LinkObject& object : objects) object = split_sections_at_globals(object);
    table = new_symbol_table();
    for (std::size_t i = 0; i < objects.size(); ++i) {
      add_object_symbols(table, objects[i], static_cast<std::uint32_t>(i), diagnostics);
    }
    recompute_undefined(table);
    define_caller_symbols(table, options.defined_symbols);
    alias_jump_stubs(objects, table);
  }
  // The placeholders have to exist before undefined symbols are reported, or references to them
  // would count as undefined. set_reserved_values and place_sda_base fill them in after the
  // layout.
  if (!options.relocatable && !options.no_reserved_symbols) define_reserved_symbols(table, options.small_data);
  const bool allowed = options.allow_undefined || options.relocatable;
  report_undefined_symbols(table, allowed, referenced_names(objects, options.undefined_names), diagnostics);
  if (!options.relocatable) report_common_references(table, objects, diagnostics);
  if (has_link_errors(diagnostics)) return std::nullopt;

  // Stays empty when no sections are collected; the later steps then receive a null pointer.
  std::optional<RemovedSections> removed;
  if (options.gc_sections != 0) {
    const std::optional<std::string_view> entry =
        options.entry_name ? std::optional<std::string_view>(*options.entry_name) : std::nullopt;
    removed = collect_removed_sections(
        objects, collect_live_sections(objects, table, entry, options.constructor_lists), options.gc_sections);
  }
  const MergeRedirects redirects = merge_link_strings(objects, table, removed ? &*removed : nullptr);

  // One set of options serves both the relaxation and the final layout, so both work with the same
  // starts, alignments and marker space.
  const LayoutOptions layout_options = layout_options_for(options, entry_section_of(table, options));
  std::optional<RelaxState> relaxed;
  if (options.relax && !options.relocatable) {
    auto result = relax_link_references(objects, table, removed ? &*removed : nullptr, layout_options);
    if (!result) {
      push_link_error(diagnostics, kLinker,
                      fmt::format("PC-relative relaxation did not converge: {}", debug_string(result.error())));
      return std::nullopt;
    }
    relaxed = std::move(*result);
  }
  // The relaxed sizes go in here and the relaxed contents go to assemble_image; one without the
  // other would place sections by lengths their bytes do not have.
  LinkLayout layout =
      layout_sections(objects, removed ? &*removed : nullptr, layout_options, relaxed ? relaxed->sizes : SectionSizes{});
  // The redirects act on the layout, so they come before the steps that read addresses from it.
  // The symbol values that follow must in turn be settled before apply_link_relocations receives
  // the table.
  apply_merge_redirects(layout, redirects);
  if (!table.globals.empty()) set_reserved_values(table, layout);
  if (options.small_data) place_sda_base(objects, layout, table, diagnostics);
  // The index describes the placed list as it stands now, so that list must not be reordered or
  // resized from here on.
  const auto index = build_placement_index(layout.placed, objects.size());
  if (!index) {
    push_link_error(diagnostics, kLinker, std::string(index.error()));
    return std::nullopt;
  }
  if (!check_image_limits(layout, options, diagnostics)) return std::nullopt;
  ImageBuffers image = assemble_image(objects, layout, options.identity_marker && !options.relocatable,
                                      relaxed ? &relaxed->contents : nullptr);

  // A relocatable link ends in this branch, before apply_link_relocations would patch the image.
  // It yields the ELF file and, on request, the map, but no listing, label file or program layout.
  if (options.relocatable) {
    auto elf = write_link_elf(objects, layout, table, *index, image.text, image.data);
    if (!elf) {
      push_link_error(diagnostics, kLinker, std::move(elf.error()));
      return std::nullopt;
    }
    LinkOutput output;
    output.image = std::move(*elf);
    if (options.emit_map) output.link_map = write_link_map(objects, layout, table, *index, options.include_locals);
    if (has_link_errors(diagnostics)) return std::nullopt;
    return output;
  }
  // Patches the image buffers in place; the fixups it returns go to write_gemdos_program for the
  // relocation table. The check after this call also catches an error left by place_sda_base.
  const std::vector<std::uint32_t> fixups =
      apply_link_relocations(objects, layout, *index, table, image.text, image.data, diagnostics);
  if (has_link_errors(diagnostics)) return std::nullopt;

  LinkOutput output;
  if (relaxed) output.relax_stats = relaxed->stats;
  // Strip mode 2 suppresses the symbol output completely only when there are no names to keep.
  const bool strip_everything = options.keep_symbols.empty() && options.strip_mode == 2;
  // Mode 2 puts the symbols in a separate listing, modes 0 and 1 in a table handed to the program
  // writer, so a link produces at most one of the two.
  if (options.symbol_table == 2 && !strip_everything) {
    output.symbol_listing = write_nm_listing(table, layout, *index, options.globals_only, options.discard_temp_labels,
                                             options.strip_mode == 2, options.keep_symbols, options.include_locals);
  }
  if (options.emit_label_file) output.label_file = write_label_script(table, layout, *index, options.include_locals);
  std::vector<std::uint8_t> symbol_table;
  if (options.symbol_table <= 1 && !strip_everything) symbol_table = write_link_symtab(table, layout, *index, options);
  // The data region reaches the bss start: padding the data keeps the bss
  // of the program where the layout put it.
  if (layout.bss_start > layout.data_start && image.data.size() < layout.bss_start - layout.data_start) {
    // With data at 0x100, 6 bytes long, and bss at 0x108, the data grows to 8 bytes. A GEMDOS
    // header gives the bss a length but no start, and the loader puts it directly behind the data.
    image.data.resize(layout.bss_start - layout.data_start, 0);
  }
  auto program = write_gemdos_program(image.text, image.data, layout.bss_size, symbol_table, fixups,
                                      options.program_flags, options.no_reloc_absflag);
  if (!program) {
    push_link_error(diagnostics, kLink,
                    fmt::format("internal: the relocation table could not be built ({}) yet no earlier diagnostic "
                                "refused it",
                                debug_hex(describe_fixup_error(fixups))));
    return std::nullopt;
  }
  if (options.emit_map) output.link_map = write_link_map(objects, layout, table, *index, options.include_locals);
  // Has to read the program before the next line moves it into the output.
  output.program_layout = read_program_layout(*program);
  output.image = std::move(*program);
  return output;
}

// Failure returns the whole list, warnings included; success returns the output together with the
// remaining messages.
std::expected<LinkSuccess, std::vector<LinkDiagnostic>> link_objects(std::span<const LinkInput> inputs,
                                                                     const LinkOptions& options) {
  std::vector<LinkDiagnostic> diagnostics;
  auto output = link_driver(inputs, options, diagnostics);
  if (!output || has_link_errors(diagnostics)) return std::unexpected(std::move(diagnostics));
  std::erase_if(diagnostics, [](const LinkDiagnostic& d) { return d.severity == DiagnosticSeverity::Error; });
  return LinkSuccess{std::move(*output), std::move(diagnostics)};
}

}  // namespace vq::link
