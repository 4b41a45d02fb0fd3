/*
 * Evaluates expression trees to an integer, a float, a relocatable value, a pending value or an
 * error. eval_expr walks the tree with its own stack, gives nodes without evaluated operands to
 * leaf_value and combines finished operands in unary_value, part_value and arithmetic. String
 * operators leave that walk: they read their operands through eval_string_value, which calls
 * eval_expr again for parts that are not text. Evaluation also has side effects, since it marks
 * symbols as referenced and may add to the context's unresolved list and log. An undefined symbol
 * is pending until the table's final pass, when it becomes an external relocation.
 */
#include "vq/assembler/expr_eval.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vq/assembler/execute_state.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = ExprValue::Kind;

constexpr std::string_view kDivisionByZero = "division by zero in expression";
constexpr std::string_view kNegateReloc = "cannot negate a relocatable symbol";
constexpr std::string_view kExternalDifference =
    "cannot subtract external symbols: neither has a value until link time, and a relocation can carry only one "
    "symbol";
constexpr std::string_view kNumericLabel =
    "undefined numeric label \xE2\x80\x94 a numeric label is scoped to the file, so it cannot be resolved by the "
    "linker either";

// Serves the queries and logical not. The comparison operators in arithmetic do not consult
// true_is_one and yield -1 for true.
std::int64_t truth(const EvalContext& c, bool v) { return v ? (c.true_is_one ? 1 : -1) : 0; }

// Toward zero, saturating; NaN is 0.
std::int64_t float_to_int(double d) {
  if (std::isnan(d)) return 0;
  // As a double this literal rounds up to 2^63, so the comparison catches each value too large for
  // the cast, which would otherwise be undefined.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Meant for integers and floats only: arithmetic deals with pending, error and relocatable
// operands before it calls this.
std::int64_t as_int(const ExprValue& v) { return v.kind == K::Float ? float_to_int(v.float_value) : v.value; }

// wrap and bits carry arithmetic through unsigned 64-bit numbers, where overflow wraps instead of
// being undefined.
std::int64_t wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Symbol values are stored as 32 unsigned bits; 0xFFFFFFFF is read as -1.
std::int64_t signed32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// A 32-bit value in a 64-bit number is taken as signed for the shifts.
std::int64_t shift_operand(std::int64_t a) {
  // 0x80000000 becomes -2147483648, so a right shift by 4 fills with ones. A number with a bit set
  // in its upper half, including a negative one, is left as it is.
  return (bits(a) >> 32) == 0 ? static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(a))) : a;
}

// Returns a copy, made while the guard still holds the lock, because the pointer into the tables
// must not be used after it is released.
std::optional<StringValue> string_var(const EvalContext& c, std::string_view name) {
  if (c.symbols == nullptr || !c.symbols->setstr) return std::nullopt;
  SetstrGuard g = lock_setstr_state(*c.symbols->setstr);
  const StringValue* v = lookup_string_var(g.tables(), name, c.scope);
  if (v == nullptr) return std::nullopt;
  return *v;
}

// Reduces any number of leading dots to exactly one, so x, .x and ..x all look up the same
// variable.
std::string dotted_local(std::string_view name) {
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  std::string out = ".";
  out.append(name);
  return out;
}

// The string variable a name node names, if any.
std::optional<StringValue> named_string_var(const EvalContext& c, const ExprNode& n) {
  if (n.kind == ExprKind::GlobalName) return string_var(c, n.name);
  if (n.kind == ExprKind::LocalName) return string_var(c, dotted_local(n.name));
  return std::nullopt;
}

