// The working state of one text walk, shared by the walk loop and its item
// writers (data runs, fills and word tables; instructions). Private to the
// renderer: the pipeline sees only `TextWalkContext` and `TextWalkResult`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/comment_table.hpp"
#include "core/address_set.hpp"
#include "render/text_walk.hpp"
#include "render/text_walk_items.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// Below this a long is as likely a number as an address of the image.
inline constexpr std::uint32_t kLowestImagePointer = 0x10000;

// An address of the image's text, from `kLowestImagePointer` up; odd for a
// pointer to text that starts at an odd byte.
inline bool is_image_pointer(std::uint32_t value, std::uint32_t text_start, std::size_t text_size) {
  return value >= kLowestImagePointer && value >= text_start &&
         value - text_start < text_size;
}

// The big-endian long at `off`; callers check the bounds first, so a miss
// reads as 0 rather than past the bytes.
inline std::uint32_t be32_or_zero(std::span<const std::uint8_t> bytes, std::size_t off) {
  return vq::read_be32(bytes, off).value_or(0);
}

// Ordered look-ups by address for a walk that mostly goes up: the answer
// before is stepped forward a few elements, and the tree (or sorted vector)
// is searched only when that does not reach or the address went down. Each
// answer is the tree's own, and none costs more than a search.
template <typename Tree>
class AscendingLookup {
 public:
  using Iterator = typename Tree::const_iterator;

  explicit AscendingLookup(const Tree& tree) : tree_(&tree), at_(tree.begin()) {}

  // The first element whose address is `a` or more.
  Iterator lower_bound(std::uint64_t a) {
    if (a < asked_) {
      at_ = search(a);
    } else {
      for (int steps = 0; at_ != tree_->end() && address_of(*at_) < a; ++steps) {
        if (steps == kSteps) {
          at_ = search(a);
          break;
        }
        ++at_;
      }
    }
    asked_ = a;
    return at_;
  }
  // The first element whose address is above `a`.
  Iterator upper_bound(std::uint32_t a) { return lower_bound(std::uint64_t{a} + 1); }
  // The element at `a`, or the end.
  Iterator find(std::uint32_t a) {
    const Iterator it = lower_bound(a);
    return it != tree_->end() && address_of(*it) == a ? it : tree_->end();
  }

 private:
  static constexpr int kSteps = 8;

  static std::uint32_t address_of(std::uint32_t key) { return key; }
  template <typename Value>
  static std::uint32_t address_of(const std::pair<const std::uint32_t, Value>& entry) {
    return entry.first;
  }
  Iterator search(std::uint64_t a) const {
    if (a > UINT32_MAX) return tree_->end();
    const auto key = static_cast<std::uint32_t>(a);
    if constexpr (requires { tree_->lower_bound(key); }) {
      return tree_->lower_bound(key);
    } else {
      return std::lower_bound(tree_->begin(), tree_->end(), key);
    }
  }

  const Tree* tree_;
  Iterator at_;
  std::uint64_t asked_ = 0;  // at_ is the answer for this address
};

struct TextWalk {
  const TextWalkContext& context;
  InstructionLineContext& line_context;

  // Working tables.
  std::uint32_t text_start = 0;
  std::uint32_t text_size = 0;
  std::uint32_t label_base = 0;
  bool lower_case = false;
  std::span<const std::uint8_t> text{};  // unrelocated: values, pointers, strings
  // Relocated: what the decoder reads. Without relocations it is `text`
  // itself; otherwise it views `relocated_text`.
  std::span<const std::uint8_t> text_copy{};
  std::vector<std::uint8_t> relocated_text{};
  std::vector<std::uint32_t> relocs{};    // the program's relocations, ascending
  std::vector<std::uint32_t> known_addresses{};  // ascending, no repeats
  AddressSet known_set{};
  // The label targets, and every address that carries a label line (the
  // keys of `labels_at` and the label targets), as bits over the text: every
  // item asks both, and most addresses carry no label.
  AddressSet target_bits{};
  AddressSet labelled_bits{};
  std::unordered_map<std::uint32_t, std::vector<std::string_view>> labels_at{};
  std::unordered_map<std::uint32_t, std::string> named_addresses{};
  LabelNaming resolver{};
  std::unordered_map<std::uint32_t, std::vector<std::pair<std::string_view, std::uint32_t>>>
      source_lines{};
  const std::set<std::uint32_t> no_targets{};

