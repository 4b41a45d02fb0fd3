/*
 * Turns source text into the bytes of an output file, or into a list of diagnostics with file,
 * line and column. assemble_and_emit splices the includes, parses, runs the passes and hands the
 * assembled state to finish_assembly, which tidies the diagnostics, checks the state and calls
 * either raw_image or run_writer. One DiagnosticSink travels through these steps, and its
 * has_errors flag decides at several points whether to go on. Its records hold offsets into the
 * spliced text until resolve_diagnostic_positions turns them into positions. Errors from the
 * output checks are added after that step.
 */
#include "vq/assembler/output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "vq/assembler/aout.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/dri.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/gst.hpp"
#include "vq/assembler/hunk.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/lout.hpp"
#include "vq/assembler/next_label.hpp"
#include "vq/assembler/passes.hpp"
#include "vq/assembler/purec.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/seka.hpp"
#include "vq/assembler/sections.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/splicer.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using Failure = std::unexpected<std::vector<AsmDiagnostic>>;

// Serves the exits taken before finish_assembly. The records are moved out of the sink, so its
// list must not be read afterwards. Duplicates stay in, unlike in finish_assembly.
Failure resolved_failure(DiagnosticSink& sink, const SplicedSource& spliced) {
  std::vector<AsmDiagnostic> records = std::move(sink.records);
  resolve_diagnostic_positions(records, spliced.text, spliced.source_map);
  return Failure(std::move(records));
}

// The offset of the mnemonic in the text it was parsed from, when the view
// points into that text.
std::uint32_t mnemonic_start(const AsmStatement& s, const InstructionPayload& insn, std::string_view text) {
  // The view may be null or lie in other storage, where a difference of pointers would mean
  // nothing, so the statement's start stands in. A view at the very end of the text is still
  // accepted.
  const char* const p = insn.mnemonic.data();
  if (p == nullptr || p < text.data() || p > text.data() + text.size()) return s.start;
  return static_cast<std::uint32_t>(p - text.data());
}

// The instruction's own span ends with its last operand (or its mnemonic):
// the statement's span runs on over a comment and the line end.
std::uint32_t instruction_end(const AsmStatement& s, const InstructionPayload& insn, std::uint32_t start) {
  // With a mnemonic of 7 characters at offset 10 and operands ending at 20 and 25, end goes from
  // 17 to 20 to 25. A statement that ends at 40 leaves it at 25.
  std::uint32_t end = start + static_cast<std::uint32_t>(insn.mnemonic.size());
  for (const AsmOperand& op : insn.operands) end = std::max(end, op.end);
  // The inner max keeps the result from falling before start when the statement ends ahead of the
  // mnemonic's offset.
  return std::min(end, std::max(start, s.end));
}

// Josy has no FSINCOS: a source meant for it must not use one.
void check_strict_josy_source(std::span<const AsmStatement> statements, std::string_view text,
                              std::string_view source_name, DiagnosticSink& sink) {
  for (const AsmStatement& s : statements) {
    if (s.kind != StatementKindCode::Instruction) continue;
    const auto* insn = std::get_if<InstructionPayload>(&s.payload);
    if (insn == nullptr) continue;
    // The size suffix is split off first, so that the comparison sees the bare name and catches
    // the instruction in every size.
    const std::string_view mnemonic = split_size_suffix(insn->mnemonic).base;
    if (!equals_ascii_nocase(mnemonic, "FSINCOS")) continue;
    const std::uint32_t start = mnemonic_start(s, *insn, text);
    push_diagnostic(sink, diag_error(DiagnosticCategory::ParserHeuristic, source_name, start,
                                     instruction_end(s, *insn, start),
                                     "Josy does not implement fsincos (--strict-dialect)"));
  }
}

