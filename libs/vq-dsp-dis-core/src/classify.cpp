/*
 * Judges whether a block of words is DSP code by following control flow through it and weighing
 * what was met. The Classifier queues address 0, the given entries and whatever vector or reset
 * header it recognizes, then visits addresses first in, first out; accepted instructions claim
 * their words and queue their successors. When the queue is empty, the counters decide the verdict
 * and the claimed words are cut into code and non-code regions. Word blocks of some size are first
 * made into a program, and a program into a dense image with its jump-table targets added as
 * entries.
 */
#include "vq/dsp_dis/classify.hpp"

#include <deque>

#include "vq/dsp56k/decode.hpp"
#include "vq/dsp_dis/jump_table.hpp"
#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_dis {

namespace {

using dsp56k::DspEaMode;
using dsp56k::DspInstruction;
using dsp56k::DspInstructionKind;

// Programs smaller than this are classified as they are, without looking
// for jump tables.
constexpr std::size_t kProgramMinimum = 8;
// 32 slots of two words fill the area below $40 exactly.
constexpr std::uint32_t kVectorSlots = 32;
constexpr std::uint32_t kVectorArea = 0x40;

bool absolute(const dsp56k::DspEa& ea) {
  return ea.mode == DspEaMode::Jump12 || ea.mode == DspEaMode::ShortAbsolute || ea.mode == DspEaMode::LongAbsolute;
}

class Classifier {
 public:
  // Needs at least one word, since the reset header check decodes address 0. Entries past the end
  // are ignored.
  Classifier(std::span<const std::uint32_t> words, const std::vector<std::uint32_t>& entries)
      : words_(words), n_(static_cast<std::uint32_t>(words.size())), owned_(words.size(), 0),
        visited_(words.size(), false) {
    queue_.push_back(0);
    seed_vectors();
    for (const std::uint32_t e : entries) {
      if (e < n_) {
        seeds_.insert(e);
        targets_.insert(e);
        queue_.push_back(e);
      }
    }
    seed_reset_header();
  }

  DspClassification run() {
    while (!queue_.empty()) {
      const std::uint32_t a = queue_.front();
      queue_.pop_front();
      visit(a);
    }
    out_.internal_targets = targets_.size();
    out_.code_word_count = out_.code_words.size();
    decide();
    cut_regions();
    return std::move(out_);
  }

 private:
  // Needs a < n_. Near the end the decoder gets fewer than three words, so callers compare the
  // instruction's word count with the space left.
  DspInstruction decode_at(std::uint32_t a) const {
    return dsp56k::decode_dsp_instruction(words_.subspan(a, std::min<std::size_t>(3, n_ - a)), a);
  }

  // Seeds the whole area below $40, or nothing. Slot 0 must be a JMP to exactly $40, each other
  // slot must be two zero words or an absolute JMP or JSR to $40 or beyond within the image, and
  // at least one of those others must jump. Seeds are held back until all 32 slots pass.
  void seed_vectors() {
    // $40 itself must exist as the target of slot 0, so 65 words are the least.
    if (n_ < kVectorArea + 1) return;
    std::vector<std::uint32_t> seeds;
    bool another_jump = false;
    for (std::uint32_t slot = 0; slot < kVectorSlots; ++slot) {
      const std::uint32_t s = 2 * slot;
      const bool empty = words_[s] == 0 && words_[s + 1] == 0;
      const DspInstruction r = decode_at(s);
      const auto* jump = std::get_if<dsp56k::DspJumpOperands>(&r.operands);
      const bool is_jump = r.status == dsp56k::DspDecodeStatus::Decoded && r.word_count >= 1 && r.word_count <= 2 &&
                           (r.kind == DspInstructionKind::Jmp || r.kind == DspInstructionKind::Jsr) &&
                           jump != nullptr && absolute(jump->target) && jump->target.value >= kVectorArea &&
                           jump->target.value < n_ && (r.word_count == 2 || words_[s + 1] == 0);
      if (slot == 0) {
        if (!is_jump || r.kind != DspInstructionKind::Jmp || jump->target.value != kVectorArea) return;
      } else if (!empty && !is_jump) {
        return;
      } else if (is_jump && !empty) {
        another_jump = true;
      }
      seeds.push_back(s);
      // The second word of a two-word jump is not seeded: the jump already owns it, and visiting
      // it would count as a boundary conflict.
      if (empty || (is_jump && r.word_count == 1)) seeds.push_back(s + 1);
    }
    if (!another_jump) return;
    vector_table_ = true;
    for (const std::uint32_t s : seeds) {
      seeds_.insert(s);
      queue_.push_back(s);
    }
  }

