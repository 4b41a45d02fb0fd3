// The a56 dialect judged by a56 itself: sources of every instruction class
// are assembled, their words listed in the a56 syntax, and the listing
// assembled again; both assemblies must hold the same P, X and Y words.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/dsp_dis/emit.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "line_kinds_reader.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_dis {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// What a56 makes of `source`: its word listing read back, or why not.
struct Assembly {
  std::optional<DspProgram> program;
  std::string failure;
};

Assembly assemble(const vq::testing::ScratchFolder& dir, std::string_view name, std::string_view source) {
  Assembly out;
  const std::string src = std::string(name) + ".a56";
  const std::string words = std::string(name) + ".out";
  if (!vq::testing::write_file(dir / src, bytes_of(source))) {
    out.failure = "cannot write " + src;
    return out;
  }
  // a56 exits with a failure status on any error (a warning is no error);
  // its report says which lines.
  const auto report = vq::testing::shell_output("cd " + vq::testing::shell_quote(dir.path().string()) +
                                                " && a56 -o " + words + " " + src + " 2>&1; echo \"status $?\"");
  const std::string text = report ? std::string(report->begin(), report->end()) : "";
  if (!text.ends_with("status 0\n")) {
    out.failure = "a56 refused " + src + ":\n";
    std::size_t at = 0;
    while ((at = text.find(": line ", at)) != std::string::npos) {
      const std::size_t begin = text.rfind('\n', at);
      const std::size_t end = text.find('\n', text.find('\n', at) + 1);
      out.failure += text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin + 1)) + "\n";
      at = end == std::string::npos ? text.size() : end;
    }
    return out;
  }
  const auto listing = vq::testing::read_file(dir / words);
  if (!listing) {
    out.failure = "no " + words;
    return out;
  }
  auto program = read_dsp_program(*listing, 0, DspInputFormat::WordListing);
  if (!program) {
    out.failure = "the word listing of " + src + " does not read";
    return out;
  }
  out.program = std::move(*program);
  return out;
}

DspListingOptions a56_options() {
  DspListingOptions options;
  options.a56 = true;
  options.annotate = true;
  options.annotate_cycles = true;
  return options;
}

// The words of `program` that `again` holds otherwise (or not at all), and
// words `again` holds beyond them, one line each.
std::string word_differences(const DspProgram& program, const DspProgram& again) {
  std::string out;
  for (const auto space : {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y}) {
    const char letter = space == DspMemorySpace::P ? 'P' : space == DspMemorySpace::X ? 'X' : 'Y';
    const DspWordMap& want = program.words(space);
    const DspWordMap& got = again.words(space);
    for (const auto& [address, word] : want) {
      const auto it = got.find(address);
      if (it == got.end()) {
        out += fmt::format("{}:${:04X} ${:06X} missing\n", letter, address, word);
      } else if (it->second != word) {
        out += fmt::format("{}:${:04X} ${:06X} became ${:06X}\n", letter, address, word, it->second);
      }
    }
    for (const auto& [address, word] : got) {
      if (!want.contains(address)) out += fmt::format("{}:${:04X} ${:06X} added\n", letter, address, word);
    }
  }
  return out;
}

// Lists the words of `source` as a56 assembled them and assembles that
// listing; empty when both hold the same words.
std::string round_trip(const vq::testing::ScratchFolder& dir, std::string_view name, std::string_view source) {
  const Assembly first = assemble(dir, name, source);
  if (!first.program) return "the source: " + first.failure;
  const DspListing written = disassemble_dsp(*first.program, a56_options());
  if (const std::string wrong = line_kind_disagreements(written); !wrong.empty()) return "the line records:\n" + wrong;
  const std::string& listing = written.text;
  const Assembly second = assemble(dir, std::string(name) + "_listed", listing);
  if (!second.program) return "the listing: " + second.failure + "\n" + listing;
  const std::string differences = word_differences(*first.program, *second.program);
  return differences.empty() ? "" : differences + listing;
}

struct Source {
  std::string_view name;
  std::string_view text;
};

