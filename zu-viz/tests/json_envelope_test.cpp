/*
 * Pins down the JSON report text of a run, from envelope construction to the final string. Most
 * tests build an envelope, push outputs, summaries, listings, diagnostics or an error into it,
 * then serialize it and compare either the exact text or the parsed document. The envelope
 * collects state across calls, so the order of pushes shows in the arrays, and an error mark
 * outlives later additions. The fillers that take an optional envelope work only while it is set,
 * and finishing empties it. The last tests drive the string, float and container writers directly.
 */
#include "report/json_envelope.hpp"
#include "report/json_writer.hpp"
#include "vq/testing/json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuviz {
namespace {

using nlohmann::json;

// The whole text is compared, so key order, two-space indentation and the one-line form of empty
// arrays are all part of the contract. A successful run has no "error" key at all, rather than a
// null one.
TEST(EnvelopeText, VersionEnvelopeIsExact) {
  const std::string text = serialize_json_envelope(new_json_envelope(json{{"version", true}}));
  EXPECT_EQ(text, R"({
  "schema": 1,
  "tool": "zu-viz",
  "version": "0.11.36",
  "status": "ok",
  "command": {
    "version": true
  },
  "outputs": [],
  "summaries": [],
  "listings": [],
  "diagnostics": []
})");
}

// The envelope's own keys and those of its records keep a fixed order, while the keys inside
// caller-supplied JSON come out sorted, because an nlohmann object is a sorted map by default.
// That is why "input" is given first below but "arch" is written first.
TEST(EnvelopeText, EveryRecordKindInFixedOrder) {
  JsonEnvelope envelope = new_json_envelope(json{{"input", nullptr}});
  // Replaces the command given at construction: the null "input" does not appear in the text.
  set_envelope_command(envelope, json{{"input", "prog.tos"},
                                      {"inspect", {"regions", "cpu"}},
                                      {"equate", json::array()},
                                      {"arch", "Auto"}});
  push_envelope_diagnostic(envelope, "warning", "w");
  // Raw outputs add "space", "org" and "words" after the common keys. Numbers are written in
  // decimal, so 0x40 becomes 64.
  push_raw_output(envelope, "out.p", "X", 0x40, 3, 9);
  push_envelope_output(envelope, "x.s", "artifact", 1234);
  // The members of the value are spread into the summary next to "source" and "kind". Only the top
  // level is flattened: "header" stays a nested object.
  push_envelope_summary(envelope, "prog.tos", "disassembly",
                        json{{"symbol_count", 2}, {"header", {{"text_size", 16}}}, {"abi", "cdecl"}});
  // A null value is accepted and adds no members, which leaves "source" and "kind" alone.
  push_envelope_summary(envelope, "prog.tos", "explain", json(nullptr));
  // An empty entry in the values or spaces is written as null instead of being dropped, so the
  // positions in both arrays still line up: 0x10000 gives 65536 with "P", then null with null.
  push_envelope_listing(envelope, "prog.tos", "disassembly", "TOS", "\tnop\n",
                        ListingOffsets{.digits = 4,
                                       .values = {0x10000, std::nullopt},
                                       .spaces = std::vector<std::optional<std::string>>{
                                           "P", std::nullopt}});
  // An absent format or offsets leaves its key out, but an empty text is still written as "text":
  // "".
  push_envelope_listing(envelope, "prog.tos", "normalize", std::nullopt, "", std::nullopt);
  set_envelope_error(envelope, "cli", "boom");
  // An empty diagnostic message is left out, unlike an empty listing text. The earlier warning
  // stays ahead of this entry because diagnostics keep the order of their pushes.
  push_envelope_diagnostic(envelope, "error", "");

  EXPECT_EQ(serialize_json_envelope(std::move(envelope)), R"({
  "schema": 1,
  "tool": "zu-viz",
  "version": "0.11.36",
  "status": "error",
  "error": {
    "code": "cli",
    "message": "boom"
  },
  "command": {
    "arch": "Auto",
    "equate": [],
    "input": "prog.tos",
    "inspect": [
      "regions",
      "cpu"
    ]
  },
  "outputs": [
    {
      "path": "out.p",
      "kind": "raw",
      "bytes": 9,
      "space": "X",
      "org": 64,
      "words": 3
    },
    {
      "path": "x.s",
      "kind": "artifact",
      "bytes": 1234
    }
  ],
  "summaries": [
    {
      "source": "prog.tos",
      "kind": "disassembly",
      "abi": "cdecl",
      "header": {
        "text_size": 16
      },
      "symbol_count": 2
    },
    {
      "source": "prog.tos",
      "kind": "explain"
    }
  ],
  "listings": [
    {
      "source": "prog.tos",
      "kind": "disassembly",
      "format": "TOS",
      "text": "\tnop\n",
      "offsets": {
        "digits": 4,
        "values": [
          65536,
          null
        ],
        "spaces": [
          "P",
          null
        ]
      }
    },
    {
      "source": "prog.tos",
      "kind": "normalize",
      "text": ""
    }
  ],
  "diagnostics": [
    {
      "severity": "warning",
      "message": "w"
    },
    {
      "severity": "error"
    }
  ]
})");
}

