// The cycle comments of the listing: each instruction line carries its cost
// on the processor the listing names, lines the model does not price carry
// none, and without the option the listing has no cycle column at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "main/program_run.hpp"
#include "objects_fixtures.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli::testing {
namespace {

// The comment text of the line that holds `instruction`, or "" when the line
// has none; "<missing>" when no line holds it.
std::string comment_of(const std::string& listing, const std::string& instruction) {
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos || line.compare(text, instruction.size(), instruction) != 0) continue;
    const std::size_t after = text + instruction.size();
    if (after < line.size() && line[after] != ' ') continue;
    const std::size_t semi = line.find(';', after);
    if (semi == std::string::npos) return "";
    std::string c = line.substr(semi + 1);
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
  }
  return "<missing>";
}

TEST(CycleAnnotation, CostsFollowTheDecodeProcessor) {
  // MOVE.L (A0),(A1); LSL.W #3,D0; MOVEM.L (A7)+,D0-D7/A0-A6; RTS; MOVE16 (A0)+,(A1)+
  const std::string hex = "2290E7484CDF7FFF4E75F6209000";
  struct Case {
    std::vector<std::string> cpu;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  const Case cases[] = {
      {{"--cpu", "68000", "--no-cycle-pairing"},
       {{"MOVE.L    (A0),(A1)", "  20 |"}, {"LSL.W     #3,D0", "  12 |"},
        {"MOVEM.L   (A7)+,D0-D7/A0-A6", " 132 |"}, {"RTS", "  16 |"}}},
      {{"--cpu", "68030"},
       {{"MOVE.L    (A0),(A1)", "   8 |"}, {"LSL.W     #3,D0", "   4 |"},
        {"MOVEM.L   (A7)+,D0-D7/A0-A6", " 124 |"}, {"RTS", "   4 |"}}},
      {{"--cpu", "68040"},
       // MOVE16 has no price: its line keeps only the processor it needs.
       {{"MOVE.L    (A0),(A1)", "   3 |"}, {"RTS", "  10 |"},
        {"MOVE16    (A0)+,(A1)+", " MOVE16 requires 68040+"}}},
  };
  for (const auto& c : cases) {
    RunHarness h;
    std::vector<std::string> args = {"--quiet", "--annotate-cycles", "--hex", hex};
    args.insert(args.end(), c.cpu.begin(), c.cpu.end());
    ASSERT_EQ(h.run(args), 0) << h.err();
    for (const auto& [insn, comment] : c.lines) {
      EXPECT_EQ(comment_of(h.out(), insn), comment) << c.cpu[1] << " " << insn << "\n" << h.out();
    }
  }
  RunHarness plain;
  ASSERT_EQ(plain.run({"--quiet", "--cpu", "68000", "--hex", hex}), 0) << plain.err();
  EXPECT_EQ(comment_of(plain.out(), "MOVE.L    (A0),(A1)"), "") << plain.out();
}

// The processor line of a listing ("68000" of ".cpu    68000"); "" when it
// has none.
std::string processor_line(const std::string& listing) {
  const std::size_t at = listing.find(".cpu    ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + 8;
  return listing.substr(start, listing.find('\n', start) - start);
}

// Without --cpu the listing names the processor the code needs, and the
// cycle comments time that processor, not the one the run decodes for; with
// --cpu both are the user's. Code that needs more than a 68000 (a 68020
// form, an FPU, a 68040 rounding operation) is timed for what the header
// names.
TEST(CycleAnnotation, CostsFollowTheListingsProcessor) {
  struct Case {
    const char* what;
    const char* hex;
    std::vector<std::string> cpu;
    const char* named;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  const Case cases[] = {
      {"plain 68000 code", "4E714E75", {}, "68000", {{"NOP", "   4 |"}, {"RTS", "  16 |"}}},
      {"plain 68000 code, --cpu 68000", "4E714E75", {"--cpu", "68000"}, "68000",
       {{"NOP", "   4 |"}, {"RTS", "  16 |"}}},
      {"plain 68000 code, --cpu 68030", "4E714E75", {"--cpu", "68030"}, "68030",
       {{"NOP", "   2 |"}, {"RTS", "   4 |"}}},
      {"EXTB", "49C04E714E75", {}, "68020", {{"NOP", "   2 |"}, {"RTS", "  10 |"}}},
      {"FADD", "F20005224E714E75", {}, "68020", {{"NOP", "   2 |"}, {"RTS", "  10 |"}}},
      {"FSADD", "F20005624E714E75", {}, "68040", {{"NOP", "   2 |"}, {"RTS", "  10 |"}}},
      {"FSADD, --cpu 68060", "F20005624E714E75", {"--cpu", "68060"}, "68060",
       {{"NOP", "   1 |"}, {"RTS", "   7 |"}}},
      // The 68040 lacks the 68030's PMOVE and CAAR: the line names what the
      // code needs without FSADD, which is written as its words.
      {"FSADD beside PMOVE", "F2000562F039080000FC013C4E714E75", {}, "68030",
       {{"NOP", "   2 |"}, {"RTS", "   4 |"}}},
      {"FSADD beside MOVEC of CAAR", "F20005624E7B08024E714E75", {}, "68020",
       {{"NOP", "   2 |"}, {"RTS", "  10 |"}}},
  };
  for (const auto& c : cases) {
    RunHarness h;
    std::vector<std::string> args = {"--quiet", "--annotate-cycles", "--no-cycle-pairing", "--hex", c.hex};
    args.insert(args.end(), c.cpu.begin(), c.cpu.end());
    ASSERT_EQ(h.run(args), 0) << h.err();
    EXPECT_EQ(processor_line(h.out()), c.named) << c.what << "\n" << h.out();
    for (const auto& [insn, comment] : c.lines) {
      EXPECT_EQ(comment_of(h.out(), insn), comment) << c.what << ": " << insn << "\n" << h.out();
    }
  }
}

// The cycle figures of the inspect view are the sums of the listing's
// comments over each function's instructions, and the view names the
// processor that the listing's directive names: on a real program timed on
// its own processor and on the processors that --cpu (-m) chooses.
TEST(CycleAnnotation, CommentsAddUpToTheInspectView) {
  const auto path = vq::testing::corpus_dir() / "hatari-tests/cycles/cyccheck.prg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
  struct Case {
    std::vector<std::string> cpu;
    const char* named;  // the listing's processor line and the view's model
  };
  const Case cases[] = {
      {{}, "68000"},
      {{"--cpu", "68000"}, "68000"},
      {{"-m", "68030"}, "68030"},
      {{"--cpu", "68040"}, "68040"},
      {{"--cpu", "68060"}, "68060"},
  };
  for (const Case& c : cases) {
    const std::string where = c.cpu.empty() ? std::string("without --cpu") : c.cpu[0] + " " + c.cpu[1];
    const auto with_cpu = [&c, &path](std::vector<std::string> args) {
      args.insert(args.end(), c.cpu.begin(), c.cpu.end());
      args.push_back(path.string());
      return args;
    };
    RunHarness view;
    ASSERT_EQ(view.run(with_cpu({"--quiet", "--inspect", "cycles"})), 0) << view.err();
    // "=== Cycles  (3 entries, M68000) ===", then "0x00010000       444  _L0000"
    EXPECT_NE(view.out().find(fmt::format("entries, M{}) ===", c.named)), std::string::npos)
        << where << "\n" << view.out();
    std::vector<std::pair<std::uint32_t, std::uint64_t>> totals;
    std::istringstream rows(view.out());
    for (std::string row; std::getline(rows, row);) {
      if (!row.starts_with("0x")) continue;
      std::istringstream fields(row);
      std::string address;
      std::uint64_t cycles = 0;
      fields >> address >> cycles;
      totals.emplace_back(static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)), cycles);
    }
    ASSERT_GE(totals.size(), 2u) << view.out();
    RunHarness json;
    ASSERT_EQ(json.run(with_cpu({"--quiet", "--json"})), 0) << json.err();
    // The instructions of each function, from the JSON function records.
    std::map<std::uint32_t, std::vector<std::uint32_t>> members;
    {
      const auto j = vq::testing::parse_json(json.out());
      std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& o) {
        if (o.is_object()) {
          if (o.contains("static_cycles_m68000") && o.contains("instructions") && o.contains("address")) {
            members[o["address"].get<std::uint32_t>()] = o["instructions"].get<std::vector<std::uint32_t>>();
          }
          for (const auto& [key, value] : o.items()) find(value);
        } else if (o.is_array()) {
          for (const auto& value : o) find(value);
        }
      };
      find(j);
    }
    RunHarness h;
    ASSERT_EQ(h.run(with_cpu({"--quiet", "--annotate-cycles", "--annotate-offsets"})), 0) << h.err();
    EXPECT_EQ(processor_line(h.out()), c.named) << where;
    // "    NOP          ; $0010 |   4 |": the address field, then the cycles.
    std::map<std::uint32_t, std::uint64_t> shown;
    std::istringstream lines(h.out());
    for (std::string line; std::getline(lines, line);) {
      const std::size_t mark = line.find("; $");
      if (mark == std::string::npos) continue;
      const std::size_t bar = line.find('|', mark);
      if (bar == std::string::npos) continue;
      std::uint64_t cycles = 0;
      std::istringstream after(line.substr(bar + 1));
      if (!(after >> cycles)) continue;
      shown[0x00010000u + static_cast<std::uint32_t>(std::stoul(line.substr(mark + 3), nullptr, 16))] = cycles;
    }
    for (const auto& [address, total] : totals) {
      ASSERT_TRUE(members.contains(address)) << std::hex << address;
      std::uint64_t sum = 0;
      for (const std::uint32_t a : members[address]) sum += shown[a];
      EXPECT_EQ(sum, total) << std::hex << address << " " << where;
    }
  }
}

