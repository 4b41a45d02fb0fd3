#include "crt/lib_signatures.hpp"

#include <cstddef>

namespace zuviz {

namespace {

// Every pattern byte agrees with the code where its mask has bits set; a mask
// shorter than the pattern leaves the remaining bytes fully compared.
bool masked_pattern_matches(const LibrarySignature& s, std::span<const std::uint8_t> code) {
  if (code.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    const std::uint8_t mask = i < s.mask.size() ? s.mask[i] : std::uint8_t{0xFF};
    if (((code[i] ^ s.pattern[i]) & mask) != 0) return false;
  }
  return true;
}

bool matches(const LibrarySignature& s, std::span<const std::uint8_t> code) {
  // A malformed entry (mask shorter than its pattern, or empty) never matches,
  // nor does a table, which only describes bytes that are no routine.
  if (s.pattern.empty() || s.mask.size() != s.pattern.size() || s.category == "data") return false;
  if (code.size() < s.min_length) return false;
  return masked_pattern_matches(s, code);
}

bool family_included(const LibrarySignature& s, bool include_c_libraries, bool include_gfa_basic) {
  return s.family == SignatureFamily::GfaBasic ? include_gfa_basic : include_c_libraries;
}

}  // namespace

std::span<const LibrarySignature> library_signatures() {
  // PENDING: the C library and GFA-BASIC signature database of the C
  // run-time recognition replaces this empty table.
  static const std::vector<LibrarySignature> table;
  return table;
}

const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic,
                                                std::span<const LibrarySignature> table) {
  const LibrarySignature* best = nullptr;
  bool tied = false;
  for (const LibrarySignature& s : table) {
    if (!family_included(s, include_c_libraries, include_gfa_basic) || !matches(s, code)) continue;
    if (best == nullptr || s.pattern.size() > best->pattern.size()) {
      best = &s;
      tied = false;
    } else if (s.pattern.size() == best->pattern.size() && s.name != best->name) {
      tied = true;
    }
  }
  return tied ? nullptr : best;
}

const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic) {
  return match_library_signature(code, include_c_libraries, include_gfa_basic,
                                 library_signatures());
}

std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic,
    std::span<const LibrarySignature> table) {
  std::vector<const LibrarySignature*> longest;
  for (const LibrarySignature& s : table) {
    if (!family_included(s, include_c_libraries, include_gfa_basic) || !matches(s, code)) continue;
    if (!longest.empty() && s.pattern.size() < longest.front()->pattern.size()) continue;
    if (!longest.empty() && s.pattern.size() > longest.front()->pattern.size()) longest.clear();
    longest.push_back(&s);
  }
  return longest;
}

std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic) {
  return collect_longest_signature_matches(code, include_c_libraries, include_gfa_basic,
                                           library_signatures());
}

LibraryFamily signature_library(const LibrarySignature& s) {
  return s.family == SignatureFamily::GfaBasic ? LibraryFamily::GfaBasic : s.library;
}

std::optional<LibraryFamily> library_family_at(std::span<const std::uint8_t> code,
                                               std::span<const LibrarySignature> table) {
  std::size_t longest = 0;
  std::optional<LibraryFamily> family;
  bool mixed = false;
  for (const LibrarySignature& s : table) {
    if (!matches(s, code) || s.pattern.size() < longest) continue;
    const LibraryFamily f = signature_library(s);
    if (s.pattern.size() > longest) {
      longest = s.pattern.size();
      family = f;
      mixed = false;
    } else if (family != f) {
      mixed = true;
    }
  }
  return mixed ? std::nullopt : family;
}

std::optional<LibraryFamily> library_family_at(std::span<const std::uint8_t> code) {
  return library_family_at(code, library_signatures());
}

const LibrarySignature* find_matching_signature(SignatureCandidates& candidates,
                                                std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic) {
  constexpr std::size_t kShortestCode = 4;
  if (code.size() < kShortestCode) return nullptr;
  const std::size_t total = candidates.indexed.size() + candidates.unindexed.size();
  while (candidates.next < total) {
    const std::size_t i = candidates.next++;
    const LibrarySignature* s = i < candidates.indexed.size()
                                    ? candidates.indexed[i]
                                    : candidates.unindexed[i - candidates.indexed.size()];
    if (s == nullptr || !family_included(*s, include_c_libraries, include_gfa_basic)) continue;
    if (code.size() < s->min_length || !masked_pattern_matches(*s, code)) continue;
    if (s->category != "data") return s;
  }
  return nullptr;
}

const LibrarySignature* find_library_signature_by_name(std::string_view name,
                                                       std::span<const LibrarySignature> table) {
  const auto find = [&](std::string_view wanted) -> const LibrarySignature* {
    for (const LibrarySignature& s : table) {
      if (s.name == wanted) return &s;
    }
    return nullptr;
  };
  if (name.starts_with('@')) {
    if (const LibrarySignature* bare = find(name.substr(1))) return bare;
  }
  return find(name);
}

const LibrarySignature* find_library_signature_by_name(std::string_view name) {
  return find_library_signature_by_name(name, library_signatures());
}

std::string make_c_symbol_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c != '$') out += c;
  }
  if (!out.starts_with('_') && !out.starts_with('@')) out.insert(out.begin(), '_');
  return out;
}

std::string_view strip_toolchain_suffix(std::string_view description) {
  if (!description.ends_with(')')) return description;
  // The group is the one the final ")" closes, nested groups included.
  std::size_t depth = 0;
  for (std::size_t i = description.size(); i-- > 0;) {
    if (description[i] == ')') {
      ++depth;
    } else if (description[i] == '(' && --depth == 0) {
      if (i == 0 || description[i - 1] != ' ') return description;
      return description.substr(0, i - 1);
    }
  }
  return description;
}

}  // namespace zuviz
