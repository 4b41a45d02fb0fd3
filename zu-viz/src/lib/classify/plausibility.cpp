#include "classify/plausibility.hpp"

#include <algorithm>

#include "classify/shapes.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"
#include "classify/boundary_scans.hpp"
#include "input/data_like.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

bool is_filler_word(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const auto w = static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
  return w == 0x4E71 || w == 0x0000;
}

// The bytes of the section from the address on; empty outside it.
std::span<const std::uint8_t> tail_at(std::span<const std::uint8_t> section, std::uint32_t base,
                                      std::uint32_t address) {
  if (address < base) return {};
  const std::uint64_t offset = std::uint64_t{address} - base;
  if (offset > section.size()) return {};
  return section.subspan(static_cast<std::size_t>(offset));
}

}  // namespace

bool is_plausible_insn_at(std::uint32_t x, std::uint32_t base, std::span<const std::uint8_t> section,
                          m::CpuModel cpu, m::FpuKind fpu) {
  if (x < base || x % 2 != 0) return false;
  const std::uint64_t o = std::uint64_t{x} - base;
  if (o + 2 > section.size()) return false;
  const auto b = section.subspan(static_cast<std::size_t>(o));
  if (b[0] == 0 && b[1] == 0) return false;
  // Zero-filled data decodes as ORI, ANDI or EORI of a zero immediate.
  if (b.size() >= 4 && (b[0] == 0x00 || b[0] == 0x02 || b[0] == 0x0A)) {
    if (b[1] < 0x08 && b[3] == 0) return false;
    if (b[1] >= 0x40 && b[1] <= 0x47 && b[2] == 0 && b[3] == 0) return false;
    if (b[1] >= 0x80 && b[1] <= 0x87 && b.size() >= 6 && b[2] == 0 && b[3] == 0 && b[4] == 0 &&
        b[5] == 0) {
      return false;
    }
  }
  const auto insn = decode_insn_at(b, x, cpu, fpu);
  if (insn.is_data() || is_junk_insn(insn)) return false;
  return !is_data_like_insn(insn);
}

bool clean_code_run_64(std::span<const std::uint8_t> section, std::uint32_t base, std::uint32_t x,
                       m::CpuModel cpu, m::FpuKind fpu) {
  if (x < base || std::uint64_t{x} - base > section.size()) return false;
  const auto rest = tail_at(section, base, x);
  const std::size_t w = std::min<std::size_t>(rest.size(), 64);
  if (rest.size() < 2) return false;
  std::size_t offset = 0;
  while (true) {
    const auto insn = decode_insn_at(rest.subspan(offset, w - offset),
                                     x + static_cast<std::uint32_t>(offset), cpu, fpu);
    if (insn.is_data() || is_junk_insn(insn)) return false;
    // A return ends the run as a routine would; a jump leaves it.
    const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
    if (flow == m::FlowKind::Return) return true;
    if (flow == m::FlowKind::Jump) return false;
    offset += std::max<std::size_t>(insn.length, 2);
    if (offset + 2 > w) return false;
  }
}

bool span_reads_as_code(const DecodingView& view, std::span<const std::uint8_t> range,
                        std::uint32_t x) {
  const std::size_t n = range.size();
  if (n > 1) {
    std::size_t end = n & ~std::size_t{1};
    while (end >= 2 && is_filler_word(range, end - 2)) end -= 2;
    if (end != 0 && ends_with_flow_terminator(range, end)) {
      return looks_like_routine(range, x, view.cpu, view.fpu);
    }
  }
  if (view.memo != nullptr && x >= view.base && std::uint64_t{x} - view.base <= view.bytes.size()) {
    const auto map = cached_insn_start_map(*view.memo, {view.base, view.bytes}, x, view.cpu, view.fpu);
    const auto verdict = range_code_verdict(*map, range, x, view.cpu, view.fpu, view.memo);
    if (verdict == 1) return true;
    if (verdict == 0) return false;
  }
  return looks_like_routine(range, x, view.cpu, view.fpu);
}