  // Handles a shorter header: an opening JMP over a stretch holding nothing but NOPs and absolute
  // jumps into the image. With a one-word JMP to $10, addresses 1 to 15 are scanned. Anything else
  // in the gap, or an instruction reaching across its end, leaves it unseeded. The NOPs are passed
  // over without being seeded.
  void seed_reset_header() {
    const DspInstruction first = decode_at(0);
    const auto* jump = std::get_if<dsp56k::DspJumpOperands>(&first.operands);
    if (first.kind != DspInstructionKind::Jmp || jump == nullptr || !absolute(jump->target)) return;
    const std::uint32_t t = jump->target.value;
    const std::uint32_t l = first.word_count;
    if (t >= n_ || l >= t) return;
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t a = l; a < t;) {
      const DspInstruction r = decode_at(a);
      if (r.status != dsp56k::DspDecodeStatus::Decoded || a + r.word_count > t) return;
      if (r.kind != DspInstructionKind::Nop) {
        const auto* j = std::get_if<dsp56k::DspJumpOperands>(&r.operands);
        if (j == nullptr || !absolute(j->target) || j->target.value >= n_) return;
        seeds.push_back(a);
      }
      // The minimum of 1 guarantees progress even for a word count of 0.
      a += std::max<std::uint32_t>(1, r.word_count);
    }
    for (const std::uint32_t s : seeds) {
      seeds_.insert(s);
      queue_.push_back(s);
    }
  }

  void target(std::uint32_t a, std::uint32_t t) {
    if (t < n_) {
      targets_.insert(t);
      // A jump to its own address counts as backward too.
      if (t <= a) ++out_.backward_branches;
      queue_.push_back(t);
    } else {
      ++out_.external_targets;
    }
  }

  void visit(std::uint32_t a) {
    // An address may be queued many times; the mark makes it count once in the totals.
    if (a >= n_ || visited_[a]) return;
    visited_[a] = true;
    // The address lies inside an instruction accepted earlier. If a two-word instruction at $50
    // was taken, a jump to $51 ends here.
    if (owned_[a] != 0) {
      ++out_.conflicting_boundaries;
      return;
    }
    const DspInstruction r = decode_at(a);
    const std::uint32_t count = std::max<std::uint32_t>(1, r.word_count);
    const auto* bits = std::get_if<dsp56k::DspBitOperands>(&r.operands);
    const auto* bit_jump = std::get_if<dsp56k::DspBitJumpOperands>(&r.operands);
    if (r.status != dsp56k::DspDecodeStatus::Decoded || std::uint64_t{a} + count > n_ ||
        (bits != nullptr && bits->bit > 23) || (bit_jump != nullptr && bit_jump->bit > 23)) {
      ++out_.invalid_paths;
      return;
    }
    // All words are tested before any is claimed, so a rejected instruction leaves no partial
    // claim. With $50 taken, a two-word instruction at $4F is refused whole.
    for (std::uint32_t k = 0; k < count; ++k) {
      if (owned_[a + k] != 0) {
        ++out_.conflicting_boundaries;
        return;
      }
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      owned_[a + k] = 1;
      out_.code_words.insert(a + k);
    }
    ++out_.instructions;
    if (r.kind != DspInstructionKind::Nop) ++out_.non_nop;
    if (r.kind == DspInstructionKind::Movep) ++out_.peripheral_accesses;
    // A seeded address does not run on into the next word, which keeps one vector slot from
    // flowing into the next. Its jump targets are still followed.
    bool falls_through = !seeds_.contains(a);
    if (const auto* j = std::get_if<dsp56k::DspJumpOperands>(&r.operands)) {
      if (j->subroutine) ++out_.calls;
      if (absolute(j->target)) target(a, j->target.value);
      // Only the unconditional jump ends the path; calls and conditional jumps can continue behind
      // it. A JMP through a register ends it without a known target.
      if (r.kind == DspInstructionKind::Jmp) falls_through = false;
    } else if (const auto* loop = std::get_if<dsp56k::DspLoopOperands>(&r.operands)) {
      const std::uint64_t end = loop->loop_end;
      // The loop must end at or after the first word behind the DO: a two-word DO at $50 needs an
      // end of $52 or more. 64-bit sums keep end + 1 from wrapping.
      if (end < std::uint64_t{a} + count) {
        ++out_.invalid_paths;
      } else if (end + 1 <= n_) {
        ++out_.do_loops;
        // A loop ending on the last word is valid but has no address after it to follow.
        if (end + 1 < n_) {
          targets_.insert(static_cast<std::uint32_t>(end + 1));
          queue_.push_back(static_cast<std::uint32_t>(end + 1));
        }
      } else {
        ++out_.invalid_paths;
      }
    } else if (bit_jump != nullptr) {
      if (r.kind == DspInstructionKind::Jsclr || r.kind == DspInstructionKind::Jsset) ++out_.calls;
      target(a, bit_jump->target);
    }
    switch (r.kind) {
      case DspInstructionKind::Rts:
      case DspInstructionKind::Rti:
        ++out_.returns;
        falls_through = false;
        break;
      case DspInstructionKind::Stop:
      case DspInstructionKind::Wait:
      case DspInstructionKind::Swi: falls_through = false; break;
      default: break;
    }
    // Reaching the end of the image just ends the path and is not counted as invalid.
    if (falls_through && std::uint64_t{a} + count < n_) queue_.push_back(a + count);
  }