// Needs a symbol table, which name_value checks first. A global listed in pending_globals is
// treated like a missing symbol even if it has an entry.
ExprValue symbol_value(const EvalContext& c, const AsmSymbol* s, std::string_view name, bool global) {
  AsmSymbolTable& t = *c.symbols;
  if (s == nullptr || (global && t.pending_globals.contains(std::string(name)))) {
    if (c.unresolved != nullptr) c.unresolved->emplace_back(name);
    // Before the final pass a later definition may still supply the value, so the result stays
    // pending. In the final pass it is left to the linker as an external reference.
    return t.final_pass ? ExprValue::reloc(SymbolSection::external_section(), 0) : ExprValue::pending();
  }
  switch (s->section.tag) {
    case SymbolSection::kAbsolute:
      // Order matters for absolute symbols: an override wins over a shadow value, which wins over
      // the table's own value. Overrides apply to global names only, shadow values to local ones
      // as well.
      if (global && c.use_absolute_overrides != 0) {
        if (const auto o = absolute_override(t, name)) return ExprValue::integer(*o);
      }
      if (c.use_shadow_values) {
        if (const auto shadow = t.shadow_values.find(std::string(name)); shadow != t.shadow_values.end()) {
          return ExprValue::integer(shadow->second);
        }
      }
      return ExprValue::integer(signed32(s->value));
    // The symbol's own value is ignored for an external; the relocation starts from offset 0.
    case SymbolSection::kExternal: return ExprValue::reloc(SymbolSection::external_section(s->section.external), 0);
    default: return ExprValue::reloc(s->section, signed32(s->value));
  }
}

ExprValue name_value(const EvalContext& c, const ExprNode& n) {
  if (c.symbols == nullptr) return ExprValue::pending();
  // A string variable hides a symbol of the same name, and reading it does not mark that symbol as
  // referenced.
  if (auto v = named_string_var(c, n)) return ExprValue::integer(string_value_as_number(*v));
  AsmSymbolTable& t = *c.symbols;
  if (n.kind == ExprKind::GlobalName) {
    // Noted before the lookup, so a name counts as referenced even when it is not defined yet.
    note_symbol_reference(t, n.name);
    return symbol_value(c, find_symbol(t, n.name), n.name, true);
  }
  // The expanded name is used for both the note and the lookup, so equal local names in different
  // scopes stay apart.
  const std::string q = qualify_local_name(c.scope, n.name, c.dotted_l_rule);
  note_symbol_reference(t, q);
  return symbol_value(c, find_symbol(t, q), q, false);
}

// In the absolute section the location is a plain number; elsewhere it is an offset that moves
// with the section. The id numbering must agree with section_of_id and section_id_of: named
// section 5 has id 9.
ExprValue location_value(const EvalContext& c) {
  switch (c.section_id) {
    case 0: return ExprValue::integer(c.location);
    case 1: return ExprValue::reloc({SymbolSection::kText, 0, 0}, c.location);
    case 2: return ExprValue::reloc({SymbolSection::kData, 0, 0}, c.location);
    case 3: return ExprValue::reloc({SymbolSection::kBss, 0, 0}, c.location);
    default:
      return ExprValue::reloc(SymbolSection::named(static_cast<std::uint16_t>(c.section_id - 4)), c.location);
  }
}

SymbolSection section_of_id(std::uint16_t id) {
  switch (id) {
    case 0: return SymbolSection::absolute();
    case 1: return {SymbolSection::kText, 0, 0};
    case 2: return {SymbolSection::kData, 0, 0};
    case 3: return {SymbolSection::kBss, 0, 0};
    default: return SymbolSection::named(static_cast<std::uint16_t>(id - 4));
  }
}

