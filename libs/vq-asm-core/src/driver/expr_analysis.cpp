/*
 * Recognises shapes in parsed expressions that still hold names: a symbol plus an offset, a sum of
 * up to two terms, and names scaled by constants. The matchers call eval_expr to learn which
 * subtrees fold to an integer, then combine the remaining names and constants themselves. The
 * plain name queries walk the tree through any_node and evaluate nothing. A shape that does not
 * match gives nullopt or false and no diagnostic. Matchers may evaluate the same node several
 * times, so a context that carries an unresolved list or an evaluation log can collect repeated
 * entries.
 */
#include "vq/assembler/expr_analysis.hpp"

#include <cstdint>
#include <limits>
#include <variant>

namespace vq::assembler {

namespace {

using K = ExprValue::Kind;

bool is_name(const ExprNode& n) { return n.kind == ExprKind::GlobalName || n.kind == ExprKind::LocalName; }

// Kinds whose children any_node enters. A name stored inside another kind, such as the operand of
// a macro operator, is not seen by the queries built on it.
bool walks_into(const ExprNode& n) {
  return n.kind == ExprKind::Unary || n.kind == ExprKind::HighWord || n.kind == ExprKind::LowByte ||
         n.kind == ExprKind::Binary;
}

// Visits the nodes reached through unary, part and binary nodes, left
// before right, until `visit` returns true.
template <typename Visit>
bool any_node(const ExprNode& root, Visit&& visit) {
  // An explicit stack, so that a deep tree does not use up the native one.
  std::vector<const ExprNode*> work{&root};
  while (!work.empty()) {
    const ExprNode* n = work.back();
    work.pop_back();
    if (visit(*n)) return true;
    if (!walks_into(*n)) continue;
    // Pushed before the left child so that the left one is popped, and visited, first.
    if (n->kind == ExprKind::Binary && n->right) work.push_back(n->right.get());
    if (n->left) work.push_back(n->left.get());
  }
  return false;
}

// Refuses a value outside the range instead of wrapping it: 2147483648 gives nullopt, not a
// negative number.
std::optional<std::int32_t> int32_of(const ExprValue& v) {
  if (v.kind != K::Int) return std::nullopt;
  if (v.value < std::numeric_limits<std::int32_t>::min() || v.value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v.value);
}

SymbolOffset::Kind name_kind(const ExprNode& n) {
  return n.kind == ExprKind::LocalName ? SymbolOffset::Kind::Local : SymbolOffset::Kind::Global;
}

// Adds modulo 2^32 in unsigned arithmetic, because signed overflow is undefined. add32(2147483647,
// 1) gives -2147483648.
std::int32_t add32(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Like add32 but modulo 2^64; constants in an expression can be large enough to overflow a signed
// sum.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// A linear form, or a plain constant.
using FormOrConstant = std::variant<LinearForm, std::int64_t>;

// Builds (name * scale + numerator) / divisor + offset from the bottom up. For (a * 4 + 8) / 2 + 1
// the product gives scale 4, the sum gives offset 8, the division moves that 8 into numerator and
// sets divisor 2, and the last sum gives offset 1. The depth limit bounds the recursion; a deeper
// tree gives nullopt.
std::optional<FormOrConstant> linear_at(const EvalContext& c, const ExprNode& n, std::size_t depth) {
  if (depth > kMaxLinearFormDepth) return std::nullopt;
  const ExprValue v = eval_expr(c, n);
  // Checked before the node's shape, so a name with an absolute value, or a label difference that
  // already folds, counts as a constant and not as a form.
  if (v.kind == K::Int) return FormOrConstant{v.value};
  if (is_name(n)) return FormOrConstant{LinearForm{name_kind(n), n.name, 1, 0, 1, 0}};
  if (n.kind != ExprKind::Binary || !n.left || !n.right) return std::nullopt;
  const auto l = linear_at(c, *n.left, depth + 1);
  if (!l) return std::nullopt;
  const auto r = linear_at(c, *n.right, depth + 1);
  if (!r) return std::nullopt;
  const LinearForm* lf = std::get_if<LinearForm>(&*l);
  const LinearForm* rf = std::get_if<LinearForm>(&*r);
  const std::int64_t* lc = std::get_if<std::int64_t>(&*l);
  const std::int64_t* rc = std::get_if<std::int64_t>(&*r);
  switch (n.binary_op()) {
    case BinaryOp::Add:
      if (lf && rc) {
        LinearForm f = *lf;
        f.offset = wrap_add(f.offset, *rc);
        return FormOrConstant{f};
      }
      if (rf && lc) {
        LinearForm f = *rf;
        f.offset = wrap_add(f.offset, *lc);
        return FormOrConstant{f};
      }
      return std::nullopt;
    // Only form minus constant is linear here. Constant minus form would need a negated name and
    // is refused.
    case BinaryOp::Sub:
      if (lf && rc) {
        LinearForm f = *lf;
        f.offset = wrap_add(f.offset, wrap_mul(*rc, -1));
        return FormOrConstant{f};
      }
      return std::nullopt;
    case BinaryOp::Mul: {
      const LinearForm* f0 = lf ? lf : rf;
      const std::int64_t* k = lf ? rc : lc;
      // Scaling is accepted only before a real division and with no pending offset: (a + 1) * 2 is
      // refused, while a * 2 + 2 is accepted.
      if (f0 == nullptr || k == nullptr || f0->divisor != 1 || f0->offset != 0) return std::nullopt;
      LinearForm f = *f0;
      f.scale = wrap_mul(f.scale, *k);
      f.numerator = wrap_mul(f.numerator, *k);
      return FormOrConstant{f};
    }
    case BinaryOp::Div:
      if (lf && rc && *rc != 0 && lf->divisor == 1) {
        LinearForm f = *lf;
        // What was added before the division belongs inside it, so the offset moves to the
        // numerator and later sums start again from 0.
        f.numerator = wrap_add(f.numerator, f.offset);
        f.offset = 0;
        f.divisor = *rc;
        return FormOrConstant{f};
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

using ProductOrConstant = std::variant<LinearProduct, std::int64_t>;

// Same walk as linear_at, but the shape is name * second * scale + offset, with at most two names
// and no division. A sum of two names is refused, since neither operand is then a constant.
std::optional<ProductOrConstant> product_at(const EvalContext& c, const ExprNode& n, std::size_t depth) {
  if (depth > kMaxLinearFormDepth) return std::nullopt;
  const ExprValue v = eval_expr(c, n);
  if (v.kind == K::Int) return ProductOrConstant{v.value};
  if (is_name(n)) return ProductOrConstant{LinearProduct{name_kind(n), n.name, std::nullopt, 1, 0}};
  if (n.kind != ExprKind::Binary || !n.left || !n.right) return std::nullopt;
  const auto l = product_at(c, *n.left, depth + 1);
  if (!l) return std::nullopt;
  const auto r = product_at(c, *n.right, depth + 1);
  if (!r) return std::nullopt;
  const LinearProduct* lf = std::get_if<LinearProduct>(&*l);
  const LinearProduct* rf = std::get_if<LinearProduct>(&*r);
  const std::int64_t* lc = std::get_if<std::int64_t>(&*l);
  const std::int64_t* rc = std::get_if<std::int64_t>(&*r);
  // A bare name that has not been scaled, offset or multiplied by another name. Two names can be
  // joined only in this state, so (a * 2) * b is refused while (a * b) * 2 is accepted.
  const auto plain = [](const LinearProduct* p) { return p && p->scale == 1 && p->offset == 0 && !p->second; };
  switch (n.binary_op()) {
    case BinaryOp::Add:
      if (lf && rc) {
        LinearProduct f = *lf;
        f.offset = wrap_add(f.offset, *rc);
        return ProductOrConstant{f};
      }
      if (rf && lc) {
        LinearProduct f = *rf;
        f.offset = wrap_add(f.offset, *lc);
        return ProductOrConstant{f};
      }
      return std::nullopt;
    case BinaryOp::Sub:
      if (lf && rc) {
        LinearProduct f = *lf;
        f.offset = wrap_add(f.offset, wrap_mul(*rc, -1));
        return ProductOrConstant{f};
      }
      return std::nullopt;
    case BinaryOp::Mul: {
      if (plain(lf) && plain(rf)) {
        // The right operand becomes the main name and the left one goes to second: a * b yields
        // name b with second a.
        LinearProduct f = *rf;
        f.second = std::pair{lf->kind, lf->name};
        return ProductOrConstant{f};
      }
      const LinearProduct* f0 = lf ? lf : rf;
      const std::int64_t* k = lf ? rc : lc;
      if (f0 == nullptr || k == nullptr) return std::nullopt;
      LinearProduct f = *f0;
      f.scale = wrap_mul(f.scale, *k);
      // Unlike linear_at, a product is distributed over the offset: (a * b + 2) * 3 becomes scale
      // 3 and offset 6.
      f.offset = wrap_mul(f.offset, *k);
      return ProductOrConstant{f};
    }
    default: return std::nullopt;
  }
}

// Without a symbol table no name counts as present, so refs_undefined_symbol then reports true for
// an expression that mentions one.
bool in_table(const EvalContext& c, const ExprNode& n) {
  if (c.symbols == nullptr) return false;
  if (n.kind == ExprKind::GlobalName) return find_symbol(*c.symbols, n.name) != nullptr;
  return find_symbol(*c.symbols, qualify_local_name(c.scope, n.name, c.dotted_l_rule)) != nullptr;
}

}  // namespace

// Flattens nested sums into signed terms plus one constant, from left to right. For a - (b - 3) it
// appends +a and -b and adds 3 to the constant. Both outputs are added to, not reset, so the
// caller sets their starting state. On false they may already hold part of the result and must not
// be used.
bool collect_symbol_terms(const EvalContext& c, const ExprNode& root, std::int32_t root_sign,
                          std::vector<SymbolTerm>& terms, std::int32_t& constant) {
  struct Item {
    const ExprNode* node;
    std::int32_t sign;
  };
  std::vector<Item> work{{&root, root_sign}};
  const auto add_term = [&terms](SymbolTerm t) {
    // The limit counts terms the caller had already put in the vector.
    if (terms.size() >= 2) return false;
    terms.push_back(t);
    return true;
  };
  while (!work.empty()) {
    const Item it = work.back();
    work.pop_back();
    const ExprNode& n = *it.node;
    if (n.kind == ExprKind::Location) {
      if (!add_term({SymbolTerm::Kind::Location, it.sign, {}})) return false;
      continue;
    }
    if (n.kind == ExprKind::Binary && n.left && n.right &&
        (n.binary_op() == BinaryOp::Add || n.binary_op() == BinaryOp::Sub)) {
      // A subtraction flips the sign of its whole right side, so a nested subtraction flips it
      // back.
      const std::int32_t right_sign = n.binary_op() == BinaryOp::Add ? it.sign : -it.sign;
      work.push_back({n.right.get(), right_sign});
      work.push_back({n.left.get(), it.sign});
      continue;
    }
    // A location counter is accepted only as a term of the sum. Inside another operator, as in . *
    // 2, it would fold to a plain number in the absolute section and the dependence on position
    // would be lost.
    if (!is_name(n) && mentions_location_counter(n)) return false;
    const ExprValue v = eval_expr(c, n);
    // A name with an integer value falls through and is folded into the constant, so it does not
    // use up one of the two terms.
    if (is_name(n) && v.kind != K::Int) {
      if (!add_term({n.kind == ExprKind::LocalName ? SymbolTerm::Kind::Local : SymbolTerm::Kind::Global, it.sign,
                     n.name})) {
        return false;
      }
      continue;
    }
    const auto k = int32_of(v);
    if (!k) return false;
    constant = add32(constant, static_cast<std::int64_t>(it.sign) * *k);
  }
  return true;
}

// An expression that folds entirely to a constant has no terms and gives nullopt.
std::optional<SymbolTerms> split_symbol_terms(const EvalContext& c, const ExprNode& node) {
  std::vector<SymbolTerm> terms;
  std::int32_t constant = 0;
  if (!collect_symbol_terms(c, node, 1, terms, constant) || terms.empty()) return std::nullopt;
  SymbolTerms out;
  out.first = terms[0];
  if (terms.size() > 1) out.second = terms[1];
  out.constant = constant;
  return out;
}

std::optional<SymbolOffset> match_symbol_offset(const EvalContext& c, const ExprNode& n) {
  // A bare name matches without being evaluated, even if it has an absolute value.
  if (is_name(n)) return SymbolOffset{name_kind(n), 0, n.name};
  if (n.kind != ExprKind::Binary || !n.left || !n.right) return std::nullopt;
  const BinaryOp op = n.binary_op();
  if (op != BinaryOp::Add && op != BinaryOp::Sub) return std::nullopt;
  if (is_name(*n.left)) {
    if (const auto k = int32_of(eval_expr(c, *n.right))) {
      // Negating in 64 bits and then wrapping avoids overflow for the smallest int32_t, whose
      // negation wraps back to itself.
      const std::int32_t offset = op == BinaryOp::Add ? *k : add32(0, -static_cast<std::int64_t>(*k));
      return SymbolOffset{name_kind(*n.left), offset, n.left->name};
    }
  }
  // Tried only for addition, because constant minus name would give the symbol a negative sign.
  if (op == BinaryOp::Add && is_name(*n.right)) {
    if (const auto k = int32_of(eval_expr(c, *n.left))) return SymbolOffset{name_kind(*n.right), *k, n.right->name};
  }
  // Handles longer sums such as (a + 4) - 1, which gives a with offset 3. Unlike the direct cases
  // above, this path folds a name with an integer value, so the same sum over an absolute a does
  // not match.
  const auto split = split_symbol_terms(c, n);
  if (!split || split->second || split->first.sign != 1 || split->first.kind == SymbolTerm::Kind::Location) {
    return std::nullopt;
  }
  return SymbolOffset{split->first.kind == SymbolTerm::Kind::Local ? SymbolOffset::Kind::Local
                                                                    : SymbolOffset::Kind::Global,
                      split->constant, split->first.name};
}

// Appends names in source order and keeps duplicates. Local names are expanded with the given
// scope, global names are copied as written.
void qualify_expr_names(const ExprNode& node, std::string_view scope, bool dotted_l_rule,
                        std::vector<std::string>& names) {
  // The visitor returns false so that the walk does not stop at the first name.
  any_node(node, [&](const ExprNode& n) {
    if (n.kind == ExprKind::GlobalName) names.emplace_back(n.name);
    if (n.kind == ExprKind::LocalName) names.push_back(qualify_local_name(scope, n.name, dotted_l_rule));
    return false;
  });
}

bool mentions_symbol_name(const ExprNode& node) {
  return any_node(node, [](const ExprNode& n) { return is_name(n); });
}

bool mentions_location_counter(const ExprNode& node) {
  return any_node(node, [](const ExprNode& n) { return n.kind == ExprKind::Location; });
}

// Tests presence in the symbol table only; a symbol that is present but whose value is still
// pending does not count as undefined.
bool refs_undefined_symbol(const EvalContext& c, const ExprNode& node) {
  return any_node(node, [&c](const ExprNode& n) { return is_name(n) && !in_table(c, n); });
}

// Matches a binary node that is still pending although its left side is already an integer or
// relocatable value. The result points to the left node inside the tree, so the tree must outlive
// it; the right side is kept as a source range.
std::optional<ForwardDifference> match_forward_label_difference(const EvalContext& c, const ExprNode& n) {
  if (n.kind != ExprKind::Binary || !n.left || !n.right) return std::nullopt;
  if (eval_expr(c, n).kind != K::Pending) return std::nullopt;
  const K left = eval_expr(c, *n.left).kind;
  if (left != K::Int && left != K::Reloc) return std::nullopt;
  const ForwardDifference found{n.left.get(), n.right->start, n.right->end};
  // An undefined name on the right is enough for a match, whichever binary operator joins the
  // sides.
  if (refs_undefined_symbol(c, *n.right)) return found;
  if (!is_name(*n.right) || c.symbols == nullptr) return std::nullopt;
  const std::string name = n.right->kind == ExprKind::GlobalName
                               ? std::string(n.right->name)
                               : qualify_local_name(c.scope, n.right->name, c.dotted_l_rule);
  if (is_assigned_name(*c.symbols, name)) return std::nullopt;
  const BinaryOp op = n.binary_op();
  // For a name that is in the table, only the bitwise operators match: arithmetic leaves them
  // pending on a relocatable operand even though the label is known.
  if (op != BinaryOp::And && op != BinaryOp::Or && op != BinaryOp::Xor) return std::nullopt;
  if (eval_expr(c, *n.right).kind != K::Reloc) return std::nullopt;
  return found;
}

// An expression that is only a constant gives nullopt, so a caller has to handle integers
// separately.
std::optional<LinearForm> linear_form(const EvalContext& c, const ExprNode& node) {
  const auto f = linear_at(c, node, 0);
  if (!f || !std::holds_alternative<LinearForm>(*f)) return std::nullopt;
  return std::get<LinearForm>(*f);
}

std::optional<LinearProduct> linear_form_product(const EvalContext& c, const ExprNode& node) {
  const auto f = product_at(c, node, 0);
  if (!f || !std::holds_alternative<LinearProduct>(*f)) return std::nullopt;
  return std::get<LinearProduct>(*f);
}

namespace {

bool scale_part_fits(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

std::optional<std::int64_t> scale_constant(const EvalContext& c, const ExprNode& n) {
  const ExprValue v = eval_expr(c, n);
  if (v.kind != K::Int) return std::nullopt;
  return v.value;
}

// Rejects a zero divisor and a part that would lose bits when narrowed to 32 bits.
std::optional<ValueScale> scale_within_32_bits(std::int64_t m, std::int64_t o, std::int64_t d) {
  if (d == 0 || !scale_part_fits(m) || !scale_part_fits(o) || !scale_part_fits(d)) return std::nullopt;
  return ValueScale{static_cast<std::int32_t>(m), static_cast<std::int32_t>(o), static_cast<std::int32_t>(d)};
}

}  // namespace

std::optional<ScaledSymbol> match_scaled_symbol(const EvalContext& c, const ExprNode& node) {
  const std::optional<LinearForm> f = linear_form(c, node);
  if (!f) return std::nullopt;
  // An offset after the division only fits the form undivided.
  if (f->offset != 0 && f->divisor != 1) return std::nullopt;
  // The test above leaves offset 0 or divisor 1, so both addends belong to the same sum. (a * 4 +
  // 8) / 2 gives 4, 8 and 2, while a / 2 + 1 was refused.
  const std::optional<ValueScale> scale = scale_within_32_bits(f->scale, wrap_add(f->numerator, f->offset), f->divisor);
  if (!scale) return std::nullopt;
  return ScaledSymbol{f->kind, f->name, *scale};
}

// Tries the one-name form first, then a scaled difference of two names. ((A - B) * 2 + 6) / 4 is
// peeled to divisor 4, offset 6 and multiplier 2. A difference that already folds to an integer
// still matches as two names.
std::optional<ScaledTerms> match_scaled_terms(const EvalContext& c, const ExprNode& node) {
  if (const std::optional<ScaledSymbol> one = match_scaled_symbol(c, node)) {
    return ScaledTerms{{one->kind, one->name}, std::nullopt, one->scale};
  }
  // ((A - B) × m + o) / d, peeled from the outside in.
  const ExprNode* n = &node;
  std::int64_t d = 1;
  std::int64_t o = 0;
  std::int64_t m = 1;
  const auto binary = [](const ExprNode* e, BinaryOp op) {
    return e->kind == ExprKind::Binary && e->left && e->right && e->binary_op() == op;
  };
  if (binary(n, BinaryOp::Div)) {
    const std::optional<std::int64_t> k = scale_constant(c, *n->right);
    if (!k) return std::nullopt;
    d = *k;
    n = n->left.get();
  }
  if (binary(n, BinaryOp::Add) || binary(n, BinaryOp::Sub)) {
    // When the right side is not constant the node stays in place, because it may be the A - B
    // that the final test looks for.
    if (const std::optional<std::int64_t> k = scale_constant(c, *n->right)) {
      o = n->binary_op() == BinaryOp::Add ? *k : wrap_mul(*k, -1);
      n = n->left.get();
    }
  }
  // The multiplier may stand on either side, but the added constant is taken only from the right.
  if (binary(n, BinaryOp::Mul)) {
    if (const std::optional<std::int64_t> k = scale_constant(c, *n->right)) {
      m = *k;
      n = n->left.get();
    } else if (const std::optional<std::int64_t> j = scale_constant(c, *n->left)) {
      m = *j;
      n = n->right.get();
    } else {
      return std::nullopt;
    }
  }
  if (!binary(n, BinaryOp::Sub) || !is_name(*n->left) || !is_name(*n->right)) return std::nullopt;
  const std::optional<ValueScale> scale = scale_within_32_bits(m, o, d);
  if (!scale) return std::nullopt;
  return ScaledTerms{{name_kind(*n->left), n->left->name}, std::pair{name_kind(*n->right), n->right->name}, *scale};
}

// Only defined_values is replaced. The copy refers to the same symbol table, so references noted
// through it show up in the original too. A null map makes the file size query yield 0.
EvalContext copy_eval_context(const EvalContext& context,
                              std::shared_ptr<const std::unordered_map<std::string, std::int64_t>> defined_values) {
  EvalContext copy = context;
  copy.defined_values = std::move(defined_values);
  return copy;
}

}  // namespace vq::assembler
