// Branch relaxation on whole sources, judged by binutils: generated code
// full of unsized forward and backward branches, code alignment and fillers
// whose sizes keep many distances near the reach of a short branch is
// assembled to an ELF object; objdump's disassembly and readelf's symbol
// table must agree that every branch lands on its label, and no word branch
// may be one that a short form would have served. GNU as sizes branches by
// rules of its own, so its sizes are no reference here.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using vq::testing::ScratchFolder;
using vq::testing::shell_quote;

// The program as the generator wrote it: labels, branches, NOP fillers and
// alignments, in source order.
struct Element {
  enum class Kind { Label, Branch, Filler, Align } kind;
  std::uint32_t value = 0;  // label and branch: label index; filler: bytes; align: alignment
  std::string mnemonic;     // branches only
};

// A fixed generator, so every run sees the same sources.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % n);
  }

 private:
  std::uint64_t state_;
};

std::vector<Element> generate(std::uint64_t seed, std::uint32_t labels) {
  static constexpr const char* kMnemonics[] = {"bra", "bne", "beq", "bcc", "bmi", "bsr"};
  Lcg rng(seed);
  std::vector<Element> out;
  for (std::uint32_t l = 0; l < labels; ++l) {
    out.push_back({Element::Kind::Label, l, {}});
    const std::uint32_t statements = 1 + rng.below(4);
    for (std::uint32_t s = 0; s < statements; ++s) {
      const std::uint32_t pick = rng.below(10);
      if (pick < 5) {
        // Mostly near targets, both ways, so that distances hover around
        // the short form's reach and one branch's growth tips others.
        const auto reach = static_cast<std::int64_t>(1 + rng.below(5));
        std::int64_t target = static_cast<std::int64_t>(l) + (rng.below(2) == 0 ? -reach : reach);
        if (target < 0) target = static_cast<std::int64_t>(l) + reach;
        if (target >= static_cast<std::int64_t>(labels)) target = static_cast<std::int64_t>(l) - reach;
        if (target < 0) target = 0;
        out.push_back({Element::Kind::Branch, static_cast<std::uint32_t>(target), kMnemonics[rng.below(6)]});
      } else if (pick < 9) {
        out.push_back({Element::Kind::Filler, 2 * (1 + rng.below(28)), {}});
      } else {
        out.push_back({Element::Kind::Align, rng.below(2) == 0 ? 4u : 8u, {}});
      }
    }
    // A filler closes every block: no branch targets the instruction right
    // behind it, which the assembler would turn into a NOP.
    out.push_back({Element::Kind::Filler, 2, {}});
  }
  out.push_back({Element::Kind::Filler, 2, {}});
  return out;
}

std::string source_of(const std::vector<Element>& program) {
  std::string text;
  for (const Element& e : program) {
    switch (e.kind) {
      case Element::Kind::Label: text += fmt::format("L{}:\n", e.value); break;
      case Element::Kind::Branch: text += fmt::format("\t{} L{}\n", e.mnemonic, e.value); break;
      case Element::Kind::Filler: text += fmt::format("\tdcb.w {},$4e71\n", e.value / 2); break;
      case Element::Kind::Align: text += fmt::format("\tcnop 0,{}\n", e.value); break;
    }
  }
  return text;
}

// Label addresses of the program when its branches take the given sizes,
// laid out independently of the assembler.
struct Laid {
  std::vector<std::uint32_t> label;
  std::vector<std::uint32_t> branch_at;
};

Laid lay_out(const std::vector<Element>& program, const std::vector<std::uint32_t>& branch_sizes,
             std::uint32_t labels) {
  Laid out;
  out.label.assign(labels, 0);
  std::uint32_t at = 0;
  std::size_t branch = 0;
  for (const Element& e : program) {
    switch (e.kind) {
      case Element::Kind::Label: out.label[e.value] = at; break;
      case Element::Kind::Branch:
        out.branch_at.push_back(at);
        at += branch_sizes[branch++];
        break;
      case Element::Kind::Filler: at += e.value; break;
      case Element::Kind::Align: at += (e.value - at % e.value) % e.value; break;
    }
  }
  return out;
}

std::string run(const std::string& command) {
  const auto out = vq::testing::shell_output("(" + command + " 2>&1)");
  EXPECT_TRUE(out) << command;
  return out ? std::string(out->begin(), out->end()) : std::string();
}

struct Disassembled {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t target = 0;
  std::string mnemonic;
  std::string symbol;
};