// Finds the nearest matching label in list order: forward references scan upward, backward ones
// scan down from the end. This relies on the lists being in source order.
ExprValue numeric_label_value(const EvalContext& c, const ExprNode& n) {
  if (c.symbols == nullptr) return ExprValue::pending();
  const bool forward = n.direction == 1;
  const auto fits = [&](const NumericLabelEntry& e) {
    if (e.number != n.local_number) return false;
    // A forward label must lie strictly after the location, while a backward one may sit exactly
    // on it. With location 8, a label at 8 answers a backward reference only.
    if (!c.ignore_label_positions && (forward ? e.position <= c.location : e.position > c.location)) return false;
    // In the absolute section a label from any section is accepted; elsewhere it must belong to
    // the current one.
    return c.section_id == 0 || section_id_of(e.section) == c.section_id;
  };
  // Once either record list is set, labels_before and labels_after are not used, even for a
  // direction whose own record list is null.
  if (c.numeric_before != nullptr || c.numeric_after != nullptr) {
    const auto entry = [](const NumericLabelRecord& r) {
      return NumericLabelEntry{SymbolSection{r.dest.kind, r.dest.extra, 0}, r.number, r.value};
    };
    if (forward && c.numeric_after != nullptr) {
      const std::vector<NumericLabelRecord>& list = *c.numeric_after;
      for (std::size_t i = c.numeric_after_start; i < list.size(); ++i) {
        const NumericLabelEntry e = entry(list[i]);
        if (fits(e)) return ExprValue::reloc(e.section, e.position);
      }
    } else if (!forward && c.numeric_before != nullptr) {
      const std::vector<NumericLabelRecord>& list = *c.numeric_before;
      // The count is capped at the list size, and the test before the decrement lets an empty
      // range end without wrapping below zero.
      for (std::size_t i = std::min(c.numeric_before_count, list.size()); i-- > 0;) {
        const NumericLabelEntry e = entry(list[i]);
        if (fits(e)) return ExprValue::reloc(e.section, e.position);
      }
    }
  } else if (forward) {
    for (const NumericLabelEntry& e : c.labels_after) {
      if (fits(e)) return ExprValue::reloc(e.section, e.position);
    }
  } else {
    for (auto it = c.labels_before.rbegin(); it != c.labels_before.rend(); ++it) {
      if (fits(*it)) return ExprValue::reloc(it->section, it->position);
    }
  }
  // A label that is still missing may yet appear in a later pass, so it becomes an error only in
  // the final one.
  return c.symbols->final_pass ? ExprValue::failure(std::string(kNumericLabel)) : ExprValue::pending();
}

ExprValue query_value(const EvalContext& c, const ExprNode& n) {
  const auto code = static_cast<MacroOperatorKind>(n.op);
  const bool one_name = n.operand_count == 1;
  // These two queries dereference the symbol table below, so without one they answer 0 here.
  if (c.symbols == nullptr && (code == MacroOperatorKind::Defined || code == MacroOperatorKind::Referenced)) {
    return ExprValue::integer(0);
  }
  switch (code) {
    case MacroOperatorKind::Defined:
      return one_name ? ExprValue::integer(truth(c, is_defined_or_string_var(*c.symbols, n.name))) : ExprValue::integer(0);
    case MacroOperatorKind::Referenced:
      return one_name ? ExprValue::integer(truth(c, was_referenced(*c.symbols, n.name))) : ExprValue::integer(0);
    case MacroOperatorKind::Streq:
      return n.operand_count == 2 ? ExprValue::integer(truth(c, n.name == n.name2)) : ExprValue::integer(0);
    case MacroOperatorKind::Macdef:
      if (!one_name) return ExprValue::integer(0);
      // The name is uppercased before the lookup, so foo matches only if the macro set holds FOO.
      return ExprValue::integer(truth(c, c.macros && c.macros->contains(ascii_uppercase(n.name))));
    case MacroOperatorKind::Abscount: return ExprValue::integer(c.context_number);
    case MacroOperatorKind::Date: return ExprValue::integer(c.context_word_a);
    case MacroOperatorKind::Time: return ExprValue::integer(c.context_word_b);
    case MacroOperatorKind::Filesize: {
      if (!one_name || !c.defined_values) return ExprValue::integer(0);
      // The lookup uses the name exactly as written; an unknown name gives 0.
      const auto it = c.defined_values->find(std::string(n.name));
      return ExprValue::integer(it == c.defined_values->end() ? 0 : it->second);
    }
    default: return ExprValue::integer(0);
  }
}

