#include "report/program_report_builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "annotate/basepage.hpp"
#include "annotate/hw_inspect.hpp"
#include "classify/min_cpu.hpp"
#include "dsp/dsp_image_scan.hpp"
#include "dsp/host_dsp_discover.hpp"
#include "dsp/host_dsp_report.hpp"
#include "input/decode_front.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {

namespace {

using vq::m68k::CpuModel;
using vq::m68k::FpuKind;

std::uint32_t be32(ReportBytes bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

double round_to(double value, double scale) { return std::round(value * scale) / scale; }

double byte_entropy(ReportBytes bytes) {
  if (bytes.empty()) return 0.0;
  std::array<std::uint64_t, 256> counts{};
  for (const std::uint8_t b : bytes) ++counts[b];
  const double n = static_cast<double>(bytes.size());
  double h = 0.0;
  for (const std::uint64_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / n;
    h -= p * std::log2(p);
  }
  return round_to(h, 10000.0);
}

bool is_program_kind(InputKind kind) { return kind == InputKind::Tos || kind == InputKind::Cpx; }

// Steps through `bytes` at `base`, recording each start, at least two bytes
// at a time, for at most `limit` bytes.
template <typename Decode>
std::vector<std::uint32_t> instruction_starts(ReportBytes bytes, std::size_t limit, std::uint32_t base,
                                              const Decode& decode) {
  std::vector<std::uint32_t> starts;
  const std::size_t end = std::min(bytes.size(), limit);
  std::size_t offset = 0;
  while (offset < end) {
    const std::uint32_t address = base + static_cast<std::uint32_t>(offset);
    starts.push_back(address);
    const std::size_t length = decode(bytes.subspan(offset), address);
    offset += std::max<std::size_t>(length, 2);
  }
  return starts;
}

// The relocation sites that the small-model A4 layout breaks, when the text
// start sets one up.
std::optional<std::vector<std::uint32_t>> small_model_fixups(ReportBytes file, const TosProgram& program) {
  const std::size_t n = file.size();
  const ReportBytes text =
      n < kTosHeaderSize ? ReportBytes{}
                         : file.subspan(kTosHeaderSize, std::min<std::size_t>(n - kTosHeaderSize, program.text_size));
  const std::uint32_t base = program.load_base;
  const auto starts = instruction_starts(text, 512, base, [](ReportBytes at, std::uint32_t address) {
    return decode_bare_insn(at, address, CpuModel::M68000, FpuKind::None).length;
  });
  const SectionBounds bounds{.text_start = program.text_start,
                             .text_end = program.text_end,
                             .data_start = program.data_start,
                             .data_end = program.data_end,
                             .bss_start = program.bss_start,
                             .bss_end = program.bss_end,
                             .text_size = program.text_size,
                             .data_size = program.data_size,
                             .bss_size = program.bss_size,
                             .label_base = program.load_base};
  const InstructionAt decode_at = [text, base](std::uint32_t address) {
    return decode_plain_at(CodeImage{.base = base, .bytes = text}, address);
  };
  const RelocatedLongAt long_at = [file, base](std::uint32_t address) -> std::optional<std::uint32_t> {
    if (address < base) return std::nullopt;
    const std::uint64_t offset = address - base;
    if (offset + 32 > file.size()) return std::nullopt;
    return be32(file, static_cast<std::size_t>(kTosHeaderSize + offset)) + base;
  };
  const auto result = analyse_small_model_base(starts, bounds, program.relocs, decode_at, long_at);
  if (!result || result->invalid_relocations.empty()) return std::nullopt;
  return result->invalid_relocations;
}

// Where a stored DSP program found at offset `m` of the scanned bytes lies
// in the 68k address space, if in text or data.
std::optional<std::uint32_t> dsp_guest_address(const TosProgram& program, std::uint64_t m) {
  const std::uint64_t text = program.text_size;
  const std::uint64_t data = program.data_size;
  if (is_program_kind(program.kind)) {
    if (m < kTosHeaderSize) return std::nullopt;
    if (m < kTosHeaderSize + text) return static_cast<std::uint32_t>(program.load_base + (m - kTosHeaderSize));
    if (m < kTosHeaderSize + text + data) {
      return static_cast<std::uint32_t>(program.data_start + (m - kTosHeaderSize - text));
    }
    return std::nullopt;
  }
  if (m < text) return static_cast<std::uint32_t>(program.load_base + m);
  if (m < text + data) return static_cast<std::uint32_t>(program.data_start + (m - text));
  return std::nullopt;
}

// Drops the scan's findings that overlap a finding already listed; the
// listed ranges are kept sorted so each test is a binary search.
void append_unlisted(std::vector<EmbeddedDspProgram>& list, std::vector<EmbeddedDspProgram> scanned,
                     const TosProgram& program) {
  std::map<std::uint64_t, std::uint64_t> taken;  // start -> end, may overlap each other
  std::uint64_t widest = 0;
  auto add = [&](std::uint64_t start, std::uint64_t length) {
    auto [it, fresh] = taken.emplace(start, start + length);
    if (!fresh) it->second = std::max(it->second, start + length);
    widest = std::max(widest, length);
  };
  auto overlaps = [&](std::uint64_t start, std::uint64_t end) {
    if (end <= start) return false;
    // Any listed range starting before `end` and no earlier than
    // `start - widest` may reach into [start, end).
    const std::uint64_t from = start >= widest ? start - widest : 0;
    for (auto it = taken.lower_bound(from); it != taken.end() && it->first < end; ++it) {
      if (it->second > start) return true;
    }
    return false;
  };
  for (const EmbeddedDspProgram& p : list) add(p.offset, p.finding.byte_size);
  for (EmbeddedDspProgram& p : scanned) {
    const std::uint64_t end = p.offset + p.finding.byte_size;
    if (overlaps(p.offset, end)) continue;
    if (const auto guest = dsp_guest_address(program, p.offset)) p.finding.address = *guest;
    add(p.offset, p.finding.byte_size);
    list.push_back(std::move(p));
  }
}

void sort_by_offset(std::vector<EmbeddedDspProgram>& list) {
  std::ranges::stable_sort(list, [](const EmbeddedDspProgram& a, const EmbeddedDspProgram& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.finding.byte_size < b.finding.byte_size;
  });
}

}  // namespace

ReportAnalyses base_report_analyses() {
  ReportAnalyses a;
  a.detect_min_cpu = [](ReportBytes file, const TosProgram& program, CpuModel cpu, FpuKind fpu) {
    return detect_min_cpu_program(file, program, cpu, fpu);
  };
  a.find_embedded_dsp = [](ReportBytes bytes, const DspImageLayout& layout, std::span<const std::uint32_t> starts,
                           const DspDecodeContext& context) {
    return find_embedded_dsp_programs(bytes, layout, starts, context);
  };
  a.discover_host_dsp = [](ReportBytes file, const TosProgram& program, std::optional<CpuModel> cpu,
                           std::optional<FpuKind> fpu) { return inspect_host_dsp_programs(file, program, cpu, fpu); };
  a.scan_hw_register_accesses = [](ReportBytes file, const TosProgram& program, std::uint8_t cpu, std::uint8_t fpu) {
    return scan_hw_register_accesses(file, program, cpu, fpu);
  };
  a.render_hw_access_report = [](const HwAccessReport& report) { return render_hw_access_report(report); };
  a.render_host_dsp_report = [](const HostDspReport& report) { return render_host_dsp_report(report); };
  a.scan_dsp_binaries = [](ReportBytes bytes, std::span<const std::uint64_t> boundaries) {
    std::vector<EmbeddedDspProgram> found;
    for (const DspImageHit& hit : scan_embedded_dsp_images(bytes, boundaries)) {
      EmbeddedDspProgram p;
      p.finding.format = hit.kind;
      p.finding.byte_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(hit.length, 0xFFFFFFFFu));
      p.offset = hit.offset;
      p.entry = hit.entry;
      p.p_words = hit.p_words;
      p.x_words = hit.x_words;
      p.y_words = hit.y_words;
      found.push_back(std::move(p));
    }
    return found;
  };
  // The GFA-BASIC run-time detector and the STOS identification (which asks
  // the packer registry) sit above this layer; the program driver adds them.
  return a;
}

