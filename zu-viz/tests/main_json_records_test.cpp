// The summary records of a `--json` run: the annotation object, the summary
// of a disassembled program or raw image, and the filing of inspect reports.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <vq/base/bytes.hpp>
#include <vq/testing/support.hpp>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "main/delivery.hpp"
#include "main/json_records.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli::testing {
namespace {

using nlohmann::json;

// Sets just the address and the text. The tests below depend on the defaults for the rest: kind is
// TrapCall, and the optional fields are empty.
AnnotationRecord json_record_at(std::uint32_t address) {
  AnnotationRecord r;
  r.address = address;
  r.text = "Cconws";
  return r;
}

// The address is written as 0x and eight upper-case digits whatever its size, so 0xFC0000 gets two
// leading zeros and address 0 is still written in full.
TEST(AnnotationObject, AddressTextIsTenCharacters) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x1234, "0x00001234"}, {0xFC0000, "0x00FC0000"}, {0xFFFFFFFE, "0xFFFFFFFE"}, {0, "0x00000000"}};
  for (const auto& [address, text] : cases) {
    EXPECT_EQ(annotation_record_to_json(json_record_at(address))["addr"], text);
  }
}

TEST(AnnotationObject, AbsentFieldsAreNullButPresent) {
  const json j = annotation_record_to_json(json_record_at(0x10000));
  // Comparing the whole dump pins the set of keys as well as the values. The order is stable
  // because nlohmann's default object type sorts its keys. A reader can rely on every key being
  // there, with null for what is unknown.
  EXPECT_EQ(j.dump(),
            R"({"addr":"0x00010000","arg":null,"call":null,"confidence":null,"decoded":null,"detail":null,)"
            R"("kind":"trap_call","name_evidence":null,"opcode":null,"text":"Cconws","trap":null,"value":null})");
}

// The opcode is written as a decimal number, 0x3E as 62, and the value keeps its sign: -2 must not
// turn up as 4294967294.
TEST(AnnotationObject, FullRecordWithNegativeValue) {
  AnnotationRecord r = json_record_at(0x1001C);
  r.kind = AnnotationKind::TrapArg;
  r.trap = "GEMDOS";
  r.call = "Fclose";
  r.arg = "handle";
  r.opcode = 0x3E;
  r.value = -2;
  r.decoded = "Fclose(-2)";
  r.detail = "close a file";
  r.confidence = AnnotationConfidence::Partial;
  r.name_evidence = NameEvidence::OneKind;
  // The middle literal uses the delimiter j because its text contains a closing parenthesis
  // followed by a quote, in Fclose(-2), which would end a plain raw string early.
  EXPECT_EQ(annotation_record_to_json(r).dump(),
            R"({"addr":"0x0001001C","arg":"handle","call":"Fclose","confidence":"partial",)"
            R"j("decoded":"Fclose(-2)","detail":"close a file","kind":"trap_arg","name_evidence":"one_kind",)j"
            R"("opcode":62,"text":"Cconws","trap":"GEMDOS","value":-2})");
}

// These words are part of the output format, so renaming an enumerator must not change them. None
// has no word in either graded enumeration and is written as null.
TEST(AnnotationObject, EnumerationWords) {
  const std::pair<AnnotationKind, const char*> kinds[] = {
      {AnnotationKind::TrapCall, "trap_call"},   {AnnotationKind::TrapArg, "trap_arg"},
      {AnnotationKind::HwReg, "hw_reg"},         {AnnotationKind::TrapReturn, "trap_return"},
      {AnnotationKind::GfaLibrary, "gfa_library"}, {AnnotationKind::GfaCall, "gfa_call"},
      {AnnotationKind::GfaArg, "gfa_arg"},       {AnnotationKind::StosCall, "stos_call"},
  };
  for (const auto& [kind, word] : kinds) {
    AnnotationRecord r = json_record_at(0);
    r.kind = kind;
    EXPECT_EQ(annotation_record_to_json(r)["kind"], word);
  }
  // The expected side is json and not a C string, so that null can stand in the same table as the
  // words.
  const std::pair<AnnotationConfidence, json> confidences[] = {
      {AnnotationConfidence::Certain, "certain"},
      {AnnotationConfidence::Partial, "partial"},
      {AnnotationConfidence::ClassOnly, "class_only"},
      {AnnotationConfidence::None, nullptr},
  };
  for (const auto& [confidence, value] : confidences) {
    AnnotationRecord r = json_record_at(0);
    r.confidence = confidence;
    EXPECT_EQ(annotation_record_to_json(r)["confidence"], value);
  }
  const std::pair<NameEvidence, json> evidence[] = {
      {NameEvidence::TwoKind, "two_kind"}, {NameEvidence::OneKind, "one_kind"}, {NameEvidence::None, nullptr}};
  for (const auto& [grade, value] : evidence) {
    AnnotationRecord r = json_record_at(0);
    r.name_evidence = grade;
    EXPECT_EQ(annotation_record_to_json(r)["name_evidence"], value);
  }
}

