/*
 * Works out the value of an already parsed expression as a 64-bit integer, or no value when some
 * part is not known yet. eval_expr_at_parse walks the tree with its own stacks, combine applies
 * the binary operators, and name_value looks names up in the string and numeric variable tables
 * under their lock. A '::' node goes through search_value, which cuts the node's text out of the
 * source and evaluates it as a string expression. That can lead back into eval_expr_at_parse, so
 * thread-local state limits the nesting and remembers results until the outermost '::' is done.
 */
#include "vq/assembler/eval.hpp"
#include "vq/assembler/expr_eval.hpp"

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "vq/assembler/names.hpp"
#include "vq/assembler/strexpr.hpp"

namespace vq::assembler {

namespace {

using Value = std::optional<std::int64_t>;

// How deep '::' texts are being evaluated again on this thread: a text may
// hold further '::' operators, each parsed by a fresh parser.
thread_local int search_nesting = 0;

// What each '::' text gave while the outermost one is evaluated. Reading a
// text evaluates its expressions and then checks them again, so without
// this each level of nesting would double the work; nothing the evaluation
// reads changes meanwhile.
struct SearchKey {
  // Texts are compared by address and length, not by content, so an entry only means something
  // while the source it points into is alive.
  const char* text = nullptr;
  std::size_t length = 0;
  // The depth belongs to the key because the same text met deeper down has fewer levels left
  // before the nesting limit and may therefore give another result.
  int nesting = 0;
  const EvalContext* context = nullptr;
  std::string scope;
  DiagnosticLevels levels{};