// Madmac and rmac objects end text and data on an even length.
void even_section_ends(AsmSection& s) {
  // An odd length of 5 gets a reservation of 1 at offset 5, which brings the section to 6. Even
  // lengths and empty sections are left alone.
  const std::uint32_t length = section_size(s);
  // The mask tests the top four bits: a length of 0x10000000 or more is not padded, even when it
  // is odd.
  if ((length & 1) == 0 || (length & 0xF0000000u) != 0) return;
  s.reservations.push_back({length, 1});
  s.pending_fill += 1;
}

// An empty result means that BSS is acceptable. Non-zero bytes are looked at before relocations,
// so a section with both is reported for its bytes alone.
std::string bss_content_error(const Assembler& a) {
  std::string reason;
  if (a.bss_nonzero_bytes != 0) {
    reason = fmt::format(
        "{} byte(s) of non-zero content emitted into BSS: a BSS section reserves zeroed space and holds no bytes in "
        "an object, so the data would be silently discarded",
        a.bss_nonzero_bytes);
  } else if (bss_holds_relocations(a)) {
    reason =
        "a symbol reference was emitted into BSS: it needs a relocation, but a BSS section holds no bytes for the "
        "linker to patch, so the reference would be silently dropped";
  } else {
    return {};
  }
  return fmt::format(
      "{}. Use `ds.*` to reserve space, or move the data to `text`/`data`. (A ZERO initialiser — `dc.l 0`, a "
      "zero-filled `dcb`/`.fill` — reserves, and is accepted.)",
      reason);
}

// A writer's file, or the text of its error (without the format prefix the
// output stage puts in front).
using ObjectWriterResult = std::expected<std::vector<std::uint8_t>, std::string>;

// The Pure C error record, which the DRI writer also reports, as the text
// behind the format's name.
ObjectWriterResult with_message(std::expected<std::vector<std::uint8_t>, PureCObjectError> written) {
  // Passes the bytes on by move and reduces the error record to its text, so that the Pure C and
  // DRI writers fit the same result type as the others.
  if (written) return std::move(*written);
  return std::unexpected(written.error().message());
}

// One writer's outcome, with the format name that finish_assembly puts in front of the error text,
// as in "GST object: ...".
struct WriterRow {
  std::string_view prefix;  // empty: the writer cannot fail
  ObjectWriterResult result;
};

// Picks the writer by output_kind alone; the dialect then only selects details within ELF, GST,
// DRI and hunk. finish_assembly calls it after output_check has passed.
WriterRow run_writer(const Assembler& a, const AsmOptions& options, std::string_view source_name) {
  const AsmDialect d = options.dialect;
  switch (options.output_kind) {
    case AsmOutputKind::Elf:
    case AsmOutputKind::Prg:
      // Both kinds get the same ELF object from here; nothing in this function tells them apart.
      return {{}, write_elf_object(a, a.symbols, options.symbol_order_discovery,
                                   d == AsmDialect::Gas || d == AsmDialect::Mri)};
    case AsmOutputKind::Gst: {
      const std::uint8_t flavour = gst_variant(d);
      std::optional<GstHeaderExtras> extras;
      // gst_variant gives 3 for Gstasm alone. With the other flavours the extras stay unset.
      if (flavour == 3) extras = GstHeaderExtras{a.recorded_comment, a.recorded_org};
      std::optional<std::string_view> module_override;
      if (a.module_name_override) module_override = *a.module_name_override;
      return {"GST", write_gst_object(a, a.symbols, object_module_name(source_name), static_cast<GstFlavour>(flavour),
                                      module_override, extras)};
    }
    case AsmOutputKind::Aout: return {"a.out", write_aout_object(a, a.symbols, 0)};
    case AsmOutputKind::Purec: return {"Pure C", with_message(write_purec_object(a, a.symbols))};
    case AsmOutputKind::Dri:
      return {"DRI", with_message(write_dri_object(a, a.symbols, static_cast<DriFlavour>(dri_variant(d))))};
    case AsmOutputKind::Lout: return {"l.out", write_lout_object(a)};
    case AsmOutputKind::Seka: return {"seka", write_seka_object(a, a.symbols)};
    case AsmOutputKind::Hunk: return {"hunk", write_hunk_object(a, a.symbols, hunk_unit_name(d, source_name))};
    // finish_assembly sends raw output to raw_image, so this case is not met from there. It shares
    // the internal error below with values that have no case.
    case AsmOutputKind::Raw: break;
  }
  return {"internal", std::unexpected(fmt::format("output kind {} has no writer",
                                                  static_cast<unsigned>(options.output_kind)))};
}

