#include <array>

#include "vq/assembler/relax.hpp"

namespace vq::assembler {

namespace {

constexpr std::int64_t kS8 = 127;
constexpr std::int64_t kS16 = 32767;
constexpr std::int64_t kS32 = 2147483647;

constexpr RelaxForm ranged(std::int64_t lo, std::int64_t hi, std::uint32_t size) { return {RelaxRange{lo, hi}, size}; }
constexpr RelaxForm any(std::uint32_t size) { return {std::nullopt, size}; }

constexpr std::array kJsrToBsrForms{ranged(-kS8 - 1, kS8, 2), ranged(-kS16 - 1, kS16, 4), any(6)};
constexpr std::array kD16AnToAnForms{ranged(0, 0, 2), any(4)};
constexpr std::array kAbsToPcrelForms{ranged(-kS16 - 1, kS16, 4), any(6)};
constexpr std::array kAddaImmLeaForms{ranged(1, 8, 2), ranged(-kS16 - 1, kS16, 4), any(6)};
constexpr std::array kBranch68000Forms{ranged(-kS8 - 1, kS8, 2), ranged(-kS16 - 1, kS16, 4)};
constexpr std::array kBranch68020Forms{ranged(-kS8 - 1, kS8, 2), ranged(-kS16 - 1, kS16, 4), ranged(-kS32 - 1, kS32, 6)};
constexpr std::array kJmpToBranchForms{ranged(-kS8 - 1, kS8, 2), ranged(-kS16 - 1, kS16, 4), any(6)};
constexpr std::array kPcidxBriefLongForms{ranged(-kS8 - 1, kS8, 2), ranged(-kS32 - 1, kS32, 6)};
constexpr std::array kAddsubImmQuickLForms{ranged(1, 8, 2), any(6)};
constexpr std::array kAddsubImmQuickWForms{ranged(1, 8, 2), any(4)};
constexpr std::array kMovelImmToMoveqForms{ranged(-kS8 - 1, kS8, 2), any(6)};
constexpr std::array kMovemPostincSplitForms{ranged(1, 1, 2), any(4)};
constexpr std::array kPcidxBriefWordLongForms{ranged(-kS8 - 1, kS8, 2), ranged(-kS16 - 1, kS16, 4),
                                              ranged(-kS32 - 1, kS32, 6)};
constexpr std::array kFpuBranchForms{ranged(-kS16 - 1, kS16, 4), ranged(-kS32 - 1, kS32, 6)};

std::optional<std::int64_t> signed_at(std::span<const std::uint8_t> b, std::size_t at, unsigned width) {
  if (b.size() < at + width) return std::nullopt;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = v << 8 | b[at + i];
  const unsigned shift = 64 - 8 * width;
  return static_cast<std::int64_t>(v << shift) >> shift;
}

bool is_branch_rule(const RelaxRule& r) {
  return &r == &relax_rules::kJsrToBsr || &r == &relax_rules::kBranch68000 || &r == &relax_rules::kBranch68020 ||
         &r == &relax_rules::kJmpToBranch;
}

}  // namespace

namespace relax_rules {
const RelaxRule kJsrToBsr{"JSR_TO_BSR", kJsrToBsrForms};
const RelaxRule kD16AnToAn{"D16AN_TO_AN", kD16AnToAnForms};
const RelaxRule kAbsToPcrel{"ABS_TO_PCREL", kAbsToPcrelForms};
const RelaxRule kAddaImmLea{"ADDA_IMM_LEA", kAddaImmLeaForms};
const RelaxRule kBranch68000{"BRANCH_68000", kBranch68000Forms};
const RelaxRule kBranch68020{"BRANCH_68020", kBranch68020Forms};
const RelaxRule kJmpToBranch{"JMP_TO_BRANCH", kJmpToBranchForms};
const RelaxRule kPcidxBriefLong{"PCIDX_BRIEF_LONG", kPcidxBriefLongForms};
const RelaxRule kAddsubImmQuickL{"ADDSUB_IMM_QUICK_L", kAddsubImmQuickLForms};
const RelaxRule kAddsubImmQuickW{"ADDSUB_IMM_QUICK_W", kAddsubImmQuickWForms};
const RelaxRule kMovelImmToMoveq{"MOVEL_IMM_TO_MOVEQ", kMovelImmToMoveqForms};
const RelaxRule kMovemPostincSplit{"MOVEM_POSTINC_SPLIT", kMovemPostincSplitForms};
const RelaxRule kPcidxBriefWordLong{"PCIDX_BRIEF_WORD_LONG", kPcidxBriefWordLongForms};
const RelaxRule kFpuBranch{"FPU_BRANCH", kFpuBranchForms};
}  // namespace relax_rules

std::span<const RelaxRule* const> all_relax_rules() {
  using namespace relax_rules;
  static const std::array<const RelaxRule*, 14> kAll{
      &kJsrToBsr,        &kD16AnToAn,       &kAbsToPcrel,        &kAddaImmLea,         &kBranch68000,
      &kBranch68020,     &kJmpToBranch,     &kPcidxBriefLong,    &kAddsubImmQuickL,    &kAddsubImmQuickW,
      &kMovelImmToMoveq, &kMovemPostincSplit, &kPcidxBriefWordLong, &kFpuBranch};
  return kAll;
}

bool is_absolute_distance(const Fixup& f) {
  return f.target_kind == 0 && f.absolute_target != 0 && f.value_rule == 0 && f.name1.present == 0 &&
         f.name2.present == 0 && f.name3.present == 0 && f.ref_kind == 2;
}

std::uint32_t form_size_at(const RelaxRule& rule, std::uint32_t rung) {
  if (rule.forms.empty()) return 0;
  return rung < rule.forms.size() ? rule.forms[rung].size : rule.forms.back().size;
}

std::optional<std::uint32_t> first_fitting_rung(const RelaxRule& rule, std::int64_t value) {
  for (std::size_t i = 0; i < rule.forms.size(); ++i) {
    const auto& range = rule.forms[i].range;
    if (!range || (range->minimum <= value && value <= range->maximum)) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

bool rung_accepts(const RelaxRule& rule, std::uint32_t rung, std::int64_t d, bool zero_disp_ok) {
  if (rung >= rule.forms.size()) return false;
  const auto& range = rule.forms[rung].range;
  if (range && (d < range->minimum || d > range->maximum)) return false;
  if (rung == 0 && d == 0 && is_branch_rule(rule)) {
    return &rule != &relax_rules::kJsrToBsr && zero_disp_ok;
  }
  return true;
}

std::optional<std::int64_t> read_emitted_displacement(const RelaxRule& rule, std::uint32_t rung,
                                                      std::span<const std::uint8_t> bytes) {
  using namespace relax_rules;
  struct Field {
    std::size_t at;
    unsigned width;
  };
  std::optional<Field> f;
  const auto pick = [&](std::initializer_list<Field> columns) {
    if (rung < columns.size()) f = *(columns.begin() + rung);
  };
  if (is_branch_rule(rule)) {
    pick({{1, 1}, {2, 2}, {2, 4}});
  } else if (&rule == &kFpuBranch) {
    pick({{2, 2}, {2, 4}});
  } else if (&rule == &kAbsToPcrel) {
    pick({{2, 2}});
  } else if (&rule == &kAddaImmLea) {
    pick({{2, 2}, {2, 4}, {2, 4}});
  } else if (&rule == &kPcidxBriefLong || &rule == &kPcidxBriefWordLong) {
    pick({{3, 1}, {4, 2}, {4, 4}});
  }
  if (!f) return std::nullopt;
  return signed_at(bytes, f->at, f->width);
}

}  // namespace vq::assembler