// A program record with every header field distinct, so that a field
// written under the wrong key shows.
TosProgram sample_program() {
  TosProgram p;
  p.kind = InputKind::Tos;
  p.text_start = 0x10000;
  // Neighbouring segments share a bound, so one assignment sets the end of one and the start of
  // the next.
  p.text_end = p.data_start = 0x10100;
  p.data_end = p.bss_start = 0x10140;
  p.bss_end = 0x10180;
  p.text_size = 0x100;
  p.data_size = 0x40;
  // One more than the 0x40 bytes between bss_start and bss_end. It keeps bss_size apart from
  // data_size, and it shows that the header part of the summary copies the declared size and does
  // not work it out from the layout.
  p.bss_size = 0x41;
  p.sym_size = 28;
  // Appears in the summary as symtab_type.
  p.reserved = 3;
  p.prgflags = 7;
  p.has_relocs = true;
  // Default symbols are enough, since only their number is written.
  p.symbols.resize(2);
  p.relocs = {0x10002, 0x10010, 0x10104};
  return p;
}

TEST(FunctionTables, MinimalSummaryMembersAndHeaderOrder) {
  const json j =
      json_function_tables(sample_program(), std::nullopt, std::nullopt, std::nullopt, {}, {}, {}).value();
  // Addresses are plain decimal numbers here: 0x10000 is 65536, 0x10100 is 65792, 0x10140 is 65856
  // and 0x10180 is 65920. Inputs that were not given leave no key for annotations, abi,
  // gfa_library or functions, while c_annotations and function_details are written as empty arrays
  // and symtab_discard as null.
  EXPECT_EQ(j.dump(),
            R"({"c_annotations":[],"function_details":[],)"
            R"("header":{"bss_size":65,"data_size":64,"flags":7,"has_relocs":true,"sym_size":28,"symtab_type":3,)"
            R"("text_size":256},"input_kind":"Tos",)"
            R"("layout":{"bss_end":65920,"bss_start":65856,"data_end":65856,"data_start":65792,"text_end":65792,)"
            R"("text_start":65536},"reloc_count":3,"symbol_count":2,"symtab_discard":null,"symtab_motorola":false})");
}