  // A single invalid path or conflict rules the block out. With two or more MOVEPs, one loop,
  // backward branch or call is evidence enough; with fewer, a loop, a call and a return must all
  // occur, or two calls, two returns and a backward branch.
  void decide() {
    const DspClassification& c = out_;
    bool flow = false;
    if (c.peripheral_accesses >= 2) {
      flow = c.do_loops > 0 || c.backward_branches > 0 || c.calls > 0;
    } else {
      flow = (c.do_loops > 0 && c.calls > 0 && c.returns > 0) ||
             (c.calls >= 2 && c.returns >= 2 && c.backward_branches > 0);
    }
    out_.code_candidate = c.internal_targets >= 2 && c.instructions >= 8 && c.non_nop >= 8 && c.invalid_paths == 0 &&
                          c.conflicting_boundaries == 0 && flow;
    out_.vector_table_candidate = vector_table_ && out_.code_candidate;
  }

  // Regions are half-open and alternate between code and other words. With 4 words of which 0 and
  // 1 are code, they are 0 to 2 and 2 to 4.
  void cut_regions() {
    std::uint32_t start = 0;
    for (std::uint32_t a = 1; a <= n_; ++a) {
      const bool code = out_.code_words.contains(start);
      if (a == n_ || out_.code_words.contains(a) != code) {
        out_.regions.push_back({start, a, code});
        start = a;
      }
    }
  }

  std::span<const std::uint32_t> words_;
  std::uint32_t n_;
  // The coverage of the words: whether an accepted instruction owns each.
  // An address is decoded once, so an owned word always belongs to another
  // instruction than the one being looked at.
  std::vector<std::uint8_t> owned_;
  std::vector<bool> visited_;
  std::deque<std::uint32_t> queue_;
  std::set<std::uint32_t> seeds_;
  std::set<std::uint32_t> targets_;
  bool vector_table_ = false;
  // run() moves the result out, so a Classifier serves for one run.
  DspClassification out_;
};

}  // namespace

DspClassification classify_dsp_code(std::span<const std::uint32_t> words, const std::vector<std::uint32_t>& entries) {
  if (words.empty() || words.size() > kMaxClassifiedWords) return {};
  return Classifier(words, entries).run();
}

DspClassification classify_dsp_program(const DspProgram& program, const std::vector<std::uint32_t>& entries) {
  if (program.p_words.empty()) return {};
  const std::uint64_t highest = program.p_words.rbegin()->first;
  if (highest >= kMaxClassifiedWords) return {};
  // Addresses index the image directly, so holes are filled with zeros: words at 0 and $100 alone
  // give 257 entries. The size check above bounds this allocation.
  std::vector<std::uint32_t> dense(static_cast<std::size_t>(highest + 1), 0);
  for (const auto& [address, word] : program.p_words) dense[address] = word;
  std::vector<std::uint32_t> all = entries;
  // Tables are looked for in the sparse map, so the zeros filled into holes play no part in
  // finding them.
  const std::set<std::uint32_t> tables =
      jump_table_targets(program, dsp_instruction_addresses(decode_dsp_program(program.p_words)));
  all.insert(all.end(), tables.begin(), tables.end());
  return classify_dsp_code(dense, all);
}

DspClassification classify_dsp_words(std::span<const std::uint32_t> words) {
  if (words.size() < kProgramMinimum) return classify_dsp_code(words, {});
  // Refuses an oversized block before a map entry is made for each word.
  if (words.size() > kMaxClassifiedWords) return {};
  DspProgram program;
  for (std::size_t i = 0; i < words.size(); ++i) set_dsp_word(program.p_words, static_cast<std::uint32_t>(i), words[i]);
  return classify_dsp_program(program, {});
}

}  // namespace vq::dsp_dis
