/*
 * Turns the P, X and Y words of a DSP program into an assembler listing that keeps every word, as
 * an instruction or as dc data. The four functions at the end each build one Emitter and call
 * run() once. That call first settles labels, jump tables, targets and loop bounds, then writes P
 * space, then X and Y. Each P run is cut into segments, and each segment kind has its own writer.
 * The writers share the output builder and a record of the last line's kind, which decides where
 * blank lines go.
 */
#include "vq/dsp_dis/emit.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

#include "vq/dsp56k/annotate.hpp"
#include "vq/dsp56k/cycles.hpp"
#include "vq/dsp56k/text.hpp"
#include "vq/dsp_dis/analysis.hpp"
#include "vq/dsp_dis/jump_table.hpp"
#include "vq/dsp_dis/segment.hpp"
#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_dis {

namespace {

using dsp56k::DspInstruction;
using dsp56k::DspInstructionKind;

// What the last P-space output was. RunStart means nothing has followed the org line yet, so no
// separating blank line is wanted there except before a DO.
enum class LineKind : std::uint8_t { RunStart, Instruction, Data };

// Only the low 24 bits are printed, so a value of $01000012 comes out as dc $000012.
std::string data_word(std::uint32_t word) { return fmt::format("dc ${:06X}", word & 0xFFFFFFu); }

// Puts " | " between two notes only when both exist, so a lone note carries no stray separator.
std::optional<std::string> joined(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a && b) return *a + " | " + *b;
  return a ? a : b;
}

// The listing's own labels, then those of the blocks beside it.
class BlockLabels final : public dsp56k::DspLabelResolver {
 public:
  BlockLabels(const DspProgramAnalysis& analysis, const std::map<std::uint32_t, std::string>* shared)
      : own_(analysis), shared_(shared) {}
  std::optional<std::string_view> lookup(std::uint8_t space, std::uint32_t address) const override {
    // The listing's own name wins; the shared map is asked only on a miss, and only for P space,
    // because it holds no space with its addresses.
    if (const auto name = own_.lookup(space, address)) return name;
    if (shared_ == nullptr || space != dsp56k::kSpaceP) return std::nullopt;
    return label_at(*shared_, address);
  }

 private:
  DspAnalysisLabels own_;
  const std::map<std::uint32_t, std::string>* shared_;
};

class Emitter {
 public:
  // Keeps references and pointers to its arguments rather than copies, so they must outlive run().
  // A null reached set means that no reachability filter applies, and a null shared map means that
  // the listing stands alone.
  Emitter(const DspProgram& program, const DspListingOptions& options, const std::set<std::uint32_t>* reached,
          bool record, const std::map<std::uint32_t, std::string>* shared = nullptr)
      : program_(program),
        options_(options),
        reached_(reached),
        shared_(shared),
        out_(record, options.a56 ? dsp56k::DspSyntax::A56 : dsp56k::DspSyntax::Default) {}

  // May be called once per Emitter, because the builder is moved out at the end. The order
  // matters: the labels feed the tables, and both, with the targets, feed the segmentation done
  // while writing.
  DspListing run() {
    // With a reached set, labels are derived from the reached P words alone, so unreached words
    // decoded by chance add none. The X and Y words, symbols and start go in whole.
    if (reached_ != nullptr) {
      DspProgram reduced;
      reduced.symbols = program_.symbols;
      reduced.start = program_.start;
      reduced.x_words = program_.x_words;
      reduced.y_words = program_.y_words;
      for (const auto& [address, word] : program_.p_words) {
        // The source map is walked in ascending order, so the end is always the right hint and
        // each insertion is cheap.
        if (reached_->contains(address)) reduced.p_words.emplace_hint(reduced.p_words.end(), address, word);
      }
      analysis_ = analyse_dsp_program(reduced, entry_name(), options_.jump_tables);
    } else {
      analysis_ = analyse_dsp_program(program_, entry_name(), options_.jump_tables);
    }
    if (shared_ != nullptr) {
      // The whole program's names win, so that every block spells a label
      // the same; one is defined here where an instruction of this block
      // starts.
      const std::set<std::uint32_t> starts = dsp_instruction_addresses(decode_dsp_program(program_.p_words));
      for (const auto& [address, name] : *shared_) {
        if (starts.contains(address)) analysis_.p_labels.insert_or_assign(address, name);
      }
    }
    // Tables are sought in the full program, not the reduced one, but take their names from the
    // labels settled above, so this must follow the shared names.
    if (options_.jump_tables) tables_ = build_jump_table_listing(program_, analysis_);
    for (const auto& [key, table] : tables_) {
      // These pointers aim into the map nodes of tables_, which must therefore not be changed
      // until the listing is finished.
      if (key.space == DspMemorySpace::P) p_tables_.emplace(key.start, &table);
    }
    targets_ = collect_dsp_targets(program_);
    untargeted_ = collect_untargeted_symbols(program_, targets_);
    // Left empty when strings are off or a reached set is given; segments_of passes its string
    // flag under the same condition, so the two must change together.
    if (options_.strings && reached_ == nullptr) code_ = walk_dsp_code(program_);
    write_p();
    write_data_space(DspMemorySpace::X, "x");
    write_data_space(DspMemorySpace::Y, "y");
    return std::move(out_).finish();
  }