vq::m68k::CpuModel cpu_model_of(std::uint8_t choice, CpuModel none_cpu) {
  if (choice == 255) return none_cpu;
  if (choice >= vq::m68k::kCpuModelCount) return CpuModel::M68000;
  return static_cast<CpuModel>(choice);
}

vq::m68k::FpuKind fpu_kind_of(std::uint8_t choice, FpuKind none_fpu) {
  if (choice == 255) return none_fpu;
  if (choice > static_cast<std::uint8_t>(FpuKind::ColdFire)) return FpuKind::None;
  return static_cast<FpuKind>(choice);
}

std::optional<SectionDiagnostics> compute_section_diagnostics(ReportBytes file, const TosProgram& program) {
  const std::uint64_t n = file.size();
  if (n < kTosHeaderSize) return std::nullopt;
  const std::uint64_t t_end = std::min<std::uint64_t>(n, kTosHeaderSize + std::uint64_t{program.text_size});
  const std::uint64_t d_end = std::min<std::uint64_t>(n, t_end + program.data_size);
  const std::uint64_t t = t_end - kTosHeaderSize;
  const std::uint64_t d = d_end - t_end;
  SectionDiagnostics s;
  s.text_entropy = byte_entropy(file.subspan(kTosHeaderSize, static_cast<std::size_t>(t)));
  s.data_entropy = byte_entropy(file.subspan(static_cast<std::size_t>(t_end), static_cast<std::size_t>(d)));
  s.high_entropy = (t >= 256 && s.text_entropy > 6.7) || (d >= 256 && s.data_entropy > 6.7);
  if (t + d != 0) {
    const double per_kb =
        static_cast<double>(program.relocs.size()) * 1024.0 / static_cast<double>(t + d);
    s.relocs_per_kb = round_to(per_kb, 100.0);
  }
  s.low_reloc_density = is_program_kind(program.kind) && t + d >= 1024 && s.relocs_per_kb < 0.5;
  return s;
}

