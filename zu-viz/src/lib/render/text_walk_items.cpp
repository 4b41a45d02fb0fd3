// Instruction items of the text walk: where an instruction must give way to
// data (a label inside it, a relocation it cannot carry, a relocated operand
// its line does not name), which comment it carries, and what it tells the
// listing header about processor and FPU use.
#include "render/text_walk_items.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "annotate/render.hpp"
#include "classify/cpu_detect.hpp"
#include "classify/shapes.hpp"
#include "input/decode_front.hpp"
#include "core/dis_options.hpp"
#include "render/data_directives.hpp"
#include "render/insn_text.hpp"
#include "render/text_walk_state.hpp"
#include "vq/base/ascii.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/pairing.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using m::MnemonicClass;

bool is_token_char(char c) {
  return vq::is_ascii_alnum(c) || c == '.' || c == '@' || c == '_';
}

// The generated label of `address` in this listing.
std::string generated_label(const TextWalk& walk, std::uint32_t address) {
  std::string out;
  write_label_ref(out, address, walk.label_base, walk.lower_case,
                  walk.context.options.label_prefix, walk.context.options.label_start);
  return out;
}

// Whether the line names the relocated value `v` in one of the forms the
// listing writes for an address.
bool line_names_value(const TextWalk& walk, std::string_view line, std::uint32_t v) {
  const auto& ctx = walk.context;
  const std::uint32_t o = v - walk.label_base;
  const auto names_at = [&](std::uint32_t a) -> const std::vector<std::string>* {
    const auto it = ctx.operand_names.find(a);
    return it == ctx.operand_names.end() ? nullptr : &it->second;
  };
  if (const auto* names = names_at(v)) {
    for (const auto& name : *names) {
      if (contains_name_token(line, name)) return true;
    }
  }
  if (walk.is_label_target(v)) {
    if (contains_name_token(line, fmt::format("_L{:04X}", o)) ||
        contains_name_token(line, generated_label(walk, v))) {
      return true;
    }
    if (const auto it = ctx.label_names().find(v);
        it != ctx.label_names().end() && contains_name_token(line, it->second)) {
      return true;
    }
  }
  const std::string upper_line = vq::ascii_uppercase(line);
  if (ctx.text_base_name &&
      upper_line.find(fmt::format("{}+${:X}", vq::ascii_uppercase(*ctx.text_base_name), o)) !=
          std::string::npos) {
    return true;
  }
  if (upper_line.find('+') != std::string::npos) {
    for (std::uint32_t j = 1; j <= 256 && j <= v; ++j) {
      const std::uint32_t base = v - j;
      const std::string hex_tail = fmt::format("+${:X}", j);
      const std::string dec_tail = fmt::format("+{}", j);
      const auto found = [&](std::string_view name) {
        const std::string u = vq::ascii_uppercase(name);
        return upper_line.find(u + hex_tail) != std::string::npos ||
               upper_line.find(u + dec_tail) != std::string::npos;
      };
      if (const auto* names = names_at(base)) {
        for (const auto& name : *names) {
          if (found(name)) return true;
        }
      }
      if (walk.is_label_target(base) &&
          (found(fmt::format("_L{:04X}", base - walk.label_base)) ||
           found(generated_label(walk, base)))) {
        return true;
      }
    }
  }
  if (contains_name_token(line, generated_label(walk, v))) return true;
  for (const std::string_view prefix : {"_L", "_T", "_B", "_D"}) {
    if (contains_name_token(line, fmt::format("{}{:04X}", prefix, o))) return true;
  }
  return false;
}

// The first member of `set` strictly inside the item of `len` bytes at
// `address`. An item is at most a few words long, so asking each address is
// cheaper than a search; no address lies past the top of the address space.
std::optional<std::uint32_t> first_inside(const AddressSet& set, std::uint32_t address,
                                          std::size_t len) {
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + len, std::uint64_t{1} << 32);
  for (std::uint64_t a = std::uint64_t{address} + 1; a < end; ++a) {
    if (set.contains(static_cast<std::uint32_t>(a))) return static_cast<std::uint32_t>(a);
  }
  return std::nullopt;
}