 private:
  std::optional<std::string_view> entry_name() const {
    if (!options_.entry_symbol) return std::nullopt;
    return *options_.entry_symbol;
  }

  // Called twice for each run, by collect_loops and by write_p. Both see the same segments because
  // nothing it reads changes between the calls.
  std::vector<DspSegment> segments_of(const WordRun& run) const {
    return segment_dsp_run(run.start, run.words, targets_, untargeted_, code_, options_.strings && reached_ == nullptr,
                           p_tables_, reached_);
  }

  // A pass over all code before any is written, so that loop starts and ends are known whichever
  // of them is printed first.
  void collect_loops(const std::vector<WordRun>& runs) {
    for (const WordRun& run : runs) {
      for (const DspSegment& s : segments_of(run)) {
        if (s.kind != DspSegmentKind::Code) continue;
        for (const DspInstruction& r : decode_dsp_run(s.start, s.words)) {
          if (r.status != dsp56k::DspDecodeStatus::Decoded) continue;
          const auto* loop = std::get_if<dsp56k::DspLoopOperands>(&r.operands);
          if (loop == nullptr) continue;
          do_starts_.insert(r.address);
          // loop_end is the loop's last address, while the note belongs on the one after it: a
          // loop_end of $0105 files the DO under $0106. The mask wraps $FFFF to $0000. Several
          // loops may end at one address, hence the list.
          do_ends_[(loop->loop_end + 1) & 0xFFFFu].push_back(r.address);
        }
      }
    }
  }

  void write_p() {
    const std::vector<WordRun> runs = collect_word_runs(program_.p_words);
    collect_loops(runs);
    for (const WordRun& run : runs) {
      if (options_.spacing) ensure_blank_line(out_);
      out_.end_line(fmt::format("\torg p:${:X}", run.start), DspLineKind::CodeOrigin);
      previous_ = LineKind::RunStart;
      for (const DspSegment& s : segments_of(run)) {
        switch (s.kind) {
          case DspSegmentKind::Code: write_code(s); break;
          case DspSegmentKind::Unreached: write_unreached(s); break;
          case DspSegmentKind::String: write_string(s); break;
          case DspSegmentKind::JumpTable:
            render_jump_table(out_, *s.table, &analysis_, options_.annotate, options_.spacing);
            previous_ = LineKind::Data;
            break;
        }
      }
    }
  }

  // Data words pass a null record, so their note can rest only on the address, the options and the
  // P words.
  std::optional<std::string> annotation(std::uint32_t address, const DspInstruction* record) const {
    return dsp56k::annotate_dsp_instruction(address, record, options_.annotate, options_.annotate_vectors,
                                            program_.p_words);
  }

  // Gives the note for an address just past one or more loops. Two loops from $0100 and $0104 that
  // end together read "end of DO loops from P:$0100, P:$0104".
  std::optional<std::string> label_comment(std::uint32_t address) const {
    if (!options_.annotate) return std::nullopt;
    const auto it = do_ends_.find(address);
    if (it == do_ends_.end()) return std::nullopt;
    std::string text;
    if (it->second.size() == 1) {
      text = fmt::format("end of DO loop from P:${:04X}", it->second.front());
    } else {
      text = "end of DO loops from ";
      for (std::size_t i = 0; i < it->second.size(); ++i) {
        text += fmt::format("{}P:${:04X}", i == 0 ? "" : ", ", it->second[i]);
      }
    }
    // Four blanks match the three-character cycle count and its space, so this bar lines up with
    // those of the instruction lines.
    if (options_.annotate_cycles) text = "    | " + text;
    return text;
  }

