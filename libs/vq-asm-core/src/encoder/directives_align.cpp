/*
 * Moves the current section forward for the alignment directives, guided by the section selection
 * and offset block held in the assembler. Where a directive has operands, they are evaluated
 * first, an alignment of 3 or more is recorded as pending, and then the gap is filled. The section
 * layer does the filling, except for ODD, which emits one byte, and CNOP in text, which writes NOP
 * words through pad_with_nops. ALIGN first tries a user macro of that name and falls back to the
 * built-in meaning.
 */
#include "vq/assembler/directives_align.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/assembler/directives_files.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;

// NOP padding is written byte by byte into the section: a gap past this is
// refused before any of it is written, as every other reservation is.
constexpr std::uint64_t kMostPadding = 0x4000000;

std::int64_t constant_of(Assembler& a, const ExprNode& e, std::int64_t fallback, std::string_view name,
                         bool final_pass, DiagnosticSink& sink) {
  return eval_constant_operand(new_eval_context(a, final_pass), e, fallback, name, final_pass, sink, a.source_name);
}

std::uint32_t power_of_two(std::int64_t exponent) {
  // The clamp keeps the shift within 32 bits: exponent 3 gives 8, a negative one gives 1, and 40
  // gives 2^31 instead of an undefined shift.
  return std::uint32_t{1} << std::clamp<std::int64_t>(exponent, 0, 31);
}

void note_alignment(Assembler& a, std::uint32_t alignment, std::uint32_t extra) {
  if (!a.offset_block.active) a.pending_alignment = PendingAlignment{alignment, static_cast<std::int32_t>(extra)};
}

// The text of an operand as written, blanks around it removed; empty when
// its offsets do not point into the current text.
std::string source_slice(const Assembler& a, const ExprNode& e) {
  const std::string_view text = a.current_source_text;
  // An offset is usable at the end of the text or on a byte that does not continue a UTF-8
  // sequence (10xxxxxx), so a slice cannot split a character. The size is tested first to keep
  // text[at] in range.
  const auto boundary = [&](std::uint32_t at) {
    return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
  };
  if (e.start > e.end || !boundary(e.start) || !boundary(e.end)) return {};
  std::string_view slice = text.substr(e.start, e.end - e.start);
  while (!slice.empty() && (slice.front() == ' ' || slice.front() == '\t')) slice.remove_prefix(1);
  while (!slice.empty() && (slice.back() == ' ' || slice.back() == '\t')) slice.remove_suffix(1);
  return std::string(slice);
}

// True when a user macro ALIGN took the statement.
bool align_macro_call(Assembler& a, const AsmStatement& s, const FillPayload& p, bool final_pass,
                      DiagnosticSink& sink) {
  if (!macro_table_contains(a.macros, "ALIGN")) return false;
  std::vector<std::string> arguments;
  std::string first = source_slice(a, p.amount);
  // With a fill, the amount is passed even when its slice is empty, so that the fill stays the
  // second argument. A lone empty amount gives a call without arguments.
  if (p.fill) {
    arguments.push_back(std::move(first));
    arguments.push_back(source_slice(a, *p.fill));
  } else if (!first.empty()) {
    arguments.push_back(std::move(first));
  }
  if (a.exec.expansion_depth >= kMaxExpansionDepth) {
    push_asm_error_owned(sink, Cat::MacroError, a.source_name, s.start, s.end,
                         fmt::format("macro 'ALIGN' exceeded recursion limit of {}", kMaxExpansionDepth));
    // The statement counts as taken although it failed; returning false would make execute_align
    // align on top of the error.
    return true;
  }
  std::optional<std::string> text = expand_macro_call(a, final_pass, "ALIGN", arguments, "", final_pass, sink);
  if (!text) return false;
  expand_text_block(a, expand_macro_call_args(a, std::move(*text), final_pass), s.start, s.end, final_pass, sink);
  return true;
}

bool in_text_section(const Assembler& a) { return a.current_section.tag == 0 && a.current_kind == 0; }

}  // namespace

// `start` must be the address the next byte goes to, because its parity decides where the words
// begin. Six bytes from 0x101 become one zero byte, two NOP words and one zero byte.
void pad_with_nops(Assembler& a, std::uint32_t start, std::uint32_t count) {
  // Without this return, an odd start with nothing to fill would decrement the count from 0 to
  // 2^32 - 1.
  if (count == 0) return;
  if (start % 2 != 0) {
    emit_byte(a, 0);
    --count;
  }
  for (std::uint32_t i = 0; i < count / 2; ++i) emit_word(a, kNopWord);
  if (count % 2 != 0) emit_byte(a, 0);
}

