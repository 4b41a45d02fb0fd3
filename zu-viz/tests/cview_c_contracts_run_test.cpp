// The settled contracts on the command line: GCC's code of the C corpus and
// of a few small functions, as objects and as linked raw images, listed with
// --json without and with a C ABI profile. Every routine's flow carries the
// contract that applies to it, and every call in a flow sees the contract
// that its callee ends with. Then the C view of the same code: its findings
// are where the listing shows them, and the small functions get the ones
// their instructions call for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "corpus_c_fixtures.hpp"
#include "objects_fixtures.hpp"
#include "roundtrip/reassembly.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kObservedSource =
    "observed incoming slots, local uses and machine exits; original C declaration unknown";

// Small functions beside the corpus: arithmetic through a run-time helper,
// stores through a pointer, a dense switch, a loop over a pointer, calls of
// memcpy and memset, and printf-style calls, one forwarding its arguments.
constexpr std::string_view kSmallSource = R"(#include <stdarg.h>
int printf(const char *, ...);
int vprintf(const char *, va_list);
void *memcpy(void *, const void *, unsigned long);
void *memset(void *, int, unsigned long);
__attribute__((noinline)) int add(int a, int b) { return a + b; }
struct s { int a; int b; };
__attribute__((noinline)) void st(struct s *q) { q->a = 1; q->b = 2; }
__attribute__((noinline)) int q(int a, int b) { return a / b; }
__attribute__((noinline)) int sel(int x) { return x ? 0 : -1; }
__attribute__((noinline)) int pick(int x) {
  switch (x) { case 0: return 3; case 1: return 7; case 2: return 9; case 3: return 1;
               case 4: return 5; case 5: return 8; case 6: return 2; default: return -1; }
}
#ifndef NO_SUM
__attribute__((noinline)) int sum(const int *p, int n) { int s = 0; while (n-- > 0) s += *p++; return s; }
#endif
__attribute__((noinline)) void cp(char *d, const char *s, struct s *t) { memcpy(d, s, 8); memset(t, 0, sizeof *t); }
__attribute__((noinline)) int say(const char *fmt, ...) {
  va_list ap; va_start(ap, fmt); int r = vprintf(fmt, ap); va_end(ap); return r;
}
__attribute__((noinline)) int hello(int x) { return printf("x=%d\n", x); }
)";

// The entry of the small image, and the library routines it needs.
constexpr std::string_view kSmallStart = R"(#include <stdarg.h>
int add(int, int); struct s { int a; int b; }; void st(struct s *); int q(int, int); int sel(int);
int pick(int); int sum(const int *, int); void cp(char *, const char *, struct s *);
int say(const char *, ...); int hello(int);
static volatile int sink;
void *memcpy(void *d, const void *s, unsigned long n) { char *x = d; const char *y = s; while (n--) *x++ = *y++; return d; }
void *memset(void *d, int c, unsigned long n) { char *x = d; while (n--) *x++ = (char)c; return d; }
int vprintf(const char *f, va_list ap) { (void)ap; int n = 0; while (*f++) n++; return n; }
int printf(const char *f, ...) { va_list ap; va_start(ap, f); int r = vprintf(f, ap); va_end(ap); return r; }
__attribute__((section(".text.start"), noreturn)) void _start(void) {
  struct s t; char b[8]; int v[2] = {1, 2};
  sink = add(sink, 2); st(&t); sink = q(sink, 3) + sel(sink) + pick(sink);
#ifndef NO_SUM
  sink += sum(v, 2);
#endif
  cp(b, "abcdefg", &t); sink = say("%d", sink) + hello(sink) + t.a + b[1] + v[0];
  for (;;) {}
}
)";

constexpr std::string_view kGccFlags =
    "-ffreestanding -fno-builtin -fno-pic -fno-asynchronous-unwind-tables";

