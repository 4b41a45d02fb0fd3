#include "render/operand_values.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "core/analysis_context.hpp"
#include "core/text_fields.hpp"
#include "labels/label_refs.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

namespace {

constexpr std::uint16_t kExternalBit = 0x0800;

// How far below a relocated code address a name may lie and still serve as
// the base of "NAME+N": full-format displacements stay close to the name,
// absolute long operands reach into a whole routine or table.
constexpr std::uint32_t kDisplacementWindow = 8;
constexpr std::uint32_t kAbsLongWindow = 256;

bool is_section_kind(SymbolSegment kind) {
  return kind == SymbolSegment::Text || kind == SymbolSegment::Data || kind == SymbolSegment::Bss;
}

bool starts_with_str_prefix(std::string_view name) {
  return name.starts_with("STR_") || name.starts_with("str_");
}

bool passes_name_filter(std::string_view name, const AnalysisContext* analysis) {
  return analysis == nullptr || !analysis->name_filter || analysis->name_filter->contains(name);
}

// The last range whose start is at most `address` decides.
bool in_sorted_ranges(const std::vector<InclusiveRange>& ranges, std::uint32_t address) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](std::uint32_t a, const InclusiveRange& r) { return a < r.first; });
  if (it == ranges.begin()) return false;
  return std::prev(it)->second >= address;
}

std::string label_text(const SymbolLabels& labels, std::uint32_t address) {
  std::string out;
  label_text_for_address(out, labels, address);
  return out;
}

// The label of a label target, as far as the analysis accepts it.
std::optional<std::string> accepted_label(std::uint32_t address, const SymbolLabels& labels,
                                          LabelTargetView targets,
                                          const AnalysisContext* analysis) {
  if (analysis == nullptr) return label_text(labels, address);
  if (analysis->label_addresses.contains(address) &&
      !label_is_suppressed(address, labels, targets, *analysis)) {
    return label_text(labels, address);
  }
  return std::nullopt;
}