TEST(FunctionTables, OptionalMembersFollowTheirInputs) {
  TosProgram p = sample_program();
  p.symtab_discard = "symbol table truncated";
  p.dvp_table = true;
  FunctionRecord f;
  f.address = 0x10000;
  f.name = "start";
  f.size = 16;
  FunctionDetail d;
  d.address = 0x10000;
  d.name = "start";
  CAnnotation c;
  c.text = "int main(void)";
  // The higher address comes first on purpose, so that a writer that sorted the records would be
  // noticed.
  std::vector<AnnotationRecord> records{json_record_at(0x10004), json_record_at(0x10002)};
  records[1].value = -1;

  const std::vector<FunctionRecord> functions{f};
  const std::vector<FunctionDetail> details{d};
  const std::vector<CAnnotation> c_annotations{c};
  const json j = json_function_tables(p, std::span<const AnnotationRecord>(records), "cdecl", "GFA 3.5",
                                      functions, details, c_annotations)
                     .value();
  EXPECT_EQ(j["symtab_discard"], "symbol table truncated");
  EXPECT_EQ(j["symtab_motorola"], true);
  EXPECT_EQ(j["abi"], "cdecl");
  EXPECT_EQ(j["gfa_library"], "GFA 3.5");
  // Function addresses are numbers, 0x10000 as 65536, whereas an annotation's addr is hex text. A
  // reader that joins the two has to convert one of them.
  EXPECT_EQ(j["functions"], vq::testing::parse_json(R"([{"address":65536,"name":"start","size":16}])"));
  ASSERT_EQ(j["function_details"].size(), 1u);
  EXPECT_EQ(j["function_details"][0]["name"], "start");
  ASSERT_EQ(j["c_annotations"].size(), 1u);
  EXPECT_EQ(j["c_annotations"][0]["text"], "int main(void)");
  // Listing order is kept, not address order.
  ASSERT_EQ(j["annotations"].size(), 2u);
  EXPECT_EQ(j["annotations"][0]["addr"], "0x00010004");
  EXPECT_EQ(j["annotations"][1]["value"], -1);

  // An empty annotation list that is given is still written; none is not.
  const json given_empty =
      json_function_tables(p, std::span<const AnnotationRecord>(), std::nullopt, std::nullopt, {}, {}, {}).value();
  // Fatal because given_empty is const, and nlohmann's operator[] on a const object is undefined
  // for a missing key.
  ASSERT_TRUE(given_empty.contains("annotations"));
  EXPECT_EQ(given_empty["annotations"], json::array());
  // Unlike annotations, an empty function list leaves its key out altogether.
  EXPECT_FALSE(given_empty.contains("functions"));
  EXPECT_FALSE(given_empty.contains("abi"));
  EXPECT_FALSE(given_empty.contains("gfa_library"));
}

// A routine whose flow facts nest too deep for the writer: the tables are
// refused whole, with the reason, rather than written without them.
TEST(FunctionTables, RefusedWhenARoutineCannotBeWritten) {
  SymbolicValue deep;
  // Each pass moves the value built so far into a new dereference around it, so the depth grows by
  // one each time and ends kMaxSymbolicNesting levels above the innermost value.
  for (std::size_t i = 0; i < kMaxSymbolicNesting; ++i) deep = SymbolicValue{SymDereference{std::move(deep)}, 4, {}};
  FunctionDetail d;
  // c_facts is optional and has to be created before its exits can be filled.
  d.c_facts.emplace();
  d.c_facts->exits.push_back(ExitValue{0x10010, Register{RegisterBank::Data, 0}, std::move(deep)});
  // An ordinary, empty detail stands in front of the one that is too deep, so the refusal is shown
  // to cover the list as a whole and not just its first entry.
  const std::vector<FunctionDetail> details{FunctionDetail{}, d};
  const JsonRecord refused =
      json_function_tables(sample_program(), std::nullopt, std::nullopt, std::nullopt, {}, details, {});
  ASSERT_FALSE(refused.has_value());
  // Only a fragment of the message is matched, so its other wording may change.
  EXPECT_NE(refused.error().message().find("cannot be written as JSON"), std::string::npos);
}