// An object's cycle figures follow the run's processor as a program's do:
// the inspect view names the model that the listing's comments time and
// its totals are their sums, for code that any processor runs, for code
// that needs a 68020 (the model follows it) and on the processor that -m or
// --cpu fixes; a bare inspect's summary line names the same model.
TEST(CycleAnnotation, ObjectCommentsAddUpToTheInspectView) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Two routines: the second is called, each ends in RTS.
  const std::string plain = "\t.text\n\t.globl\tstart\nstart:\n\tmoveq\t#1,%d0\n\tbsr\thelper\n"
                            "\tmove.l\t%d0,%d1\n\trts\nhelper:\n\tnop\n\tadd.l\t%d1,%d0\n\trts\n";
  std::string needs_68020 = plain;
  needs_68020.insert(needs_68020.find("\trts\nhelper"), "\textb.l\t%d0\n");
  struct Case {
    const char* what;
    const std::string* source;
    std::vector<std::string> cpu;
    const char* named;
    std::uint64_t total;  // all routines, on the named model
  };
  // 68000: MOVEQ 4, BSR 18, MOVE 4, RTS 16; NOP 4, ADD 8, RTS 16.
  const Case cases[] = {
      {"plain code", &plain, {}, "M68000", 4 + 18 + 4 + 16 + 4 + 8 + 16},
      {"plain code, -m 68000", &plain, {"-m", "68000"}, "M68000", 4 + 18 + 4 + 16 + 4 + 8 + 16},
      {"plain code, -m 68030", &plain, {"-m", "68030"}, "M68030", 0},
      {"plain code, --cpu 68060", &plain, {"--cpu", "68060"}, "M68060", 0},
      {"EXTB", &needs_68020, {}, "M68020", 0},
  };
  for (const Case& c : cases) {
    const auto bytes = zuviz::testing::build_object(
        "a.s", *c.source, "m68k-linux-gnu-as -m68020 a.s -o out.o");
    ASSERT_TRUE(bytes) << c.what;
    RunHarness h;
    const std::string file = h.folder.write("a.o", std::string(bytes->begin(), bytes->end()));
    const auto with_cpu = [&](std::vector<std::string> args) {
      args.insert(args.end(), c.cpu.begin(), c.cpu.end());
      args.push_back(file);
      return args;
    };
    RunHarness view;
    ASSERT_EQ(view.run(with_cpu({"--quiet", "--inspect", "cycles"})), 0) << view.err();
    EXPECT_NE(view.out().find(fmt::format("entries, {}) ===", c.named)), std::string::npos)
        << c.what << "\n" << view.out();
    std::uint64_t viewed = 0;
    std::istringstream rows(view.out());
    for (std::string row; std::getline(rows, row);) {
      if (!row.starts_with("0x")) continue;
      std::istringstream fields(row);
      std::string address;
      std::uint64_t cycles = 0;
      fields >> address >> cycles;
      viewed += cycles;
    }
    RunHarness summary;
    ASSERT_EQ(summary.run(with_cpu({"--quiet", "--inspect"})), 0) << summary.err();
    EXPECT_NE(summary.out().find(fmt::format("for {} totals", c.named)), std::string::npos)
        << c.what << "\n" << summary.out();

    RunHarness listing;
    ASSERT_EQ(listing.run(with_cpu({"--quiet", "--annotate-cycles", "--no-cycle-pairing"})), 0) << listing.err();
    // "    NOP                                   ;   4 |", with the C view's
    // findings after the bar where it has any.
    static const std::regex cycle_comment(R"(; +([0-9]+) \|( |$))");
    std::uint64_t commented = 0;
    std::size_t lines = 0;
    std::istringstream text(listing.out());
    for (std::string line; std::getline(text, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, cycle_comment)) continue;
      commented += std::stoull(m[1].str());
      ++lines;
    }
    EXPECT_EQ(lines, c.source == &plain ? 7u : 8u) << c.what << "\n" << listing.out();
    EXPECT_EQ(commented, viewed) << c.what << "\n" << listing.out() << view.out();
    if (c.total != 0) {
      EXPECT_EQ(viewed, c.total) << c.what;
    }
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