void log_value(const EvalContext& c, const ExprNode& n, const ExprValue& v) {
  if (!c.eval_log) return;
  // Held until the entry is stored, because contexts can share one log.
  const ExclusiveUse::Hold hold(c.eval_log->use);
  c.eval_log->entries.push_back({{n.start, n.end}, v});
}

// Folds a unary operator on an integer. Pending and error values pass through, so the cause
// reaches the caller unchanged.
ExprValue unary_value(const EvalContext& c, const ExprNode& n, ExprValue v) {
  switch (v.kind) {
    case K::Int: {
      const std::int64_t x = v.value;
      switch (n.unary_op()) {
        // Subtracting from 0 in unsigned arithmetic lets the smallest 64-bit number wrap to itself
        // instead of overflowing.
        case UnaryOp::Neg: return ExprValue::integer(wrap(0 - bits(x)));
        // Yields the index of the highest set bit of the magnitude: 40 gives 5 and -8 gives 3.
        // Both 0 and 1 give 0.
        case UnaryOp::HighBit: {
          const std::uint64_t m = x < 0 ? 0 - bits(x) : bits(x);
          int top = 0;
          for (int i = 63; i >= 0; --i) {
            if ((m >> i) & 1u) {
              top = i;
              break;
            }
          }
          return ExprValue::integer(top);
        }
        case UnaryOp::Not:
          // The context chooses the meaning: for 5, logical not gives 0 and bitwise not gives -6.
          return ExprValue::integer(c.logical_not ? truth(c, x == 0) : wrap(~bits(x)));
      }
      return ExprValue::integer(0);
    }
    case K::Float:
      if (n.unary_op() == UnaryOp::Neg) v.float_value = -v.float_value;
      return v;
    // Reached for each unary operator on a relocatable value, not just for negation.
    case K::Reloc: return ExprValue::failure(std::string(kNegateReloc));
    default: return v;
  }
}

// For 0x12345678 the high word is 0x1234 and the low byte 0x78. Values that are not integers pass
// through whole, so a relocatable operand keeps its full value here.
ExprValue part_value(const ExprNode& n, ExprValue v) {
  if (v.kind != K::Int) return v;
  const auto u = bits(v.value);
  return ExprValue::integer(n.kind == ExprKind::HighWord ? static_cast<std::int64_t>((u >> 16) & 0xFFFF)
                                                         : static_cast<std::int64_t>(u & 0xFF));
}