// Any one of the four families is enough, which the rows with a single true show one at a time.
TEST(FunctionTables, AnnotationFamiliesThatFileRecords) {
  struct Case {
    const char* name;
    bool traps, hw, gfa, stos;
    bool files;
  };
  const Case cases[] = {
      {"all four", true, true, true, true, true},   {"none", false, false, false, false, false},
      {"traps only", true, false, false, false, true}, {"hardware only", false, true, false, false, true},
      {"GFA only", false, false, true, false, true},  {"STOS only", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    DisOptions o = default_dis_options();
    // All four switches are set in each row, so the result does not depend on what
    // default_dis_options() chooses for them.
    o.annotate_traps = c.traps;
    o.annotate_hw = c.hw;
    o.annotate_gfa = c.gfa;
    o.annotate_stos = c.stos;
    // The other families make no annotation records.
    o.annotate_vdi = o.annotate_aes = o.annotate_basepage = o.annotate_stdlib = true;
    // In the "none" row the four other families are on, and the answer must still be false.
    EXPECT_EQ(lists_annotation_records(o), c.files) << c.name;
  }
}

TEST(ReportSummary, SchemaDroppedAndKindBecomesInputKind) {
  struct Case {
    const char* name;
    json report;
    json filed;
  };
  // The report's schema key is dropped, as the report now sits inside an envelope. kind moves to
  // input_kind and wins over a value already there, "Cpx" over "old". A report that is not an
  // object has no keys to change and is filed as it is.
  const Case cases[] = {
      {"schema and kind", json{{"schema", 1}, {"kind", "Tos"}, {"symtab_motorola", false}},
       json{{"input_kind", "Tos"}, {"symtab_motorola", false}}},
      {"no kind", json{{"schema", 1}, {"strings", json::array()}}, json{{"strings", json::array()}}},
      {"kind replaces input_kind", json{{"kind", "Cpx"}, {"input_kind", "old"}}, json{{"input_kind", "Cpx"}}},
      {"not an object", json::array({1, 2}), json::array({1, 2})},
  };
  for (const Case& c : cases) {
    // A new state for each row, so the summary count below is 1 and not a running total.
    RunState state;
    state.input_name = "a.prg";
    state.envelope = new_json_envelope(json::object());
    add_report_summary(state, c.report);
    ASSERT_EQ(state.envelope->summaries.size(), 1u) << c.name;
    const EnvelopeSummary& s = state.envelope->summaries[0];
    EXPECT_EQ(s.source, "a.prg") << c.name;
    EXPECT_EQ(s.kind, "inspect") << c.name;
    EXPECT_EQ(s.value.get(), c.filed) << c.name;
  }
  // Without an envelope there is nowhere to file the report. The call must then do nothing, and
  // above all must not create an envelope.
  RunState without;
  without.input_name = "a.prg";
  add_report_summary(without, json{{"kind", "Tos"}});
  EXPECT_FALSE(without.envelope.has_value());
}

// Output that does not parse is a non-fatal failure that prints the raw text, which shows what the
// run wrote instead of JSON.
json envelope_of(const std::string& out) {
  auto doc = vq::testing::parse_json_or_discarded(out);
  EXPECT_FALSE(doc.is_discarded()) << out;
  return doc;
}

// The one summary of a listing run; its source and kind come first.
json disassembly_summary(const json& doc) {
  EXPECT_EQ(doc["summaries"].size(), 1u) << doc.dump();
  // The check is repeated because EXPECT does not stop, and ASSERT can't be used in a function
  // that returns a value. The empty object keeps the index below from reaching into an empty
  // array.
  if (doc["summaries"].size() != 1) return json::object();
  json s = doc["summaries"][0];
  EXPECT_EQ(s["kind"], "disassembly");
  return s;
}

TEST(FunctionTablesEndToEnd, ProgramSummaryDescribesTheLoadedProgram) {
  VQ_LOAD_CORPUS(bytes, "hatari-tests/cpu/int_test.tos");
  // The same string is passed to the run and expected back as the summary's source.
  const std::string path = (vq::testing::corpus_dir() / "hatari-tests/cpu/int_test.tos").string();
  const auto program = parse_tos_program(bytes, kDefaultLoadBase);
  ASSERT_TRUE(program.has_value());

  RunHarness h;
  ASSERT_EQ(h.run({"--json", path}), 0) << h.err();
  const json s = disassembly_summary(envelope_of(h.out()));
  EXPECT_EQ(s["source"], path);
  EXPECT_EQ(s["input_kind"], "Tos");
  // The view covers the header alone, so a wrong offset can't quietly read program bytes.
  const std::span<const std::uint8_t> header(bytes.data(), kTosHeaderSize);
  const auto be32 = [&](std::size_t offset) { return vq::read_be32(header, offset).value(); };
  EXPECT_EQ(s["header"]["text_size"], be32(2));
  EXPECT_EQ(s["header"]["data_size"], be32(6));
  EXPECT_EQ(s["header"]["bss_size"], be32(10));
  EXPECT_EQ(s["header"]["sym_size"], be32(14));
  EXPECT_EQ(s["header"]["symtab_type"], be32(18));
  EXPECT_EQ(s["header"]["flags"], be32(22));
  // The absolute flag at offset 26 is inverted: zero means that the program has relocations.
  EXPECT_EQ(s["header"]["has_relocs"], vq::read_be16(header, 26).value() == 0);
  // The bounds are worked out from the header and a literal base, without parse_tos_program(), so
  // a mistake shared by the loader and the summary would still show.
  const std::uint32_t text_end = 0x10000 + be32(2);
  const std::uint32_t data_end = text_end + be32(6);
  EXPECT_EQ(s["layout"], (json{{"text_start", 0x10000}, {"text_end", text_end}, {"data_start", text_end},
                               {"data_end", data_end}, {"bss_start", data_end},
                               {"bss_end", data_end + be32(10)}}));
  // Rules out that the comparison below holds merely because both counts are zero.
  EXPECT_GT(s["symbol_count"].get<std::size_t>(), 0u);
  EXPECT_EQ(s["symbol_count"], program->symbols.size());
  EXPECT_EQ(s["reloc_count"], program->relocs.size());
  EXPECT_TRUE(s.contains("annotations")) << "every annotation family is on by default";
  EXPECT_TRUE(s["function_details"].is_array());
  EXPECT_TRUE(s["c_annotations"].is_array());
}

TEST(FunctionTablesEndToEnd, AnnotationsMemberFollowsTheOptions) {
  VQ_LOAD_CORPUS(bytes, "hatari-tests/xbios/xbiostst.prg");
  const std::string path = (vq::testing::corpus_dir() / "hatari-tests/xbios/xbiostst.prg").string();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool has_annotations;
    const char* input_kind;
    bool trap_records;  // the program's system calls are filed
  };
  // The annotations key depends on which families are on, not on what they found: with only GFA on
  // the list is still written, though it holds no trap calls. A raw image has no such key even
  // with the default options.
  const Case cases[] = {
      {"defaults", {}, true, "Tos", true},
      {"all families off", {"--no-annotate"}, false, "Tos", false},
      {"only GFA on", {"--no-annotate-traps", "--no-annotate-hw", "--no-annotate-stos"}, true, "Tos", false},
      {"raw image", {"--input-format", "raw"}, false, "Raw", false},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.push_back("--json");
    args.push_back(path);
    ASSERT_EQ(h.run(args), 0) << c.name << ": " << h.err();
    const json s = disassembly_summary(envelope_of(h.out()));
    EXPECT_EQ(s.contains("annotations"), c.has_annotations) << c.name;
    EXPECT_EQ(s["input_kind"], c.input_kind) << c.name;
    // Counted and not just searched for, so that a failure can report how many trap calls were
    // filed.
    std::size_t traps = 0;
    if (s.contains("annotations")) {
      for (const json& a : s["annotations"]) traps += a["kind"] == "trap_call" ? 1 : 0;
    }
    EXPECT_EQ(traps > 0, c.trap_records) << c.name << ": " << traps << " trap calls filed";
  }
}

