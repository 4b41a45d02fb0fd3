// Small helpers of the codec tests: big-endian header words, byte texts, and
// one line for a result (its bytes in hexadecimal after "=", or its error),
// and a pack followed by the unpack of what it made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack::testing {

inline void put_be32(ByteVec& out, std::size_t at, std::uint32_t v) {
  // The check also shows GCC 12 at -O3 that the bytes are there: without it,
  // it warns of a write into a vector of no bytes.
  if (at > out.size() || out.size() - at < 4) throw std::out_of_range("put_be32 past the end of the bytes");
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline ByteVec bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// 64-bit FNV-1a: the digest of a recorded packer output, and the name of a
// recorded emulator run.
inline std::uint64_t fnv1a64(std::span<const std::uint8_t> data) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::uint8_t b : data) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}
inline std::uint64_t fnv1a64(std::string_view text) {
  return fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The big-endian longword at `at`.
inline std::uint32_t be32_at(ByteSpan b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Every GEMDOS program of the corpus's emulator tests, with its file name;
// none when the corpus is not there.
struct CorpusProgram {
  std::string name;
  ByteVec bytes;
};
inline std::vector<CorpusProgram> hatari_test_programs() {
  std::vector<CorpusProgram> out;
  const auto root = vq::testing::corpus_dir() / "hatari-tests";
  if (!std::filesystem::is_directory(root)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto input = vq::testing::read_file(entry.path());
    if (!input || input->size() < 28 || (*input)[0] != 0x60 || (*input)[1] != 0x1A) continue;
    out.push_back({entry.path().filename().string(), std::move(*input)});
  }
  return out;
}

// A loader-sized block of a test's own, for the layout of a packed program
// whose loader is not stored yet: a program header (0x601A, its fields zero),
// then bytes that are no loader at all. Never stored as a family's loader.
inline ByteVec loader_sized_block(std::size_t size) {
  ByteVec loader(size, 0x4E);
  std::fill(loader.begin(), loader.begin() + 28, 0);
  loader[0] = 0x60;
  loader[1] = 0x1A;
  return loader;
}

// n bytes drawn from the first `alphabet` values, the same for a seed.
inline ByteVec random_bytes(std::size_t n, unsigned alphabet, unsigned seed) {
  std::mt19937 rng(seed);
  ByteVec v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng() % alphabet);
  return v;
}

// Blocks of random bytes, copies of earlier stretches from near and far
// (up to `farthest` bytes back, up to 1,500 bytes long), short-period runs
// and fills: matches of every length class and distance range the packers
// price. Each draw is a statement of its own, so that every compiler draws
// in the same order.
inline ByteVec far_repeats(std::size_t size, std::size_t farthest) {
  std::mt19937 rng(7);
  ByteVec out;
  while (out.size() < size) {
    switch (rng() % 5) {
      case 0: {
        const std::size_t n = 16 + rng() % 600;
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(rng() % 48 + 32));
        break;
      }
      case 1:
      case 2: {
        if (out.size() < 64) break;
        const std::size_t back = 1 + rng() % std::min<std::size_t>(out.size(), farthest);
        const bool long_copy = rng() % 4 == 0;
        const std::size_t n = 2 + rng() % (long_copy ? 1500 : 40);
        const std::size_t from = out.size() - back;
        for (std::size_t i = 0; i < n; ++i) out.push_back(out[from + i]);
        break;
      }
      case 3: {
        const std::size_t period = 1 + rng() % 16;
        const std::size_t n = period * (2 + rng() % 60);
        ByteVec unit(period);
        for (std::uint8_t& b : unit) b = static_cast<std::uint8_t>(rng());
        for (std::size_t i = 0; i < n; ++i) out.push_back(unit[i % period]);
        break;
      }
      default: {
        const std::size_t n = 1 + rng() % 900;
        const bool zero = rng() % 4 == 0;
        out.insert(out.end(), n, zero ? std::uint8_t{0} : static_cast<std::uint8_t>(rng()));
      }
    }
  }
  out.resize(size);
  return out;
}

// Copies of 100-byte blocks of a random start, each with a byte or two
// changed, until `until` bytes: long matches at many distances, equally long
// ones among them.
inline ByteVec mutated_copies(std::size_t until) {
  ByteVec out = random_bytes(700, 256, 11);
  std::mt19937 rng(12);
  while (out.size() < until) {
    const std::size_t from = rng() % 600;
    for (std::size_t i = 0; i < 100; ++i) out.push_back(out[from + i]);
    out.back() = static_cast<std::uint8_t>(rng());
    out[out.size() - 1 - rng() % 60] ^= 1;
  }
  return out;
}

// Runs, short periods, copies of earlier stretches and noise of three byte
// values: every kind of candidate the least-bit parse weighs, in one input.
inline ByteVec candidate_mix(unsigned seed, std::size_t size) {
  std::mt19937 r(seed);
  ByteVec v;
  while (v.size() < size) {
    const unsigned kind = r() % 4;
    const std::size_t len = 1 + r() % 1500;
    if (kind == 0) {
      v.insert(v.end(), len, static_cast<std::uint8_t>(r()));
    } else if (kind == 1) {
      const std::size_t q = 1 + r() % 20;
      ByteVec pattern(q);
      for (auto& b : pattern) b = static_cast<std::uint8_t>(r() % 4);
      for (std::size_t i = 0; i < len; ++i) v.push_back(pattern[i % q]);
    } else if (kind == 2 && v.size() > 2000) {
      const std::size_t from = r() % (v.size() - 1);
      for (std::size_t i = 0; i < len && from + i < v.size(); ++i) v.push_back(v[from + i]);
    } else {
      for (std::size_t i = 0; i < len; ++i) v.push_back(static_cast<std::uint8_t>(r() % 3));
    }
  }
  v.resize(size);
  return v;
}