// Combines two finished operands. The checks come in a fixed order: zero products, pending,
// errors, relocatable values, and then plain integer arithmetic, into which floats are truncated
// first, so 1.5 + 1.5 gives 2.
ExprValue arithmetic(const EvalContext& c, BinaryOp op, const ExprValue& l, const ExprValue& r) {
  // Zero times a pending or relocatable value is 0 whatever that value turns out to be, so this
  // must precede the pending test. An error on the other side still wins.
  if (op == BinaryOp::Mul && ((l.kind == K::Int && l.value == 0) || (r.kind == K::Int && r.value == 0))) {
    if (l.kind == K::Error) return l;
    if (r.kind == K::Error) return r;
    return ExprValue::integer(0);
  }
  // Pending outranks an error: with one of each, the error stays hidden until the pending side is
  // resolved.
  if (l.kind == K::Pending || r.kind == K::Pending) return ExprValue::pending();
  if (l.kind == K::Error) return l;
  if (r.kind == K::Error) return r;
  const bool lr = l.kind == K::Reloc;
  const bool rr = r.kind == K::Reloc;
  if (lr || rr) {
    if (op == BinaryOp::Add) {
      if (lr && r.kind == K::Int) return ExprValue::reloc(l.section, wrap(bits(l.value) + bits(r.value)));
      if (rr && l.kind == K::Int) return ExprValue::reloc(r.section, wrap(bits(l.value) + bits(r.value)));
      // Neither two relocatable values nor a relocatable value and a float have a sum that one
      // relocation could express here.
      return ExprValue::pending();
    }
    if (op == BinaryOp::Sub) {
      if (lr && r.kind == K::Int) return ExprValue::reloc(l.section, wrap(bits(l.value) - bits(r.value)));
      if (lr && rr) {
        const bool le = l.section.tag == SymbolSection::kExternal;
        const bool re = r.section.tag == SymbolSection::kExternal;
        if (le && re) return ExprValue::failure(std::string(kExternalDifference));
        if (le || !same_section(l.section, r.section)) return ExprValue::pending();
        // Within one section the base cancels out, so labels at offsets 40 and 16 give the plain
        // integer 24.
        return ExprValue::integer(wrap(bits(l.value) - bits(r.value)));
      }
      if (rr && l.kind == K::Int) {
        // The integer is read as an offset in the current section, so it can be subtracted from
        // only when the symbol lies there too. In text, 100 minus a text label at 40 gives 60.
        if (c.section_id != 0 && same_section(section_of_id(c.section_id), r.section)) {
          return ExprValue::integer(wrap(bits(l.value) - bits(r.value)));
        }
        return ExprValue::pending();
      }
      return ExprValue::pending();
    }
    return ExprValue::pending();
  }
  const std::int64_t a = as_int(l);
  const std::int64_t b = as_int(r);
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  switch (op) {
    case BinaryOp::Add: return ExprValue::integer(wrap(bits(a) + bits(b)));
    case BinaryOp::Sub: return ExprValue::integer(wrap(bits(a) - bits(b)));
    case BinaryOp::Mul: return ExprValue::integer(wrap(bits(a) * bits(b)));
    case BinaryOp::Div:
      if (b == 0) return ExprValue::failure(std::string(kDivisionByZero));
      // This quotient does not fit in 64 bits and the division would be undefined, so the result
      // wraps back to the minimum.
      if (a == kMin && b == -1) return ExprValue::integer(kMin);
      return ExprValue::integer(a / b);
    case BinaryOp::Mod:
      if (b == 0) return ExprValue::failure(std::string(kDivisionByZero));
      // The remainder by -1 is 0 for each dividend, and answering directly avoids the same
      // overflow.
      if (b == -1) return ExprValue::integer(0);
      return ExprValue::integer(a % b);
    case BinaryOp::And: return ExprValue::integer(a & b);
    case BinaryOp::Or: return ExprValue::integer(a | b);
    case BinaryOp::Xor: return ExprValue::integer(a ^ b);
    case BinaryOp::ShiftLeft:
      // The unsigned view turns a negative count into a huge one, so this single test covers
      // negative counts and counts of 32 or more.
      if (bits(b) >= 32) return ExprValue::integer(0);
      // The result is not cut to 32 bits: 1 shifted by 31 is 2147483648.
      return ExprValue::integer(wrap(bits(shift_operand(a)) << b));
    // A negative count shifts by 0 and a large one by 63, which leaves only the sign: 0 or -1.
    case BinaryOp::ShiftRight: return ExprValue::integer(shift_operand(a) >> std::clamp<std::int64_t>(b, 0, 63));
    case BinaryOp::CmpEq: return ExprValue::integer(a == b ? -1 : 0);
    case BinaryOp::CmpNe: return ExprValue::integer(a != b ? -1 : 0);
    case BinaryOp::CmpGt: return ExprValue::integer(a > b ? -1 : 0);
    case BinaryOp::CmpLt: return ExprValue::integer(a < b ? -1 : 0);
    case BinaryOp::CmpGe: return ExprValue::integer(a >= b ? -1 : 0);
    case BinaryOp::CmpLe: return ExprValue::integer(a <= b ? -1 : 0);
    default: return ExprValue::integer(0);
  }
}

