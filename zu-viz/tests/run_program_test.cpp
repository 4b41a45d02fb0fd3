// The refusals of the program and raw-image road: each ends the run with its
// message and status 1 before any listing is written.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/program_run.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli::testing {
namespace {

struct RefusalCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> options;
  std::string message;
  bool names_the_file = false;  // the loaders' errors start with the input's name
};

TEST(RunProgram, RefusalsEndTheRunWithTheirMessage) {
  const std::string hundred(100, '\x4e');
  std::string bad_magic(28, '\0');
  bad_magic[0] = '\x60';
  bad_magic[1] = '\x1b';
  std::string short_sections(28, '\0');
  short_sections[0] = '\x60';
  short_sections[1] = '\x1a';
  short_sections[5] = '\x10';  // 16 bytes of TEXT that the file does not hold

  const RefusalCase cases[] = {
      {"offset at the end", hundred, {"--input-format", "raw", "--offset", "100"},
       "--offset 100 is at or past the end of 100-byte file"},
      {"offset wins over len 0", hundred, {"--input-format", "raw", "--offset", "200", "--len", "0"},
       "--offset 200 is at or past the end of 100-byte file"},
      {"len 0", hundred, {"--input-format", "raw", "--len", "0"},
       "--len 0 selects no bytes to disassemble"},
      {"bad magic", bad_magic, {"--input-format", "tos"}, "bad magic: 0x601B (expected 0x601A)", true},
      {"sections past the end", short_sections, {}, "file too short for declared section sizes", true},
  };
  for (const RefusalCase& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    const std::string path = h.folder.write("in.bin", c.bytes);
    args.push_back(path);
    EXPECT_EQ(h.run(args), 1) << c.name;
    EXPECT_EQ(h.out(), "") << c.name;
    const std::string shown = c.names_the_file ? path + ": " + c.message : c.message;
    EXPECT_NE(h.err().find("zu-viz: error: " + shown + "\n"), std::string::npos) << c.name << ": " << h.err();
  }
}

// A GEMDOS program of four instructions and an empty relocation table.
std::string tiny_prg() {
  std::string p(28, '\0');
  p[0] = '\x60';
  p[1] = '\x1a';
  p[5] = '\x08';  // 8 bytes of TEXT
  p += std::string("\x4e\x71\x4e\x71\x4e\x71\x4e\x75", 8);
  p += std::string(4, '\0');  // no relocations
  return p;
}

// A control-panel module: the 512-byte header, then the program.
std::string tiny_cpx() {
  std::string c(512, '\0');
  c.replace(4, 4, "TEST");
  return c + tiny_prg();
}

nlohmann::json envelope_of(const std::string& out) {
  auto doc = vq::testing::parse_json_or_discarded(out);
  EXPECT_FALSE(doc.is_discarded()) << out;
  return doc;
}

TEST(RunProgram, CpxHeaderIsCheckedBeforeTheProgram) {
  const RefusalCase cases[] = {
      {"one byte short", std::string(539, '\0'), {"--input-format", "cpx"},
       "CPX file too short: 539 bytes (minimum 540)", true},
      {"no program at 512", std::string(512, '\0') + std::string("\x60\x00", 2) + std::string(26, '\0'), {"--input-format", "cpx"},
       "no TOS executable at CPX offset 512: magic 0x6000 (expected 0x601A)", true},
      {"program cut short", std::string(512, '\0') + tiny_prg().substr(0, 30), {"--input-format", "cpx"},
       "file too short for declared section sizes", true},
  };
  for (const RefusalCase& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    const std::string path = h.folder.write("in.cpx", c.bytes);
    args.push_back(path);
    EXPECT_EQ(h.run(args), 1) << c.name;
    EXPECT_EQ(h.out(), "") << c.name;
    EXPECT_NE(h.err().find("zu-viz: error: " + path + ": " + c.message + "\n"), std::string::npos)
        << c.name << ": " << h.err();
  }
}

TEST(RunProgram, ListingFormatNamesTheRoad) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string format;
  };
  const std::string hundred(100, '\x4e');
  const Case cases[] = {
      {"program", tiny_prg(), {}, "TOS"},
      {"module", tiny_cpx(), {}, "CPX"},
      {"last byte of a raw file", hundred, {"--input-format", "raw", "--offset", "99"}, "raw@$00000063"},
      {"org is the first byte's address", hundred + hundred, {"--input-format", "raw", "--org", "0x1000", "--offset", "100"},
       "raw@$00001064"},
      {"len past the end (the sum passes 32 bits)", hundred, {"--input-format", "raw", "--offset", "96", "--len", "0xFFFFFFFF"},
       "raw@$00000060"},
      {"address wraps", hundred, {"--input-format", "raw", "--org", "0xFFFFFFF0", "--offset", "0x20"},
       "raw@$00000010"},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.push_back("--json");
    args.push_back(h.folder.write("in.bin", c.bytes));
    ASSERT_EQ(h.run(args), 0) << c.name << ": " << h.err();
    const auto doc = envelope_of(h.out());
    ASSERT_EQ(doc["listings"].size(), 1U) << c.name;
    EXPECT_EQ(doc["listings"][0]["format"], c.format) << c.name;
    EXPECT_EQ(doc["listings"][0]["kind"], "disassembly") << c.name;
    EXPECT_FALSE(doc["listings"][0]["text"].get<std::string>().empty()) << c.name;
  }
}