// Labels are a56's: a name in the first column. Forced forms are a56's
// too: "<" for a short address, "<<" for a peripheral, "#<" and "#>" for
// short and long immediates; a bare address is the long form.
constexpr Source kSources[] = {
    {"none", "\torg p:$40\n\tnop\n\trts\n\trti\n\tstop\n\twait\n\tenddo\n\tswi\n\treset\n\tillegal\n"},
    {"jumps",
     "\torg p:$40\n"
     "start\tjmp <start\n\tjmp start\n\tjmp (r0)\n\tjmp (r1)+n1\n\tjsr <sub1\n\tjsr sub1\n\tjsr (r2)-\n"
     "\tjne <start\n\tjeq start\n\tjcs (r3)\n\tjsgt <sub1\n\tjsle sub1\n\tjscc (r4+n4)\n\tjmp $1234\n"
     "\tjsr $0800\n\tjmp <$123\nsub1\trts\n"},
    {"loops",
     "\torg p:$40\n\tdo #5,end1\n\tdo x0,end1\n\tdo x:<$10,end1\n\tdo y:(r0)+,end1\n\tdo #$123,end1\n"
     "\tdo sp,end1\n\tnop\nend1\trep #5\n\trep x0\n\trep x:<$3f\n\trep y:(r5)-n5\n\trep #$fff\n\trep lc\n\tnop\n"},
    {"control moves",
     "\torg p:$40\n\tmovec x0,m0\n\tmovec m0,x0\n\tmovec #$12,m0\n\tmovec #$1234,m0\n\tmovec x:<$10,sr\n"
     "\tmovec sr,y:<$10\n\tmovec x:(r0)+,la\n\tmovec lc,y:(r1)\n\tmovec x:$1234,omr\n\tmovec ssh,x:$10\n"
     "\tmovec #$123456,m1\n\tmovec a,sp\n\tmovec ssl,r3\n"},
    {"program moves",
     "\torg p:$40\n\tmovem p:<$10,x0\n\tmovem x0,p:<$20\n\tmovem p:$1234,a\n\tmovem r0,p:(r1)+\n"
     "\tmovem p:(r2)-n2,n3\n\tmovem sr,p:$10\n"},
    {"peripheral moves",
     "\torg p:$40\n\tmovep x0,x:$ffe3\n\tmovep x:$ffe3,x0\n\tmovep y:$ffe0,a\n\tmovep #$123456,x:$ffe3\n"
     "\tmovep #$12,y:$ffe1\n\tmovep x:$10,x:$ffe3\n\tmovep x:(r0)+,x:$ffe0\n\tmovep x:$ffe3,x:$10\n"
     "\tmovep y:$ffe3,x:(r2)\n\tmovep p:(r0)+,x:$ffe0\n\tmovep x:$ffe0,p:(r1)+\n\tmovep y:(r3)-n3,y:$ffff\n"
     "\tmovep r0,y:$ffc0\n"},
    {"transfers and pairs",
     "\torg p:$40\n\ttne x0,a\n\tteq x0,a r0,r1\n\ttgt b,a\n\ttcc y1,b r7,r0\n\ttle a,b\n\tlua (r0)+,r1\n"
     "\tlua (r2)-n2,n3\n\tandi #$fe,mr\n\tori #$01,ccr\n\tandi #$fc,omr\n\tdiv x0,a\n\tdiv y1,b\n"
     "\tnorm r0,a\n\tnorm r7,b\n"},
    {"bits",
     "\torg p:$40\nt1\tbclr #0,x:(r0)+\n\tbclr #5,y:(r1)-n1\n\tbset #5,y:<$10\n\tbchg #3,x:<<$ffe0\n"
     "\tbtst #1,a\n\tbset #2,x:$1234\n\tbclr #23,y:(r1)-n1\n\tbset #4,sr\n\tbtst #7,y:<<$ffff\n"
     "\tjclr #0,x:<$10,t1\n\tjset #1,y:(r0),t1\n\tjsclr #2,x:<<$ffe3,t1\n\tjsset #3,sr,t1\n"
     "\tjclr #4,y:<<$ffc0,t2\n\tjset #23,x1,t2\nt2\tnop\n"},
    {"data ALU",
     "\torg p:$40\n\ttfr a,b\n\ttfr x0,a\n\tadd x0,a\n\tadd y,b\n\tadd b,a\n\tsub y,b\n\tsub x1,a\n"
     "\taddr b,a\n\tsubr a,b\n\taddl b,a\n\tsubl a,b\n\tcmp x0,a\n\tcmp b,a\n\tcmpm y1,b\n\ttst a\n"
     "\tabs b\n\tneg a\n\tclr b\n\trnd a\n\tmpy x0,x0,a\n\tmpy -x1,y0,b\n\tmpyr y1,x1,a\n\tmac x0,y1,b\n"
     "\tmac -y0,x0,a\n\tmacr -x1,y0,b\n\tand x0,a\n\tor y1,b\n\teor x1,a\n\tnot b\n\tasl a\n\tasr b\n"
     "\tlsl a\n\tlsr b\n\trol a\n\tror b\n\tadc x,a\n\tsbc y,b\n"},
    {"memory and immediate moves",
     "\torg p:$40\n\tmove y:<$20,b\n\tmove x:<$3f,x0\n\tmove a,x:<$10\n\tmove x:$1234,a\n\tmove b1,y:$10\n"
     "\tmove x:(r0)+,x0\n\tmove y:(r1)-n1,r2\n\tmove a0,x:-(r3)\n\tmove x:(r4+n4),n5\n"
     "\tmove #<$20,x1\n\tmove #$12,x0\n\tmove #$ff,b\n\tmove #>$51,r0\n\tmove #<$51,r0\n"
     "\tmove #$123456,x0\n\tmove #>$12,x0\n\tmove #$200000,a\n\tmove #$1234,n1\n\tmove #>$12,a0\n"
     "\tmove #$123456,b\n"},
    {"register, update and long moves",
     "\torg p:$40\n\tmove x0,a\n\tmove r0,n1\n\tmove a,b\n\tmove (r0)+n0\n\tmove (r1)-\n"
     "\tmove l:<$10,a\n\tmove l:$10,a\n\tmove x,l:(r0)+\n\tmove ab,l:$1234\n\tmove l:(r1)-n1,b10\n"
     "\tmove y,l:<$20\n\tmove ba,l:(r2)\n\tmove a10,l:(r3)+\n\ttst a (r0)+\n"},
    {"XY, X:R, R:Y and class II moves",
     "\torg p:$40\n\tmove x:(r0)+,x0 y:(r4)+,y0\n\tmove a,x:(r1)- b,y:(r5)+n5\n"
     "\tmove x:(r3),a y:(r7)-,b\n\tmove x:(r0)+,x0 a,y0\n\tmove a,x:$1234 b,y1\n\tmove b,x0 y:(r4)+,y1\n"
     "\tmove a,x1 b,y:$1234\n\tmove #$123456,x0 a,y0\n\tmove b,x1 #$123456,y0\n\tmove a,x:(r0)+ x0,a\n"
     "\tmove b,x:$1234 x0,b\n\tmove y0,a a,y:(r0)+\n\tmove y0,b b,y:(r1)+n1\n\tadd x0,a x:(r0)+,x0\n"
     "\tadd y0,a a,x0 y:(r4)+,y1\n\tmac x0,y0,a x:(r0)+,x1 y:(r4)+,y0\n\tadd b,a #$12,x0\n\tsub x0,b a,y1\n"},
    // Jump tables in X: of targets, and of keys (a56 packs one and three
    // characters as they stand, two left-aligned) and targets.
    {"jump table",
     "\torg p:$0\n\tmove #<$20,r0\n\tmove x:(r0+n0),r1\n\tjmp (r1)\n\tnop\n\trts\n\tnop\n"
     "\torg x:$20\n\tdc $000003,$000005\n"},
    {"keyed jump table",
     "\torg p:$0\n\tmove #<$20,r0\n\tmove x:(r0+n0),r1\n\tjmp (r1)\n\tnop\n\trts\n\tnop\n"
     "\torg x:$20\n\tdc $000041,$000003,$004142,$000005,$414243,$000003,$FFFFFF,$000004\n"},
    {"text and data",
     "\torg p:$40\nmain\tjsr <show\n\tjmp main\nshow\tbclr #0,x:(r0)+\n\tbclr #5,y:(r1)-n1\n\trts\n"
     "\tdc $48656C,$6C6F2C,$20776F,$726C64,$0A0000\n\torg x:$0\n\tdc $123456,$000001,$FFFFFF\n"
     "\torg y:$100\n\tdc $ABCDEF,0,0,0,$7FFFFF\n"},
};