std::string join(const std::vector<std::string_view>& names) {
  std::string out;
  for (const std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The flat image, or the reason it cannot be one.
std::expected<std::vector<std::uint8_t>, AsmDiagnostic> raw_image(const Assembler& a, const AsmOptions& options,
                                                                  std::string_view source_name) {
  // Three refusals come before any byte is copied. Each concerns something a flat file cannot
  // record: separate section bases, PC-relative relocations across sections, and references to
  // undefined symbols.
  if (!flat_image_sections_ok(a)) {
    const std::vector<std::string_view> filled = sections_with_content(a);
    // With fewer than two filled sections, a count and a list of names would explain nothing, so
    // the text describes how the clash arose instead.
    const std::string detail =
        filled.size() < 2 ? std::string("a section directive opened a new section while another already held content")
                          : fmt::format("{} sections hold content ({})", filled.size(), join(filled));
    return std::unexpected(driver_error(
        source_name, 0, 0,
        fmt::format("raw flat output cannot hold overlapping sections, but {}. The flat image is one contiguous "
                    "buffer that merely concatenates sections, while every section is anchored at address 0 — so "
                    "labels would not resolve to where their bytes actually land. Keep the content in a single "
                    "section (an `org` *inside* it is fine, and so is opening the sections *before* any content is "
                    "emitted), or emit a relocatable object with `--obj`.",
                    detail)));
  }
  if (const std::vector<CrossSectionReloc> pc = cross_section_pc_relocs(a); !pc.empty()) {
    // The list may hold several relocations, but one error is returned; the last entry supplies
    // its position and kind.
    const CrossSectionReloc& last = pc.back();
    return std::unexpected(driver_error(
        source_name, last.start, last.end,
        fmt::format("raw flat output cannot hold a PC-relative reference across sections ({}): the displacement is "
                    "carried by a relocation, and a flat image has no relocation table and no link step — so it "
                    "would be silently emitted as a zero displacement, addressing the instruction itself. Keep the "
                    "target in the same section, or emit a relocatable object with `--obj`.",
                    reloc_kind_name(last.kind))));
  }
  std::vector<std::string_view> names = reloc_symbol_names(a);
  // A symbol may be used by many relocations, and std::unique drops only neighbours, so the sort
  // has to come first. The names foo, bar, foo become bar, foo, and the plural in the message
  // follows from that reduced count.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (!names.empty()) {
    return std::unexpected(driver_error(
        source_name, 0, 0,
        fmt::format("raw flat output cannot reference undefined symbol{} ({}): there is no relocation table and no "
                    "link step, so the reference could never be resolved and would be silently emitted as a zero "
                    "displacement. Define the symbol in this file, or emit a relocatable object with `--obj`.",
                    names.size() > 1 ? "s" : "", join(names))));
  }
  std::vector<std::uint8_t> image;
  // The order text, data, bss fixes where the bytes land in the file. BSS is written out as well,
  // since a flat image has no header to state its size.
  for (const AsmSection* s : {&a.text, &a.data, &a.bss}) {
    const SectionImage part = section_image_bytes(*s);
    image.insert(image.end(), part.bytes.begin(), part.bytes.end());
  }
  if (options.raw_reloc_table) write_image_relocation_table(a, image);
  if (options.raw_trim_zeros == 1) {
    // The reverse search stops at the last non-zero byte, and base() points just past it: 1 0 2 0
    // 0 becomes 1 0 2. For an image of zeros alone it returns rend(), whose base() is begin(), so
    // the image becomes empty.
    const auto last = std::find_if(image.rbegin(), image.rend(), [](std::uint8_t b) { return b != 0; });
    image.erase(last.base(), image.end());
  }
  return image;
}

// The checks the assembled state must pass before any output is written,
// the first failing one reported.
std::optional<AsmDiagnostic> output_check(const Assembler& a, const AsmOptions& options,
                                          std::string_view source_name) {
  const bool raw = options.output_kind == AsmOutputKind::Raw;
  if (raw && a.flag_past_4gib) {
    return driver_error(source_name, 0, 0,
                        "the image runs past the end of the 32-bit address space (an `org` places its last bytes "
                        "above $FFFFFFFF, where addresses wrap and no label resolves)");
  }
  // Raw output skips this check because raw_image copies the BSS bytes into the file, where they
  // are not lost.
  if (!raw) {
    if (std::string bss = bss_content_error(a); !bss.empty()) return driver_error(source_name, 0, 0, std::move(bss));
  }
  // The cap on all sections together is met before any one section's limit:
  // its own wording says which limit it was.
  if (std::optional<std::string> cap = content_limit_report(a)) return driver_error(source_name, 0, 0, *cap);
  if (const std::optional<std::string_view> over = first_overflowing_section(a)) {
    return driver_error(
        source_name, 0, 0,
        fmt::format("section `{}` exceeds the maximum section size of {} MiB. No 68k program comes near it, so this "
                    "is malformed input — but the assembler cannot simply emit it: a section length is 32 bits, and "
                    "a large enough sum wraps it, moving every label past the wrap to a silently wrong address.",
                    *over, kSectionLimitMiB));
  }
  // The existence of a named section is enough to refuse the format, whether or not it holds
  // content.
  if (!a.named_sections.empty() && options.output_kind != AsmOutputKind::Elf &&
      options.output_kind != AsmOutputKind::Prg) {
    std::vector<std::string_view> names;
    // n is a reference, so a view taken of its name does not point into a copy that dies with each
    // turn of the loop.
    for (const NamedSection& n : a.named_sections) names.push_back(n.name);
    return driver_error(
        source_name, 0, 0,
        fmt::format("GAS named sections require `--obj=elf` (or `--prg`, which assembles via ELF); this output "
                    "format cannot hold distinct named sections and would silently drop their bytes while still "
                    "emitting their symbols. Named section(s): {}",
                    join(names)));
  }
  return std::nullopt;
}

}  // namespace