// The first relocation whose long ends after `after`.
std::vector<std::uint32_t>::const_iterator first_reloc_reaching(const TextWalk& walk,
                                                                std::uint64_t after) {
  return std::partition_point(walk.relocs.begin(), walk.relocs.end(),
                              [&](std::uint32_t r) { return std::uint64_t{r} + 4 <= after; });
}

// Ends the item as data: bytes [start, start + length) as data words (with
// `note` as the comment of the first), the range recorded, and the walk
// moved past them.
void give_way_to_data(TextWalk& walk, std::size_t start, std::size_t length, std::string_view note = {}) {
  const std::size_t end = std::min<std::size_t>(walk.text_size, start + length);
  const std::uint32_t address = walk.address_at(start);
  walk.record_data_range(address, walk.address_at(end));
  walk.write_data_words(start, end, note);
  // The line context may have kept the instruction that is now data.
  walk.line_context.instructions.erase(address);
  walk.end_data_item();
  walk.offset = start + length;
}

// The instruction as the processor that has it writes it, for the comment
// of its words; empty when no processor up to the 68060 writes it as one
// line.
std::string instruction_note(TextWalk& walk, const m::DecodedInstruction& insn) {
  if (insn.status != m::kStatusComplete) return {};
  const CpuLevelReason need = cpu_requirement_note(insn);
  if (static_cast<unsigned>(need.level) > static_cast<unsigned>(m::CpuModel::M68060)) return {};
  const InstructionLineContext& ctx = walk.line_context;
  InstructionTextOptions on_model = ctx.options;
  on_model.cpu = std::max(on_model.cpu, static_cast<m::CpuModel>(need.level));
  std::vector<DataRange> ranges;
  std::map<std::uint32_t, m::DecodedInstruction> instructions;
  InstructionLineContext model_ctx{.prefix = {},
                                   .labels = ctx.labels,
                                   .line = ctx.line,
                                   .lowest_target = ctx.lowest_target,
                                   .analysis = ctx.analysis,
                                   .options = on_model,
                                   .data_ranges = ranges,
                                   .record_instructions = false,
                                   .instructions = instructions};
  std::string text;
  const auto form = emit_instruction_line(text, model_ctx, insn, walk.target_view(), need.level);
  if (!form || *form != LineForm::Instruction) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.find('\n') != std::string::npos) return {};
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

void record_code_vote(TextWalk& walk, std::uint32_t address, std::size_t start) {
  const auto& ctx = walk.context;
  if (ctx.decision_log == nullptr || !ctx.options.record_decisions || walk.decision_done) return;
  const bool user_code = std::any_of(ctx.options.regions.begin(), ctx.options.regions.end(),
                                     [&](const UserRegion& r) {
                                       return r.kind == UserRegionKind::Code && r.start <= address &&
                                              address < r.end;
                                     });
  Vote vote;
  vote.verdict = Verdict::Pass;
  if (user_code) {
    vote.rule = {RuleFamily::User, RuleReason::User};
  } else if (ctx.branch_targets.contains(address)) {
    vote.rule = {RuleFamily::Code, RuleReason::BranchTarget};
  } else if (looks_like_prologue(walk.text.subspan(start))) {
    vote.rule = {RuleFamily::Code, RuleReason::Prologue};
  } else {
    vote.rule = {RuleFamily::Code, RuleReason::Fallthrough};
  }
  record_votes(*ctx.decision_log, address, std::span(&vote, 1));
  walk.decision_done = true;
}

// The timing of the instruction after this one, for the look-ahead of the
// pairing rule; none when it is labelled, missing or no instruction.
std::optional<CycleTiming> following_timing(TextWalk& walk, std::size_t next_off) {
  const std::uint32_t next = walk.address_at(next_off);
  if (walk.is_labelled(next)) return std::nullopt;
  if (next_off >= walk.text_size || walk.text_size - next_off < 2) return std::nullopt;
  const auto& insn =
      walk.look_ahead
          .emplace(next_off, decode_insn_at(std::span(walk.text_copy).subspan(next_off), next,
                                            m::CpuModel::M68000, walk.context.decode_fpu))
          .insn;
  if (insn.status == m::kStatusNotInstruction) return std::nullopt;
  const auto c = instruction_cycle_count(insn, walk.context.cycle_cpu);
  if (!c) return std::nullopt;
  return CycleTiming{insn.mnemonic_class, *c, extra_cycles(insn)};
}

}  // namespace

