/*
 * Writes the comment for a GFA-BASIC run-time call as a keyword with its actual arguments, and
 * describes what a displacement from A6 reaches. For a call, gfa_call_comment obtains the
 * addresses of the instructions that loaded the parameters, and loaded_argument decodes each and
 * turns its source operand into a constant, variable name, string, label or address. A first
 * argument produced by an earlier call is taken from that call's comment, which must therefore
 * already be in the table. If no argument can be shown or the description has no keyword, the
 * description stays as it is. describe_gfa_a6_slot works separately and falls back step by step
 * from a recognised routine to a bare number.
 */
#include "gfa/gfa_comments.hpp"

#include <fmt/format.h>

#include "gfa/gfa_patterns.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

constexpr std::size_t kMaxKeywordLength = 16;
constexpr std::size_t kMaxShownString = 32;
constexpr std::int32_t kDefaultInlineLimit = 64;
constexpr std::size_t kArgumentLookBack = 3;
// gfa_call_comment writes this separator and argument_from_call_before searches for it, so both
// must use the same text.
constexpr std::string_view kRestSeparator = " \u2014 ";

// The length in bytes of a Unicode white-space character at the start of
// `text`, 0 when there is none.
std::size_t white_space_at(std::string_view text) {
  // The result is a byte count, not a flag, so that a caller can remove a multi-byte blank whole;
  // U+00A0 takes 2 bytes in UTF-8.
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  static constexpr std::string_view kWide[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
      "\u3000"};
  for (const std::string_view w : kWide) {
    if (text.starts_with(w)) return w.size();
  }
  return 0;
}

std::string_view skip_white(std::string_view text) {
  while (const std::size_t n = white_space_at(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim(std::string_view text) {
  text = skip_white(text);
  // Only ASCII blanks are removed at the back. Bytes of multi-byte UTF-8 characters lie outside
  // these ranges, so none is cut in half.
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
    text.remove_suffix(1);
  }
  return text;
}

bool keyword_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '%' || c == '_';
}

std::string_view short_routine_name(std::string_view routine) {
  // The longest prefix is tried first and only one is removed: "_gfa_stos" gives "stos", while
  // trying "_" first would leave "gfa_stos".
  for (const std::string_view prefix : {"_gfa_", "gfa_", "_"}) {
    if (routine.starts_with(prefix)) return routine.substr(prefix.size());
  }
  return routine;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names) {
    if (s == n) return true;
  }
  return false;
}

std::optional<m::DecodedInstruction> decode_in(const GfaCommentContext& c, std::uint32_t a) {
  // The first test keeps the unsigned subtraction from wrapping, and comparing an offset avoids
  // computing an end address that could overflow.
  if (a < c.code.base || a - c.code.base >= c.code.bytes.size()) return std::nullopt;
  auto insn = c.services->decode(c.code.bytes.subspan(a - c.code.base), a, c.cpu, c.fpu);
  if (insn.status != m::kStatusComplete || insn.is_data()) return std::nullopt;
  return insn;
}

std::string signed_decimal(std::uint32_t value) {
  // An immediate is held unsigned, so 0xFFFFFFFF has to be converted to show as -1.
  return fmt::format("{}", static_cast<std::int32_t>(value));
}