// Looks up the start offset alone and leaves start and end as they are. The file is replaced too,
// since the offset may lie in text that came from an include.
void resolve_diagnostic_positions(std::vector<AsmDiagnostic>& records, std::string_view text, const SourceMap& map) {
  for (AsmDiagnostic& r : records) {
    const SourcePosition at = resolve_source_position(map, text, r.start);
    r.file = std::string(at.file);
    r.line = at.line;
    r.column = at.column;
  }
}

void dedup_raw_diagnostics(std::vector<AsmDiagnostic>& records) {
  std::unordered_set<DiagnosticKey, DiagnosticKeyHash> seen;
  // insert reports false for a key that is already present, so the first record of each key stays
  // and the survivors keep their order.
  std::erase_if(records, [&](const AsmDiagnostic& r) { return !seen.insert(diagnostic_key(r)).second; });
}

// Has to follow resolve_diagnostic_positions. Offsets are not part of the key, so two records from
// different offsets collapse into one when they map to the same place and agree in message,
// severity and category.
void dedup_resolved_diagnostics(std::vector<AsmDiagnostic>& records) {
  using Key = std::tuple<std::string, std::string, std::uint32_t, std::uint32_t, Severity, DiagnosticCategory>;
  // The keys own copies of their strings: erase_if shifts records while the set is in use, and
  // views into them would go stale.
  std::set<Key> seen;
  std::erase_if(records, [&](const AsmDiagnostic& r) {
    return !seen.emplace(r.file, r.message, r.line, r.column, r.severity, r.category).second;
  });
}

