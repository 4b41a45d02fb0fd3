/*
 * Indexes signature tables by first opcode word and by name, and matches code bytes against them.
 * A matcher takes a candidate walk from the index and draws matches from it through
 * `find_matching_signature`, which applies the family, length, mask and category tests; the
 * matcher itself only weighs pattern length, name or library. Overloads without an index argument
 * reach one through `with_index` or use the built-in one. Index entries and results are pointers
 * into the table, so the table must stay alive and unmoved while they are in use.
 */
#include "crt/lib_signatures.hpp"

#include <cstddef>

namespace zuviz {

namespace {

// Code shorter than this is no routine worth naming: even a bare RTS padded
// to a word pair would match half the table.
constexpr std::size_t kShortestSignatureCode = 4;

std::uint8_t mask_byte(const LibrarySignature& s, std::size_t i) {
  return i < s.mask.size() ? s.mask[i] : std::uint8_t{0xFF};
}

bool masked_pattern_matches(const LibrarySignature& s, std::span<const std::uint8_t> code) {
  if (code.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    // The XOR leaves the differing bits and the mask keeps those that count: code $4F against
    // pattern $4E differs in $01, which mask $F0 lets pass and mask $FF refuses.
    if (((code[i] ^ s.pattern[i]) & mask_byte(s, i)) != 0) return false;
  }
  return true;
}

bool family_included(const LibrarySignature& s, bool include_c_libraries, bool include_gfa_basic) {
  return s.family == SignatureFamily::GfaBasic ? include_gfa_basic : include_c_libraries;
}

std::string_view without_leading_underscores(std::string_view name) {
  while (name.starts_with('_')) name.remove_prefix(1);
  return name;
}

// Runs `use` with the index of `table`: the built-in one's own, or one made
// for the call.
template <typename Use>
auto with_index(std::span<const LibrarySignature> table, Use&& use) {
  const std::span<const LibrarySignature> builtin = library_signatures();
  // The built-in table is recognised by address and size, not by content, so a copy of it is
  // indexed afresh.
  if (table.data() == builtin.data() && table.size() == builtin.size()) return use(library_signature_index());
  // This index is gone when the call returns. `use` may hand back signature pointers, which lead
  // into `table`, but not the candidate spans, which view the index's own lists.
  const SignatureIndex local(table);
  return use(local);
}

}  // namespace

std::span<const LibrarySignature> library_signatures() {
  // PENDING: the C library and GFA-BASIC signature database of the C
  // run-time recognition replaces this empty table.
  static const std::vector<LibrarySignature> table;
  return table;
}

SignatureIndex::SignatureIndex(std::span<const LibrarySignature> table) {
  for (const LibrarySignature& s : table) {
    // Only a first word fixed in all 16 bits can serve as a key. With a masked bit, several code
    // words would match the pattern and a lookup under one word would miss the others, so such
    // entries go to the list that is walked for all code.
    if (s.pattern.size() >= 2 && mask_byte(s, 0) == 0xFF && mask_byte(s, 1) == 0xFF) {
      // High byte first, as the 68000 stores words: pattern bytes $4E $56 give key $4E56.
      // `candidates` must build its key the same way.
      const auto word = static_cast<std::uint16_t>((s.pattern[0] << 8) | s.pattern[1]);
      by_first_word_[word].push_back(&s);
    } else {
      unindexed_.push_back(&s);
    }
    const std::string_view key = without_leading_underscores(s.name);
    if (!key.empty()) by_name_.emplace(std::string(key), &s);  // the first entry keeps the name
  }
}

SignatureCandidates SignatureIndex::candidates(std::span<const std::uint8_t> code) const {
  SignatureCandidates out;
  // Both spans view vectors held by this index, so the walk must not outlive it. Code shorter than
  // a word gets the unindexed entries alone.
  out.unindexed = unindexed_;
  if (code.size() >= 2) {
    const auto word = static_cast<std::uint16_t>((code[0] << 8) | code[1]);
    if (const auto it = by_first_word_.find(word); it != by_first_word_.end()) out.indexed = it->second;
  }
  return out;
}

const LibrarySignature* SignatureIndex::named(std::string_view key) const {
  if (key.empty()) return nullptr;
  const auto it = by_name_.find(key);
  return it == by_name_.end() ? nullptr : it->second;
}

const SignatureIndex& library_signature_index() {
  // The index refers to the table's entries, which the function-local static in
  // `library_signatures` keeps in place. Initialising a local static is thread-safe in C++, so
  // concurrent first calls build one index.
  static const SignatureIndex index(library_signatures());
  return index;
}

const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic,
                                                const SignatureIndex& index) {
  SignatureCandidates walk = index.candidates(code);
  const LibrarySignature* best = nullptr;
  bool tied = false;
  while (const LibrarySignature* s = find_matching_signature(walk, code, include_c_libraries, include_gfa_basic)) {
    if (best == nullptr || s->pattern.size() > best->pattern.size()) {
      best = s;
      // A longer match settles any tie among shorter ones: two names tied at 6 bytes no longer
      // matter once an 8-byte pattern matches. Equal lengths under the same name are no tie, and
      // the first entry found stays.
      tied = false;
    } else if (s->pattern.size() == best->pattern.size() && s->name != best->name) {
      tied = true;
    }
  }
  return tied ? nullptr : best;
}