// A string shown as an argument: in double quotes, inner quotes escaped.
std::optional<std::string> quoted_literal(const std::string& candidate) {
  // The limit applies before quotes and escapes are added. A longer string gives none, which sends
  // address_argument on to a label or the address.
  if (candidate.size() > kMaxShownString) return std::nullopt;
  // Text already in quotes is passed through, or it would be quoted twice. The size test keeps a
  // single quote character from counting as both ends.
  if (candidate.size() >= 2 && candidate.front() == '"' && candidate.back() == '"') return candidate;
  std::string out = "\"";
  for (const char ch : candidate) {
    if (ch == '"') out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

// The printable run at `p` for an inline-text argument, at most `limit`
// bytes; none unless two or more.
std::optional<std::string> inline_text_at(const GfaCommentContext& c, std::uint32_t p,
                                          std::int32_t limit) {
  if (p < c.code.base || p - c.code.base >= c.code.bytes.size()) return std::nullopt;
  const auto rest = c.code.bytes.subspan(p - c.code.base);
  // The conversion needs a limit that is not negative; gfa_call_comment passes 1 to 64.
  const std::size_t most = std::min<std::size_t>(rest.size(), static_cast<std::size_t>(limit));
  std::string text;
  for (std::size_t k = 0; k < most && rest[k] >= 32 && rest[k] <= 126; ++k) {
    text += static_cast<char>(rest[k]);
  }
  // With a limit of 1 this is always none, and the caller then tries the string lookup.
  if (text.size() < 2) return std::nullopt;
  return text;
}

std::optional<std::string> address_argument(const GfaCommentContext& c, std::uint32_t p,
                                            bool inline_text, std::int32_t limit) {
  // Sources are tried from the most to the least telling: inline text, a string, a label, then the
  // plain address, so a result is certain. Address 0x1A2C ends up as $001A2C if nothing else fits.
  std::optional<std::string> candidate;
  if (inline_text) candidate = inline_text_at(c, p, limit);
  if (!candidate) candidate = c.services->string_comment(c.code, p);
  if (candidate) {
    if (auto shown = quoted_literal(*candidate)) return shown;
  }
  static const GfaNameMap kNone;
  if (auto label = c.services->label_name(c.first_names ? *c.first_names : kNone,
                                 c.symbols ? *c.symbols : kNone,
                                 c.second_names ? *c.second_names : kNone, p)) {
    return label;
  }
  return fmt::format("${:06X}", p);
}

// The argument that the instruction at `loader` loaded, as the comment
// shows it.
std::optional<std::string> loaded_argument(const GfaCommentContext& c, std::uint32_t loader,
                                           const GfaParameter& param, bool inline_routine,
                                           std::int32_t limit) {
  const auto insn = decode_in(c, loader);
  if (!insn) return std::nullopt;
  const bool hex = param.kind == GfaParameterKind::MemoryAddress;
  // Quick constants are handled before the operand forms. A value of -1 shows as $FFFFFFFF for a
  // memory address and as -1 for other kinds.
  if (const auto q = quick_constant_of(*insn)) {
    return hex ? fmt::format("${:X}", static_cast<std::uint32_t>(*q)) : fmt::format("{}", *q);
  }
  const m::Operand& op = insn->operands[0];
  if (const auto* p = op.get<m::AddrInd>()) return fmt::format("(A{})", p->reg);
  if (const auto* p = op.get<m::AddrPostInc>()) return fmt::format("(A{})+", p->reg);
  if (const auto* p = op.get<m::Immediate>()) {
    return hex ? fmt::format("${:X}", p->value) : signed_decimal(p->value);
  }
  if (const auto* p = op.get<m::AddrDisp>()) {
    if (c.has_variables) {
      // The two lookups for word loads from A5 must precede the general one, which would otherwise
      // answer first for a slot it also knows. Each lookup may be unset or return none, and then
      // the next is tried.
      if (p->an == 5 && insn->size == m::InstructionSize::word()) {
        if (c.variable_len_name) {
          if (auto name = c.variable_len_name(p->disp)) return name;
        }
        if (c.variable_exp_name) {
          if (auto name = c.variable_exp_name(p->disp)) return name;
        }
      }
      if (c.variable_name) {
        if (auto name = c.variable_name(p->an, p->disp)) return name;
      }
    }
    std::string text;
    c.services->write_number(text, p->disp);
    return fmt::format("{}(A{})", text, p->an);
  }
  std::optional<std::uint32_t> address;
  if (const auto* p = op.get<m::AbsShort>()) address = p->addr;
  if (const auto* p = op.get<m::AbsLong>()) address = p->addr;
  if (const auto* p = op.get<m::PcDisp>()) address = p->addr;
  // Other operand forms, a data register for example, say nothing about where the value came from.
  // The caller may then look at an earlier call or show "?".
  if (!address) return std::nullopt;
  return address_argument(c, *address, inline_routine && param.kind == GfaParameterKind::StringPointer, limit);
}

// The routine call shortly before that produced the first argument: the
// front part of its comment, or its keyword.
std::optional<std::string> argument_from_call_before(
    const GfaCommentContext& c, const CommentTable* comments) {
  // The second condition keeps the unsigned index from going below zero near the start of the
  // address list.
  for (std::size_t k = 1; k <= kArgumentLookBack && k <= c.position; ++k) {
    if (comments == nullptr) return std::nullopt;
    const std::uint32_t a = c.addresses[c.position - k];
    const auto insn = decode_in(c, a);
    if (!insn) return std::nullopt;
    if (m::flow_of(insn->mnemonic_class) == m::FlowKind::Call) {
      const std::string* found = comments->find(a);
      if (found == nullptr) return std::nullopt;
      const std::string_view comment = *found;
      // Taking the part before the separator lets calls nest: an earlier comment whose front part
      // is "STR$( x% )" supplies exactly that as the argument here. Without a separator, only the
      // keyword is taken.
      if (const std::size_t dash = comment.find(kRestSeparator); dash != std::string_view::npos) {
        return std::string(trim(comment.substr(0, dash)));
      }
      if (auto split = split_gfa_keyword(comment)) return std::move(split->first);
      return std::nullopt;
    }
    // Beyond a break in straight-line flow, an earlier call need not have run before this one, so
    // its result is not assumed.
    if (gfa_ends_straight_line_flow(*insn)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_gfa_keyword(std::string_view text) {
  text = skip_white(text);
  std::size_t end = 0;
  while (end < text.size() && white_space_at(text.substr(end)) == 0) ++end;
  const std::string_view word = text.substr(0, end);
  if (word.empty()) return std::nullopt;
  // Only the part before "(" has to be a keyword, but the rest starts behind the whole word:
  // "INSTR(a$) finds" gives "INSTR" and "finds".
  const std::string_view head = word.substr(0, word.find('('));
  if (head.empty() || head.size() > kMaxKeywordLength) return std::nullopt;
  // A keyword cannot begin with "$", "%" or "_", although they may follow. Lower case is refused
  // throughout, so an ordinary sentence normally yields no keyword.
  if (!((head[0] >= '0' && head[0] <= '9') || (head[0] >= 'A' && head[0] <= 'Z'))) {
    return std::nullopt;
  }
  for (const char ch : head) {
    if (!keyword_char(ch)) return std::nullopt;
  }
  return std::pair{std::string(head), std::string(skip_white(text.substr(end)))};
}

GfaCallComment gfa_call_comment(const GfaCommentContext& c, std::string_view routine,
                                std::string_view description,
                                const CommentTable* comments) {
  const GfaCallSite site{.base = c.code.base,
                         .bytes = c.code.bytes,
                         .cpu = c.cpu,
                         .fpu = c.fpu,
                         .addresses = c.addresses,
                         .position = c.position,
                         .stops = c.stops,
                         .decode = c.services->decode,
                         .written_address_registers = c.services->written_address_registers,
                         .written_data_registers = c.services->written_data_registers};
  GfaCallArguments args = c.analyse_arguments(site, routine);
  // Only the notes are moved out; the sources and float texts in args are still needed below.
  GfaCallComment result{std::string(description), std::move(args.notes)};
  const std::span<const GfaParameter> params = c.parameters(routine);
  if (params.empty()) return result;

  const std::string_view name = short_routine_name(routine);
  const bool inline_routine = one_of(name, {"cosadd", "constr", "constos"});
  const auto loader_of = [&](std::size_t k) -> std::optional<std::uint32_t> {
    // A parameter without a known source, or with one outside the code, has no loader and is not
    // decoded.
    if (k >= args.sources.size() || !args.sources[k]) return std::nullopt;
    const std::uint32_t a = *args.sources[k];
    if (a < c.code.base || a - c.code.base >= c.code.bytes.size()) return std::nullopt;
    return a;
  };

  // The length is found in a pass of its own because the string may come earlier in the parameter
  // list. The first constant from 1 to 64 wins: with 5, inline text ends after 5 characters
  // instead of running into printable bytes behind it.
  std::int32_t limit = kDefaultInlineLimit;
  for (std::size_t k = 0; k < params.size(); ++k) {
    if (params[k].kind != GfaParameterKind::StringLength) continue;
    const auto loader = loader_of(k);
    if (!loader) continue;
    const auto insn = decode_in(c, *loader);
    if (!insn) continue;
    if (const auto q = quick_constant_of(*insn); q && *q >= 1 && *q <= kDefaultInlineLimit) {
      limit = *q;
      break;
    }
  }

  std::vector<std::optional<std::string>> entries;
  // The float texts describe a whole value, so several parameters of one float kind share one
  // entry: three FloatConstant parameters give one argument, not three.
  bool register_taken = false;
  bool float_taken = false;
  for (std::size_t k = 0; k < params.size(); ++k) {
    const GfaParameter& param = params[k];
    if (param.kind == GfaParameterKind::FloatConstant) {
      if (register_taken) continue;
      register_taken = true;
      entries.push_back(args.float_constant_text);
      continue;
    }
    if (param.kind == GfaParameterKind::FloatValue) {
      if (float_taken) continue;
      float_taken = true;
      if (args.float_value_text) entries.push_back(args.float_value_text);
      else if (args.float_constant_text) entries.push_back("D0:D2");
      else entries.emplace_back();
      continue;
    }
    std::optional<std::string> text;
    if (const auto loader = loader_of(k)) {
      text = loaded_argument(c, *loader, param, inline_routine, limit);
    }
    // The look-back is tried only for the first parameter of these routines, and only when its
    // loader gave no text.
    if (!text && k == 0 &&
        one_of(name, {"stos", "sadd", "cosadd", "chsadd", "istof", "wstof", "cstof", "xstos"})) {
      text = argument_from_call_before(c, comments);
    }
    entries.push_back(std::move(text));
  }

  bool any = false;
  // If nothing is known, the plain description says more than a list of question marks.
  for (const auto& e : entries) any = any || e.has_value();
  if (!any) return result;
  const auto split = split_gfa_keyword(description);
  if (!split) return result;

  std::string arguments;
  for (const auto& e : entries) {
    if (!arguments.empty()) arguments += ", ";
    // The "?" keeps later arguments in place: an unknown first and a known second one give "?, 3".
    arguments += e ? *e : "?";
  }
  std::string_view rest = split->second;
  if (rest.empty() || rest.starts_with('[')) {
    result.text = fmt::format("{}( {} )", split->first, arguments);
    return result;
  }
  if (rest.starts_with('(') && rest.ends_with(')')) {
    // Only a pair that encloses the whole rest goes: "(a)(b)" keeps its own.
    int depth = 0;
    std::size_t closes = std::string_view::npos;
    for (std::size_t k = 0; k < rest.size(); ++k) {
      if (rest[k] == '(') ++depth;
      if (rest[k] == ')' && --depth == 0) {
        closes = k;
        break;
      }
    }
    // In "(a)(b)" the first pair closes at index 2 while the last is 5, so nothing is removed. "(a
    // (b))" closes at 6, its last index, and becomes "a (b)". An unbalanced rest leaves closes at
    // npos and stays whole.
    if (closes == rest.size() - 1) rest = trim(rest.substr(1, rest.size() - 2));
  }
  result.text = fmt::format("{}( {} ){}{}", split->first, arguments, kRestSeparator, rest);
  return result;
}

GfaSlotDescription describe_gfa_a6_slot(const GfaSlotContext& c, std::int16_t displacement) {
  GfaSlotDescription d;
  // The cast extends the sign, and unsigned addition wraps as intended: A6 at 0x8000 with -4 gives
  // 0x7FFC. With A6 unknown, the address field holds just the extended displacement.
  const std::optional<std::uint32_t> target =
      c.a6 ? std::optional<std::uint32_t>(*c.a6 + static_cast<std::uint32_t>(displacement))
           : std::nullopt;
  d.address = target ? *target : static_cast<std::uint32_t>(displacement);
  if (target && *target >= c.code.base && *target - c.code.base < c.code.bytes.size()) {
    // The bytes at the target come first because they identify the code itself, whereas the
    // catalogue knows only a displacement.
    if (const GfaRoutineSample* sample =
            match_gfa_routine_prefix(c.code.bytes.subspan(*target - c.code.base))) {
      d.text = sample->description;
      d.routine_label = std::string(sample->label);
      return d;
    }
  }
  if (c.routine_at) {
    // The catalogue entry must pass the target check, which refuses a missing target, so with A6
    // unknown no catalogue name is given.
    if (const auto routine = c.routine_at(displacement);
        routine && c.call_targets != nullptr &&
        gfa_call_target_is_named(routine->label, target, *c.call_targets)) {
      d.text = routine->description;
      d.routine_label = std::string(routine->label);
      return d;
    }
  }
  if (target) {
    if (c.names != nullptr) {
      if (const auto it = c.names->find(*target); it != c.names->end()) {
        // A name found here sets only the text; routine_label stays unset because the name does
        // not identify a run-time routine.
        d.text = it->second;
        return d;
      }
    }
    if (c.labelled != nullptr && c.labelled->contains(*target)) {
      c.services->write_label(d.text, *target, c.label_base, c.lower_case, c.label_prefix, c.label_start);
      d.is_label = true;
      return d;
    }
    if ((*target & 1u) == 0) {
      // An even target with no name shows as its distance from variable_area: 0x1234 with the area
      // at 0x1000 gives $0234. Odd or unknown targets fall through to the displacement form.
      d.text = fmt::format("${:04X}", *target - c.variable_area);
      return d;
    }
  }
  std::string disp;
  c.services->write_number(disp, displacement);
  d.text = fmt::format("({}(A6))", disp);
  return d;
}

}  // namespace zuviz