// Bytes written as hexadecimal pairs; spaces between them are skipped.
inline ByteVec from_hex(std::string_view s) {
  ByteVec out;
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(nibble(s[i]) << 4 | nibble(s[i + 1])));
    ++i;
  }
  return out;
}

inline std::string text(const PackResult<ByteVec>& r) {
  if (!r) return r.error().debug();
  std::string s = "=";
  for (std::uint8_t b : *r) s += fmt::format("{:02X}", b);
  return s;
}

// Detect hits as "family@version detail strength", joined with "; "; "-"
// for a hit that leaves the version to the family's default.
inline std::string hits_text(const std::vector<DetectHit>& hits) {
  std::string out;
  for (const DetectHit& h : hits) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}@{} {} {}", h.family, h.version.value_or("-"), h.detail, h.strength);
  }
  return out;
}

// Identify's answer as "version packed P unpacked U header H", and " prg"
// for a packed program.
inline std::string meta_text(const PackResult<PackMetadata>& m) {
  if (!m) return m.error().debug();
  return fmt::format("{} packed {} unpacked {} header {}{}", m->version, m->packed_len.value_or(0),
                     m->unpacked_len.value_or(0), m->header_len.value_or(0), m->is_program ? " prg" : "");
}

// One pack with a format and the unpack of its result with the same format.
struct RoundTrip {
  std::string error;  // the first failure's debug text; empty when both ran
  ByteVec packed;
  bool same = false;  // the unpacked bytes equal the expected ones
};

inline RoundTrip round_trip(std::string_view format, ByteSpan input, ByteSpan expected,
                            const PackSettings& settings = {}) {
  RoundTrip r;
  auto packed = pack_with_format(format, input, settings);
  if (!packed) {
    r.error = packed.error().debug();
    return r;
  }
  r.packed = std::move(*packed);
  auto back = unpack_with_format(r.packed, format, UnpackSettings{});
  if (!back) {
    r.error = back.error().debug();
    return r;
  }
  r.same = std::equal(back->begin(), back->end(), expected.begin(), expected.end());
  return r;
}

// Each format packs the input greedily and with its optimal parser, to less
// than three quarters of its length, and unpacks it back; the failures, one
// line each.
inline std::vector<std::string> greedy_and_optimal_round_trips(std::initializer_list<std::string_view> formats,
                                                               ByteSpan input) {
  std::vector<std::string> failures;
  for (std::string_view format : formats) {
    for (const bool optimal : {false, true}) {
      const auto r = round_trip(format, input, input, PackSettings{std::nullopt, PackOptions{}, optimal});
      const bool small = r.packed.size() < input.size() * 3 / 4;
      if (!r.error.empty() || !r.same || !small) {
        failures.push_back(fmt::format("{} optimal {}: {} same {} packed {}", format, optimal, r.error, r.same,
                                       r.packed.size()));
      }
    }
  }
  return failures;
}

// A packed file of the corpus, the explicit format to unpack it with, and
// the original it must give.
struct CorpusOriginal {
  std::string_view file;
  std::string_view format;
  std::string_view original;
};

struct CorpusCheck {
  std::size_t found = 0;
  std::vector<std::string> failures;  // one line per file that does not give its original
};

// Each file found in the packed corpus unpacked with its format: the output
// is the original byte for byte, except that a picture may leave out the
// original's file header (up to 128 bytes at its start).
inline CorpusCheck check_corpus_originals(std::span<const CorpusOriginal> cases) {
  CorpusCheck check;
  const auto dir = vq::testing::corpus_dir() / "packed";
  for (const CorpusOriginal& c : cases) {
    auto input = vq::testing::read_file(dir / c.file);
    auto original = vq::testing::read_file(dir / c.original);
    if (!input || !original) continue;
    ++check.found;
    auto out = unpack_with_format(*input, c.format, UnpackSettings{});
    if (!out) {
      check.failures.push_back(fmt::format("{} {}: {}", c.file, c.format, out.error().debug()));
      continue;
    }
    const bool fits = out->size() <= original->size() && original->size() - out->size() <= 128;
    if (!fits || !std::equal(out->rbegin(), out->rend(), original->rbegin())) {
      check.failures.push_back(fmt::format("{} {}: {} bytes differ from {}", c.file, c.format, out->size(), c.original));
    }
  }
  return check;
}

// One row of a family's detect-and-identify table: the hits of its detect,
// and the metadata of identify under a named format, each as text.
struct DetectIdentifyCase {
  std::string_view name;
  std::string_view format;
  ByteVec input;
  std::vector<DetectHit> (*detect)(ByteSpan);
  std::string hits;
  std::string identify;
};

inline void expect_detect_identify(std::span<const DetectIdentifyCase> cases) {
  for (const DetectIdentifyCase& c : cases) {
    EXPECT_EQ(hits_text(c.detect(c.input)), c.hits) << c.name;
    EXPECT_EQ(meta_text(identify_with_format(c.format, c.input)), c.identify) << c.name;
  }
}

}  // namespace vq::pack::testing