TEST(EnvelopeText, FlattenedSummaryKeepsRepeatedKeys) {
  // A value that repeats "source" or "kind" is written as it is; the
  // document then has the key twice.
  JsonEnvelope envelope = new_json_envelope(json::object());
  push_envelope_summary(envelope, "a.prg", "inspect", json{{"kind", "x"}});
  const std::string text = serialize_json_envelope(std::move(envelope));
  // Searches the raw text because an nlohmann object holds one value per key, so a parsed copy
  // could not show both.
  EXPECT_NE(text.find("      \"kind\": \"inspect\",\n      \"kind\": \"x\"\n"), std::string::npos)
      << text;
}

// A summary value must be an object or null to be spread into its record. Any other type turns the
// whole document into the fixed fallback text.
TEST(EnvelopeText, UnflattenableSummaryGivesTheFallbackDocument) {
  // Guards the fallback text itself against edits; the comparisons below use the same constant and
  // would pass with any content.
  ASSERT_EQ(kJsonFallbackText.size(), 111u);
  // The empty array is listed because it has no members to spread, just like null, and yet is
  // refused.
  const std::vector<std::pair<const char*, json>> cases = {
      {"array", json::array({1, 2})},
      {"empty array", json::array()},
      {"boolean", json(true)},
      {"unsigned", json(7u)},
      {"float", json(1.5)},
      {"string", json("text")},
  };
  for (const auto& [name, value] : cases) {
    JsonEnvelope envelope = new_json_envelope(json{{"version", true}});
    // The warning and the good summary that follows show that one bad value costs the complete
    // document, not just its own record.
    push_envelope_diagnostic(envelope, "warning", "kept only when the document is written");
    push_envelope_summary(envelope, "a.prg", "inspect", json{{"fine", 1}});
    push_envelope_summary(envelope, "a.prg", "inspect", value);
    EXPECT_EQ(serialize_json_envelope(std::move(envelope)), kJsonFallbackText) << name;
  }
}

TEST(EnvelopeText, ValuesJsonCannotHoldGiveTheFallbackDocument) {
  // A binary value has no JSON form. Here it sits inside the command, so the fallback is not
  // limited to bad summaries.
  JsonEnvelope envelope = new_json_envelope(json{{"blob", json::binary({1, 2, 3})}});
  EXPECT_EQ(serialize_json_envelope(std::move(envelope)), kJsonFallbackText);
}

TEST(EnvelopeText, InvalidUtf8NeverLosesTheDocument) {
  // 0xFF can never occur in UTF-8, and 0xC3 is a lead byte whose continuation is missing at the
  // end of the string. Each becomes one U+FFFD.
  const std::string bad_path = "dir/\xFFname\xC3";
  // The bad path is also used as a key, so member names have to be repaired as well as values for
  // the parse below to succeed.
  JsonEnvelope envelope = new_json_envelope(json{{"input", bad_path}, {bad_path, 1}});
  push_envelope_output(envelope, bad_path, "artifact", 1);
  push_envelope_listing(envelope, bad_path, "disassembly", "TOS", "\tdc.b\t\"\x80\"\n", std::nullopt);
  // The first two bytes of a three-byte sequence: the cut-off sequence gives a single replacement
  // character, not one per byte.
  push_envelope_diagnostic(envelope, "warning", "\xE2\x82");
  const std::string text = serialize_json_envelope(std::move(envelope));
  ASSERT_NE(text, kJsonFallbackText);
  const json parsed = vq::testing::parse_json(text);  // throws on invalid UTF-8
  EXPECT_EQ(parsed["command"]["input"], "dir/\uFFFDname\uFFFD");
  EXPECT_EQ(parsed["outputs"][0]["path"], "dir/\uFFFDname\uFFFD");
  EXPECT_EQ(parsed["listings"][0]["text"], "\tdc.b\t\"\uFFFD\"\n");
  EXPECT_EQ(parsed["diagnostics"][0]["message"], "\uFFFD");
}