bool contains_name_token(std::string_view text, std::string_view name) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_token_char(text[j])) ++j;
    const std::string_view token = text.substr(i, j - i);
    if (token.size() == name.size() &&
        std::equal(token.begin(), token.end(), name.begin(),
                   [](char a, char b) { return vq::ascii_upper(a) == vq::ascii_upper(b); })) {
      return true;
    }
    i = j;
  }
  return false;
}

bool is_not_data_directive(std::string_view text) { return !is_data_directive_line(text); }

std::uint8_t pairing_category(MnemonicClass cls) { return m::pairing_class(cls); }

bool categories_pair(std::uint8_t first, std::uint8_t second) {
  return m::pairing_classes_pair(first, second);
}

// MOVE and MOVEA: the moves of data (not of SR, CCR or USP).
bool is_data_move(const m::DecodedInstruction& insn) {
  const m::EffectKey effect = m::class_facts(insn.mnemonic_class).effect;
  return effect == m::EffectKey::Move || effect == m::EffectKey::Movea;
}

// Where the straight line ends, or the flow leaves for a call or a trap.
bool never_pairs(MnemonicClass cls) {
  const m::FlowKind flow = m::flow_of(cls);
  return flow != m::FlowKind::Next && flow != m::FlowKind::Branch;
}

std::uint32_t extra_cycles(const m::DecodedInstruction& insn) { return m::index_alignment(insn); }