ProgramStringScan prepare_program_string_scan(ReportBytes file, const TosProgram& program,
                                              ListedText listed_text) {
  const std::uint64_t n = file.size();
  const std::uint64_t from = std::min<std::uint64_t>(n, kTosHeaderSize);
  const std::uint64_t to = std::min<std::uint64_t>(
      n, kTosHeaderSize + std::uint64_t{program.text_size} + std::uint64_t{program.data_size});
  ProgramStringScan out;
  out.section_bytes = file.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  const SegmentBounds bounds = section_layout_of(program);
  const std::uint32_t file_offset = program.kind == InputKind::Tos ? kTosHeaderSize : 0;
  StringScan scan = scan_with_symbol_labels(string_scan_for_program(program.load_base, file_offset, bounds),
                                            program.symbols);
  std::vector<std::uint32_t> targets;
  for (const std::uint32_t r : program.relocs) {
    if (r < program.load_base) continue;
    const std::uint64_t offset = r - program.load_base;
    if (offset + 4 > out.section_bytes.size()) continue;
    targets.push_back(be32(out.section_bytes, static_cast<std::size_t>(offset)) + program.load_base);
  }
  out.scan = scan_with_reloc_targets(std::move(scan), targets);
  if (!listed_text.empty()) out.scan = scan_with_listed_data(std::move(out.scan), listed_text);
  return out;
}