bool write_text(const fs::path& path, std::string_view text) {
  return vq::testing::write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Checks every routine of a JSON run; the number of routines with a
// contract.
std::size_t check_contracts(const json& doc, const std::string& what) {
  std::size_t contracts = 0;
  for (const json& summary : doc["summaries"]) {
    if (!summary.contains("function_details")) continue;
    std::map<std::uint32_t, json> by_address;
    for (const json& routine : summary["function_details"]) {
      by_address[routine["address"].get<std::uint32_t>()] = routine;
    }
    for (const json& routine : summary["function_details"]) {
      const std::string where = fmt::format("{} {}", what, routine["name"].get<std::string>());
      EXPECT_TRUE(routine.contains("c_facts")) << where;
      if (!routine.contains("c_facts")) continue;
      const json& facts = routine["c_facts"];
      const json& contract = facts["contract"];
      if (!contract.is_null()) {
        ++contracts;
        // Only observed contracts can be proved without a signature table.
        EXPECT_TRUE(contract["machine_observed"].get<bool>()) << where;
        EXPECT_EQ(contract["source"], kObservedSource) << where;
        EXPECT_EQ(contract["name"], routine["name"]) << where;
        EXPECT_TRUE(facts["preserves_stack"].get<bool>() || facts["non_returning"].get<bool>()) << where;
        EXPECT_EQ(contract["preserves_stack"], facts["preserves_stack"]) << where;
      }
      // Each call sees its callee's final contract: the callers of every
      // routine whose contract changed were walked again.
      for (const json& call : facts["calls"]) {
        if (call["target"].is_null()) continue;
        const auto callee = by_address.find(call["target"].get<std::uint32_t>());
        if (callee == by_address.end() || !callee->second.contains("c_facts")) continue;
        const json& settled = callee->second["c_facts"]["contract"];
        if (settled.is_null()) {
          EXPECT_FALSE(call["prototype_known"].get<bool>()) << where;
          continue;
        }
        EXPECT_EQ(call["name"], settled["name"]) << where;
        EXPECT_EQ(call["result"], settled["result"]) << where;
        EXPECT_EQ(call["result_type"], settled["result_type"]) << where;
        EXPECT_EQ(call["non_returning"], settled["non_returning"]) << where;
      }
    }
  }
  return contracts;
}

json run_json(const std::vector<std::string>& args, const std::string& what) {
  cli::testing::RunHarness h;
  std::vector<std::string> all{"--json"};
  all.insert(all.end(), args.begin(), args.end());
  EXPECT_EQ(h.run(all), 0) << what << h.err();
  return vq::testing::parse_json_or_discarded(h.out());
}

const json* routine_named(const json& doc, std::string_view name) {
  for (const json& summary : doc["summaries"]) {
    if (!summary.contains("function_details")) continue;
    for (const json& routine : summary["function_details"]) {
      if (routine["name"] == name) return &routine;
    }
  }
  return nullptr;
}

json stack_parameter(const char* name, json ty, const char* direction, int offset, int bytes) {
  return json{{"name", name},
              {"ty", std::move(ty)},
              {"direction", direction},
              {"location", {{"kind", "stack"}, {"offset", offset}, {"bytes", bytes}, {"slot_bytes", bytes}}},
              {"promoted", false}};
}

TEST(CContractsRun, GccObjectsAndImages) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-objcopy"}) VQ_REQUIRE_TOOL(tool);
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const fs::path small = scratch / "small.c";
  const fs::path start = scratch / "small_start.c";
  ASSERT_TRUE(write_text(small, kSmallSource));
  ASSERT_TRUE(write_text(start, kSmallStart));
  std::vector<fs::path> sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  std::string corpus_files;
  for (const fs::path& source : sources) corpus_files += " " + vq::testing::shell_quote(source.string());
  const std::string link_flags = fmt::format(
      "-nostdlib -static -no-pie -T {} -Wl,--build-id=none -Wl,--no-warn-rwx-segments",
      vq::testing::shell_quote((corpus_c::folder() / "link.ld").string()));
  sources.push_back(small);

  std::size_t runs = 0;
  std::size_t object_contracts = 0;
  for (const char* cpu : {"68000", "68020"}) {
    for (const char* level : {"1", "2"}) {
      // The corpus and the small functions as objects, with and without a
      // profile.
      for (const fs::path& source : sources) {
        const auto object = corpus_c::build_object(scratch.path(), source, cpu, level);
        ASSERT_TRUE(object) << source;
        for (const bool profile : {false, true}) {
          const std::string what = fmt::format("{} -m{} -O{}{}", source.filename().string(), cpu, level,
                                               profile ? " gcc-mint32-stack" : "");
          std::vector<std::string> args{object->string()};
          if (profile) args.insert(args.begin(), {"--c-abi", "gcc-mint32-stack"});
          // vm.c's one routine calls helpers outside the object: some
          // objects have no routine with a contract.
          object_contracts += check_contracts(run_json(args, what), what);
          ++runs;
        }
      }
      // The small functions with 2-byte ints (GCC cannot build sum so).
      const fs::path short_object = scratch / fmt::format("small16-{}-O{}.o", cpu, level);
      ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc -m{} -O{} -mshort -DNO_SUM {} -c -o {} {}", cpu,
                                                     level, kGccFlags, vq::testing::shell_quote(short_object.string()),
                                                     vq::testing::shell_quote(small.string()))));
      for (const bool profile : {false, true}) {
        const std::string what = fmt::format("small.c -mshort -m{} -O{}{}", cpu, level, profile ? " gcc-mint16-stack" : "");
        std::vector<std::string> args{short_object.string()};
        if (profile) args.insert(args.begin(), {"--c-abi", "gcc-mint16-stack"});
        const json doc = run_json(args, what);
        EXPECT_GT(check_contracts(doc, what), 0u) << what;
        const json* add = routine_named(doc, "add");
        ASSERT_TRUE(add) << what;
        const json& params = (*add)["c_facts"]["contract"]["parameters"];
        ASSERT_EQ(params.size(), 2u) << what;
        EXPECT_EQ(params[0]["location"]["offset"], 4) << what;
        EXPECT_EQ(params[0]["location"]["bytes"], 2) << what;
        EXPECT_EQ(params[1]["location"]["offset"], 6) << what;
        EXPECT_EQ(params[1]["location"]["bytes"], 2) << what;
        ++runs;
      }
      // Both as linked raw images.
      const std::vector<std::pair<std::string, std::string>> images = {
          {"C corpus image", corpus_files},
          {"small image", " " + vq::testing::shell_quote(start.string()) + " " + vq::testing::shell_quote(small.string())}};
      for (const auto& [name, files] : images) {
        const std::string what = fmt::format("{} -m{} -O{}", name, cpu, level);
        const fs::path elf = scratch / "image.elf";
        const fs::path image = scratch / "image.bin";
        ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc -m{} -O{} {} {} -I {} -o {}{} -lgcc", cpu,
                                                       level, kGccFlags, link_flags,
                                                       vq::testing::shell_quote(corpus_c::folder().string()),
                                                       vq::testing::shell_quote(elf.string()), files)))
            << what;
        ASSERT_TRUE(vq::testing::run_shell(
            fmt::format("m68k-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data {} {}",
                        vq::testing::shell_quote(elf.string()), vq::testing::shell_quote(image.string()))))
            << what;
        for (const bool profile : {false, true}) {
          std::vector<std::string> args{"--input-format", "raw", "--org", "0", image.string()};
          if (profile) args.insert(args.begin(), {"--c-abi", "gcc-mint32-stack"});
          const json doc = run_json(args, what);
          EXPECT_GT(check_contracts(doc, what), 5u) << what;
          ++runs;
          if (name != "small image" || std::string_view(cpu) != "68000" || std::string_view(level) != "2") continue;
          // The image has no symbols: the ELF's say where add, st and q are.
          // (libgcc's assembler routines carry no sizes, so plain nm rows.)
          std::map<std::string, std::uint32_t> at;
          std::istringstream rows(corpus_c::text_of(vq::testing::shell_output(
              fmt::format("m68k-linux-gnu-nm --defined-only {}", vq::testing::shell_quote(elf.string())))));
          for (std::string value, kind, symbol; rows >> value >> kind >> symbol;) {
            if (kind == "T" || kind == "t") at[symbol] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
          }
          const auto contract_at = [&](const char* routine) -> json {
            for (const json& summary : doc["summaries"]) {
              if (!summary.contains("function_details")) continue;
              for (const json& r : summary["function_details"]) {
                if (r["address"] == at[routine]) return r["c_facts"]["contract"];
              }
            }
            ADD_FAILURE() << what << ": no routine at " << routine;
            return json();
          };
          const json add = contract_at("add");
          ASSERT_TRUE(add.is_object()) << what;
          EXPECT_EQ(add["parameters"].size(), 2u) << what;
          EXPECT_EQ(add["result"], (json{{"kind", "register"}, {"register", {{"d", 0}}}})) << what;
          const json st = contract_at("st");
          ASSERT_TRUE(st.is_object()) << what;
          EXPECT_EQ(st["output_ranges"],
                    (json::array({{{"parameter", "stack+4"}, {"bytes", 8}, {"length_parameter", nullptr}, {"exact", true}}})))
              << what;
          // libgcc's __udivsi3 reads the low word of its divisor apart from
          // the whole long, two overlapping incoming slots that no observed
          // contract takes; so __divsi3 calls a routine without a contract,
          // loses its stack, and q, which calls it, gets none either.
          EXPECT_TRUE(contract_at("__udivsi3").is_null()) << what;
          EXPECT_TRUE(contract_at("__divsi3").is_null()) << what;
          EXPECT_TRUE(contract_at("q").is_null()) << what;
        }
      }
    }
  }
  EXPECT_EQ(runs, 4u * (6 * 2 + 2 + 4));
  EXPECT_GT(object_contracts, 100u);

  // The -m68000 -O2 object without a profile, by hand from GCC's code.
  const auto object = corpus_c::build_object(scratch.path(), small, "68000", "2");
  ASSERT_TRUE(object);
  const json doc = run_json({object->string()}, "small.c -m68000 -O2");
  const json int4 = {{"kind", "integer"}, {"bytes", 4}, {"signed", nullptr}};
  const json* add = routine_named(doc, "add");
  ASSERT_TRUE(add);
  const json& add_contract = (*add)["c_facts"]["contract"];
  EXPECT_EQ(add_contract["parameters"], (json::array({stack_parameter("stack+4", int4, "unknown", 4, 4),
                                                      stack_parameter("stack+8", int4, "unknown", 8, 4)})));
  EXPECT_EQ(add_contract["result"], (json{{"kind", "register"}, {"register", {{"d", 0}}}}));
  EXPECT_EQ(add_contract["result_type"], int4);
  const json* st = routine_named(doc, "st");
  ASSERT_TRUE(st);
  const json& st_contract = (*st)["c_facts"]["contract"];
  EXPECT_EQ(st_contract["parameters"],
            json::array({stack_parameter("stack+4", {{"kind", "pointer"}, {"role", "buffer"}}, "out", 4, 4)}));
  EXPECT_EQ(st_contract["output_ranges"],
            (json::array({{{"parameter", "stack+4"}, {"bytes", 8}, {"length_parameter", nullptr}, {"exact", true}}})));
  // q's helper __divsi3 lies outside the object: the call's unknown effects
  // leave q's stack unknown, so no contract can be proved.
  const json* q = routine_named(doc, "q");
  ASSERT_TRUE(q);
  EXPECT_TRUE((*q)["c_facts"]["contract"].is_null());
  EXPECT_FALSE((*q)["c_facts"]["preserves_stack"].get<bool>());
}

