#include "input/collections.hpp"

namespace zuviz {

OrderedAddresses collect_text_symbol_addresses(std::span<const ProgramSymbol> symbols) {
  OrderedAddresses out;
  for (const ProgramSymbol& s : symbols) {
    if (s.segment == SymbolSegment::Text) out.insert(s.value);
  }
  return out;
}

OrderedAddresses collect_code_seeds(const std::optional<SeedPair>& first, std::span<const std::uint32_t> second) {
  OrderedAddresses out;
  if (first) {
    out.insert(first->set.begin(), first->set.end());
    out.insert(first->list.begin(), first->list.end());
  }
  out.insert(second.begin(), second.end());
  return out;
}

OrderedAddresses collect_unclaimed_in_range(const OrderedAddresses& addresses, std::uint32_t start,
                                            std::uint32_t end, const OrderedAddresses& excluded) {
  OrderedAddresses out;
  // Ascending: nothing below the start can count, and the walk may stop at
  // the end.
  auto pos = addresses.lower_bound(start);
  const auto last = addresses.lower_bound(end);
  while (const std::optional<std::uint32_t> a = next_unclaimed_in_range(pos, last, start, end, excluded)) {
    out.insert(out.end(), *a);
  }
  return out;
}

OrderedAddresses collect_uncovered_addresses(const OrderedAddresses& addresses,
                                             const std::map<std::uint32_t, vq::m68k::DecodedInstruction>& instructions) {
  using vq::m68k::MnemonicClass;
  const auto inside_branch = [&](std::uint32_t a) {
    auto it = instructions.upper_bound(a);
    if (it == instructions.begin()) return false;
    --it;
    const vq::m68k::DecodedInstruction& insn = it->second;
    if (std::uint64_t{a} >= std::uint64_t{it->first} + insn.length) return false;
    const MnemonicClass c = insn.mnemonic_class;
    return c == MnemonicClass::Bra || c == MnemonicClass::Bsr || c == MnemonicClass::Bcc || c == MnemonicClass::Dbcc;
  };
  OrderedAddresses out;
  for (const std::uint32_t a : addresses) {
    if (!inside_branch(a)) out.insert(out.end(), a);
  }
  return out;
}

}  // namespace zuviz