TEST(FunctionTablesEndToEnd, RawImageSummaryIsTheWindowProgram) {
  RunHarness h;
  // The explicit length of 8 is needed because the data begins with NUL bytes. Four zeros are
  // followed by NOP and RTS.
  const std::string file = h.folder.write("in.bin", std::string("\0\0\0\0\x4e\x71\x4e\x75", 8));
  // The origin applies to the start of the file, so the window that skips four bytes begins at
  // $1000 + 4 = 0x1004. The remaining four bytes end at 0x1008.
  ASSERT_EQ(h.run({"--json", "--input-format", "raw", "--org", "$1000", "--offset", "4", file}), 0) << h.err();
  const json s = disassembly_summary(envelope_of(h.out()));
  EXPECT_FALSE(s.contains("annotations"));
  // The window's code is one routine, found from the window's start.
  EXPECT_EQ(s["functions"], (json::array({{{"address", 0x1004}, {"name", "entry"}, {"size", 4}}})));
  EXPECT_EQ(s["layout"], (json{{"text_start", 0x1004}, {"text_end", 0x1008}, {"data_start", 0x1008},
                               {"data_end", 0x1008}, {"bss_start", 0x1008}, {"bss_end", 0x1008}}));
  // There is no header in the file, so these values describe the window: text_size is 4, not the
  // file's 8.
  EXPECT_EQ(s["header"], (json{{"text_size", 4}, {"data_size", 0}, {"bss_size", 0}, {"sym_size", 0},
                               {"symtab_type", 0}, {"flags", 0}, {"has_relocs", false}}));
  EXPECT_EQ(s["symbol_count"], 0);
  EXPECT_EQ(s["reloc_count"], 0);
}