// The C view of one JSON run: each summary's findings in order of address
// and routine within each section (an object's sections each count from
// 0), ASCII, routine texts in pieces of at most 76 bytes, evidence
// cut at 8, the system-call list never among them (the listing never shows
// it), and each one shown by the run's listing: a routine finding as a
// comment line of its own, a line finding inside a line's comment. The
// number of findings.
std::size_t check_c_view(const json& doc, const std::string& what) {
  std::set<std::string> lines;
  std::vector<std::string> comments;
  for (const json& listing : doc["listings"]) {
    std::istringstream in(listing["text"].get<std::string>());
    for (std::string line; std::getline(in, line);) {
      if (const auto semicolon = line.find(';'); semicolon != std::string::npos && semicolon > 0) {
        comments.push_back(line.substr(semicolon + 1));
      }
      lines.insert(std::move(line));
    }
  }
  std::size_t count = 0;
  for (const json& summary : doc["summaries"]) {
    if (!summary.contains("c_annotations")) continue;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> last;
    for (const json& note : summary["c_annotations"]) {
      ++count;
      const std::string text = note["text"].get<std::string>();
      const std::string kind = note["kind"].get<std::string>();
      const std::string where = fmt::format("{}: {} {} at ${:X}", what, kind, text, note["address"].get<std::uint32_t>());
      const std::pair key{note["address"].get<std::uint32_t>(), note["function"].get<std::uint32_t>()};
      const std::string section = note["section"].is_string() ? note["section"].get<std::string>() : "";
      const auto before = last.find(section);
      EXPECT_TRUE(before == last.end() || before->second <= key) << where;
      last[section] = key;
      EXPECT_TRUE(std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; })) << where;
      EXPECT_LE(note["evidence"].size(), 8u) << where;
      EXPECT_FALSE(text.starts_with("Known OS calls:")) << where;
      if (kind == "context" || kind == "function") {
        EXPECT_FALSE(text.empty()) << where;
        EXPECT_LE(text.size(), 76u) << where;
        EXPECT_TRUE(lines.contains("; " + text)) << where;
      } else {
        EXPECT_TRUE(std::ranges::any_of(comments, [&](const std::string& c) { return c.find(text) != std::string::npos; }))
            << where;
      }
    }
  }
  return count;
}