// The explanation replaces the listing and any report; its first line names
// the address asked about.
TEST(RunProgram, ExplainPrintsOnlyTheExplanation) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string first_line_start;
  };
  const Case cases[] = {
      {"program", tiny_prg(), {"--explain", "$10006"}, "$00010006: "},
      {"program at --org", tiny_prg(), {"--org", "$20000", "--explain", "$20002"}, "$00020002: "},
      {"raw window", std::string("\0\0\x4e\x71\x4e\x75", 6),
       {"--input-format", "raw", "--org", "$400", "--offset", "2", "--explain", "$404"}, "$00000404: "},
      {"explain wins over a report", tiny_prg(), {"--explain", "$10000", "--embedded-dsp"}, "$00010000: "},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.push_back(h.folder.write("in.bin", c.bytes));
    ASSERT_EQ(h.run(args), 0) << c.name << ": " << h.err();
    EXPECT_TRUE(h.out().starts_with(c.first_line_start)) << c.name << ": " << h.out();
    EXPECT_EQ(h.out().find("zu-viz disassembly"), std::string::npos) << c.name << ": no listing";
    EXPECT_EQ(h.out().find("==="), std::string::npos) << c.name << ": no report";
  }
}

// An address the listing never reached has no explanation: the run says
// so, names the image's span and fails, also under --json.
TEST(RunProgram, ExplainOutsideTheImageFails) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string message_start;
  };
  const Case cases[] = {
      {"far above a program", tiny_prg(), {"--explain", "$900000"},
       "--explain $00900000 is outside the image ($00010000.."},
      {"below a program", tiny_prg(), {"--explain", "$FFFE"}, "--explain $0000FFFE is outside the image ($00010000.."},
      {"before a raw window", std::string("\0\0\x4e\x71\x4e\x75", 6),
       {"--input-format", "raw", "--org", "$400", "--offset", "2", "--explain", "$401"},
       "--explain $00000401 is outside the image ($00000402.."},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      RunHarness h;
      std::vector<std::string> args = c.options;
      if (json) args.push_back("--json");
      args.push_back(h.folder.write("in.bin", c.bytes));
      EXPECT_EQ(h.run(args), 1) << c.name;
      EXPECT_TRUE(h.err().starts_with("zu-viz: error: " + c.message_start)) << c.name << ": " << h.err();
      if (json) {
        EXPECT_EQ(envelope_of(h.out())["status"], "error") << c.name;
      } else {
        EXPECT_EQ(h.out(), "") << c.name;
      }
    }
  }
}

TEST(RunProgram, ExplainInJsonAlsoWritesTheOutputFile) {
  RunHarness h;
  const std::string out_file = (h.folder.path() / "explain.txt").string();
  ASSERT_EQ(h.run({"--explain", "$10006", "--json", "-o", out_file, h.folder.write("in.prg", tiny_prg())}), 0)
      << h.err();
  const auto doc = envelope_of(h.out());
  ASSERT_EQ(doc["summaries"].size(), 1U) << h.out();
  const auto& summary = doc["summaries"][0];
  EXPECT_EQ(summary["kind"], "explain");
  EXPECT_EQ(summary["address"], 0x10006);
  const std::string text = summary["text"].get<std::string>();
  EXPECT_TRUE(text.starts_with("$00010006: ")) << text;
  EXPECT_TRUE(doc["listings"].empty());
  std::ifstream in(out_file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, text);
}

TEST(RunProgram, SymFileIsReadAndChecked) {
  // One DRI record: "start", a defined text symbol at 0.
  std::string record("start\0\0\0\xa2\x00\0\0\0\0", 14);
  {
    RunHarness h;
    const std::string sym = h.folder.write("in.sym", record);
    ASSERT_EQ(h.run({"--sym", sym, h.folder.write("in.prg", tiny_prg())}), 0) << h.err();
  }
  {
    RunHarness h;
    const std::string sym = h.folder.write("odd.sym", record.substr(0, 13));
    EXPECT_EQ(h.run({"--sym", sym, h.folder.write("in.prg", tiny_prg())}), 1);
    EXPECT_EQ(h.out(), "");
    EXPECT_NE(h.err().find("zu-viz: error: " + sym + ": not a DRI/GST symbol table: 13 bytes"), std::string::npos)
        << h.err();
  }
  {
    RunHarness h;
    const std::string missing = (h.folder.path() / "none.sym").string();
    EXPECT_EQ(h.run({"--input-format", "raw", "--sym", missing, h.folder.write("in.bin", "NuNu")}), 1);
    EXPECT_NE(h.err().find("zu-viz: error: " + missing + ": "), std::string::npos) << h.err();
  }
}