const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic,
                                                std::span<const LibrarySignature> table) {
  return with_index(table, [&](const SignatureIndex& index) {
    return match_library_signature(code, include_c_libraries, include_gfa_basic, index);
  });
}

const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic) {
  return match_library_signature(code, include_c_libraries, include_gfa_basic, library_signature_index());
}

std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic,
    const SignatureIndex& index) {
  SignatureCandidates walk = index.candidates(code);
  std::vector<const LibrarySignature*> longest;
  while (const LibrarySignature* s = find_matching_signature(walk, code, include_c_libraries, include_gfa_basic)) {
    // The entries held all have one length, so the front one stands for them. Matches of 4, 8, 6
    // and 8 bytes arriving in that order leave the two of 8.
    if (!longest.empty() && s->pattern.size() < longest.front()->pattern.size()) continue;
    if (!longest.empty() && s->pattern.size() > longest.front()->pattern.size()) longest.clear();
    longest.push_back(s);
  }
  return longest;
}

std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic,
    std::span<const LibrarySignature> table) {
  return with_index(table, [&](const SignatureIndex& index) {
    return collect_longest_signature_matches(code, include_c_libraries, include_gfa_basic, index);
  });
}

std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic) {
  return collect_longest_signature_matches(code, include_c_libraries, include_gfa_basic,
                                           library_signature_index());
}

LibraryFamily signature_library(const LibrarySignature& s) {
  return s.family == SignatureFamily::GfaBasic ? LibraryFamily::GfaBasic : s.library;
}

std::optional<LibraryFamily> library_family_at(std::span<const std::uint8_t> code,
                                               std::span<const LibrarySignature> table) {
  return with_index(table, [&](const SignatureIndex& index) -> std::optional<LibraryFamily> {
    std::optional<LibraryFamily> family;
    bool mixed = false;
    for (const LibrarySignature* s : collect_longest_signature_matches(code, true, true, index)) {
      const LibraryFamily f = signature_library(*s);
      // Once set, `mixed` stays set, so a later match that agrees with its predecessor cannot hide
      // an earlier disagreement.
      if (family && *family != f) mixed = true;
      family = f;
    }
    return mixed ? std::nullopt : family;
  });
}

std::optional<LibraryFamily> library_family_at(std::span<const std::uint8_t> code) {
  return library_family_at(code, library_signatures());
}

const LibrarySignature* find_matching_signature(SignatureCandidates& candidates,
                                                std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic) {
  if (code.size() < kShortestSignatureCode) return nullptr;
  const std::size_t total = candidates.indexed.size() + candidates.unindexed.size();
  while (candidates.next < total) {
    // Advanced before the tests, so an entry is looked at once per walk whether it is rejected or
    // returned, and the next call goes on behind it.
    const std::size_t i = candidates.next++;
    // One running number covers both lists: with 3 indexed entries, number 4 is `unindexed[1]`.
    const LibrarySignature* s = i < candidates.indexed.size()
                                    ? candidates.indexed[i]
                                    : candidates.unindexed[i - candidates.indexed.size()];
    if (s == nullptr || !family_included(*s, include_c_libraries, include_gfa_basic)) continue;
    if (code.size() < s->min_length || s->pattern.empty() || !masked_pattern_matches(*s, code)) continue;
    if (s->category != "data") return s;
  }
  return nullptr;
}

const LibrarySignature* find_library_signature_by_name(std::string_view name, const SignatureIndex& index) {
  if (name.starts_with('@')) {
    // The underscores behind the "@" go too, so "@_strlen" looks up "strlen". If that fails, the
    // lookup below keeps the "@" as part of the key.
    if (const LibrarySignature* bare = index.named(without_leading_underscores(name.substr(1)))) return bare;
  }
  return index.named(without_leading_underscores(name));
}

const LibrarySignature* find_library_signature_by_name(std::string_view name,
                                                       std::span<const LibrarySignature> table) {
  return with_index(table, [&](const SignatureIndex& index) { return find_library_signature_by_name(name, index); });
}

const LibrarySignature* find_library_signature_by_name(std::string_view name) {
  return find_library_signature_by_name(name, library_signature_index());
}

std::string make_c_symbol_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c != '$') out += c;
  }
  // Tested after the "$" characters are gone, so "$_main" gives "_main" and not "__main". An empty
  // name becomes "_".
  if (!out.starts_with('_') && !out.starts_with('@')) out.insert(out.begin(), '_');
  return out;
}

std::string_view strip_toolchain_suffix(std::string_view description) {
  if (!description.ends_with(')')) return description;
  // The group is the one the final ")" closes, nested groups included.
  std::size_t depth = 0;
  // Scans backwards from the final ")", which makes the depth at least 1 before any "(" lowers it.
  // For "f (a (b))" the depth goes 1, 2, 1, 0 and the cut leaves "f".
  for (std::size_t i = description.size(); i-- > 0;) {
    if (description[i] == ')') {
      ++depth;
    } else if (description[i] == '(' && --depth == 0) {
      // Without a blank in front, the group belongs to the text, as in "strlen(s)", and a group
      // that is the whole description is kept as well.
      if (i == 0 || description[i - 1] != ' ') return description;
      return description.substr(0, i - 1);
    }
  }
  // The final ")" has no partner, so there is no group to drop.
  return description;
}

}  // namespace zuviz