// The findings of the routine at `entry` (those whose routine it is) as
// (offset from the entry, kind, text), in the run's order.
using Finding = std::tuple<std::uint32_t, std::string, std::string>;
std::vector<Finding> findings_of(const json& doc, std::uint32_t entry) {
  std::vector<Finding> out;
  for (const json& summary : doc["summaries"]) {
    for (const json& note : summary.value("c_annotations", json::array())) {
      if (note["function"] != entry) continue;
      out.emplace_back(note["address"].get<std::uint32_t>() - entry, note["kind"], note["text"]);
    }
  }
  return out;
}

// A listing line: the instruction, and its comment at the listing's column.
std::string commented(std::string_view instruction, std::string_view comment) {
  return fmt::format("    {:<38}; {}\n", instruction, comment);
}

// add, st, q and sel of the small functions as GCC writes them for the
// 68000 (the same at -O1 and -O2) or the 68020, with what the C view must
// say of them, worked out from the instructions:
// - an incoming slot is named by its place among the slots the routine
//   reads (4(A7) arg_0, 8(A7) arg_1; a push moves the stack pointer, so
//   q's second 8(A7) is the slot at 4 on entry);
// - a routine without calls whose returns all leave a known D0 or A0 tells
//   it above its label ("Returns A0 = arg_0.": st's A0 still holds the
//   pointer it was given);
// - q's one call names its callee, unless the name is a generated label;
//   the call itself says nothing, for its callee has no contract;
// - SEQ sets a byte from the comparison of TST with 0.
struct SmallRoutine {
  const char* name;
  std::vector<Finding> findings;
  std::string lines;  // from the label on
};
// `divide_note` is what the listing itself says of the 68020's DIVS.L.
std::vector<SmallRoutine> small_routines(bool m68020, bool named_divide, const std::string& divide_note,
                                         const std::string& label_of_add,
                                         const std::string& label_of_st, const std::string& label_of_q,
                                         const std::string& label_of_sel) {
  std::vector<SmallRoutine> out;
  out.push_back({"add",
                 {{0, "function", "Returns D0 = (arg_0 + arg_1)."}, {0, "frame", "arg_0"}, {4, "frame", "arg_1"}},
                 "; Returns D0 = (arg_0 + arg_1).\n" + label_of_add + ":\n" + commented("MOVE.L    4(A7),D0", "arg_0") +
                     commented("ADD.L     8(A7),D0", "arg_1")});
  out.push_back({"st",
                 {{0, "function", "Returns D0 = 2."}, {0, "function", "Returns A0 = arg_0."}, {0, "frame", "arg_0"}},
                 "; Returns D0 = 2.\n; Returns A0 = arg_0.\n" + label_of_st + ":\n" +
                     commented("MOVEA.L   4(A7),A0", "arg_0") + "    MOVEQ     #1,D0\n"});
  if (m68020) {
    // DIVS.L leaves no value the flow can tell: no "Returns".
    out.push_back({"q", {{0, "frame", "arg_0"}, {4, "frame", "arg_1"}},
                   label_of_q + ":\n" + commented("MOVE.L    4(A7),D0", "arg_0") + commented("DIVS.L    8(A7),D0", divide_note + "arg_1")});
  } else {
    std::vector<Finding> q;
    if (named_divide) q.emplace_back(0, "function", "Calls __divsi3.");
    q.emplace_back(0, "frame", "arg_1");
    q.emplace_back(4, "frame", "arg_0");
    out.push_back({"q", q,
                   (named_divide ? "; Calls __divsi3.\n" : "") + label_of_q + ":\n" +
                       commented("MOVE.L    8(A7),-(A7)", "arg_1") + commented("MOVE.L    8(A7),-(A7)", "arg_0")});
  }
  out.push_back({"sel",
                 {{0, "frame", "arg_0"}, {4, "condition", "Set byte to $FF if arg_0 == 0; else 0."}},
                 label_of_sel + ":\n" + commented("TST.L     4(A7)", "arg_0") +
                     commented("SEQ       D0", "Set byte to $FF if arg_0 == 0; else 0.")});
  return out;
}