// A CPX module's summary carries the module header beside the tables of
// its embedded program; a plain program's has no "cpx" member.
TEST(FunctionTablesEndToEnd, CpxSummaryCarriesTheModuleHeader) {
  // The smallest program with some code: magic 0x601A, a text size of 4 in the low byte at offset
  // 5, and zeros elsewhere.
  std::string prg(28, '\0');
  prg[0] = '\x60';
  prg[1] = '\x1a';
  prg[5] = '\x04';
  // The flag word is zero, so the loader expects relocations. The four zero bytes behind NOP and
  // RTS are the first long that says there are none.
  prg += std::string("\x4e\x71\x4e\x75", 4) + std::string(4, '\0');
  // The module header takes 512 bytes, and the program follows directly behind it.
  std::string cpx(512, '\0');
  cpx[1] = '\x64';  // magic
  cpx[3] = '\x05';  // set-only and resident
  cpx.replace(4, 4, "TEST");
  cpx[8] = '\x02';  // version 2.10
  cpx[9] = '\x10';
  cpx.replace(122, 5, "Clock");

  RunHarness h;
  const std::string module = h.folder.write("clock.cpx", cpx + prg);
  ASSERT_EQ(h.run({"--json", "--input-format", "cpx", module}), 0) << h.err();
  const json s = disassembly_summary(envelope_of(h.out()));
  // The header words are written as numbers: 0x64 as 100 and version 0x0210 as 528. Flags 5 has
  // bits 0 and 2 set, which gives set_only and resident, while bit 1 for boot_init is clear. The
  // icon text was left as zeros and comes out as an empty string.
  EXPECT_EQ(s["cpx"], vq::testing::parse_json(R"({"magic": 100, "flags": 5, "set_only": true, "boot_init": false,
    "resident": true, "cpx_id": "TEST", "cpx_version": 528, "icon_text": "", "title": "Clock"})"));
  // The embedded program is loaded at the usual 0x10000, so the 512 bytes in front of it do not
  // shift its addresses.
  EXPECT_EQ(s["layout"]["text_end"], 0x10004);

  RunHarness plain;
  // The same program bytes without the module header, so the missing "cpx" member can be put down
  // to the wrapper alone.
  const std::string program = plain.folder.write("a.prg", prg);
  ASSERT_EQ(plain.run({"--json", "--input-format", "tos", program}), 0) << plain.err();
  EXPECT_FALSE(disassembly_summary(envelope_of(plain.out())).contains("cpx"));
}

TEST(FunctionTablesEndToEnd, NoSummaryWithoutJson) {
  RunHarness h;
  const std::string file = h.folder.write("in.bin", std::string("\x4e\x71\x4e\x75", 4));
  ASSERT_EQ(h.run({"--input-format", "raw", file}), 0) << h.err();
  EXPECT_EQ(h.out().find("\"input_kind\""), std::string::npos);
  // The listing's title must be there, otherwise a run that printed nothing would pass the check
  // above.
  EXPECT_NE(h.out().find("zu-viz disassembly"), std::string::npos);
}

}  // namespace
}  // namespace zuviz::cli::testing