std::vector<EmbeddedDspProgram> find_program_dsp_binaries(const ReportAnalyses& analyses, ReportBytes file,
                                                          const TosProgram* program, std::uint8_t cpu,
                                                          std::uint8_t fpu) {
  if (program == nullptr) {
    if (!analyses.scan_dsp_binaries) return {};
    return analyses.scan_dsp_binaries(file, {});
  }
  const std::uint64_t n = file.size();
  const std::uint64_t text_size = program->text_size;
  const bool is_program = is_program_kind(program->kind);
  std::size_t skip = 0;
  if (!is_program && n >= text_size + kTosHeaderSize &&
      std::ranges::all_of(file.first(kTosHeaderSize), [](std::uint8_t b) { return b == 0; })) {
    skip = kTosHeaderSize;
  }
  const ReportBytes scanned = file.subspan(skip);

  std::vector<std::uint8_t> text;
  if (!is_program) {
    const auto take = std::min<std::uint64_t>(scanned.size(), text_size);
    text.assign(scanned.begin(), scanned.begin() + static_cast<std::ptrdiff_t>(take));
  } else if (n < text_size + kTosHeaderSize) {
    if (n > kTosHeaderSize) text.assign(file.begin() + kTosHeaderSize, file.end());
  } else {
    const auto first = file.begin() + kTosHeaderSize;
    text.assign(first, first + static_cast<std::ptrdiff_t>(text_size));
    const std::uint32_t base = program->load_base;
    for (const std::uint32_t r : program->relocs) {
      if (std::uint64_t{r} >= std::uint64_t{base} + text_size) continue;
      const std::uint64_t offset = static_cast<std::uint32_t>(r - base);
      if (offset + 4 > text_size) continue;
      const std::uint32_t value = be32(text, static_cast<std::size_t>(offset)) + base;
      for (std::size_t i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(offset) + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
      }
    }
  }

  const CpuModel cpu_model = cpu_model_of(cpu, CpuModel::M68000);
  const FpuKind fpu_kind = fpu_kind_of(fpu, FpuKind::None);
  const std::uint32_t base = program->load_base;
  const auto starts = instruction_starts(text, text.size(), base, [&](ReportBytes at, std::uint32_t address) {
    return decode_insn_at(at, address, cpu_model, fpu_kind).length;
  });

  std::vector<EmbeddedDspProgram> list;
  if (analyses.find_embedded_dsp) {
    const DspImageLayout layout{.load_base = base,
                                .text_length = static_cast<std::uint32_t>(text.size()),
                                .data_start = program->data_start,
                                .data_size = program->data_size,
                                .is_program = is_program};
    const DspDecodeContext context{.text_start = base, .text = text, .cpu = cpu_model, .fpu = fpu_kind};
    for (auto& [address, found] : analyses.find_embedded_dsp(scanned, layout, starts, context)) {
      list.push_back(std::move(found));
    }
    // A fixed order before the merge, whatever the hash map's order was.
    sort_by_offset(list);
  }
  if (analyses.scan_dsp_binaries) append_unlisted(list, analyses.scan_dsp_binaries(scanned, {}), *program);
  sort_by_offset(list);
  return list;
}

std::vector<std::string> count_shared_blocks(std::span<const FunctionRecord> functions) {
  std::map<std::pair<std::optional<std::string>, std::string>, std::size_t> counts;
  for (const FunctionRecord& f : functions) ++counts[{f.section, f.name}];
  std::vector<std::string> labels;
  labels.reserve(functions.size());
  for (const FunctionRecord& f : functions) {
    std::string label = f.section ? fmt::format("{}::{}", *f.section, f.name) : f.name;
    if (counts[{f.section, f.name}] >= 2) label = fmt::format("{} [${:08X}]", label, f.address);
    labels.push_back(std::move(label));
  }
  return labels;
}

PrgFlagsReport prgflags_report_of(std::uint32_t flags) {
  static constexpr std::array<const char*, 4> kProtect{"private", "global", "super", "readable"};
  PrgFlagsReport r;
  r.raw = flags;
  r.fastload = (flags & 1U) != 0;
  r.ttram_load = (flags & 2U) != 0;
  r.ttram_mem = (flags & 4U) != 0;
  r.shared_library = (flags & 8U) != 0;
  r.mem_protect = (flags & 0xFFU) <= 0x3FU ? kProtect[(flags >> 4) & 3U] : "other";
  r.shared_text = (flags & 0x1000U) != 0;
  r.tpa_nibble = static_cast<std::uint8_t>(flags >> 28);
  r.tpa_bytes = (std::uint32_t{r.tpa_nibble} + 1) * 0x20000U;
  r.has_reserved_bits = (flags & 0x0FFFEF00U) != 0;
  return r;
}