TEST(EnvelopeText, DocumentReadsBackAndEndsWithTheBrace) {
  JsonEnvelope envelope = new_json_envelope(json{{"len", nullptr}, {"offset", 0}});
  // 4000 letters and the newline make the 4001 characters checked at the end, so long text is
  // neither wrapped nor cut.
  push_envelope_listing(envelope, "<hex>", "disassembly", std::nullopt,
                        std::string(4000, 'x') + "\n", std::nullopt);
  push_inspect_summary(envelope, "<hex>", json{{"entropy", 7.25}, {"delta", -3}});
  const std::string text = serialize_json_envelope(std::move(envelope));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.front(), '\xEF');  // no byte-order mark
  const json parsed = vq::testing::parse_json(text);
  EXPECT_EQ(parsed["summaries"][0]["kind"], "inspect");
  EXPECT_EQ(parsed["summaries"][0]["entropy"], 7.25);
  EXPECT_EQ(parsed["summaries"][0]["delta"], -3);
  EXPECT_EQ(parsed["listings"][0]["text"].get<std::string>().size(), 4001u);
}

// All steps run on one envelope, so their order matters: the first two must leave it clean, the
// third sets the mark, and the rest must not clear it.
TEST(EnvelopeStatus, ErrorIsStickyAndOnlyExactSeverityCounts) {
  struct Step {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*apply)(JsonEnvelope&);
    bool is_error_after;
  };
  const std::vector<Step> steps = {
      {"warning", [](JsonEnvelope& e) { push_envelope_diagnostic(e, "warning", "w"); }, false},
      {"Error in capitals", [](JsonEnvelope& e) { push_envelope_diagnostic(e, "Error", "x"); }, false},
      {"error severity", [](JsonEnvelope& e) { push_envelope_diagnostic(e, "error", "x"); }, true},
      {"later warning", [](JsonEnvelope& e) { push_envelope_diagnostic(e, "warning", "w"); }, true},
      {"later output", [](JsonEnvelope& e) { push_envelope_output(e, "f", "artifact", 1); }, true},
      {"new command", [](JsonEnvelope& e) { set_envelope_command(e, json::object()); }, true},
  };
  JsonEnvelope envelope = new_json_envelope(json::object());
  EXPECT_FALSE(envelope.is_error);
  for (const auto& step : steps) {
    step.apply(envelope);
    EXPECT_EQ(envelope.is_error, step.is_error_after) << step.name;
  }
  // An error diagnostic marks the envelope as failed without filling in the code and message pair;
  // only set_envelope_error does that.
  EXPECT_FALSE(envelope.error.has_value());
}

TEST(EnvelopeStatus, SetErrorMarksFailureAndReplacesTheEarlierPair) {
  JsonEnvelope envelope = new_json_envelope(json::object());
  set_envelope_error(envelope, "cli", "first");
  set_envelope_error(envelope, "cli", "second");
  EXPECT_TRUE(envelope.is_error);
  const json parsed = vq::testing::parse_json(serialize_json_envelope(std::move(envelope)));
  EXPECT_EQ(parsed["status"], "error");
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ(parsed["error"], (json{{"code", "cli"}, {"message", "second"}}));
  // Setting the error adds no diagnostic, so a caller that wants the message in both places has to
  // push it too, as the next test does.
  EXPECT_TRUE(parsed["diagnostics"].empty());
}