// The candidate rule for symbols at an address-valued field. None when no
// symbol at `value` is a candidate; otherwise whether the first candidate
// is usable, and its name.
std::optional<std::string> first_candidate_symbol(std::uint32_t value, bool address_like,
                                                  const ValueContext& ctx) {
  for (const auto& [position, symbol] : ctx.labels.symbols_at(value)) {
    if (is_reserved_label_name(symbol->name)) continue;
    bool candidate = false;
    if (is_section_kind(symbol->segment)) {
      candidate = address_like;
    } else if (symbol->segment == SymbolSegment::Abs) {
      candidate = ctx.line.code_addresses.contains(value) &&
                  !is_generated_code_label(symbol->name);
    }
    if (!candidate) continue;
    if (is_usable_symbol_name(value, symbol->name, symbol->segment, ctx.labels, ctx.targets,
                              ctx.analysis)) {
      return ascii_lowered(symbol->name, ctx.lower_case);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// A name fit to be the base of "NAME+N" below a code address: never a
// generated label, a string name or a register.
bool is_acceptable_offset_base(std::string_view name, const AnalysisContext* analysis) {
  if (is_generated_code_label(name)) return false;
  constexpr std::array<std::string_view, 6> kGenerated = {"_L", "_l", "_D", "_d", "_B", "_b"};
  for (const auto prefix : kGenerated) {
    if (name.starts_with(prefix)) return false;
  }
  if (starts_with_str_prefix(name) || is_register_like_name(name)) return false;
  return passes_name_filter(name, analysis);
}

std::optional<std::string> name_plus_offset_below(std::uint32_t value, std::uint32_t window,
                                                  std::uint32_t floor, bool floor_inclusive,
                                                  const ValueContext& ctx) {
  for (std::uint32_t s = 1; s <= window && value >= s; ++s) {
    const std::uint32_t below = value - s;
    if (floor_inclusive ? below < floor : below <= floor) break;
    auto name = symbol_or_label_for(ctx.labels, ctx.targets, below, ctx.analysis);
    if (!name || !is_acceptable_offset_base(*name, ctx.analysis)) continue;
    return fmt::format("{}+{}", ascii_lowered(std::move(*name), ctx.lower_case), s);
  }
  return std::nullopt;
}

// "_T1234" from the label base, or "SECTION+$1234" from the section base.
std::string section_relative_form(std::uint32_t value, const ValueContext& ctx) {
  if (ctx.line.section_name.empty()) {
    const std::uint32_t n = value - static_cast<std::uint32_t>(ctx.labels.label_base);
    return ctx.lower_case ? fmt::format("_t{:04x}", n) : fmt::format("_T{:04X}", n);
  }
  const std::uint32_t offset = value - ctx.lowest_target;
  if (ctx.lower_case) {
    return fmt::format("{}+${:x}", ascii_lowered(ctx.line.section_name, true), offset);
  }
  return fmt::format("{}+${:X}", ctx.line.section_name, offset);
}

}  // namespace

bool is_register_like_name(std::string_view name) {
  const auto digit_in = [](char c, char lo, char hi) { return c >= lo && c <= hi; };
  switch (name.size()) {
    case 2: {
      const char k = vq::ascii_upper(name[0]);
      if ((k == 'D' || k == 'A') && digit_in(name[1], '0', '7')) return true;
      if (k == 'R' && digit_in(name[1], '0', '9')) return true;
      break;
    }
    case 3: {
      if (vq::ascii_upper(name[0]) == 'R' && name[1] == '1' && digit_in(name[2], '0', '5'))
        return true;
      if (vq::ascii_upper(name[0]) == 'F' && vq::ascii_upper(name[1]) == 'P' &&
          digit_in(name[2], '0', '7'))
        return true;
      break;
    }
    default: break;
  }
  static constexpr std::array<std::string_view, 30> kSpecial = {
      "SP",   "PC",   "SR",    "CCR",  "USP",  "ISP",   "MSP",  "VBR",   "SFC",  "DFC",
      "CACR", "CAAR", "TC",    "ITT0", "ITT1", "DTT0",  "DTT1", "MMUSR", "URP",  "SRP",
      "FPCR", "FPSR", "FPIAR", "PCR",  "BUSCR", "CRP", "DRP",  "TT0",   "TT1",  "PSR"};
  return std::any_of(kSpecial.begin(), kSpecial.end(),
                     [&](std::string_view s) { return vq::equals_ascii_nocase(name, s); });
}

bool has_usable_symbol(const SymbolLabels& labels, std::uint32_t address) {
  return labels.has_section_symbol_at(address);
}

bool is_usable_symbol_name(std::uint32_t address, std::string_view name, SymbolSegment kind,
                           const SymbolLabels& labels, LabelTargetView targets,
                           const AnalysisContext* analysis) {
  if (is_reserved_label_name(name)) return false;
  if (analysis == nullptr) return true;
  const bool filtered_in = analysis->name_filter && analysis->name_filter->contains(name);
  if (!filtered_in) {
    const auto it = analysis->names_at_address.find(address);
    if (it != analysis->names_at_address.end() && it->second.contains(name)) return true;
  }
  switch (kind) {
    case SymbolSegment::Data:
    case SymbolSegment::Bss: return true;
    case SymbolSegment::Abs:
    case SymbolSegment::Unknown: return false;
    case SymbolSegment::Text: break;
  }
  if (!passes_name_filter(name, analysis)) return false;
  return analysis->address_name_pairs.contains(AddressName{address, std::string(name)}) &&
         !label_is_suppressed(address, labels, targets, *analysis);
}

bool label_is_suppressed(std::uint32_t address, const SymbolLabels& labels,
                         LabelTargetView targets, const AnalysisContext& analysis) {
  const bool marked = in_sorted_ranges(analysis.covered_ranges, address) ||
                      in_sorted_ranges(analysis.extra_ranges, address) ||
                      analysis.code_addresses.contains(address);
  const bool labelled = targets.contains(address) || has_usable_symbol(labels, address);
  if (marked && labelled) return false;
  if (analysis.confirmed_addresses.contains(address) || analysis.is_reference_target(address)) {
    return false;
  }
  return labelled;
}

bool label_suppressed_in_context(std::uint32_t address, const SymbolLabels& labels,
                                 LabelTargetView targets, const AnalysisContext& analysis) {
  if (!analysis.label_addresses.contains(address)) return true;
  return label_is_suppressed(address, labels, targets, analysis);
}

const ProgramSymbol* usable_section_symbol_at(const SymbolLabels& labels,
                                              LabelTargetView targets, std::uint32_t address,
                                              const AnalysisContext* analysis) {
  for (const auto& [position, symbol] : labels.symbols_at(address)) {
    if (symbol->segment == SymbolSegment::Abs || symbol->segment == SymbolSegment::Unknown ||
        is_reserved_label_name(symbol->name)) {
      continue;
    }
    if (is_usable_symbol_name(address, symbol->name, symbol->segment, labels, targets, analysis)) {
      return symbol;
    }
    break;
  }
  return nullptr;
}

std::optional<std::string> symbol_or_label_for(const SymbolLabels& labels,
                                               LabelTargetView targets, std::uint32_t address,
                                               const AnalysisContext* analysis) {
  if (const ProgramSymbol* symbol = usable_section_symbol_at(labels, targets, address, analysis)) {
    return symbol->name;
  }
  if (targets.contains(address)) return accepted_label(address, labels, targets, analysis);
  return std::nullopt;
}

std::optional<std::string> object_offset_label(const SymbolLabels& labels,
                                               LabelTargetView targets, std::uint32_t address,
                                               const AnalysisContext* analysis) {
  if (analysis == nullptr) return std::nullopt;
  const auto start = analysis->object_starts.find(address);
  if (start == analysis->object_starts.end()) return std::nullopt;
  const std::uint32_t m = start->second;
  auto name = symbol_or_label_for(labels, targets, m, analysis);
  if (!name && targets.contains(m) &&
      (analysis->pc_label_addresses.contains(m) || analysis->confirmed_addresses.contains(m))) {
    name = label_text(labels, m);
  }
  if (!name) return std::nullopt;
  if (starts_with_str_prefix(*name) || is_register_like_name(*name) ||
      !passes_name_filter(*name, analysis)) {
    return std::nullopt;
  }
  return fmt::format("{}+{}", *name, address - m);
}

std::optional<std::string> symbolic_absolute_value(std::uint32_t value,
                                                   std::uint32_t field_location,
                                                   const ValueContext& ctx) {
  const bool relocated = ctx.line.relocation_positions.contains(field_location);
  const bool address_like = relocated || !ctx.line.has_relocation_info;
  if (auto name = first_candidate_symbol(value, address_like, ctx)) return name;
  if (address_like && ctx.targets.contains(value)) {
    if (auto label = accepted_label(value, ctx.labels, ctx.targets, ctx.analysis)) return label;
  }
  if (relocated && ctx.line.code_addresses.contains(value)) {
    if (auto near = name_plus_offset_below(value, kDisplacementWindow, ctx.lowest_target,
                                           /*floor_inclusive=*/false, ctx)) {
      return near;
    }
    return section_relative_form(value, ctx);
  }
  return std::nullopt;
}

const ProgramSymbol* symbol_for_value(const SymbolLabels& labels, std::uint32_t value,
                                      std::uint32_t relative) {
  const ProgramSymbol* best = nullptr;
  std::size_t best_position = 0;
  const auto consider = [&](std::uint32_t key) {
    for (const auto& [position, symbol] : labels.symbols_at(key)) {
      if (is_reserved_label_name(symbol->name)) continue;
      bool match = false;
      if (is_section_kind(symbol->segment)) {
        match = symbol->value == value;
      } else if (symbol->segment == SymbolSegment::Abs) {
        match = (symbol->type_word & kExternalBit) != 0
                    ? symbol->value == relative
                    : symbol->value == value && !is_generated_code_label(symbol->name);
      }
      if (match && (best == nullptr || position < best_position)) {
        best = symbol;
        best_position = position;
      }
    }
  };
  consider(value);
  if (relative != value) consider(relative);
  return best;
}

const ProgramSymbol* external_symbol_at(const SymbolLabels& labels, std::uint32_t address) {
  return labels.external_abs_symbol_at(address);
}

const ProgramSymbol* symbol_registered_at(const SymbolLabels& labels, std::uint32_t address) {
  return labels.registered_symbol_at(address);
}

std::optional<std::string> pc_displacement_name(std::uint32_t target, const ValueContext& ctx) {
  auto name = symbol_or_label_for(ctx.labels, ctx.targets, target, ctx.analysis);
  if (!name && ctx.analysis != nullptr && ctx.targets.contains(target) &&
      ctx.analysis->pc_label_addresses.contains(target)) {
    name = label_text(ctx.labels, target);
  }
  if (name && passes_name_filter(*name, ctx.analysis) && !is_register_like_name(*name)) {
    return ascii_lowered(std::move(*name), ctx.lower_case);
  }
  if (auto inside = object_offset_label(ctx.labels, ctx.targets, target, ctx.analysis)) {
    return ascii_lowered(std::move(*inside), ctx.lower_case);
  }
  return std::nullopt;
}

std::optional<std::string> branch_target_name(std::uint32_t target, const ValueContext& ctx) {
  std::string out;
  if (!append_branch_target_name(out, target, ctx)) return std::nullopt;
  return out;
}

bool append_branch_target_name(std::string& out, std::uint32_t target, const ValueContext& ctx) {
  const std::size_t mark = out.size();
  const auto lower_written = [&] {
    if (!ctx.lower_case) return;
    for (std::size_t i = mark; i < out.size(); ++i) out[i] = vq::ascii_lower(out[i]);
  };
  // A usable symbol comes first. Without one, a label target is named by its
  // label whether or not the analysis accepts it: without an analysis every
  // label target already has its label, and with one a refused label still
  // names the branch.
  bool named = false;
  if (const ProgramSymbol* symbol =
          usable_section_symbol_at(ctx.labels, ctx.targets, target, ctx.analysis)) {
    out += symbol->name;
    named = true;
  } else if (ctx.targets.contains(target)) {
    label_text_for_address(out, ctx.labels, target);
    named = true;
  }
  if (named) {
    if (passes_name_filter(std::string_view(out).substr(mark), ctx.analysis)) {
      lower_written();
      return true;
    }
    out.resize(mark);
  }
  if (auto inside = object_offset_label(ctx.labels, ctx.targets, target, ctx.analysis)) {
    out += *inside;
    lower_written();
    return true;
  }
  return false;
}

std::optional<std::string> abs_short_name(std::uint32_t address, const ValueContext& ctx) {
  auto name = object_offset_label(ctx.labels, ctx.targets, address, ctx.analysis);
  if (!name) name = symbol_or_label_for(ctx.labels, ctx.targets, address, ctx.analysis);
  if (!name) return std::nullopt;
  return ascii_lowered(std::move(*name), ctx.lower_case);
}

std::optional<std::string> abs_long_name(std::uint32_t address, std::string_view mnemonic,
                                         std::uint32_t insn_address, std::uint32_t insn_length,
                                         const ValueContext& ctx, std::uint32_t field_offset) {
  const SymbolLabels& labels = ctx.labels;
  const AnalysisContext* analysis = ctx.analysis;
  const auto usable = [&](const ProgramSymbol* s, std::uint32_t at) {
    return s != nullptr &&
           is_usable_symbol_name(at, s->name, s->segment, labels, ctx.targets, analysis);
  };

  if (vq::equals_ascii_nocase(mnemonic, "JSR") || vq::equals_ascii_nocase(mnemonic, "JMP")) {
    if (const std::string* call = labels.jump_target_name(address)) {
      return ascii_lowered(*call, ctx.lower_case);
    }
  }

  // Where the address sits among the extension words decides whether it is
  // a relocated pointer; with the section bytes at hand every longword of
  // the instruction is tried, since the operand may not be the first.
  bool relocated = false;
  const std::uint64_t insn_end = std::uint64_t{insn_address} + insn_length;
  if (analysis != nullptr) {
    const auto bytes = analysis->section_bytes;
    for (std::uint64_t pos = std::uint64_t{insn_address} + 2; pos + 4 <= insn_end; pos += 2) {
      const auto field = static_cast<std::uint32_t>(pos);
      if (!ctx.line.relocation_positions.contains(field)) continue;
      if (field < analysis->section_base) continue;
      const std::uint64_t offset = field - analysis->section_base;
      if (offset + 4 > bytes.size()) continue;
      const std::uint32_t stored =
          (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
          (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
      if (stored == address || stored - analysis->section_base == address) {
        relocated = true;
        break;
      }
    }
  } else {
    relocated = ctx.line.relocation_positions.contains(insn_address + field_offset);
  }
  const bool address_like = relocated || !ctx.line.has_relocation_info;
  const bool is_code = ctx.line.code_addresses.contains(address);

  if (address_like) {
    if (auto name = first_candidate_symbol(address, true, ctx)) return name;
  }

  bool named_steps = true;  // steps that need an address-like value
  if (is_code) {
    if (address_like) {
      const ProgramSymbol* ext = external_symbol_at(labels, address - ctx.lowest_target);
      if (usable(ext, address)) return ascii_lowered(ext->name, ctx.lower_case);
    } else {
      named_steps = false;
    }
  } else {
    const ProgramSymbol* reg = symbol_registered_at(labels, address);
    if (usable(reg, address)) return ascii_lowered(reg->name, ctx.lower_case);
  }

  if (named_steps && !address_like) named_steps = false;
  if (named_steps) {
    if (ctx.targets.contains(address) &&
        (analysis == nullptr ||
         !label_suppressed_in_context(address, labels, ctx.targets, *analysis))) {
      return ascii_lowered(label_text(labels, address), ctx.lower_case);
    }
    if (auto inside = object_offset_label(labels, ctx.targets, address, analysis)) {
      return ascii_lowered(std::move(*inside), ctx.lower_case);
    }
  }

  if (relocated && is_code) {
    const std::string_view head = mnemonic.substr(0, 3);
    if (head != "JSR" && head != "JMP" && head != "BSR") {
      if (auto near = name_plus_offset_below(address, kAbsLongWindow, ctx.lowest_target,
                                             /*floor_inclusive=*/true, ctx)) {
        return near;
      }
    }
    return section_relative_form(address, ctx);
  }
  return std::nullopt;
}

std::optional<std::string> immediate_name(std::uint32_t value, std::uint32_t insn_address,
                                          const ValueContext& ctx) {
  const SymbolLabels& labels = ctx.labels;
  const AnalysisContext* analysis = ctx.analysis;
  const bool relocated = ctx.line.relocation_positions.contains(insn_address + 2);
  const auto with_hash = [&](std::string name) {
    std::string out(1, '#');
    out += ascii_lowered(std::move(name), ctx.lower_case);
    return out;
  };

  if (!relocated) {
    const ProgramSymbol* s = symbol_registered_at(labels, value);
    if (s == nullptr) return std::nullopt;
    if (value == 0 && s->segment == SymbolSegment::Unknown) return std::nullopt;
    // Here the filter lists names that must not stand for plain numbers.
    if (analysis != nullptr && analysis->name_filter && analysis->name_filter->contains(s->name)) {
      return std::nullopt;
    }
    if (!is_usable_symbol_name(value, s->name, s->segment, labels, ctx.targets, analysis)) {
      return std::nullopt;
    }
    return with_hash(s->name);
  }
  if (value <= 0xFFFF) return std::nullopt;

  if (const ProgramSymbol* s = symbol_for_value(labels, value, value - ctx.lowest_target)) {
    if (is_usable_symbol_name(value, s->name, s->segment, labels, ctx.targets, analysis)) {
      return with_hash(s->name);
    }
  }
  if (ctx.targets.contains(value) &&
      (analysis == nullptr ||
       !label_suppressed_in_context(value, labels, ctx.targets, *analysis))) {
    return with_hash(label_text(labels, value));
  }
  if (auto inside = object_offset_label(labels, ctx.targets, value, analysis)) {
    return with_hash(std::move(*inside));
  }
  if (ctx.line.code_addresses.contains(value)) {
    std::string out(1, '#');
    out += section_relative_form(value, ctx);
    return out;
  }
  return std::nullopt;
}

}  // namespace zuviz