  friend bool operator<(const SearchKey& a, const SearchKey& b) {
    return std::tie(a.text, a.length, a.nesting, a.context, a.scope, a.levels) <
           std::tie(b.text, b.length, b.nesting, b.context, b.scope, b.levels);
  }
};

struct SearchResult {
  std::optional<std::int64_t> value;
  bool report = false;  // the text's messages go to the caller
  DiagnosticSink messages;
};

thread_local std::map<SearchKey, SearchResult> search_memo;

struct SearchNesting {
  SearchNesting() { ++search_nesting; }
  ~SearchNesting() {
    // Entries hold raw pointers to source text and to the context, and variables may change
    // between expressions, so nothing may outlive the outermost evaluation.
    if (--search_nesting == 0) search_memo.clear();
  }
  SearchNesting(const SearchNesting&) = delete;
  SearchNesting& operator=(const SearchNesting&) = delete;
};

// Arithmetic goes through unsigned so that overflow wraps around modulo 2^64; on signed operands
// it would be undefined behaviour.
std::uint64_t u(std::int64_t v) { return static_cast<std::uint64_t>(v); }
std::int64_t s(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// A shift operand below 2^32 counts as a 32-bit signed value.
std::int64_t shift_operand(std::int64_t v) {
  // 0xFFFFFFFF becomes -1, while 0x100000000 stays as it is. Negative values are huge when seen as
  // unsigned, so they also pass unchanged.
  if (u(v) < 0x100000000ull) return static_cast<std::int32_t>(static_cast<std::uint32_t>(u(v)));
  return v;
}

std::string local_key_name(std::string_view name) {
  // The parser stores some local names with their dot and some without; this brings both to the
  // dotted form used for lookup.
  return (!name.empty() && name[0] == '.') ? std::string(name) : dot_prefixed(name);
}

Value name_value(AsmParser& p, const ExprNode& n) {
  // The string owns the dotted name that the view below may point to, so it has to live until the
  // lookups are done.
  const std::string local = n.kind == ExprKind::LocalName ? local_key_name(n.name) : std::string();
  const std::string_view name = n.kind == ExprKind::LocalName ? std::string_view(local) : n.name;
  // The lock stays held until return because the lookup gives a pointer into the shared tables. A
  // string variable wins over a numeric one of the same name.
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  if (const StringValue* v = lookup_string_var(guard.tables(), name, p.scope)) return string_value_as_number(*v);
  if (const auto number = lookup_numeric_var(guard.tables(), name, p.scope)) return *number;
  return std::nullopt;
}

// The string variable an operand of ':' names, copied out.
std::optional<StringValue> named_string(AsmParser& p, const ExprNode& n) {
  if (n.kind != ExprKind::GlobalName && n.kind != ExprKind::LocalName) return std::nullopt;
  const std::string local = n.kind == ExprKind::LocalName ? local_key_name(n.name) : std::string();
  const std::string_view name = n.kind == ExprKind::LocalName ? std::string_view(local) : n.name;
  SetstrGuard guard = lock_setstr_state(*p.setstr);
  if (const StringValue* v = lookup_string_var(guard.tables(), name, p.scope)) return *v;
  return std::nullopt;
}

bool on_char_boundary(std::string_view text, std::uint32_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  // UTF-8 continuation bytes have the form 10xxxxxx; an offset pointing at one would cut a
  // character in two.
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// '::' takes its value from its own text evaluated as a string expression.
Value search_value(AsmParser& p, const ExprNode& n, const EvalContext* context, DiagnosticSink& sink) {
  // Beyond the limit the value is simply unknown, with no message.
  if (search_nesting >= kMaxSearchNesting) return std::nullopt;
  if (n.start > n.end || !on_char_boundary(p.source, n.start) || !on_char_boundary(p.source, n.end)) {
    return std::nullopt;
  }
  const std::string_view text = p.source.substr(n.start, n.end - n.start);
  SearchKey key{text.data(), text.size(), search_nesting, context, p.scope, sink.levels};
  if (const auto hit = search_memo.find(key); hit != search_memo.end()) {
    // A remembered failure hands over its messages again, so a hit and a first evaluation look the
    // same to the caller.
    if (hit->second.report) merge_diagnostics(sink, hit->second.messages, n.start);
    return hit->second.value;
  }
  // The key above took the depth before this increment. The guard also covers the early exits, and
  // on the outermost level its destructor empties the memo when the function returns.
  const SearchNesting nesting;
  SearchResult result;
  result.messages = new_diagnostic_sink(sink.levels);
  DiagnosticSink& child = result.messages;
  StringEvaluation r = eval_string_text(text, p.file_name, dialect_of_features(p.features), p.macros, p.setstr,
                                        p.scope, context, child);
  // The text's own expressions are read against the text they came from.
  AsmParser inner = parser_with_scope(
      parser_with_setstr(new_token_parser({}, p.file_name, text, p.features), p.setstr), p.scope);
  bool determined = true;
  // Every expression found in the text needs a value of its own; the first one without stops the
  // check and makes the whole search unknown.
  for (const ExprNode& e : r.expressions) {
    if (!eval_expr_at_parse(inner, e, context, child)) {
      determined = false;
      break;
    }
  }
  if (!determined || child.has_errors) {
    // Positions in the child sink count from the start of the cut-out text, hence n.start is
    // passed along. When the text evaluates without errors, its lesser messages are dropped.
    merge_diagnostics(sink, child, n.start);
    result.report = true;
  } else {
    std::vector<std::string_view> names(r.names.begin(), r.names.end());
    // An undefined name leaves the value empty without reporting anything.
    if (!any_name_undefined(names, *p.setstr, p.scope)) result.value = string_value_as_number(r.value);
  }
  // Copied first, because the next line moves the result into the memo.
  const Value value = result.value;
  search_memo.emplace(std::move(key), std::move(result));
  return value;
}

Value combine(AsmParser& p, const ExprNode& n, Value l, Value r) {
  const BinaryOp op = n.binary_op();
  // ':' is handled before the check for unknown operands, since the side naming a string variable
  // need not have a numeric value. A number on the left with a string on the right picks a byte;
  // the other way round it picks an item. If neither fits, the result is 0 and not unknown.
  if (op == BinaryOp::ByteOf) {
    if (l && n.right) {
      if (const auto v = named_string(p, *n.right)) return string_value_byte_at(*v, *l);
    }
    if (r && n.left) {
      if (const auto v = named_string(p, *n.left)) return string_value_item_as_number(*v, *r);
    }
    return 0;
  }
  if (!l || !r) return std::nullopt;
  const std::int64_t a = *l;
  const std::int64_t b = *r;
  switch (op) {
    case BinaryOp::Add: return s(u(a) + u(b));
    case BinaryOp::Sub: return s(u(a) - u(b));
    case BinaryOp::Mul: return s(u(a) * u(b));
    case BinaryOp::Div:
      if (b == 0) return std::nullopt;
      // The true quotient, 2^63, does not fit; both this division and the matching remainder below
      // would be undefined.
      if (a == INT64_MIN && b == -1) return INT64_MIN;
      return a / b;
    case BinaryOp::Mod:
      if (b == 0) return std::nullopt;
      if (b == -1) return 0;
      return a % b;
    case BinaryOp::And: return a & b;
    case BinaryOp::Or: return a | b;
    case BinaryOp::Xor: return a ^ b;
    case BinaryOp::ShiftLeft:
      // A negative count is huge as unsigned and so gives 0 too.
      if (u(b) > 31) return 0;
      return s(u(shift_operand(a)) << u(b));
    case BinaryOp::ShiftRight: {
      // Clamped to 0..63, as other counts are undefined for a 64-bit shift. With the 32-bit
      // reading of the operand, 0xFFFFFFFF >> 4 is -1.
      const std::int64_t count = b < 0 ? 0 : (b > 63 ? 63 : b);
      return shift_operand(a) >> count;
    }
    // True is -1, all bits set, so results can be combined with the bitwise operators.
    case BinaryOp::CmpEq: return a == b ? -1 : 0;
    case BinaryOp::CmpNe: return a != b ? -1 : 0;
    case BinaryOp::CmpGt: return a > b ? -1 : 0;
    case BinaryOp::CmpLt: return a < b ? -1 : 0;
    case BinaryOp::CmpGe: return a >= b ? -1 : 0;
    case BinaryOp::CmpLe: return a <= b ? -1 : 0;
    default: return std::nullopt;
  }
}

// Nodes whose value is computed from both or one operand.
bool takes_operands(const ExprNode& n) {
  switch (n.kind) {
    // Nodes refused here are treated as leaves by the main loop, which is why HighBit, and Concat
    // below, end up unknown.
    case ExprKind::Unary: return n.unary_op() != UnaryOp::HighBit && n.left != nullptr;
    case ExprKind::HighWord:
    case ExprKind::LowByte: return n.left != nullptr;
    case ExprKind::Binary:
      return n.binary_op() != BinaryOp::Search && n.binary_op() != BinaryOp::Concat && n.left != nullptr &&
             n.right != nullptr;
    default: return false;
  }
}

}  // namespace

std::optional<std::int64_t> eval_expr_at_parse(AsmParser& p, const ExprNode& root, const EvalContext* context,
                                               DiagnosticSink& sink) {
  // With a context the assembler's own evaluator answers first; its
  // callers hand one in, the front end's never do. Only a constant counts.
  if (context != nullptr && context->symbols != nullptr) {
    const ExprValue v = eval_expr(*context, root);
    if (v.kind == ExprValue::Kind::Int) return v.value;
  }
  struct Frame {
    const ExprNode* node;
    bool operands_done;
  };
  // An explicit stack replaces recursion, so a long operator chain cannot exhaust the call stack.
  // A node with operands is visited twice: first to queue them, then to combine their values. Each
  // finished node leaves exactly one entry in values.
  std::vector<Frame> work{{&root, false}};
  std::vector<Value> values;
  while (!work.empty()) {
    const Frame f = work.back();
    work.pop_back();
    const ExprNode& n = *f.node;
    if (!f.operands_done && takes_operands(n)) {
      work.push_back({&n, true});
      // The right operand is pushed first so that the left one is popped and evaluated first;
      // below, the right value therefore lies on top.
      if (n.kind == ExprKind::Binary) work.push_back({n.right.get(), false});
      work.push_back({n.left.get(), false});
      continue;
    }
    if (!f.operands_done) {
      switch (n.kind) {
        case ExprKind::IntLiteral: values.push_back(n.int_value); break;
        case ExprKind::GlobalName:
        case ExprKind::LocalName: values.push_back(name_value(p, n)); break;
        case ExprKind::Binary:
          values.push_back(n.binary_op() == BinaryOp::Search ? search_value(p, n, context, sink) : std::nullopt);
          break;
        default: values.push_back(std::nullopt); break;
      }
      continue;
    }
    if (n.kind == ExprKind::Binary) {
      const Value r = values.back();
      values.pop_back();
      const Value l = values.back();
      values.pop_back();
      values.push_back(combine(p, n, l, r));
      continue;
    }
    const Value v = values.back();
    values.pop_back();
    if (!v) {
      values.push_back(std::nullopt);
    } else if (n.kind == ExprKind::HighWord) {
      // Only the low 32 bits count: 0x12345678 gives 0x1234.
      values.push_back(static_cast<std::int64_t>((u(*v) & 0xFFFFFFFFu) >> 16));
    } else if (n.kind == ExprKind::LowByte) {
      values.push_back(*v & 0xFF);
    } else if (n.unary_op() == UnaryOp::Neg) {
      values.push_back(s(0 - u(*v)));
    } else {
      values.push_back(~*v);
    }
  }
  return values.empty() ? std::nullopt : values.back();
}

}  // namespace vq::assembler