  // Walk state.
  std::size_t offset = 0;
  std::size_t run_end = 0;  // end offset of the data run being written
  // The bytes of fill runs: those the text holds (`fill_run_bytes`) and
  // those written so far. The listing is reserved at the rate of the other
  // bytes, which take about ten bytes of listing each where a fill takes one
  // line.
  std::size_t fill_bytes = 0;
  std::size_t filled = 0;
  bool after_data = false;
  bool zero_words_follow = false;
  std::optional<std::string> last_file{};
  bool decision_done = false;
  std::optional<PreviousTiming> previous_timing{};  // the pairing state
  bool finished = false;  // an instruction ran past the text end
  std::string insn_line{};  // the instruction line being written: one buffer for every line
  // The pairing look-ahead's decoding (as a 68000) of the instruction at a
  // text offset, which the next item takes instead of decoding it again.
  struct LookAhead {
    std::size_t offset = 0;
    vq::m68k::DecodedInstruction insn{};
  };
  std::optional<LookAhead> look_ahead{};
  // The known addresses inside each instruction, made when first asked.
  std::optional<AscendingLookup<std::vector<std::uint32_t>>> known_lookup{};
  // The comment of each instruction line, asked in address order.
  std::optional<CommentTable::Cursor> comment_lookup{};

  ListingWriter& listing() { return result.listing; }
  TextWalkResult result{};

  std::uint32_t address_at(std::size_t off) const {
    return text_start + static_cast<std::uint32_t>(off);
  }
  const std::set<std::uint32_t>& label_targets() const {
    const auto* targets = context.label_target_set();
    return targets != nullptr ? *targets : no_targets;
  }
  // The label targets as the renderer reads them: from the bits.
  LabelTargetView target_view() const { return {label_targets(), target_bits}; }
  bool is_label_target(std::uint32_t a) const { return target_bits.contains(a); }
  // A key of `labels_at` or a label target.
  bool is_labelled(std::uint32_t a) const { return labelled_bits.contains(a); }
  // Whether a known address lies strictly between `low` and `high`.
  bool known_address_between(std::uint32_t low, std::uint64_t high) const;
  // The first known address above `a`.
  std::optional<std::uint32_t> next_known_above(std::uint32_t a) const;

  // The prefix of an item (or of a piece of a data run, without the blank
  // line): source-line comments, blank line, banner, labels.
  void write_prefix(std::uint32_t a, bool with_blank_line);
  void write_source_lines(std::uint32_t a);
  void write_label_lines(std::uint32_t a);
  // Appends (start, end) to the data ranges when start < end; a data item
  // ends the current code run's decision.
  void record_data_range(std::uint32_t start, std::uint32_t end);
  // Data ends a code run: the next instruction explains the new run.
  void end_code_run_decision();
  // The bookkeeping after every data item.
  void end_data_item();
  // Writes text bytes [start, end) as one data word (or byte) per line, a
  // relocated long among them as a "dc.l" of its label; `note`, when given,
  // is the comment of the first line.
  void write_data_words(std::size_t start, std::size_t end, std::string_view note = {});
  // The embedded program header or DSP program at text offset `off` when
  // it is switched on, listed and fits before offset `limit`; answers the
  // bytes it covers, 0 when it does not apply. No range is recorded.
  std::size_t write_embedded_header_at(std::size_t off, std::size_t limit);
  std::size_t write_embedded_dsp_at(std::size_t off, std::size_t limit);
};

// Data runs (called for an address in `data_run_starts`; returns the offset
// after the run), fill runs and zero-immediate word tables (false when the
// item does not apply at the current offset).
std::size_t write_data_run(TextWalk& walk, std::size_t start_offset);
bool write_fill_run(TextWalk& walk);
bool write_zero_word_table(TextWalk& walk);

// One instruction, or the data words that replace it; advances the offset.
void write_instruction_item(TextWalk& walk);

}  // namespace zuviz