  // Writes each decoded record either as instruction text or, when that text cannot be used, as
  // one dc line per word, so no word of the segment is lost.
  void write_code(const DspSegment& s) {
    const BlockLabels labels(analysis_, shared_);
    for (const DspInstruction& r : decode_dsp_run(s.start, s.words)) {
      const std::uint32_t a = r.address;
      const std::size_t offset = a - s.start;
      const std::size_t words_left = s.words.size() - offset;
      // A record with no word count still takes one word, and a record at the segment's end takes
      // no more than is left. A two-word instruction with one word left gets a count of 1, fails
      // the test below and becomes data.
      const std::size_t count = std::min<std::size_t>(r.word_count == 0 ? 1 : r.word_count, words_left);
      std::optional<std::string> text;
      std::optional<std::string> inline_comment;
      // An instruction whose words run past the segment would re-assemble
      // into words the image does not hold there: it stays data.
      if ((r.status == dsp56k::DspDecodeStatus::Decoded || r.kind == DspInstructionKind::Illegal) &&
          count == r.word_count) {
        const std::string rendered = dsp56k::format_dsp_instruction(r, labels, out_.syntax());
        // The formatter can itself answer with a DC line. The word is then written by the data
        // path below, and only the formatter's comment is kept.
        if (rendered.starts_with("DC $")) {
          const InlineComment split = split_inline_comment(rendered);
          // A rendering that contains a question mark is not used as code either; text stays empty
          // and the words go out as data.
          if (split.comment) inline_comment = std::string(*split.comment);
        } else if (rendered.find('?') == std::string::npos) {
          text = rendered;
        }
      }
      const bool is_do = do_starts_.contains(a);
      const LineKind kind = text ? LineKind::Instruction : LineKind::Data;
      // Right after an org line only a DO gets a blank line before it. Elsewhere a change between
      // instruction and data, or a DO, brings one.
      if (options_.spacing && ((previous_ == LineKind::RunStart && is_do) ||
                               (previous_ != LineKind::RunStart && (kind != previous_ || is_do)))) {
        ensure_blank_line_after_code(out_);
      }
      const std::optional<std::string> label_note = label_comment(a);
      const bool blank_after_label = options_.spacing && do_ends_.contains(a);
      if (text) {
        std::optional<std::string> comment = annotation(a, &r);
        if (is_do && options_.annotate) {
          // The loop note goes before the general annotation; the cycle count is then put before
          // both.
          comment = joined(fmt::format("start of DO loop at P:${:04X}", a), comment);
        }
        if (options_.annotate_cycles) {
          const std::string cycles = fmt::format("{:>3}", dsp56k::dsp_instruction_cycles(r));
          // The bar is written even without a comment, so the cycle column stays uniform, as in "
          // 4 |".
          comment = comment ? cycles + " | " + *comment : cycles + " |";
        }
        std::string code = *text;
        // A comment inside the formatted text must be split off and merged with the others, so
        // that the line has one comment and the code part stays clean of it.
        const InlineComment split = split_inline_comment(code);
        if (split.comment) {
          comment = joined(std::string(*split.comment), comment);
          code = std::string(split.code);
        }
        emit_dsp_line(out_, analysis_.p_labels, a, code, opt_view(comment), opt_view(label_note), blank_after_label);
        if (options_.spacing && (r.kind == DspInstructionKind::Rts || r.kind == DspInstructionKind::Rti ||
                                 r.kind == DspInstructionKind::Jmp)) {
          ensure_blank_line(out_);
        }
        previous_ = LineKind::Instruction;
      } else {
        const std::optional<std::string> first_comment = joined(inline_comment, annotation(a, nullptr));
        emit_dsp_line(out_, analysis_.p_labels, a, data_word(s.words[offset]), opt_view(first_comment),
                      opt_view(label_note), blank_after_label);
        // The remaining words get lines of their own, so that a label lying inside the record can
        // still be defined at its address. The loop note has already gone out with the first word.
        for (std::size_t k = 1; k < count; ++k) {
          const auto address = static_cast<std::uint32_t>(a + k);
          const std::optional<std::string> note = annotation(address, nullptr);
          emit_dsp_line(out_, analysis_.p_labels, address, data_word(s.words[offset + k]), opt_view(note),
                        std::nullopt, false);
        }
        previous_ = LineKind::Data;
      }
    }
  }

  // Each word has its own line, which lets a label stand at any address in the stretch.
  void write_unreached(const DspSegment& s) {
    if (options_.spacing && previous_ == LineKind::Instruction) ensure_blank_line(out_);
    for (std::size_t i = 0; i < s.words.size(); ++i) {
      emit_dsp_line(out_, analysis_.p_labels, static_cast<std::uint32_t>(s.start + i), data_word(s.words[i]),
                    "unreached word; retained as data", std::nullopt, false);
    }
    previous_ = LineKind::Data;
  }

