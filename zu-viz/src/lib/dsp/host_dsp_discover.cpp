/*
 * Builds the loadable image of a program, walks it for DSP uploads, then scans the same image for
 * executables stored inside it and walks those too. A nested image is first relocated to the
 * address it has within the outer one, so its findings use the outer file's offsets and can be
 * merged by offset, length and stride. The outer walk has to come first, because its counters
 * decide how much budget the nested walks get. Sorting comes last, since merging appends.
 */
#include "dsp/host_dsp_discover.hpp"

#include <algorithm>
#include <tuple>

#include "dsp/host_dsp.hpp"
#include "dsp/host_dsp_walker.hpp"
#include "input/tos_loader.hpp"

namespace zuviz {

namespace {

constexpr std::uint64_t kNestedHeaderBytes = 28;
constexpr std::uint64_t kNestedProgramLimit = 64;
// Provisional base for parsing only: place_nested_image subtracts the program's load base again
// and rewrites the relocated longs for the real address.
constexpr std::uint32_t kNestedParseBase = 0x00010000;

template <typename T>
void push_missing(std::vector<T>& list, const T& value) {
  if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

// Clamps at zero where a plain unsigned subtraction would wrap: limit 100 with 120 used gives 0,
// not a huge allowance.
std::uint64_t floored_left(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// Big-endian whatever the host's byte order. There is no range check, so the caller must make sure
// that at + 3 lies inside the span.
std::uint32_t read_be32_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
}

// nested_images_analysed is left out: discover_host_dsp_programs counts it directly on the outer
// report.
void add_stats(UploadStats& into, const UploadStats& from) {
  into.decoded_instructions += from.decoded_instructions;
  into.routines_analysed += from.routines_analysed;
  into.summary_hits += from.summary_hits;
  into.routine_instruction_visits += from.routine_instruction_visits;
  into.reset_instruction_visits += from.reset_instruction_visits;
  into.payload_words_decoded += from.payload_words_decoded;
  into.upload_windows_exhausted += from.upload_windows_exhausted;
  into.inline_loops_analysed += from.inline_loops_analysed;
  into.inline_instruction_visits += from.inline_instruction_visits;
  into.helper_instruction_visits += from.helper_instruction_visits;
}

// Neither list has to be sorted on entry; the sort must precede unique, which drops only
// neighbouring repeats.
void sorted_union(std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& from) {
  into.insert(into.end(), from.begin(), from.end());
  std::ranges::sort(into);
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

// The nested program's image as it lies in the outer one: its longs
// relocated for `load_address`, its offsets those of the outer file.
void place_nested_image(HostImage& image, const TosProgram& nested, std::span<const std::uint8_t> file,
                        std::uint64_t header_offset, std::uint32_t load_address) {
  const std::uint64_t text_at = header_offset + kNestedHeaderBytes;
  for (const std::uint32_t r : nested.relocs) {
    if (r < nested.load_base) continue;
    const std::uint64_t at = std::uint64_t{r} - nested.load_base;
    // All four bytes must lie in the image and in the file, or the relocation is skipped.
    if (at + 4 > image.length || at + 4 > image.bytes.size() || text_at + at + 4 > file.size()) continue;
    // Read from the file rather than from image.bytes, so a base already added there is not added
    // twice. A file long of 0x20 with load address 0x10080 becomes 0x100A0.
    const std::uint32_t v = read_be32_at(file, text_at + at) + load_address;
    for (std::size_t k = 0; k < 4; ++k) {
      image.bytes[static_cast<std::size_t>(at) + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    }
  }
  image.load_base = load_address;
  image.header_length = text_at;
}

void sort_payloads(HostDspReport& report) {
  std::ranges::stable_sort(report.findings, {}, [](const HostDspFinding& f) {
    return std::tuple(f.offset, f.length, f.source_stride);
  });
}

}  // namespace

void merge_nested_report(HostDspReport& into, HostDspReport&& nested) {
  for (HostDspFinding& f : nested.findings) {
    const auto same = std::ranges::find_if(into.findings, [&](const HostDspFinding& g) {
      return g.offset == f.offset && g.length == f.length && g.source_stride == f.source_stride;
    });
    // Searched anew for each finding, so repeats within the nested report collapse as well. On a
    // match only the two site lists grow; the other fields stay as `into` had them.
    if (same == into.findings.end()) {
      into.findings.push_back(std::move(f));
      continue;
    }
    sorted_union(same->callers, f.callers);
    sorted_union(same->initialisation_sites, f.initialisation_sites);
  }
  for (HostDspTransfer& t : nested.transfers) {
    if (std::ranges::find(into.transfers, t) == into.transfers.end()) into.transfers.push_back(std::move(t));
  }
  for (std::string& l : nested.limits) push_missing(into.limits, l);
  add_stats(into.stats, nested.stats);
}

HostDspReport discover_host_dsp_programs(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                         vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  HostDspReport report;
  const std::optional<HostImage> image = build_host_image(bytes, program);
  if (!image) {
    report.limits.emplace_back(host_dsp_limit::kUnusableImage);
    return report;
  }
  const HostDspBudget top;
  walk_host_dsp_uploads(report, *image, cpu, fpu, top);

  // Only the top file is searched for nested executables; their own nested
  // programs are not.
  const std::uint64_t end = image->header_length + image->length;
  const std::span<const std::uint8_t> loadable = bytes.first(static_cast<std::size_t>(end));
  std::uint64_t nested_count = 0;
  for (std::uint64_t o = image->header_length + 2; o + kNestedHeaderBytes < end; o += 2) {
    // The header's magic first: the probe reads the whole header.
    if (loadable[static_cast<std::size_t>(o)] != 0x60 || loadable[static_cast<std::size_t>(o) + 1] != 0x1A) continue;
    if (!probe_embedded_tos_header(loadable, static_cast<std::size_t>(o)).valid) continue;
    const auto nested = parse_tos_program(loadable.subspan(static_cast<std::size_t>(o)), kNestedParseBase);
    if (!nested) continue;
    // Tested only once a further program has parsed, so exactly 64 nested programs report no limit
    // and the 65th does.
    if (nested_count == kNestedProgramLimit) {
      push_missing(report.limits, std::string(host_dsp_limit::kNestedBudget));
      break;
    }
    std::optional<HostImage> inner = build_host_image(loadable.subspan(static_cast<std::size_t>(o)), *nested);
    if (!inner) continue;
    // Distance from the outer image's start to the nested text. With a 28-byte outer header and o
    // = 128, the text lies at file offset 156, which is 128 bytes into the image.
    const std::uint64_t shift = o - image->header_length + kNestedHeaderBytes;
    const std::uint64_t load_address = std::uint64_t{image->load_base} + shift;
    // Stops the scan instead of skipping one header: offsets ascend, so later ones would overflow
    // too.
    if (shift > 0xFFFFFFFFu || load_address > 0xFFFFFFFFu) {
      push_missing(report.limits, std::string(host_dsp_limit::kNestedAddressOverflow));
      break;
    }
    place_nested_image(*inner, *nested, bytes, o, static_cast<std::uint32_t>(load_address));
    HostDspBudget left;
    // What earlier walks used is subtracted from the top limits, so the outer program and its
    // nested ones share one budget.
    left.instruction_limit = floored_left(top.instruction_limit, report.stats.decoded_instructions);
    left.payload_word_limit = floored_left(top.payload_word_limit, report.stats.payload_words_decoded);
    left.payload_count_limit = floored_left(top.payload_count_limit, report.findings.size());
    HostDspReport inner_report;
    walk_host_dsp_uploads(inner_report, *inner, cpu, fpu, left);
    ++nested_count;
    ++report.stats.nested_images_analysed;
    merge_nested_report(report, std::move(inner_report));
  }
  sort_payloads(report);
  return report;
}

HostDspReport inspect_host_dsp_programs(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                        std::optional<vq::m68k::CpuModel> cpu,
                                        std::optional<vq::m68k::FpuKind> fpu) {
  if (program.kind == InputKind::Raw) {
    bytes = bytes.size() >= kNestedHeaderBytes ? bytes.subspan(kNestedHeaderBytes) : std::span<const std::uint8_t>();
  }
  return discover_host_dsp_programs(bytes, program, cpu.value_or(vq::m68k::CpuModel::M68030),
                                    fpu.value_or(vq::m68k::FpuKind::M68882));
}

}  // namespace zuviz