namespace {

// The span length from which `span_reads_as_code` reads nothing that
// depends on the length but the words before the span's end: every scan
// stops within `kInsnScanLimit` bytes, and every instruction it reads there
// lies wholly inside.
constexpr std::size_t kSaturatedSpan = kInsnScanLimit + 4 * m::kMaxInstructionBytes;

// Whether some span from `x` of `kSaturatedSpan` bytes or more (of which
// `head` is the first `kSaturatedSpan`) may read as code. False only where
// that is certain: the plain scan from `x` stops on a word that every such
// span still holds before its last word that is neither NOP nor zero, so
// that no decode to a terminator at the span's end gets through; and a span
// that does not end on a terminator fails the map's verdict or the
// routine's scan, which read no further than `head`.
bool long_spans_can_read_as_code(const DecodingView& view, std::span<const std::uint8_t> head,
                                 std::uint32_t x) {
  const std::size_t n = head.size();
  const InsnScanFacts reader(head, x, view.cpu, view.fpu);
  const bool junk_first = reader.junk_at(0);
  if (!junk_first) {
    // The chain of a decode to a terminator: where it fails.
    InsnScanState state;
    std::size_t offset = 0;
    std::optional<std::size_t> failed;
    while (offset + m::kMaxInstructionBytes + 2 <= n) {
      std::size_t step = 0;
      if (!reader.step_at(state, offset, step)) {
        failed = offset;
        break;
      }
      offset += step;
    }
    if (!failed || *failed % 2 != 0) return true;
    // A word other than NOP or zero at or after the failure keeps the end
    // of every longer span past it.
    bool kept_past = false;
    for (std::size_t w = *failed; w + 2 <= n; w += 2) {
      const auto word = static_cast<std::uint16_t>((head[w] << 8) | head[w + 1]);
      if (word != 0x4E71 && word != 0x0000) {
        kept_past = true;
        break;
      }
    }
    if (!kept_past) return true;
  }
  // Without a terminator at its end.
  if (view.memo != nullptr && x >= view.base && std::uint64_t{x} - view.base <= view.bytes.size()) {
    const auto map = cached_insn_start_map(*view.memo, {view.base, view.bytes}, x, view.cpu, view.fpu);
    const auto verdict = range_code_verdict(*map, head, x, view.cpu, view.fpu, view.memo);
    if (verdict == 1) return true;
    if (verdict == 0) return false;
  }
  return !junk_first && scan_code_run(reader).end != CodeRunEnd::Stopped;
}

}  // namespace

bool confirms_code_start(std::uint32_t x, std::span<const std::uint32_t> boundaries,
                         std::uint32_t limit, const DecodingView& view) {
  if (x < view.base || x >= limit) return false;
  const auto rest = tail_at(view.bytes, view.base, x);
  if (rest.size() < 2) return false;
  if (is_junk_insn(decode_insn_at(rest, x, view.cpu, view.fpu))) return false;
  if (looks_like_prologue(rest)) return true;
  const auto first_after = std::upper_bound(boundaries.begin(), boundaries.end(), x);
  const std::uint32_t end = first_after == boundaries.end() ? limit : std::min(limit, *first_after);
  const std::size_t span = std::min<std::size_t>(rest.size(), std::size_t{end} - x);
  if (span >= 2) {
    const auto range = rest.first(span);
    if (span_reads_as_code(view, range, x)) return true;
    const auto padded = scan_code_then_padding(range, x, view.cpu, view.fpu);
    if (padded && *padded <= span) return true;
  }
  // Only the boundaries inside the section give a span to test: the list
  // is cut there in one search, not stepped through to the limit (a
  // float-like item asks up to the end of the segment, past the section's
  // bytes). Past the scans' reach every test of a span from `x` gives the
  // same answer whatever the span's length, but for the flow terminator
  // before its end: the rest of the list is cut short once nothing past
  // that reach can pass.
  const std::uint64_t last = std::min<std::uint64_t>(limit, std::uint64_t{x} + rest.size());
  const auto past = std::upper_bound(first_after, boundaries.end(), last,
                                     [](std::uint64_t v, std::uint32_t b) { return v < b; });
  bool reach_checked = false;
  for (auto it = first_after; it < past; ++it) {
    const std::size_t length = std::size_t{*it} - x;
    if (length >= kSaturatedSpan && !reach_checked) {
      reach_checked = true;
      if (!long_spans_can_read_as_code(view, rest.first(kSaturatedSpan), x)) return false;
    }
    if (span_reads_as_code(view, rest.first(length), x)) return true;
  }
  return false;
}