TEST(EnvelopeFillers, FatalErrorAfterWarningKeepsBothInOrder) {
  // What the run driver does on a fatal error in a --json run.
  std::optional<JsonEnvelope> envelope = new_json_envelope(json{{"input", "a.prg"}});
  push_envelope_diagnostic(*envelope, "warning", "user comment at $0001000F matches no listing line");
  set_envelope_error(*envelope, "cli", "a.prg: No such file or directory");
  push_envelope_diagnostic(*envelope, "error", "a.prg: No such file or directory");
  const std::optional<std::string> text = finish_json_envelope(envelope);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->back(), '\n');
  const json parsed = vq::testing::parse_json(*text);
  EXPECT_EQ(parsed["status"], "error");
  EXPECT_EQ(parsed["error"]["code"], "cli");
  ASSERT_EQ(parsed["diagnostics"].size(), 2u);
  EXPECT_EQ(parsed["diagnostics"][0]["severity"], "warning");
  EXPECT_EQ(parsed["diagnostics"][1]["severity"], "error");
  EXPECT_EQ(parsed["diagnostics"][1]["message"], "a.prg: No such file or directory");
}

// Finishing resets the optional, so a second call returns nothing and the document cannot be
// produced twice.
TEST(EnvelopeFillers, FinishTakesTheEnvelopeOutOnce) {
  std::optional<JsonEnvelope> envelope = new_json_envelope(json{{"version", true}});
  const auto first = finish_json_envelope(envelope);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(envelope.has_value());
  EXPECT_FALSE(finish_json_envelope(envelope).has_value());
  // Later additions have nowhere to go.
  push_value_summary(envelope, "a.prg", json{{"kind", "Tos"}});
  EXPECT_FALSE(envelope.has_value());
}

// The envelope must own its strings: the caller changes both buffers after the push, and the
// stored listing has to keep the old contents.
TEST(EnvelopeFillers, ListingTextsAreCopied) {
  JsonEnvelope envelope = new_json_envelope(json::object());
  std::string text = "\tnop\n";
  std::string format = "TOS";
  push_envelope_listing(envelope, "a.prg", "disassembly", format, text, std::nullopt);
  text.assign("changed");
  format.assign("changed");
  ASSERT_EQ(envelope.listings.size(), 1u);
  EXPECT_EQ(envelope.listings[0].text, "\tnop\n");
  EXPECT_EQ(envelope.listings[0].format, std::optional<std::string>("TOS"));
}

struct SummaryCase {
  const char* name;
  // Empty means the conversion of the report failed, which is different from a conversion that
  // produced a JSON null.
  std::optional<json> converted;
  json expected;
};

// "schema" is dropped and "kind" becomes "input_kind". The summary record has a "kind" of its own,
// so a member left under that name would put the key in the document twice.
TEST(EnvelopeSummaryValue, ReportsBecomeInspectSummaries) {
  // A failed conversion still gives an object, so it can be flattened into a summary and does not
  // trigger the fallback document.
  const json failed = {{"error", {{"code", "internal"}, {"message", "JSON serialization failed"}}}};
  const std::vector<SummaryCase> cases = {
      {"program report",
       json{{"schema", 1}, {"kind", "Tos"}, {"text_size", 16}},
       json{{"input_kind", "Tos"}, {"text_size", 16}}},
      {"kind replaces an input_kind member",
       json{{"kind", "Elf"}, {"input_kind", "old"}},
       json{{"input_kind", "Elf"}}},
      {"kind holding an object moves whole",
       json{{"kind", {{"Section", ".text"}}}},
       json{{"input_kind", {{"Section", ".text"}}}}},
      {"no kind gains no input_kind", json{{"schema", 1}, {"symbols", 0}}, json{{"symbols", 0}}},
      {"conversion failed", std::nullopt, failed},
      {"not an object", json::array({1}), json::array({1})},
      {"null", json(nullptr), json(nullptr)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary_value_from_report(c.converted), c.expected) << c.name;
  }
}