ProgramReport build_program_report(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program,
                                   const InspectSelection& selection,
                                   const std::optional<std::vector<Region>>& regions, ListedText listed_text) {
  const bool summary = selection.mode == InspectMode::Summary;
  ProgramReport report;
  report.kind = program.kind;
  report.symtab_motorola = program.dvp_table;
  if (program.symtab_discard) report.symtab_discard = std::string(*program.symtab_discard);

  ReportListing listing;
  std::size_t function_count = 0;
  const bool tables = selection.functions || selection.cycles;
  if (summary && !tables && analyses.count_functions) {
    const ReportListingCount counted = analyses.count_functions(file, program);
    function_count = counted.functions;
    listing.cycle_model = counted.cycle_model;
  } else if ((tables || summary) && analyses.analyse_program) {
    listing = analyses.analyse_program(file, program);
    function_count = listing.functions.size();
  }

  std::uint64_t string_count = 0;
  if (selection.strings_settings) {
    const ProgramStringScan scan = prepare_program_string_scan(file, program, listed_text);
    report.strings = find_string_candidates(scan.section_bytes, scan.scan, *selection.strings_settings);
  } else if (summary) {
    const ProgramStringScan scan = prepare_program_string_scan(file, program);
    string_count = find_string_candidates(scan.section_bytes, scan.scan, StringsOptions{}).size();
  }

  if (selection.cpu && analyses.detect_min_cpu) {
    report.cpu = analyses.detect_min_cpu(file, program, cpu_model_of(selection.cpu_model, CpuModel::M68000),
                                         fpu_kind_of(selection.fpu_model, FpuKind::None));
  }
  if (selection.header) {
    report.header = header_summary_of(program);
    if (program.kind == InputKind::Tos) report.prgflags = prgflags_report_of(program.prgflags);
  }
  if (selection.sections) {
    report.layout = section_layout_of(program);
    report.section_diagnostics = compute_section_diagnostics(file, program);
  }
  if (selection.symbols) {
    report.symbols = program.symbols;
    if (!program.debug_lines.empty()) report.debug_lines = program.debug_lines;
  }
  if (selection.relocs) report.relocs = program.relocs;
  if (selection.functions) report.functions = listing.functions;
  if (selection.cycles) report.cycles = listing.cycles;
  report.cycle_model = listing.cycle_model;
  if (selection.regions) report.regions = regions.value_or(std::vector<Region>{});
  if (selection.embedded_dsp) {
    report.embedded_dsp =
        find_program_dsp_binaries(analyses, file, &program, selection.cpu_model, selection.fpu_model);
    if (analyses.discover_host_dsp) {
      std::optional<CpuModel> cpu;
      std::optional<FpuKind> fpu;
      if (selection.cpu_model != 255) cpu = cpu_model_of(selection.cpu_model, CpuModel::M68030);
      if (selection.fpu_model != 255) fpu = fpu_kind_of(selection.fpu_model, FpuKind::M68882);
      report.host_dsp = analyses.discover_host_dsp(file, program, cpu, fpu);
    }
  }
  if (selection.stos && analyses.identify_stos_image) report.stos = analyses.identify_stos_image(file);
  if (selection.header && analyses.detect_gfa_runtime_abi) report.gfa = analyses.detect_gfa_runtime_abi(file, program);
  if (selection.hw && analyses.scan_hw_register_accesses) {
    report.hw = analyses.scan_hw_register_accesses(file, program, selection.cpu_model, selection.fpu_model);
  }
  if (selection.relocs && !program.relocs.empty() && is_program_kind(program.kind)) {
    report.alcyon_invalid_relocs = small_model_fixups(file, program);
  }
  if (summary) {
    report.counts = ReportCounts{.symbols = program.symbols.size(),
                                 .relocs = program.relocs.size(),
                                 .functions = function_count,
                                 .strings = string_count};
  }
  return report;
}

ProgramReport build_program_report_without_image(const ReportAnalyses& analyses, const TosProgram& program,
                                                 const InspectSelection& selection,
                                                 const std::optional<std::vector<Region>>& regions) {
  return build_program_report(analyses, {}, program, selection, regions);
}

}  // namespace zuviz