bool is_float_like_start(const DecodingView& view, std::uint32_t address) {
  const auto rest = tail_at(view.bytes, view.base, address);
  if (rest.size() < 2 || rest[0] != 0x3F || rest[1] < 0xC0) return false;
  return decode_insn_at(rest, address, view.cpu, view.fpu).is_data();
}

bool is_small_word_table(const DecodingView& view, std::uint32_t address) {
  const auto rest = tail_at(view.bytes, view.base, address);
  if (rest.size() < 24) return false;
  int small = 0;
  for (std::size_t i = 0; i < 24; i += 2) small += rest[i] < 0x10 ? 1 : 0;
  return small > 6;
}

bool starts_gfa_library_routine(const DecodingView& view, std::uint32_t address) {
  // PENDING: the library-signature database is not built yet; until it is,
  // no routine matches.
  (void)view;
  (void)address;
  return false;
}

std::uint32_t next_code_start_after(const DataBlockContext& ctx, std::uint32_t a,
                                    CodeStartMemo& memo) {
  const auto in_section = [&](std::uint32_t x) {
    return x >= ctx.base && std::uint64_t{x} - ctx.base < ctx.bytes.size();
  };
  const auto cstring_at = [&](std::uint32_t x) -> std::optional<std::size_t> {
    return in_section(x) ? match_cstring_at(ctx.base, ctx.bytes, x, memo.runs) : std::nullopt;
  };
  const auto alert_at = [&](std::uint32_t x) -> std::optional<std::size_t> {
    return in_section(x) ? match_alert_string_at(ctx.base, ctx.bytes, x, memo.runs) : std::nullopt;
  };

  std::uint32_t limit = ctx.default_end;
  if (const auto alert = alert_at(a)) {
    limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(ctx.section_end, std::uint64_t{a} + *alert));
  } else if (const auto next = std::upper_bound(ctx.labels.begin(), ctx.labels.end(), a);
             next != ctx.labels.end()) {
    limit = *next;
  }
  const DecodingView section_view{ctx.bytes, ctx.base, ctx.cpu, ctx.fpu, false, nullptr};
  const bool float_like = is_float_like_start(section_view, a);

  std::uint64_t skip = a;
  if (const auto text = cstring_at(a)) {
    skip = std::uint64_t{a} + *text;
  } else if (const auto alert = alert_at(a)) {
    skip = std::uint64_t{a} + *alert;
  }

  for (auto it = std::upper_bound(ctx.candidates.begin(), ctx.candidates.end(), a);
       it != ctx.candidates.end() && *it < limit; ++it) {
    const std::uint32_t c = *it;
    if (ctx.match_signatures && starts_gfa_library_routine(ctx.signature_view, c)) return c;
    if (c < skip) continue;
    if (in_section(c)) {
      const auto text = cstring_at(c);
      const auto alert = text ? std::nullopt : alert_at(c);
      if (text || alert || printable8_at(ctx.base, ctx.bytes, c)) {
        if (text) skip = std::max<std::uint64_t>(skip, std::uint64_t{c} + *text);
        else if (alert) skip = std::max<std::uint64_t>(skip, std::uint64_t{c} + *alert);
        continue;
      }
    }
    const auto key = std::make_pair(c, limit);
    auto found = memo.confirmed.find(key);
    if (found == memo.confirmed.end()) {
      found = memo.confirmed.emplace(key, confirms_code_start(c, memo.boundaries, limit, memo.view)).first;
    }
    if (!found->second) continue;
    if (float_like && (is_small_word_table(section_view, c) ||
                       !clean_code_run_64(ctx.bytes, ctx.base, c, ctx.cpu, ctx.fpu))) {
      continue;
    }
    return c;
  }
  return limit;
}

}  // namespace zuviz