void execute_even(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  align_or_report(a, 2, s.start, s.end, sink);
}

void execute_odd(Assembler& a, const AsmStatement&, bool, DiagnosticSink&) {
  if (section_address(a) % 2 == 0) emit_byte(a, 0);
}

void execute_align(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<FillPayload>(&s.payload);
  if (p == nullptr || align_macro_call(a, s, *p, final_pass, sink)) return;
  const std::int64_t value = constant_of(a, p->amount, 2, "ALIGN", final_pass, sink);
  // ALIGN 3 means 8 bytes when operands are exponents, and 3 bytes otherwise.
  const std::uint32_t n = a.exec.align_by_exponent ? power_of_two(value) : static_cast<std::uint32_t>(value);
  std::optional<std::uint16_t> fill;
  if (p->fill) {
    fill = static_cast<std::uint16_t>(
        eval_fill_word(new_eval_context(a, final_pass), final_pass, sink, a.source_name, *p->fill));
  }
  if (n >= 3) note_alignment(a, n, 0);
  if (!fill) {
    align_or_report(a, n, s.start, s.end, sink);
  } else if (!align_section(a, n, *fill)) {
    push_asm_error_owned(sink, Cat::LayoutError, a.source_name, s.start, s.end, section_limit_message(n));
  }
}

void execute_balign(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPayload>(&s.payload);
  if (p == nullptr) return;
  const auto n = static_cast<std::uint32_t>(constant_of(a, p->value, 1, ".balign", final_pass, sink));
  if (n >= 3) note_alignment(a, n, 0);
  align_or_report(a, n, s.start, s.end, sink);
}

void execute_p2align(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPayload>(&s.payload);
  if (p == nullptr) return;
  const std::int64_t e = constant_of(a, p->value, 1, ".p2align", final_pass, sink);
  const std::uint32_t n = power_of_two(e);
  if (e >= 2) note_alignment(a, n, 0);
  align_or_report(a, n, s.start, s.end, sink);
}

void execute_cnop(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<ExprPairPayload>(&s.payload);
  if (p == nullptr) return;
  a.exec.cnop_seen = true;
  const auto offset = static_cast<std::uint32_t>(constant_of(a, p->first, 0, "CNOP offset", final_pass, sink));
  const auto align =
      p->second ? static_cast<std::uint32_t>(constant_of(a, *p->second, 2, "CNOP align", final_pass, sink)) : 2u;
  const std::uint32_t pc = section_address(a);
  // Rounds up in 64 bits, so that an address near 2^32 reaches the check below instead of
  // wrapping: pc 0x1002 with align 4 gives 0x1004. An alignment of 0 or 1 leaves pc alone, which
  // also avoids dividing by zero.
  const std::uint64_t target =
      align < 2 ? pc : (static_cast<std::uint64_t>(pc) + align - 1) / align * static_cast<std::uint64_t>(align);
  if (target + offset >= (std::uint64_t{1} << 32)) {
    push_asm_error(sink, Cat::LayoutError, a.source_name, s.start, s.end,
                   "CNOP alignment crosses the end of the 32-bit address space");
    return;
  }
  const bool power_of_two_align = align != 0 && (align & (align - 1)) == 0;
  const bool nops = in_text_section(a) && align >= 4 && !a.offset_block.active && power_of_two_align;
  if (align >= 3) note_alignment(a, align, offset);
  const std::uint64_t gap = target - pc;
  // Both runs are checked through the larger one before either is written, so a refusal leaves no
  // partial padding.
  if (nops && std::max<std::uint64_t>(gap, offset) > kMostPadding) {
    push_asm_error_owned(sink, Cat::LayoutError, a.source_name, s.start, s.end,
                         section_limit_message(std::max<std::uint64_t>(gap, offset)));
    return;
  }
  if (gap != 0) {
    if (nops) {
      pad_with_nops(a, pc, static_cast<std::uint32_t>(gap));
    } else {
      reserve_bytes(a, gap, s.start, s.end, sink);
    }
  }
  // The offset is added after the gap: CNOP 2,4 at 0x1002 fills 2 bytes up to 0x1004 and 2 more up
  // to 0x1006. The NOP case starts from `target`, which is even there because the alignment is a
  // power of two of at least 4.
  if (offset != 0) {
    if (nops) {
      pad_with_nops(a, static_cast<std::uint32_t>(target), offset);
    } else {
      reserve_bytes(a, offset, s.start, s.end, sink);
    }
  }
}

}  // namespace vq::assembler