AsmDiagnostic driver_error(std::string_view file, std::uint32_t start, std::uint32_t end, std::string message) {
  return diag_error_owned(DiagnosticCategory::None, file, start, end, std::move(message));
}

std::vector<CrossSectionReloc> cross_section_pc_relocs(const Assembler& a) {
  std::vector<CrossSectionReloc> out;
  for (const AsmSection* s : all_sections(a)) {
    for (const AsmReloc& r : s->relocations) {
      // A relocation that names a symbol is left out; raw_image covers those with its separate
      // check on symbol names.
      if (r.symbol) continue;
      switch (r.kind) {
        case AsmRelocKind::Pc32:
        case AsmRelocKind::Pc16:
        case AsmRelocKind::Pc8:
        case AsmRelocKind::GstLink: out.push_back({r.start, r.end, r.kind}); break;
        default: break;
      }
    }
  }
  return out;
}

// Cuts after the last slash of either kind, so src/main.s gives main.s. A name without a slash
// comes back whole, and one that ends in a slash gives an empty string.
std::string object_module_name(std::string_view source_name) {
  const std::size_t slash = source_name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? source_name : source_name.substr(slash + 1));
}

std::string hunk_unit_name(AsmDialect dialect, std::string_view source_name) {
  if (dialect == AsmDialect::Lattice) return "IN";
  // The directory goes first, so a dot in a folder name cannot be taken for the extension.
  // src.d/a.b.s gives a.b, and .s gives an empty name.
  std::string name = object_module_name(source_name);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

// run_writer casts this number straight to GstFlavour and also tests it for 3, so the values must
// stay in step with both.
std::uint8_t gst_variant(AsmDialect dialect) {
  switch (dialect) {
    case AsmDialect::Devpac1:
    case AsmDialect::Devpac2:
    case AsmDialect::Devpac3: return 1;
    case AsmDialect::Metacomco: return 2;
    case AsmDialect::Gstasm: return 3;
    default: return 0;
  }
}

// run_writer casts the number straight to DriFlavour, so it must match that enum's values.
// Dialects without a case get 0.
std::uint8_t dri_variant(AsmDialect dialect) {
  switch (dialect) {
    case AsmDialect::Madmac: return 2;
    case AsmDialect::Alcyon:
    case AsmDialect::Sozobon:
    case AsmDialect::Josy: return 1;
    default: return 0;
  }
}

// Call it once, after the passes: it empties the sink's records and may lengthen sections of a.
// Warnings come back with the output on success; on failure they come back together with the
// errors.
std::expected<AsmOutput, std::vector<AsmDiagnostic>> finish_assembly(Assembler& a, const AsmOptions& options,
                                                                     std::string_view source_name,
                                                                     DiagnosticSink& sink, std::string_view text,
                                                                     const SourceMap& source_map) {
  const bool raw = options.output_kind == AsmOutputKind::Raw;
  // The padding comes before the checks and the writer, so both see the final lengths. Raw output
  // keeps odd lengths.
  if ((options.dialect == AsmDialect::Madmac || options.dialect == AsmDialect::Rmac) && !raw) {
    even_section_ends(a.text);
    even_section_ends(a.data);
  }
  // This first round works on offsets and runs before the suppression note is added. The second
  // round, further down, removes records that turn out equal only once their positions are known.
  dedup_raw_diagnostics(sink.records);
  if (sink.suppressed_count != 0) {
    sink.records.push_back(diag_warning_owned(
        DiagnosticCategory::None, source_name, 0, 0,
        fmt::format("{} further diagnostic(s) suppressed (diagnostic limit reached)", sink.suppressed_count)));
  }
  std::vector<AsmDiagnostic> diagnostics = std::move(sink.records);
  resolve_diagnostic_positions(diagnostics, text, source_map);
  dedup_resolved_diagnostics(diagnostics);
  // has_errors is held apart from the records, so it can still be read after they were moved out.
  if (sink.has_errors) return Failure(std::move(diagnostics));

  AsmOutput out;
  out.included_paths.assign(a.included_paths.begin(), a.included_paths.end());
  out.prg_flags = a.prg_flags;
  out.bss_word = a.bss_word;
  // Returns ahead of output_check, so a run without output does not report what that check or a
  // writer would refuse.
  if (options.no_output == 1) {
    out.diagnostics = std::move(diagnostics);
    return out;
  }
  // Moves the diagnostics away, so its result has to be returned at once. The added error does not
  // pass through the source map and keeps the file and offsets it was built with.
  const auto fail = [&](AsmDiagnostic error) {
    diagnostics.push_back(std::move(error));
    return Failure(std::move(diagnostics));
  };
  if (std::optional<AsmDiagnostic> error = output_check(a, options, source_name)) return fail(std::move(*error));
  if (raw) {
    auto image = raw_image(a, options, source_name);
    if (!image) return fail(std::move(image.error()));
    out.bytes = std::move(*image);
  } else {
    WriterRow row = run_writer(a, options, source_name);
    if (!row.result) return fail(driver_error(source_name, 0, 0, fmt::format("{} object: {}", row.prefix,
                                                                               row.result.error())));
    out.bytes = std::move(*row.result);
  }
  out.diagnostics = std::move(diagnostics);
  return out;
}

std::expected<AsmOutput, std::vector<AsmDiagnostic>> assemble_and_emit(std::string_view source_text,
                                                                       std::string_view source_name,
                                                                       const AsmOptions& options,
                                                                       const vq::fs::FileSystem& fs) {
  DiagnosticSink sink = new_diagnostic_sink(options.levels);
  const SplicedSource spliced =
      splice_includes(fs, source_text, source_name, options.include_dirs, options.path_mappings,
                      lexer_options_for_dialect(options.dialect), sink);
  // Stops before the parser could add follow-on errors about text that was not spliced properly.
  if (sink.has_errors) return resolved_failure(sink, spliced);

  const DialectFeatures features = dialect_features_for_options(options);
  const SetstrRef setstr = new_setstr_state();
  // Predefined symbols are entered twice: here in the setstr state that parse_source receives, and
  // further down in the assembler's symbol table.
  for (const auto& [name, value] : options.predefined_symbols) {
    // The guard is taken anew for each symbol, so the state is unlocked again by the time
    // parse_source is handed it.
    SetstrGuard guard = lock_setstr_state(*setstr);
    set_numeric_var(guard.tables(), name, name.starts_with('.'), "", value);
  }

  std::vector<AsmStatement> statements =
      parse_source(options.dialect, features, spliced.text, source_name, setstr, MacroSnapshot{}, sink).statements;
  if (sink.has_errors) return resolved_failure(sink, spliced);
  scan_label_references(statements);
  if (options.dialect == AsmDialect::Josy && options.strict_dialect) {
    check_strict_josy_source(statements, spliced.text, source_name, sink);
    if (sink.has_errors) return resolved_failure(sink, spliced);
  }

  // The clock is read once for the whole assembly.
  AsmOptions settings = options;
  fill_missing_timestamp(settings);
  Assembler a = new_assembler(fs, statements, spliced.text, source_name, settings, options.include_dirs);
  a.include_path_pairs = options.path_mappings;
  attach_include_once_set(a, spliced.include_once);
  a.included_paths = spliced.included_paths;
  a.exec.setstr = setstr;
  for (const auto& [name, value] : options.predefined_symbols) {
    // The cast keeps the low 32 bits, so a value of -1 is stored as 0xFFFFFFFF.
    define_predefined(a.symbols, name, static_cast<std::uint32_t>(value), SymbolSection::absolute(), 0, 0);
  }
  // The returned flag is not used: finish_assembly judges the outcome by sink.has_errors.
  run_passes(a, sink);

  return finish_assembly(a, options, source_name, sink, spliced.text, spliced.source_map);
}

}  // namespace vq::assembler