void write_instruction_item(TextWalk& walk) {
  const auto& ctx = walk.context;
  auto& w = walk.listing();
  const std::size_t start = walk.offset;
  const std::uint32_t address = walk.address_at(start);

  if (ctx.blank_before.contains(address) && !w.text.empty() && !w.text.ends_with("\n\n") &&
      !w.text.ends_with(":\n") && !w.text.ends_with(".text\n")) {
    push_listing_char(w, U'\n');
  }

  const std::span<const std::uint8_t> code = std::span(walk.text_copy).subspan(start);
  // The pairing look-ahead may have decoded these bytes as a 68000 already.
  const bool looked_ahead = walk.look_ahead && walk.look_ahead->offset == start &&
                            ctx.decode_cpu == m::CpuModel::M68000;
  m::DecodedInstruction insn =
      looked_ahead ? walk.look_ahead->insn
                   : decode_walk_insn_at(code, address, ctx.decode_cpu, ctx.decode_fpu);
  walk.look_ahead.reset();
  std::size_t len = std::max<std::size_t>(insn.length, 2);

  // A long MOVE whose relocated long starts inside its first 6 bytes but
  // that decoded as 4 bytes: the 68000 reading of the words decides.
  if (const auto r = first_reloc_reaching(walk, std::uint64_t{address} + 2);
      r != walk.relocs.end() && *r < std::uint64_t{address} + 6 && insn.length == 4 &&
      is_data_move(insn) &&
      insn.size == m::InstructionSize::longword()) {
    insn = decode_bare_insn(code, address, m::CpuModel::M68000, ctx.decode_fpu);
    const std::size_t n = std::min<std::size_t>(m::kMaxInstructionBytes, walk.text_size - start);
    insn.bytes.fill(0);
    std::copy_n(walk.text.begin() + static_cast<std::ptrdiff_t>(start), n, insn.bytes.begin());
    len = std::max<std::size_t>(insn.length, 2);
  }

  // A label inside the instruction: its words before the label become data.
  if (len >= 3) {
    // The known addresses hold every label target: most instructions hold
    // none of them, and that answer takes one step of the cursor.
    std::optional<std::uint32_t> g;
    if (!walk.known_lookup) walk.known_lookup.emplace(walk.known_addresses);
    if (const auto k = walk.known_lookup->upper_bound(address);
        k != walk.known_addresses.end() && *k < std::uint64_t{address} + len) {
      g = first_inside(walk.target_bits, address, len).value_or(*k);
    }
    if (g) {
      bool inside_relocation = false;
      for (std::uint32_t back = 0; back < 4 && back <= *g; ++back) {
        inside_relocation = inside_relocation || ctx.relocations.contains(*g - back);
      }
      const std::uint32_t d = *g - address;
      if (!inside_relocation && d > 1 && d < len) {
        give_way_to_data(walk, start, d);
        return;
      }
    }
  }

  // Relocations across the instruction: only longs that lie wholly inside
  // it can stay in its operands.
  std::vector<std::uint32_t> reloc_positions;
  std::vector<std::uint32_t> reloc_values;
  std::optional<std::size_t> split;
  for (auto it = first_reloc_reaching(walk, address);
       it != walk.relocs.end() && *it < std::uint64_t{address} + len; ++it) {
    const std::uint32_t r = *it;
    if (std::uint64_t{r} < std::uint64_t{address} + 2) {
      split = len;
      break;
    }
    const std::uint32_t d = r - address;
    if (std::uint64_t{r} + 4 > std::uint64_t{address} + len) {
      split = d >= 2 && d < len && d % 2 == 0 ? d : len;
      break;
    }
    if (start + d + 4 > walk.text_size) {
      split = len;  // runs past the text: nothing of it can be an instruction
      break;
    }
    reloc_positions.push_back(r);
    reloc_values.push_back(be32_or_zero(walk.text_copy, start + d));
    if (d <= 18) {
      std::copy_n(walk.text.begin() + static_cast<std::ptrdiff_t>(start + d), 4,
                  insn.bytes.begin() + d);
    }
  }
  if (split) {
    give_way_to_data(walk, start, *split);
    return;
  }

  if (start + len > walk.text_size) {
    give_way_to_data(walk, start, walk.text_size - start);
    walk.finished = true;
    return;
  }

  // What processor the instruction needs, and the note that says so: the
  // renderer checks the level against the listing's processor, and a line
  // written as text raises the processor line to it. MOVEC counts by its
  // control register (CACR needs a 68020, ITT0 a 68040), while its note
  // names the 68010; for every other instruction the two levels agree.
  const auto requirement = [](const m::DecodedInstruction& i, CpuLevelReason& note) {
    note = cpu_requirement_note(i);
    return i.mnemonic_class == m::MnemonicClass::Movec ? cpu_level_of(i) : note.level;
  };
  CpuLevelReason processor_note;
  CpuLevel level = requirement(insn, processor_note);

  std::string& line = walk.insn_line;
  const auto form =
      emit_instruction_line(line, walk.line_context, insn, walk.target_view(), level);
  if (!form) {
    // A record no line can carry is written as the words it covers.
    give_way_to_data(walk, start, len);
    return;
  }
  const bool directive = *form == LineForm::DataWords;
  // Words that hold a relocated long keep it as the long of its label, and
  // say which instruction they are.
  if (directive && !reloc_positions.empty() && !insn.is_data()) {
    walk.line_context.data_ranges.pop_back();
    give_way_to_data(walk, start, len, instruction_note(walk, insn));
    return;
  }
  walk.offset = start + len;
  // A word that decodes as nothing is not data the classification chose:
  // the region table reports it as undecodable code.
  if (directive && insn.is_data() && ctx.undecodable != nullptr &&
      !walk.line_context.data_ranges.empty()) {
    ctx.undecodable->push_back(walk.line_context.data_ranges.back());
    walk.line_context.data_ranges.pop_back();
  }

  // Every relocated value the line keeps must appear in it by name, or the
  // re-assembled program would lose the relocation.
  if (!reloc_values.empty() && !directive) {
    const bool all_named = std::all_of(reloc_values.begin(), reloc_values.end(), [&](std::uint32_t v) {
      return line_names_value(walk, line, v);
    });
    if (!all_named) {
      const std::uint32_t d = reloc_positions.front() - address;
      if (d % 2 == 0 && d >= 2 && d < len) {
        give_way_to_data(walk, start, d);
        return;
      }
      const auto again = decode_insn_at(
          std::span(insn.bytes).first(std::min<std::size_t>(len, m::kMaxInstructionBytes)), address,
          ctx.decode_cpu, ctx.decode_fpu);
      bool plain = false;
      if (std::max<std::size_t>(again.length, 2) == len && again.mnemonic == insn.mnemonic) {
        const std::size_t ranges_before = walk.line_context.data_ranges.size();
        std::string text;
        CpuLevelReason again_note;
        const CpuLevel again_level = requirement(again, again_note);
        if (const auto again_form = emit_instruction_line(text, walk.line_context, again,
                                                          walk.target_view(), again_level);
            again_form && *again_form == LineForm::Instruction) {
          plain = true;
          line.swap(text);
          insn = again;
          processor_note = std::move(again_note);
          level = again_level;
        } else {
          walk.line_context.data_ranges.resize(ranges_before);
        }
      }
      if (!plain) {
        give_way_to_data(walk, start, len);
        return;
      }
    }
  }

  if (directive) {
    walk.after_data = true;
    walk.zero_words_follow = false;
  } else {
    record_code_vote(walk, address, start);
    // The processor line must name a processor that has every instruction
    // written as text.
    walk.result.max_cpu_level =
        std::max(walk.result.max_cpu_level, static_cast<std::uint8_t>(level));
    if (!walk.result.lacking_on_68040 && lacks_on_68040(insn)) walk.result.lacking_on_68040 = true;
    if (is_fpu_instruction(insn)) {
      walk.result.fpu_used = true;
    }
    walk.zero_words_follow =
        zero_immediate_word_length(walk.text.subspan(start), false).has_value();
    walk.after_data = false;
  }

  if (w.track_addresses) w.pending_address = address;

  std::optional<std::string_view> comment;
  if (!walk.comment_lookup) walk.comment_lookup.emplace(ctx.os_comment_map());
  if (const std::string* found = walk.comment_lookup->find(address)) {
    comment = *found;
    // A data line keeps only a Line-A note: it explains why the word is data.
    if (directive && !(comment->starts_with("Line-A") && comment->size() > 5)) comment.reset();
  }
  // An instruction a plain 68000 lacks says so, unless the line already
  // explains something else.
  if (!directive && !comment && processor_note.level != CpuLevel::M68000) {
    comment = processor_note.reason;
  }

  if (directive || !ctx.options.annotate_cycles || insn.status != m::kStatusComplete) {
    if (comment) append_aligned_comment(line, *comment);
    if (directive) {
      push_listing_data_stepped(w, line);
    } else {
      push_listing_str_stepped(w, line);
    }
    walk.previous_timing.reset();
  } else if (const auto c = instruction_cycle_count(insn, ctx.cycle_cpu); !c) {
    if (comment) append_aligned_comment(line, *comment);
    push_listing_str(w, line);
    walk.previous_timing.reset();
  } else {
    const CycleTiming self{insn.mnemonic_class, *c, extra_cycles(insn)};
    ShownCycles shown{*c, false};
    if (ctx.cycle_cpu == m::CpuModel::M68000 && ctx.options.cycle_pairing) {
      shown = shown_cycle_count(self, walk.previous_timing, address, walk.is_labelled(address),
                                [&] { return following_timing(walk, start + len); });
    }
    std::string note;
    format_cycle_comment(note, shown.cycles, shown.paired, comment);
    append_aligned_comment(line, note);
    push_listing_str(w, line);
    if (never_pairs(insn.mnemonic_class)) {
      walk.previous_timing.reset();
    } else {
      walk.previous_timing = PreviousTiming{self, address + static_cast<std::uint32_t>(len)};
    }
  }

  if (ctx.blank_after.contains(address) && !w.text.ends_with("\n\n")) {
    push_listing_char(w, U'\n');
  }
}

}  // namespace zuviz