// The settings notes go to standard error whatever --quiet and --json say,
// and the unreadable --stos-source line leaves the envelope out.
TEST(RunProgram, SettingNotesAndStosSourceFailure) {
  for (const char* quietness : {"--quiet", "--json"}) {
    RunHarness h;
    ASSERT_EQ(h.run({quietness, "--cpu", "coldfire", "--annotate-cycles", "--input-format", "raw",
                     h.folder.write("in.bin", "NuNu")}),
              0)
        << h.err();
    EXPECT_NE(h.err().find("zu-viz: --annotate-cycles ignored for ColdFire (cycle model not available for ColdFire)\n"),
              std::string::npos)
        << quietness << ": " << h.err();
  }
  RunHarness h;
  const std::string missing = (h.folder.path() / "missing.bas").string();
  EXPECT_EQ(h.run({"--json", "--stos-source", missing, h.folder.write("in.bin", "NuNu")}), 1);
  EXPECT_EQ(h.out(), "");
  EXPECT_TRUE(h.err().starts_with("zu-viz: error: --stos-source " + missing + ": ")) << h.err();
  EXPECT_EQ(h.err().find('\x1b'), std::string::npos) << "unpainted";
}

TEST(RunProgram, RawWindowArithmeticDoesNotWrap) {
  struct Case {
    std::uint64_t size, offset;
    std::optional<std::uint64_t> len;
    std::uint32_t org;
    std::uint64_t end;
    std::uint32_t address;
  };
  const Case cases[] = {
      {100, 99, std::nullopt, 0, 100, 99},
      {100, 10, 5, 0x1000, 15, 0x100A},
      {100, 96, 0xFFFFFFFFu, 0, 100, 96},
      {0x1'0000'0010, 0xFFFF'FFF0, 0xFFFF'FFFFu, 0, 0x1'0000'0010, 0xFFFFFFF0},
      {100, 0x20, std::nullopt, 0xFFFFFFF0, 100, 0x10},
  };
  for (const Case& c : cases) {
    const RawWindow w = place_raw_window(c.size, c.offset, c.len, c.org);
    ASSERT_FALSE(w.refusal.has_value()) << *w.refusal;
    EXPECT_EQ(w.offset, c.offset);
    EXPECT_EQ(w.end, c.end) << c.offset;
    EXPECT_EQ(w.address, c.address) << c.offset;
  }
  EXPECT_EQ(place_raw_window(0, 0, std::nullopt, 0).refusal, "--offset 0 is at or past the end of 0-byte file");
}

TEST(RunProgram, RawWindowStartsAtOrgPlusOffset) {
  RunHarness h;
  const std::string file = h.folder.write("in.bin", std::string("\x4e\x71\x4e\x75", 4));
  ASSERT_EQ(h.run({"--input-format", "raw", "--org", "$1000", "--offset", "2", "--json", file}), 0)
      << h.err();
  EXPECT_NE(h.out().find("raw@$00001002"), std::string::npos) << h.out();
}

// Whether to time the stages is asked of the run's own environment, never of
// the process's, and the timing lines go to the run's standard error; the
// listing is the same either way.
TEST(RunProgram, ProfileLinesFollowTheRunsEnvironment) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    const char* last_stage;
  };
  const Case cases[] = {
      {"program", tiny_prg(), {}, "equate_block"},
      {"raw image", std::string("\x4e\x71\x4e\x75", 4), {"--input-format", "raw"}, "strip_unreferenced_auto_labels"},
  };
  const auto profile_lines = [](const std::string& err) {
    std::vector<std::string> lines;
    for (std::size_t at = err.find("zu-viz profile: "); at != std::string::npos;
         at = err.find("zu-viz profile: ", at + 1)) {
      lines.push_back(err.substr(at, err.find('\n', at) - at));
    }
    return lines;
  };
  for (const Case& c : cases) {
    // The process environment asks for profiling; the run's does not.
    ASSERT_EQ(::setenv("VQ_DIS_PROFILE", "", 1), 0);
    RunHarness quiet;
    std::vector<std::string> args = c.options;
    args.push_back(quiet.folder.write("in.bin", c.bytes));
    ASSERT_EQ(quiet.run(args), 0) << c.name << ": " << quiet.err();
    ASSERT_EQ(::unsetenv("VQ_DIS_PROFILE"), 0);
    EXPECT_TRUE(profile_lines(quiet.err()).empty()) << c.name << ": " << quiet.err();

    // An empty value counts as set.
    RunHarness profiled;
    profiled.env->set_var("VQ_DIS_PROFILE", "");
    args.back() = profiled.folder.write("in.bin", c.bytes);
    ASSERT_EQ(profiled.run(args), 0) << c.name << ": " << profiled.err();
    EXPECT_EQ(profiled.out(), quiet.out()) << c.name;
    const auto lines = profile_lines(profiled.err());
    ASSERT_FALSE(lines.empty()) << c.name << ": " << profiled.err();
    EXPECT_NE(lines.front().find(" collect_label_targets "), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find(std::string(" ") + c.last_stage + " "), std::string::npos)
        << c.name << ": " << lines.back();
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