std::vector<Disassembled> branches_of(const std::string& objdump) {
  // "  8e:\t6600 007c      \tbnew 10c <L7>"
  static const std::regex kLine(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(b[a-z]+)\s+([0-9a-f]+) <([^>]+)>)");
  std::vector<Disassembled> out;
  std::istringstream lines(objdump);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, kLine)) continue;
    Disassembled d;
    d.address = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    std::string words = m[2].str();
    std::erase(words, ' ');
    d.size = static_cast<std::uint32_t>(words.size() / 2);
    d.mnemonic = m[3].str();
    d.target = static_cast<std::uint32_t>(std::stoul(m[4].str(), nullptr, 16));
    d.symbol = m[5].str();
    out.push_back(d);
  }
  return out;
}

std::map<std::string, std::uint32_t> symbols_of(const std::string& readelf) {
  // "     4: 0000008a     0 NOTYPE  LOCAL  DEFAULT    1 L3"
  static const std::regex kLine(R"(^\s*\d+:\s+([0-9a-f]{8})\s+\d+\s+NOTYPE\s+\w+\s+\w+\s+1\s+(\S+)\s*$)");
  std::map<std::string, std::uint32_t> out;
  std::istringstream lines(readelf);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kLine)) out[m[2].str()] = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
  }
  return out;
}

bool short_reach(std::int64_t d) { return d != 0 && d >= -128 && d <= 127; }

TEST(RelaxationOracle, BranchHeavySourcesLandOnTheirLabelsInTheShortestForms) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  constexpr std::uint32_t kLabels = 160;
  for (const std::uint64_t seed : {1u, 29u, 4242u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    const std::vector<Element> program = generate(seed, kLabels);
    const std::string source = source_of(program);
    const auto object = assemble_source(source, "branches.s", testing::fully_optimised());
    ASSERT_TRUE(object) << object.error().front().message;
    const auto path = dir / fmt::format("branches{}.o", seed);
    ASSERT_TRUE(vq::testing::write_file(path, *object));
    const std::vector<Disassembled> found = branches_of(run("m68k-linux-gnu-objdump -d " + shell_quote(path.string())));
    const std::map<std::string, std::uint32_t> symbols =
        symbols_of(run("m68k-linux-gnu-readelf -s -W " + shell_quote(path.string())));

    std::vector<const Element*> written;
    for (const Element& e : program) {
      if (e.kind == Element::Kind::Branch) written.push_back(&e);
    }
    ASSERT_EQ(found.size(), written.size());
    ASSERT_EQ(symbols.size(), kLabels);
    std::vector<std::uint32_t> sizes;
    std::size_t word = 0;
    std::size_t forward_short = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const std::string label = fmt::format("L{}", written[i]->value);
      EXPECT_EQ(found[i].symbol, label) << "branch " << i;
      EXPECT_EQ(found[i].target, symbols.at(label)) << "branch " << i << " at " << found[i].address;
      EXPECT_TRUE(found[i].size == 2 || found[i].size == 4) << "branch " << i;
      EXPECT_EQ(found[i].mnemonic.substr(0, 3), written[i]->mnemonic);
      sizes.push_back(found[i].size);
      if (found[i].size == 4) ++word;
      if (found[i].size == 2 && found[i].target > found[i].address) ++forward_short;
    }
    // The independent layout with the sizes the assembler chose reproduces
    // every address, so it can judge the lowered layouts below.
    const Laid laid = lay_out(program, sizes, kLabels);
    for (std::uint32_t l = 0; l < kLabels; ++l) EXPECT_EQ(laid.label[l], symbols.at(fmt::format("L{}", l)));
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(laid.branch_at[i], found[i].address);
    // No word branch could be short: in the layout where it alone is
    // short, its displacement is out of the short form's reach.
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (sizes[i] != 4) continue;
      std::vector<std::uint32_t> lowered = sizes;
      lowered[i] = 2;
      const Laid l = lay_out(program, lowered, kLabels);
      const std::int64_t d = std::int64_t{l.label[written[i]->value]} - (std::int64_t{l.branch_at[i]} + 2);
      EXPECT_FALSE(short_reach(d)) << "word branch " << i << " at " << found[i].address << " would reach " << d;
    }
    // The sources are what they claim: both forms in numbers, short
    // branches forward too.
    EXPECT_GT(word, 40u);
    EXPECT_GT(found.size() - word, 40u);
    EXPECT_GT(forward_short, 20u);
  }
}

}  // namespace
}  // namespace vq::assembler