TEST(EnvelopeSummaryValue, PushValueSummaryFilesUnderTheSourceAsInspect) {
  // Without an envelope the push does nothing; in particular it does not create one.
  std::optional<JsonEnvelope> none;
  push_value_summary(none, "a.prg", json{{"kind", "Tos"}});
  EXPECT_FALSE(none.has_value());

  std::optional<JsonEnvelope> envelope = new_json_envelope(json::object());
  push_value_summary(envelope, "a.prg", json{{"schema", 1}, {"kind", "Tos"}, {"flags", 7}});
  const json parsed = vq::testing::parse_json(*finish_json_envelope(envelope));
  EXPECT_EQ(parsed["summaries"],
            vq::testing::parse_json(R"([{"source": "a.prg", "kind": "inspect", "flags": 7, "input_kind": "Tos"}])"));
}

// The width is the number of hex digits rounded up to an even count, with at least two. 0x100
// needs three digits and gets 4; 0x10000 needs five and gets 6; zero still gets 2.
TEST(EnvelopeHexDigits, RoundsUpToEvenWidths) {
  const std::vector<std::pair<std::uint32_t, unsigned>> cases = {
      {0x0, 2},        {0xF, 2},        {0x10, 2},         {0xFF, 2},
      {0x100, 4},      {0xFFF, 4},      {0x1000, 4},       {0xFFFF, 4},
      {0x10000, 6},    {0xFFFFFF, 6},   {0x1000000, 8},    {0xFFFFFFFF, 8},
  };
  for (const auto& [value, digits] : cases) {
    EXPECT_EQ(even_hex_digits(value), digits) << std::hex << value;
  }
}

TEST(JsonStrings, EscapesWhatJsonRequiresAndDel) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"a\tb", R"("a\tb")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x1F", R"("\u001f")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\x7F", R"("\u007f")"},
      {"ZIP\x7Fname\x7F", R"("ZIP\u007fname\u007f")"},
      {"caf\u00E9 \u2192 \U0001F600", "\"caf\u00E9 \u2192 \U0001F600\""},
      {"/", "\"/\""},
      {"bad\xFF", "\"bad\uFFFD\""},
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},  // an encoded surrogate is not UTF-8
  };
  for (const auto& [text, expected] : cases) {
    // The function appends and supplies the surrounding quotes itself, so each case starts from an
    // empty string.
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, expected) << text;
  }
}

// Whole numbers keep ".0" so that they still read as floats. Plain notation covers 0.000001 up to
// 1e20, and exponents take over at 1e-7 and 1e21. NaN and the infinities have no JSON form and
// become null.
TEST(JsonNumbers, FloatsUseShortestRoundTripForms) {
  const std::vector<std::pair<double, std::string>> cases = {
      {7.0, "7.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-1.5, "-1.5"},
      {7.25, "7.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {2.5e-8, "2.5e-8"},
      {-2.5e-8, "-2.5e-8"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [number, expected] : cases) {
    EXPECT_EQ(format_json_float(number), expected) << expected;
    // The null cases have no number to read back.
    if (std::isfinite(number)) {
      double back = 0;
      std::from_chars(expected.data(), expected.data() + expected.size(), back);
      // This comparison treats 0.0 and -0.0 as equal, so the sign of zero is held by the text
      // comparison above alone.
      EXPECT_EQ(back, number) << expected << " does not read back";
    }
  }
}

// Both 64-bit limits have more digits than a double can hold, so any detour through floating point
// would change them. The integer 0 and the float 0.0 must also stay distinct in the text.
TEST(JsonNumbers, IntegersAreExact) {
  JsonTextWriter w;
  ASSERT_TRUE(w.value(json::array({std::numeric_limits<std::uint64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min(), -2, 0, 0.0})));
  EXPECT_EQ(w.text(), "[\n  18446744073709551615,\n  -9223372036854775808,\n  -2,\n  0,\n  0.0\n]");
}

TEST(JsonWriter, NestsEmptyAndFilledContainers) {
  JsonTextWriter w;
  // The list under "b" becomes an array because its first element is not a key and value pair,
  // while the inner braces around "c" form an object. Empty containers stay on one line even when
  // nested.
  ASSERT_TRUE(w.value(json{{"a", json::object()}, {"b", {json::array(), {{"c", nullptr}}}}}));
  EXPECT_EQ(w.text(), R"({
  "a": {},
  "b": [
    [],
    {
      "c": null
    }
  ]
})");
}

}  // namespace
}  // namespace zuviz