void check_small_routines(const json& doc, const std::vector<SmallRoutine>& expected,
                          const std::map<std::string, std::uint32_t>& at, const std::string& what) {
  const std::string listing = doc["listings"][0]["text"].get<std::string>();
  for (const SmallRoutine& r : expected) {
    ASSERT_TRUE(at.contains(r.name)) << what << ": " << r.name;
    EXPECT_EQ(findings_of(doc, at.at(r.name)), r.findings) << what << ": " << r.name;
    EXPECT_NE(listing.find("\n" + r.lines), std::string::npos) << what << ": " << r.name << "\n" << r.lines;
  }
}

// The text sections of an object, one after the other, as its listing
// assembles them.
std::vector<std::uint8_t> object_text(const fs::path& object) {
  std::vector<std::uint8_t> out;
  const auto loaded = testing::load_elf(vq::testing::read_file(object));
  if (!loaded) return out;
  for (const vq::link::ObjectSection& section : loaded->sections) {
    if (section.kind == vq::link::SectionKind::Text) out.insert(out.end(), section.data.begin(), section.data.end());
  }
  return out;
}

TEST(CViewRun, GccCodeListedWithItsFindings) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-objcopy", "m68k-linux-gnu-nm", "m68k-linux-gnu-as",
                           "m68k-linux-gnu-ld"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const fs::path small = scratch / "small.c";
  const fs::path start = scratch / "small_start.c";
  ASSERT_TRUE(write_text(small, kSmallSource));
  ASSERT_TRUE(write_text(start, kSmallStart));
  std::vector<fs::path> sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  sources.push_back(small);
  const std::string link_flags = fmt::format(
      "-nostdlib -static -no-pie -T {} -Wl,--build-id=none -Wl,--no-warn-rwx-segments",
      vq::testing::shell_quote((corpus_c::folder() / "link.ld").string()));

  std::size_t runs = 0;
  std::size_t findings = 0;
  for (const char* cpu : {"68000", "68020"}) {
    const bool m68020 = std::string_view(cpu) == "68020";
    for (const char* level : {"1", "2"}) {
      for (const fs::path& source : sources) {
        const std::string what = fmt::format("{} -m{} -O{}", source.filename().string(), cpu, level);
        const auto object = corpus_c::build_object(scratch.path(), source, cpu, level);
        ASSERT_TRUE(object) << what;
        // The gas dialect, so that the listing goes back through GNU as.
        const json doc = run_json({"--dialect", "gas", object->string()}, what);
        ASSERT_EQ(doc["listings"].size(), 1u) << what;
        findings += check_c_view(doc, what);
        ++runs;
        auto assembly = roundtrip::prefilter_listing(doc["listings"][0]["text"].get<std::string>(),
                                                     roundtrip::ListingDialect::Gas);
        assembly.text = fmt::format("    OPT\tP={}\n", cpu) + assembly.text;
        const auto assembled = roundtrip::assemble_listing(assembly, 0);
        ASSERT_TRUE(assembled) << what << ": " << assembled.error();
        EXPECT_EQ(assembled->text, object_text(*object)) << what;
        if (source != small) continue;
        std::map<std::string, std::uint32_t> at;
        for (const corpus_c::TextSymbol& symbol : corpus_c::text_symbols(*object)) at[symbol.name] = symbol.value;
        check_small_routines(doc, small_routines(m68020, true, "", "add", "st", "q", "sel"), at, what);
      }
      // The small functions in a linked raw image: no symbols, so the
      // labels are generated and so is the divide helper's name.
      const std::string what = fmt::format("small image -m{} -O{}", cpu, level);
      const fs::path elf = scratch / "image.elf";
      const fs::path image = scratch / "image.bin";
      ASSERT_TRUE(vq::testing::run_shell(fmt::format(
          "m68k-linux-gnu-gcc -m{} -O{} {} {} -o {} {} {} -lgcc", cpu, level, kGccFlags, link_flags,
          vq::testing::shell_quote(elf.string()), vq::testing::shell_quote(start.string()),
          vq::testing::shell_quote(small.string()))))
          << what;
      ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data {} {}",
                                                     vq::testing::shell_quote(elf.string()),
                                                     vq::testing::shell_quote(image.string()))))
          << what;
      const json doc = run_json({"--input-format", "raw", "--org", "0", image.string()}, what);
      findings += check_c_view(doc, what);
      ++runs;
      std::map<std::string, std::uint32_t> at;
      std::istringstream rows(corpus_c::text_of(vq::testing::shell_output(
          fmt::format("m68k-linux-gnu-nm --defined-only {}", vq::testing::shell_quote(elf.string())))));
      for (std::string value, kind, symbol; rows >> value >> kind >> symbol;) {
        if (kind == "T" || kind == "t") at[symbol] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
      }
      const auto label = [&](const char* name) { return fmt::format("_L{:04X}", at[name]); };
      // A raw image is listed for the 68000 unless told otherwise, and the
      // C view's finding follows the listing's own note.
      check_small_routines(doc,
                           small_routines(m68020, false, "DIVS.L requires 68020+ | ", label("add"), label("st"),
                                          label("q"), label("sel")),
                           at, what);
    }
  }
  EXPECT_EQ(runs, 2u * 2u * 7u);
  EXPECT_GT(findings, 900u);

  // Programs nobody here wrote, one with GST symbols, one with DRI symbols.
  for (const char* name : {"hatari-tests/cpu/int_test.tos", "hatari-tests/blitter/blitemu.ttp"}) {
    VQ_LOAD_CORPUS(bytes, name);
    EXPECT_GT(check_c_view(run_json({(vq::testing::corpus_dir() / name).string()}, name), name), 10u) << name;
  }
}

}  // namespace
}  // namespace zuviz