TEST(DspA56Dialect, ListingsAssembleBackToTheirWords) {
  VQ_REQUIRE_TOOL("a56");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  int n = 0;
  for (const Source& s : kSources) {
    EXPECT_EQ(round_trip(dir, fmt::format("s{}", n++), s.text), "") << s.name;
  }
}

// One word every 1021 through the whole 24-bit space, each followed by a
// fixed extension word and two NOPs (so that REP and DO bodies stay valid):
// every word is written either as an instruction that a56 assembles into
// the same words, or as data.
TEST(DspA56Dialect, SampledFirstWordsAssembleBack) {
  VQ_REQUIRE_TOOL("a56");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  DspProgram program;
  std::uint32_t address = 0;
  for (std::uint32_t word = 0; word < (1u << 24) && address + 4 <= 0xFFC0; word += 1021) {
    for (const std::uint32_t w : {word, 0x001234u, 0u, 0u}) set_dsp_word(program.p_words, address++, w);
  }
  DspListingOptions options;
  options.a56 = true;
  options.strings = false;
  const std::string listing = render_dsp_listing(program, options);
  const Assembly again = assemble(dir, "sampled", listing);
  ASSERT_TRUE(again.program) << again.failure;
  EXPECT_EQ(word_differences(program, *again.program), "");
}

}  // namespace
}  // namespace vq::dsp_dis