// The same white space as the readings of a string value's texts: a key
// from a CR LF line must find the item its text names.
constexpr bool is_key_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s) {
  while (!s.empty() && is_key_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_key_white(s.back())) s.remove_suffix(1);
  return std::string(s);
}

StringValue as_list(const std::vector<std::string>& texts) {
  StringValue v;
  v.kind = StringValue::Kind::List;
  v.items = texts;
  return v;
}

// The texts are joined first and converted once, so the conversion sees the whole text and not
// separate pieces.
std::string joined_bytes(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t;
  return source_text_to_byte_string(all);
}

// The result depends on which sides are lists. Two lists give the 1-based position of the left's
// first item in the right; a text and a list select an item by number; a list and a text append;
// two texts are joined. An operand that is not text returns its own value, such as pending.
ExprValue list_operator(const EvalContext& c, const ExprNode& n) {
  StringResult l = eval_string_value(c, *n.left);
  if (!l.is_string) return l.value;
  StringResult r = eval_string_value(c, *n.right);
  if (!r.is_string) return r.value;
  const std::string key = l.texts.empty() ? std::string() : trimmed(l.texts.front());
  if (l.list && r.list) {
    for (std::size_t i = 0; i < r.texts.size(); ++i) {
      // Positions count from 1 because 0 means not found. The match ignores ASCII case and outer
      // white space.
      if (equals_ascii_nocase(trimmed(r.texts[i]), key)) return ExprValue::integer(static_cast<std::int64_t>(i + 1));
    }
    return ExprValue::integer(0);
  }
  if (!l.list && r.list) {
    std::uint64_t k = 0;
    // Nineteen decimal digits stay below 2^64, so the loop cannot overflow k.
    if (key.empty() || key.size() > 19) return ExprValue::integer(0);
    for (const char ch : key) {
      if (ch < '0' || ch > '9') return ExprValue::integer(0);
      k = k * 10 + static_cast<unsigned>(ch - '0');
    }
    // The index is 1-based: with two items, 1 and 2 select one, while 0 and 3 give 0.
    if (k < 1 || k > r.texts.size()) return ExprValue::integer(0);
    StringValue one;
    one.kind = StringValue::Kind::List;
    one.items.push_back(r.texts[k - 1]);
    return ExprValue::integer(string_value_as_number(one));
  }
  if (l.list && !r.list) {
    StringValue target = as_list(l.texts);
    StringValue piece;
    piece.bytes = joined_bytes(r.texts);
    string_value_append(target, std::move(piece));
    return ExprValue::integer(string_value_as_number(target));
  }
  StringValue both;
  both.bytes = joined_bytes(l.texts) + joined_bytes(r.texts);
  return ExprValue::integer(string_value_as_number(both));
}

ExprValue index_operator(const EvalContext& c, const ExprNode& n) {
  const ExprValue l = eval_expr(c, *n.left);
  // A string variable also evaluates to an integer, so when both sides are string variables this
  // case wins: the left supplies the position and the right the bytes.
  if (l.kind == K::Int) {
    if (auto v = named_string_var(c, *n.right)) return ExprValue::integer(string_value_byte_at(*v, l.value));
  }
  const ExprValue r = eval_expr(c, *n.right);
  if (r.kind == K::Int) {
    // The reverse order, variable then number, reads a list element through a different helper
    // than the byte lookup above.
    if (auto v = named_string_var(c, *n.left)) return ExprValue::integer(string_value_element_as_number(*v, r.value));
  }
  return ExprValue::integer(0);
}

// These operators need their operands as text or as names, so eval_expr must not reduce the
// operands to numbers first.
bool is_string_binary(const ExprNode& n) {
  if (n.kind != ExprKind::Binary) return false;
  const BinaryOp op = n.binary_op();
  return op == BinaryOp::ByteOf || op == BinaryOp::Concat || op == BinaryOp::Search;
}

