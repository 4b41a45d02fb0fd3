/*
 * Turns the symbolic values of a routine's data flow into short C-like text. A value first becomes
 * a `CTerm`, which is a constant, a text or a base with a displacement, so that nested sums can
 * fold before `render_c_value` writes the string. `CExpressionRenderer` puts in names from the
 * unit's symbols, the routine's contract and its calls, and falls back to `plain_value_text` where
 * no name fits. The `in_line` flag marks a value inside a larger expression, where small constants
 * and calls are written differently. The functions for call arguments, fill bytes and branch
 * operands add their own special cases to this path.
 */
#include "cview/c_expression.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "cview/c_render.hpp"
#include "cview/call_evaluation.hpp"

namespace zuviz {

namespace {

// The low 8, 16 or 32 bits of `v` read as a signed number.
std::int64_t cx_signed_at_width(std::uint32_t v, std::uint8_t bytes) {
  // The value is cut to its low bits and then read as signed: $FFFC gives -4 at 2 bytes but 65532
  // at 4. Widths other than 1 and 2 are read as 32 bits.
  if (bytes == 1) return static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
  if (bytes == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  return static_cast<std::int32_t>(v);
}

// Folding wraps like the machine would rather than overflow in C++.
std::int64_t cx_wrapping_add(std::int64_t a, std::int64_t b) {
  // The sum is formed unsigned, where overflow wraps by definition; signed overflow would be
  // undefined behaviour.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t cx_wrapping_subtract(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// The symbol of an arithmetic operation; other names stay as they are.
std::string_view cx_operation_symbol(std::string_view operation) {
  if (operation == "add") return "+";
  if (operation == "subtract") return "-";
  if (operation == "and") return "&";
  if (operation == "or") return "|";
  if (operation == "eor" || operation == "xor") return "^";
  // This view points into the caller's string, so it must be used while the operation's record
  // lives.
  return operation;
}

// Writes a value without symbol table, contract or calls. The pointer of a dereference and both
// operands of an operation must be set, as they are followed without a test.
std::string cx_plain(const SymbolicValue& value, std::size_t depth) {
  // Records never nest deeper than this; a value that does is not shown.
  if (depth > kMaxSymbolicNesting) return "?";
  return std::visit(
      [&](const auto& kind) -> std::string {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, SymUnknown>) {
          return "?";
        } else if constexpr (std::is_same_v<K, SymSymbolicAddress>) {
          if (kind.symbol.offset == 0) return kind.symbol.symbol;
          return fmt::format("{}{:+}", kind.symbol.symbol, kind.symbol.offset);
        } else if constexpr (std::is_same_v<K, SymConstant>) {
          const std::uint32_t v = kind.value;
          // Below 10000 a constant is decimal at any width. Only a 4-byte value is also tried as a
          // small negative, so $FFFFFFFE gives -2 while the word $FFFE stays $FFFE.
          if (v < 10000) return fmt::format("{}", v);
          if (value.bytes == 4) {
            const auto s = static_cast<std::int32_t>(v);
            if (s >= -9999 && s <= -1) return fmt::format("{}", s);
          }
          if (value.bytes == 2 && v < 0x10000) return fmt::format("${:04X}", v);
          return fmt::format("${:08X}", v);
        } else if constexpr (std::is_same_v<K, SymAddress>) {
          return fmt::format("${:08X}", kind.address);
        } else if constexpr (std::is_same_v<K, SymEntryRegister>) {
          return "incoming " + format_register(kind.reg);
        } else if constexpr (std::is_same_v<K, SymEntryStack>) {
          return fmt::format("entry SP+{}", kind.offset);
        } else if constexpr (std::is_same_v<K, SymStackAddress>) {
          return fmt::format("local SP{:+}", kind.offset);
        } else if constexpr (std::is_same_v<K, SymMemory>) {
          return fmt::format("contents of ${:08X}", kind.address);
        } else if constexpr (std::is_same_v<K, SymDereference>) {
          return "contents of " + cx_plain(*kind.pointer, depth + 1);
        } else if constexpr (std::is_same_v<K, SymCallResult>) {
          return "callee " + format_register(kind.reg);
        } else {
          static_assert(std::is_same_v<K, SymArithmetic>);
          return fmt::format("({} {} {})", cx_plain(*kind.left, depth + 1), cx_operation_symbol(kind.operation),
                             cx_plain(*kind.right, depth + 1));
        }
      },
      value.kind);
}

// The width a parameter of this type occupies, for matching it with a
// value; none for types that never match (an integer of open width among
// them).
std::optional<std::uint32_t> cx_parameter_width(const CType& type) {
  if (const auto* i = std::get_if<CTypeInteger>(&type)) {
    if (!i->bytes) return std::nullopt;
    return *i->bytes;
  }
  if (std::holds_alternative<CTypePointer>(type)) return 4;
  if (const auto* f = std::get_if<CTypeFloat>(&type)) return f->bytes;
  // Value widths reach `cx_parameter_for` as a single byte, so an aggregate of 256 bytes or more
  // can have no value of its width.
  if (const auto* g = std::get_if<CTypeAggregate>(&type); g != nullptr && g->bytes < 256) return g->bytes;
  return std::nullopt;
}

// The first contract parameter passed where `matches` says whose type has
// the value's width; null without a contract or a parameter list.
template <typename Matches>
const ContractParameter* cx_parameter_for(const RoutineFlow& flow, std::uint8_t bytes, Matches matches) {
  if (!flow.contract || !flow.contract->parameters) return nullptr;
  for (const ContractParameter& p : *flow.contract->parameters) {
    // Place and width must both agree: a word read from a register that carries a 4-byte parameter
    // finds nothing, so a part does not take the name of the whole.
    if (matches(p.location) && cx_parameter_width(p.ty) == std::uint32_t{bytes}) return &p;
  }
  return nullptr;
}

// A name such as stack+8 only repeats a position, so the callers prefer the plain text to it.
bool cx_placeholder_name(std::string_view name) { return name.size() >= 6 && name.starts_with("stack+"); }

// Holds references only, so the unit and the flow must outlive it; `render_c_expression` builds
// one for each call.
class CExpressionRenderer {
 public:
  CExpressionRenderer(const FunctionDiscovery& unit, const RoutineFlow& flow) : unit_(unit), flow_(flow) {}

  // Only dereferences and arithmetic recurse, and they raise `depth`. `plain_value_text` starts
  // again at depth 0, which adds no nesting because the kinds handed to it here contain no further
  // values.
  CTerm render(const SymbolicValue& value, bool in_line, std::size_t depth) const {
    if (depth > kMaxSymbolicNesting) return CTermText{"?"};
    return std::visit(
        [&](const auto& kind) -> CTerm {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, SymConstant>) {
            // Only in line does a small constant become a `CTermConst` that `arithmetic` can fold;
            // the word $FFFC is -4 here but $FFFC when it stands alone. A larger one stays an
            // opaque text: $00012345 plus 4 becomes (4 + $00012345).
            if (in_line) {
              const std::int64_t n = cx_signed_at_width(kind.value, value.bytes);
              if (n >= -9999 && n <= 9999) return CTermConst{n};
            }
            return CTermText{plain_value_text(value)};
          } else if constexpr (std::is_same_v<K, SymAddress>) {
            if (const auto name = name_of(kind.address)) return CTermText{*name};
            return CTermText{plain_value_text(value)};
          } else if constexpr (std::is_same_v<K, SymMemory>) {
            if (const auto name = name_of(kind.address)) return CTermText{"contents of " + *name};
            return CTermText{plain_value_text(value)};
          } else if constexpr (std::is_same_v<K, SymEntryRegister>) {
            return entry_register(kind.reg, value);
          } else if constexpr (std::is_same_v<K, SymEntryStack>) {
            return entry_stack(kind.offset, value);
          } else if constexpr (std::is_same_v<K, SymDereference>) {
            // The pointer is rendered as a value standing alone, so a call directly under it reads
            // as a result and not as `name()`.
            return CTermText{"contents of " + render_c_value(render(*kind.pointer, false, depth + 1))};
          } else if constexpr (std::is_same_v<K, SymCallResult>) {
            return call_result(kind, value, in_line);
          } else if constexpr (std::is_same_v<K, SymArithmetic>) {
            return arithmetic(kind, depth);
          } else {
            return CTermText{plain_value_text(value)};
          }
        },
        value.kind);
  }

 private:
  std::optional<std::string> name_of(std::uint32_t address) const {
    // Only the exact address has a name; an address inside a named object is not turned into a
    // symbol plus an offset.
    const auto it = unit_.symbol_names.find(address);
    if (it == unit_.symbol_names.end()) return std::nullopt;
    return it->second;
  }

  CTerm entry_register(const Register& reg, const SymbolicValue& value) const {
    const ContractParameter* p = cx_parameter_for(flow_, value.bytes, [&](const ValueLocation& l) {
      const auto* r = std::get_if<LocationRegister>(&l.where);
      return r != nullptr && r->reg == reg;
    });
    // A parameter named after its own register says no more than the
    // plain text does.
    if (p != nullptr && !cx_placeholder_name(p->name) && p->name != format_register(reg)) return CTermText{p->name};
    return CTermText{plain_value_text(value)};
  }

  CTerm entry_stack(std::int64_t offset, const SymbolicValue& value) const {
    // The return address fills offsets 0 to 3, so stack arguments start at 4. A lower offset gets
    // a name only from a contract parameter placed exactly there.
    if (offset > 3) return CTermText{incoming_argument_name(flow_, offset, value.bytes)};
    const ContractParameter* p = cx_parameter_for(flow_, value.bytes, [&](const ValueLocation& l) {
      const auto* s = std::get_if<LocationStack>(&l.where);
      return s != nullptr && std::int64_t{s->offset} == offset;
    });
    if (p != nullptr && !p->name.starts_with("stack+")) return CTermText{p->name};
    return CTermText{plain_value_text(value)};
  }

  CTerm call_result(const SymCallResult& result, const SymbolicValue& value, bool in_line) const {
    // The value records just the call's address and a register; the call fact at that address
    // supplies the name and the place of the result.
    const auto call = std::ranges::find(flow_.calls, result.call, &CallFact::address);
    if (call == flow_.calls.end()) return CTermText{plain_value_text(value)};
    if (in_line) {
      // Tried before the name is looked at, so even an unnamed call can become a constant that the
      // enclosing arithmetic folds. A value standing alone skips this and keeps the callee's name.
      if (const auto answer = evaluate_call_operation(unit_.routines, *call)) return CTermConst{answer->value};
    }
    if (!call->name) return CTermText{plain_value_text(value)};
    const auto* r = std::get_if<LocationRegister>(&call->result.where);
    if (r != nullptr && r->reg == result.reg) {
      return CTermText{in_line ? fmt::format("{}()", *call->name) : fmt::format("{} result", *call->name)};
    }
    // The register is not the call's single result register, as with a result in a register pair,
    // so the text names it to tell the parts apart.
    return CTermText{fmt::format("{} {} result", *call->name, format_register(result.reg))};
  }

  CTerm arithmetic(const SymArithmetic& op, std::size_t depth) const {
    // Both operands are rendered in line, so small constants arrive as `CTermConst` and nested
    // sums as `CTermOffset`.
    CTerm left = render(*op.left, true, depth + 1);
    CTerm right = render(*op.right, true, depth + 1);
    const auto* lc = std::get_if<CTermConst>(&left);
    const auto* rc = std::get_if<CTermConst>(&right);
    // Reads `left` and `right` by reference, so it must not run once a branch has moved a text out
    // of them; those branches return at once.
    const auto both = [&](std::string_view symbol) {
      return CTermText{fmt::format("({} {} {})", render_c_value(left), symbol, render_c_value(right))};
    };
    if (op.operation == "add") {
      if (lc != nullptr && rc != nullptr) return CTermConst{cx_wrapping_add(lc->value, rc->value)};
      if (lc != nullptr || rc != nullptr) {
        const std::int64_t c = lc != nullptr ? lc->value : rc->value;
        // The constant may stand on either side. In ((x + 4) + 8) the inner sum arrives as base x
        // with displacement 4, and the outer one makes it 12, written (12 + x).
        CTerm& other = lc != nullptr ? right : left;
        if (auto* t = std::get_if<CTermText>(&other)) return CTermOffset{std::move(t->text), c};
        if (auto* o = std::get_if<CTermOffset>(&other)) {
          return CTermOffset{std::move(o->base), cx_wrapping_add(o->displacement, c)};
        }
      }
      return both("+");
    }
    if (op.operation == "subtract") {
      if (lc != nullptr && rc != nullptr) return CTermConst{cx_wrapping_subtract(lc->value, rc->value)};
      // Here (x + 12) - 4 becomes displacement 8. The order counts, so a constant on the left does
      // not fold, and a plain text less a constant stays as (x - 4).
      if (auto* o = std::get_if<CTermOffset>(&left); o != nullptr && rc != nullptr) {
        return CTermOffset{std::move(o->base), cx_wrapping_subtract(o->displacement, rc->value)};
      }
      return both("-");
    }
    if (op.operation == "and" || op.operation == "or" || op.operation == "eor" || op.operation == "xor") {
      const std::string_view symbol = cx_operation_symbol(op.operation);
      if (lc != nullptr && rc != nullptr) {
        // The operands are already sign-extended to 64 bits: the word $FF00 came in as -256, and
        // with $0FF0 (4080) it gives 3840, which is $0F00.
        if (symbol == "&") return CTermConst{lc->value & rc->value};
        if (symbol == "|") return CTermConst{lc->value | rc->value};
        return CTermConst{lc->value ^ rc->value};
      }
      // The constant is the mask and goes last, whichever side it came from.
      if (lc != nullptr && std::holds_alternative<CTermText>(right)) {
        return CTermText{fmt::format("({} {} {})", std::get<CTermText>(right).text, symbol, lc->value)};
      }
      if (rc != nullptr && std::holds_alternative<CTermText>(left)) {
        return CTermText{fmt::format("({} {} {})", std::get<CTermText>(left).text, symbol, rc->value)};
      }
      return both(symbol);
    }
    // Any other operation is never folded, even between two constants; its name stands between the
    // operands.
    return both(op.operation);
  }

  const FunctionDiscovery& unit_;
  const RoutineFlow& flow_;
};

}  // namespace

std::string plain_value_text(const SymbolicValue& value) { return cx_plain(value, 0); }

CTerm render_c_expression(const FunctionDiscovery& unit, const RoutineFlow& flow, const SymbolicValue& value,
                          bool in_line) {
  return CExpressionRenderer(unit, flow).render(value, in_line, 0);
}

std::string render_c_value(const CTerm& term) {
  if (const auto* c = std::get_if<CTermConst>(&term)) return fmt::format("{}", c->value);
  if (const auto* t = std::get_if<CTermText>(&term)) return t->text;
  const auto& o = std::get<CTermOffset>(term);
  // Sums that cancel out leave the base alone. Otherwise the displacement goes first and keeps its
  // sign, as in (-4 + x).
  if (o.displacement == 0) return o.base;
  return fmt::format("({} + {})", o.displacement, o.base);
}

std::string c_expression_text(const FunctionDiscovery& unit, const RoutineFlow& flow, const SymbolicValue& value) {
  return render_c_value(render_c_expression(unit, flow, value, false));
}

std::optional<std::string> call_argument_text(const FunctionDiscovery& unit, const RoutineFlow& flow,
                                              const CallFact& call, std::size_t index) {
  if (index >= call.arguments.size()) return std::nullopt;
  const SymbolicValue& value = call.arguments[index].value;
  // Only a value that is unknown as a whole is refused; an unknown part inside a sum still gives a
  // text such as (4 + ?).
  if (std::holds_alternative<SymUnknown>(value.kind)) return std::nullopt;
  return c_expression_text(unit, flow, value);
}

std::string fill_value_text(const FunctionDiscovery& unit, const RoutineFlow& flow, const CallArgument& argument) {
  const auto* c = std::get_if<SymConstant>(&argument.value.kind);
  if (c == nullptr) return "low byte of " + c_expression_text(unit, flow, argument.value);
  // Only the low byte counts, so $0141 gives 'A' (65) and $000A gives byte 10.
  const unsigned b = c->value & 0xFFu;
  // Printable ASCII by number, never by the locale.
  if (b < 32 || b > 126) return fmt::format("byte {}", b);
  std::string shown;
  // Quotes and the backslash are escaped so that the text reads as a C character literal: 39 gives
  // '\'' (39).
  if (b == '\\' || b == '\'' || b == '"') shown += '\\';
  shown += static_cast<char>(b);
  return fmt::format("'{}' ({})", shown, b);
}

std::string decision_operand_text(const FunctionDiscovery& unit, const RoutineFlow& flow,
                                  const BranchDecision& decision, const SymbolicValue& operand) {
  // The width is the decision's and not the operand's: $FFFE in a signed 2-byte comparison gives
  // -2. The limit of 9999 does not apply here, so $8000 gives -32768. Without known signedness the
  // usual text is used.
  if (const auto* c = std::get_if<SymConstant>(&operand.kind); c != nullptr && decision.is_signed == true) {
    return fmt::format("{}", cx_signed_at_width(c->value, decision.bytes));
  }
  return c_expression_text(unit, flow, operand);
}

}  // namespace zuviz