  void write_string(const DspSegment& s) {
    if (options_.spacing && previous_ == LineKind::Instruction) ensure_blank_line_after_code(out_);
    previous_ = LineKind::Data;
    std::size_t i = 0;
    while (i < s.words.size()) {
      const auto a = static_cast<std::uint32_t>(s.start + i);
      // A label can only name the start of a line, so the grouping below stops before every
      // labelled word and this test then meets it first.
      if (const auto label = label_at(analysis_.p_labels, a)) {
        if (i > 0 && options_.spacing) ensure_blank_line(out_);
        out_.end_line(out_.label_line(*label), DspLineKind::Label);
      }
      std::size_t n = 0;
      // Takes up to four words and ends early after a word whose middle or low byte is zero, which
      // suits text padded with zeros. For $414243, $444500, $464748 the first line holds two words
      // and the third starts a new line. At least one word is taken each time, so the outer loop
      // advances.
      while (n < 4 && i + n < s.words.size()) {
        if (n > 0 && analysis_.p_labels.contains(static_cast<std::uint32_t>(a + n))) break;
        const std::uint32_t w = s.words[i + n];
        ++n;
        if ((w & 0xFF00u) == 0 || (w & 0xFFu) == 0) break;
      }
      std::string line = "\tdc ";
      for (std::size_t k = 0; k < n; ++k) line += fmt::format("{}${:06X}", k == 0 ? "" : ",", s.words[i + k]);
      const std::string text = escape_dsp_text(s.words.subspan(i, n));
      if (!text.empty()) append_comment(line, "\"" + text + "\"");
      out_.end_line(line, DspLineKind::Body, a);
      i += n;
    }
  }

  void write_data_space(DspMemorySpace space, std::string_view letter) {
    for (const WordRun& run : collect_word_runs(program_.words(space))) {
      if (options_.spacing) ensure_blank_line(out_);
      out_.end_line(fmt::format("\torg {}:${:X}", letter, run.start), DspLineKind::DataOrigin);
      const auto table_at = [&](std::size_t i) -> const JumpTable* {
        const auto it = tables_.find(JumpTableCandidate{space, static_cast<std::uint32_t>(run.start + i)});
        return it == tables_.end() ? nullptr : &it->second;
      };
      std::size_t i = 0;
      while (i < run.words.size()) {
        // A table is drawn whole and its words are then skipped. No analysis is passed, because
        // its labels are P addresses and would be misplaced in X or Y.
        if (const JumpTable* t = table_at(i)) {
          render_jump_table(out_, *t, nullptr, options_.annotate, options_.spacing);
          // The span counts a terminator too. The minimum of one keeps the loop moving even for a
          // span of zero.
          i += static_cast<std::size_t>(std::max<std::uint64_t>(1, jump_table_word_span(*t)));
          continue;
        }
        // Lines hold up to four words but stop short of a table. With six words and a table at
        // index 5, the lines start at 0 and 4, and the table follows.
        std::size_t n = 1;
        while (n < 4 && i + n < run.words.size() && table_at(i + n) == nullptr) ++n;
        std::string line = "\tdc ";
        for (std::size_t k = 0; k < n; ++k) line += fmt::format("{}${:06X}", k == 0 ? "" : ",", run.words[i + k]);
        out_.end_line(line, DspLineKind::Body, static_cast<std::uint32_t>(run.start + i));
        i += n;
      }
    }
  }

  // The view points into the caller's string, so the argument must live until the view has been
  // used.
  static std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  }

  const DspProgram& program_;
  const DspListingOptions& options_;
  const std::set<std::uint32_t>* reached_;
  const std::map<std::uint32_t, std::string>* shared_;
  DspListingBuilder out_;
  DspProgramAnalysis analysis_;
  JumpTableListing tables_;
  DspPJumpTables p_tables_;
  std::set<std::uint32_t> targets_;
  std::set<std::uint32_t> untargeted_;
  std::set<std::uint32_t> code_;
  std::unordered_set<std::uint32_t> do_starts_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> do_ends_;
  LineKind previous_ = LineKind::RunStart;
};

}  // namespace

std::string render_dsp_listing(const DspProgram& program, const DspListingOptions& options) {
  // No reached set, no shared names, and only the text of the result is kept.
  return Emitter(program, options, nullptr, false).run().text;
}

DspListing render_dsp_block_listing(const DspProgram& program, const DspListingOptions& options,
                                    const std::map<std::uint32_t, std::string>& shared_p_labels) {
  // The map is used by address during this call only, so a temporary is acceptable here.
  return Emitter(program, options, nullptr, false, &shared_p_labels).run();
}

DspListing disassemble_dsp(const DspProgram& program, const DspListingOptions& options) {
  return Emitter(program, options, nullptr, true).run();
}

DspListing disassemble_dsp_annotated(const DspProgram& program, const DspListingOptions& options,
                                     const std::set<std::uint32_t>& reached) {
  // Words outside the reached set stay in the listing; the set steers the labels and the
  // segmentation, and turns the string search off.
  return Emitter(program, options, &reached, true).run();
}

}  // namespace vq::dsp_dis
