/*
 * Compares and hashes label names without regard to ASCII case. Equality and hash have to agree,
 * so both fold with ascii_lower and both look at the scope only when the key is local. A local
 * label therefore differs from a global one of the same name.
 */
#include "vq/assembler/label_key.hpp"

#include <cstring>

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

// Folds A-Z to a-z in a block of 16 bytes.
void fold16(const char* in, unsigned char (&out)[16]) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(ascii_lower(in[i]));
}

bool equal_block(const char* a, const char* b) {
  unsigned char fa[16];
  unsigned char fb[16];
  fold16(a, fa);
  fold16(b, fb);
  return std::memcmp(fa, fb, 16) == 0;
}

// Walks b by the indexes of a, so the sizes must already match.
bool equal_short(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::size_t hash_folded(std::size_t h, std::string_view s) {
  for (char c : s) h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * 0x100000001B3ull;
  return h;
}

}  // namespace

bool names_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  if (n < 16) return equal_short(a, b);
  std::size_t i = 0;
  // With 20 bytes, one block covers 0 to 15 and the tail check then covers 4 to 19.
  for (; i + 16 <= n; i += 16) {
    if (!equal_block(a.data() + i, b.data() + i)) return false;
  }
  // The tail: the last 16 bytes of each, overlapping what was compared.
  if (i != n && !equal_block(a.data() + n - 16, b.data() + n - 16)) return false;
  return true;
}

bool scoped_name_eq(const LabelKey& a, const LabelKey& b) {
  if (a.is_local != b.is_local) return false;
  if (!names_equal_nocase(a.name, b.name)) return false;
  return !a.is_local || names_equal_nocase(a.scope, b.scope);
}

std::size_t LabelKeyHash::operator()(const LabelKey& key) const noexcept {
  std::size_t h = 0xCBF29CE484222325ull ^ (key.is_local ? 1u : 0u);
  h = hash_folded(h, key.name);
  if (key.is_local) {
    // Mixing in 0xFF marks where the name stops, so "ab" with scope "c" feeds a different sequence
    // than "a" with scope "bc".
    h = (h ^ 0xFF) * 0x100000001B3ull;
    h = hash_folded(h, key.scope);
  }
  return h;
}

}  // namespace vq::assembler