ExprValue leaf_value(const EvalContext& c, const ExprNode& n) {
  switch (n.kind) {
    case ExprKind::IntLiteral: return ExprValue::integer(n.int_value);
    case ExprKind::FloatLiteral: return ExprValue::floating(n.float_value);
    case ExprKind::ConcatEnd: return ExprValue::integer(0);
    case ExprKind::StringLiteral: {
      StringValue v;
      v.bytes = n.bytes;
      return ExprValue::integer(string_value_as_number(v));
    }
    case ExprKind::Location: return location_value(c);
    case ExprKind::GlobalName:
    case ExprKind::LocalName: {
      ExprValue v = name_value(c, n);
      // Names and macro operators are the values that go to the log, each with its source range;
      // literals and computed results are not recorded.
      log_value(c, n, v);
      return v;
    }
    case ExprKind::NumericLocalRef: return numeric_label_value(c, n);
    case ExprKind::MacroOperator: {
      ExprValue v = query_value(c, n);
      log_value(c, n, v);
      return v;
    }
    default: break;
  }
  if (n.kind == ExprKind::Binary) {
    switch (n.binary_op()) {
      case BinaryOp::ByteOf: return index_operator(c, n);
      case BinaryOp::Search: return list_operator(c, n);
      default: {
        StringResult s = eval_string_value(c, n);
        if (!s.is_string) return s.value;
        // A list keeps its items separate; a single text is converted to bytes before it is read
        // as a number.
        StringValue v = s.list ? as_list(s.texts) : StringValue{};
        if (!s.list && !s.texts.empty()) v.bytes = source_text_to_byte_string(s.texts.front());
        return ExprValue::integer(string_value_as_number(v));
      }
    }
  }
  return ExprValue::integer(0);
}

}  // namespace

// Absolute and external sections both map to 0, so an id of 0 alone does not prove that a symbol
// is absolute.
std::uint16_t section_id_of(SymbolSection s) {
  switch (s.tag) {
    case SymbolSection::kText: return 1;
    case SymbolSection::kData: return 2;
    case SymbolSection::kBss: return 3;
    // Adding in 32 bits and capping keeps a large index from wrapping onto a low id: 65533 + 4
    // would otherwise become 1, the id of text.
    case SymbolSection::kNamed: return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{s.index} + 4, 0xFFFF));
    default: return 0;
  }
}

// Each finished node leaves exactly one value on the values stack, and the last one is the result.
// Both operands are evaluated in full, with no short circuit, so the side effects of both take
// place.
ExprValue eval_expr(const EvalContext& c, const ExprNode& root) {
  // Post-order on an explicit stack: a left-deep chain of any length needs
  // no native stack.
  struct Frame {
    const ExprNode* node;
    bool operands_done;
  };
  std::vector<Frame> work{{&root, false}};
  std::vector<ExprValue> values;
  while (!work.empty()) {
    const Frame f = work.back();
    work.pop_back();
    const ExprNode& n = *f.node;
    const bool unary = (n.kind == ExprKind::Unary || n.kind == ExprKind::HighWord || n.kind == ExprKind::LowByte) &&
                       n.left != nullptr;
    const bool binary = n.kind == ExprKind::Binary && !is_string_binary(n) && n.left && n.right;
    if (!f.operands_done && (unary || binary)) {
      // The node goes back under its operands and is met again once they are done. The right
      // operand is pushed before the left so that the left is evaluated first.
      work.push_back({&n, true});
      if (binary) work.push_back({n.right.get(), false});
      work.push_back({n.left.get(), false});
      continue;
    }
    if (unary) {
      ExprValue v = std::move(values.back());
      values.pop_back();
      values.push_back(n.kind == ExprKind::Unary ? unary_value(c, n, std::move(v)) : part_value(n, std::move(v)));
    } else if (binary) {
      // The right operand finished last, so it is on top. Swapping the two pops would turn a - b
      // into b - a.
      ExprValue r = std::move(values.back());
      values.pop_back();
      ExprValue l = std::move(values.back());
      values.pop_back();
      values.push_back(arithmetic(c, n.binary_op(), l, r));
    } else {
      values.push_back(leaf_value(c, n));
    }
  }
  return values.empty() ? ExprValue::integer(0) : std::move(values.back());
}

// Evaluates with a fresh context that has only the symbols and the location set. A result with no
// absolute value reports one diagnostic for the given range and returns 0, so the sink is what
// tells a failure from a real 0.
std::int64_t eval_absolute(AsmSymbolTable& symbols, std::uint32_t location, const ExprNode& node,
                           std::uint32_t start, std::uint32_t end, DiagnosticSink& sink, std::string_view file) {
  EvalContext c;
  c.symbols = &symbols;
  c.location = location;
  const ExprValue v = eval_expr(c, node);
  switch (v.kind) {
    case K::Int: return v.value;
    case K::Float: return float_to_int(v.float_value);
    case K::Pending:
      push_asm_error(sink, DiagnosticCategory::ExprError, file, start, end, "undefined symbol in expression");
      return 0;
    case K::Reloc:
      push_asm_error(sink, DiagnosticCategory::ExprError, file, start, end,
                     "expected absolute expression, got relocatable");
      return 0;
    case K::Error: push_asm_error(sink, DiagnosticCategory::ExprError, file, start, end, v.error); return 0;
  }
  return 0;
}

// Reads an operand as one text or a list of texts. If is_string is false, value holds what
// evaluation gave instead, such as a pending or relocatable value, and callers pass it on.
StringResult eval_string_value(const EvalContext& c, const ExprNode& node) {
  StringResult out;
  if (node.kind == ExprKind::StringLiteral) {
    StringValue v;
    v.bytes = node.bytes;
    out.is_string = true;
    out.texts.push_back(string_value_text(v));
    return out;
  }
  if (node.kind == ExprKind::ConcatEnd) {
    out.is_string = true;
    // An end marker alone is an empty list, not an empty text.
    out.list = true;
    return out;
  }
  if (node.kind == ExprKind::Binary && node.binary_op() == BinaryOp::Concat) {
    // The chain nests to the left: walk its spine, then take the parts in
    // source order.
    std::vector<const ExprNode*> parts;
    // For a chain of a, b and c the walk collects c, b, a, and the reverse loop below restores the
    // order. Walking the spine avoids one recursive call per part.
    const ExprNode* at = &node;
    while (at->kind == ExprKind::Binary && at->binary_op() == BinaryOp::Concat && at->left && at->right) {
      parts.push_back(at->right.get());
      at = at->left.get();
    }
    parts.push_back(at);
    out.is_string = true;
    out.list = true;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      // The end marker adds no item, so a part followed only by the marker makes a list of one.
      if ((*it)->kind == ExprKind::ConcatEnd) continue;
      StringResult part = eval_string_value(c, **it);
      // One part without a text value makes the whole list unusable; the texts gathered so far are
      // dropped.
      if (!part.is_string) return part;
      // A part that is itself a list is flattened into the result.
      for (std::string& t : part.texts) out.texts.push_back(std::move(t));
    }
    return out;
  }
  // Checked before eval_expr, which would turn the variable into a number and lose its text and
  // items.
  if (auto v = named_string_var(c, node)) {
    out.is_string = true;
    out.list = v->is_list();
    if (v->is_list()) {
      out.texts = v->items;
    } else {
      out.texts.push_back(string_value_text(*v));
    }
    return out;
  }
  ExprValue v = eval_expr(c, node);
  if (v.kind == K::Int) {
    out.is_string = true;
    // A number takes part as its decimal text, so 1 + 2 becomes the text 3.
    out.texts.push_back(std::to_string(v.value));
    return out;
  }
  out.value = std::move(v);
  return out;
}

}  // namespace vq::assembler
