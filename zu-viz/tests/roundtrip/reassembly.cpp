#include "reassembly.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include <vq/base/bytes.hpp>
#include <vq/testing/support.hpp>

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Where the comment of a line starts, quotes of both kinds respected.
std::size_t comment_start(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return i;
    }
  }
  return line.size();
}

// "..." runs become '...' with apostrophes doubled; a doubled "" inside a
// double-quoted run stands for one quote character.
std::string single_quoted(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (c == '\'') {  // an MRI string already: copy it whole
      const std::size_t end = code.find('\'', i + 1);
      const std::size_t stop = end == std::string_view::npos ? code.size() : end + 1;
      out.append(code.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (c != '"') {
      out.push_back(c);
      ++i;
      continue;
    }
    // GNU as reads a backslash before the closing quote as an escaped quote,
    // so backslashes leave the quotes as $5C.
    std::vector<std::string> pieces;
    std::string run;
    const auto close_run = [&] {
      if (!run.empty()) pieces.push_back("'" + run + "'");
      run.clear();
    };
    ++i;
    while (i < code.size()) {
      if (code[i] == '"') {
        if (i + 1 < code.size() && code[i + 1] == '"') {
          run.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      if (code[i] == '\\') {
        close_run();
        pieces.push_back("$5C");
      } else {
        if (code[i] == '\'') run.push_back('\'');
        run.push_back(code[i]);
      }
      ++i;
    }
    close_run();
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k != 0) out.push_back(',');
      out += pieces[k];
    }
  }
  return out;
}

// A numeric immediate as the listings write it: decimal, "$" hex, either
// with a leading minus.
std::optional<std::int64_t> immediate_value(std::string_view t) {
  bool negative = false;
  if (!t.empty() && t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty() || t.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : t) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    v = v * base + d;
  }
  return negative ? -v : v;
}

std::string dc_words(std::string_view indent, std::initializer_list<std::uint32_t> words) {
  std::string out(indent);
  out += "dc.w    ";
  bool first = true;
  for (const auto w : words) {
    if (!first) out += ',';
    first = false;
    out += fmt::format("${:04X}", w & 0xFFFF);
  }
  return out;
}

struct Rewrite {
  std::string code;
  std::optional<std::string> rule;
};

// A statement split into its indent, mnemonic and operand field.
struct Statement {
  std::string indent;
  std::string mnemonic;  // upper case
  std::string operands;
};

Statement split_statement(std::string_view code) {
  Statement st;
  std::size_t i = 0;
  while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
  st.indent = std::string(code.substr(0, i));
  std::size_t j = i;
  while (j < code.size() && !std::isspace(static_cast<unsigned char>(code[j]))) ++j;
  st.mnemonic = upper(code.substr(i, j - i));
  st.operands = std::string(trim(code.substr(j)));
  return st;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "#value,Dn": the value and the register number.
std::optional<std::pair<std::int64_t, std::uint32_t>> immediate_to_data_register(
    std::string_view operands) {
  const std::size_t comma = operands.rfind(',');
  if (operands.empty() || operands.front() != '#' || comma == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view reg = operands.substr(comma + 1);
  if (reg.size() != 2 || (reg[0] != 'D' && reg[0] != 'd') || reg[1] < '0' || reg[1] > '7') {
    return std::nullopt;
  }
  const auto v = immediate_value(operands.substr(1, comma - 1));
  if (!v) return std::nullopt;
  return std::pair{*v, static_cast<std::uint32_t>(reg[1] - '0')};
}

// 0(An) in an operand field: the start of each occurrence.
std::string widen_zero_displacements(std::string_view ops, bool& changed) {
  std::string out;
  for (std::size_t i = 0; i < ops.size();) {
    const bool boundary = i == 0 || ops[i - 1] == ',' || ops[i - 1] == '(' ||
                          std::isspace(static_cast<unsigned char>(ops[i - 1]));
    if (boundary && ops.substr(i).size() >= 5 && ops[i] == '0' && ops[i + 1] == '(') {
      const std::string reg = upper(ops.substr(i + 2, 2));
      const bool an = reg[0] == 'A' && reg[1] >= '0' && reg[1] <= '7';
      if ((an || reg == "SP") && ops[i + 4] == ')') {
        out += "(0.W," + std::string(ops.substr(i + 2, 2)) + ")";
        i += 5;
        changed = true;
        continue;
      }
    }
    out.push_back(ops[i]);
    ++i;
  }
  return out;
}

// A full-format base displacement of eight hexadecimal digits, "($xxxxxxxx,"
// or "[$xxxxxxxx,", gets its ".L".
std::string size_long_bases(std::string_view ops, bool& changed) {
  std::string out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    out.push_back(ops[i]);
    if ((ops[i] == '(' || ops[i] == '[') && ops.substr(i + 1).size() >= 10 && ops[i + 1] == '$' &&
        std::all_of(ops.begin() + static_cast<std::ptrdiff_t>(i + 2),
                    ops.begin() + static_cast<std::ptrdiff_t>(i + 10), is_hex) &&
        ops[i + 10] == ',') {
      out.append(ops.substr(i + 1, 9));
      out += ".L";
      i += 9;
      changed = true;
    }
  }
  return out;
}

// The control registers that GNU as accepts in MOVEC only when assembling
// for a 68040 or later, with their codes.
std::optional<std::uint32_t> late_control_register(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint32_t> kRegisters[] = {
      {"TC", 0x003},    {"ITT0", 0x004}, {"ITT1", 0x005}, {"DTT0", 0x006}, {"DTT1", 0x007},
      {"BUSCR", 0x008}, {"MMUSR", 0x805}, {"URP", 0x806}, {"SRP", 0x807},  {"PCR", 0x808}};
  const std::string key = upper(name);
  for (const auto& [n, code] : kRegisters) {
    if (key == n) return code;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> general_register(std::string_view name) {
  const std::string key = upper(name);
  if (key == "SP") return 15;
  if (key.size() != 2 || key[1] < '0' || key[1] > '7') return std::nullopt;
  if (key[0] == 'D') return static_cast<std::uint32_t>(key[1] - '0');
  if (key[0] == 'A') return static_cast<std::uint32_t>(8 + key[1] - '0');
  return std::nullopt;
}

// The rules: text that GNU as would encode shorter than the instruction it
// names, or refuse although the instruction is sound.
Rewrite apply_reencoding_rules(const std::string& code, std::string_view cpu) {
  const Statement st = split_statement(code);
  if (st.mnemonic == "MOVEC" && cpu < std::string_view("68040")) {
    // One listing of a ROM that probes its CPU holds 68030 MMU moves and
    // 68040 control registers; no single GNU as CPU takes both.
    const std::size_t comma = st.operands.find(',');
    if (comma != std::string::npos) {
      const std::string_view left = std::string_view(st.operands).substr(0, comma);
      const std::string_view right = std::string_view(st.operands).substr(comma + 1);
      if (const auto c = late_control_register(right); c && general_register(left)) {
        return {dc_words(st.indent, {0x4E7B, *general_register(left) << 12 | *c}), "movec-cpu"};
      }
      if (const auto c = late_control_register(left); c && general_register(right)) {
        return {dc_words(st.indent, {0x4E7A, *general_register(right) << 12 | *c}), "movec-cpu"};
      }
    }
  }
  if (st.mnemonic == "MOVE.L") {
    if (const auto imm = immediate_to_data_register(st.operands);
        imm && static_cast<std::int32_t>(imm->first) >= -128 &&
        static_cast<std::int32_t>(imm->first) <= 127) {
      const auto u = static_cast<std::uint32_t>(imm->first);
      return {dc_words(st.indent, {0x203C | imm->second << 9, u >> 16, u}), "moveq"};
    }
  }
  static constexpr std::pair<std::string_view, std::uint32_t> kAlu[] = {
      {"ADD", 0xD000}, {"SUB", 0x9000}, {"AND", 0xC000}, {"OR", 0x8000}, {"CMP", 0xB000}};
  const std::size_t dot = st.mnemonic.find('.');
  if (dot != std::string::npos && st.mnemonic.size() == dot + 2) {
    const std::string_view op = std::string_view(st.mnemonic).substr(0, dot);
    const char size = st.mnemonic[dot + 1];
    for (const auto& [name, base] : kAlu) {
      if (op != name || (size != 'B' && size != 'W' && size != 'L')) continue;
      const auto imm = immediate_to_data_register(st.operands);
      if (!imm) break;
      const std::uint32_t size_code = size == 'B' ? 0 : size == 'W' ? 1 : 2;
      const std::uint32_t opcode = base | imm->second << 9 | size_code << 6 | 0x3C;
      const auto u = static_cast<std::uint32_t>(imm->first);
      if (size == 'L') return {dc_words(st.indent, {opcode, u >> 16, u}), "immediate-alu"};
      return {dc_words(st.indent, {opcode, size == 'B' ? (u & 0xFF) : u}), "immediate-alu"};
    }
  }
  // GNU as refuses a PC-indexed byte displacement that comes out as 0 when
  // it is given as an expression ("invalid byte branch offset"), but takes
  // the plain number.
  if (const std::size_t at = upper(st.operands).find("*+2(PC,"); at != std::string::npos) {
    const std::size_t op_at = code.find(st.operands);
    std::string ops = st.operands;
    ops.replace(at, 3, "0");
    return {code.substr(0, op_at) + ops + code.substr(op_at + st.operands.size()), "pc-index-zero"};
  }
  bool zero = false;
  bool long_base = false;
  std::string ops = widen_zero_displacements(st.operands, zero);
  ops = size_long_bases(ops, long_base);
  if (!zero && !long_base) return {code, std::nullopt};
  std::string rule = zero ? "zero-displacement" : "";
  if (long_base) rule += zero ? "+long-base" : "long-base";
  const std::size_t at = code.find(st.operands);
  return {code.substr(0, at) + ops + code.substr(at + st.operands.size()), rule};
}

// The CPU named by "OPT P=68030" or ".cpu 68030".
std::optional<std::string> cpu_of(std::string_view key) {
  std::size_t at = key.find("P=");
  if (at != std::string_view::npos) {
    at += 2;
  } else if (key.starts_with(".CPU")) {
    at = 4;
    while (at < key.size() && std::isspace(static_cast<unsigned char>(key[at]))) ++at;
  } else {
    return std::nullopt;
  }
  std::size_t end = at;
  while (end < key.size() && std::isalnum(static_cast<unsigned char>(key[end]))) ++end;
  if (end == at) return std::nullopt;
  return std::string(key.substr(at, end - at));
}

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "zu-viz-roundtrip-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path path;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `command` with its standard error caught; the error carries it.
std::expected<void, std::string> run(const std::string& command, const fs::path& dir) {
  const fs::path err = dir / "stderr.txt";
  const std::string full = command + " 2>'" + err.string() + "'";
  if (std::system(full.c_str()) != 0) {
    // The first lines say enough; a listing that fails everywhere would
    // otherwise bury the test report.
    std::string messages = slurp(err);
    std::size_t cut = 0;
    for (int lines = 0; lines < 12 && cut != std::string::npos; ++lines) {
      cut = messages.find('\n', cut == 0 ? 0 : cut + 1);
    }
    if (cut != std::string::npos) messages = messages.substr(0, cut) + "\n...";
    return std::unexpected(fmt::format("`{}` failed:\n{}", command, messages));
  }
  return {};
}

std::string as_command(const fs::path& source, const fs::path& object, std::string_view cpu,
                       bool fpu, std::string_view extra = {}) {
  std::string cmd = fmt::format("m68k-linux-gnu-as --mri -m{}", cpu);
  if (fpu) cmd += " -m68881";
  if (!extra.empty()) cmd += fmt::format(" {}", extra);
  cmd += fmt::format(" -o '{}' '{}'", object.string(), source.string());
  return cmd;
}

// Writes `text` into `dir` and assembles it; the object's path.
std::expected<fs::path, std::string> assemble_in(const fs::path& dir, std::string_view text,
                                                 std::string_view cpu, bool fpu,
                                                 std::string_view extra = {}) {
  const fs::path src = dir / "source.s";
  const fs::path obj = dir / "source.o";
  std::ofstream(src, std::ios::binary) << text;
  if (auto r = run(as_command(src, obj, cpu, fpu, extra), dir); !r) {
    return std::unexpected(r.error());
  }
  return obj;
}

// Links `object` with the TEXT at `base`, the DATA directly after it and the
// BSS after that, and reads the three sections back.
std::expected<Sections, std::string> link_sections(const fs::path& dir, const fs::path& object,
                                                   std::uint32_t base, std::string_view tag) {
  const fs::path script = dir / fmt::format("link{}.ld", tag);
  const fs::path elf = dir / fmt::format("linked{}.elf", tag);
  std::ofstream(script) << fmt::format(
      // The assembler's own .text/.data/.bss stay empty in MRI sources, but
      // their 4-byte alignment would still pad the sections: they are
      // discarded with the rest. Section names keep the listing's letter
      // case.
      "SECTIONS {{\n"
      "  .text 0x{:X} : {{ *(TEXT) *(text) }}\n"
      "  .data . : {{ *(DATA) *(data) }}\n"
      "  .bss . : {{ *(BSS) *(bss) }}\n"
      "  /DISCARD/ : {{ *(*) }}\n"
      "}}\n",
      base);
  if (auto r = run(fmt::format("m68k-linux-gnu-ld -T '{}' -o '{}' '{}'", script.string(),
                               elf.string(), object.string()),
                   dir);
      !r) {
    return std::unexpected(r.error());
  }
  Sections out;
  for (const auto& [name, target] :
       {std::pair{".text", &out.text}, std::pair{".data", &out.data}}) {
    const fs::path bin = dir / fmt::format("{}{}.bin", name + 1, tag);
    // MRI sections carry no "alloc" flag, and a binary copy takes only
    // allocated sections.
    if (auto r = run(fmt::format("m68k-linux-gnu-objcopy --set-section-flags {}=alloc,load,contents "
                                 "-O binary -j {} '{}' '{}'",
                                 name, name, elf.string(), bin.string()),
                     dir);
        !r) {
      return std::unexpected(r.error());
    }
    if (auto bytes = vq::testing::read_file(bin)) *target = std::move(*bytes);
  }
  // The BSS holds no bytes in the binary; its size comes from the section
  // table.
  const fs::path table = dir / fmt::format("sections{}.txt", tag);
  if (auto r = run(fmt::format("m68k-linux-gnu-objdump -h '{}' > '{}'", elf.string(),
                               table.string()),
                   dir);
      !r) {
    return std::unexpected(r.error());
  }
  std::istringstream lines(slurp(table));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, name, size;
    if (fields >> index >> name >> size && name == ".bss") {
      out.bss_size = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
    }
  }
  return out;
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// "$" and one to eight hexadecimal digits.
std::optional<std::uint32_t> hex_value(std::string_view t) {
  if (t.size() < 2 || t.size() > 9 || t.front() != '$' || !std::all_of(t.begin() + 1, t.end(), is_hex)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(std::string(t.substr(1)), nullptr, 16));
}

// The address of an origin line ("ORG $..." or ".org $...").
std::optional<std::uint32_t> origin_of(std::string_view trimmed) {
  std::istringstream fields{std::string(trimmed)};
  std::string first, second, rest;
  fields >> first >> second;
  std::getline(fields, rest);
  const std::string key = upper(first);
  if ((key != "ORG" && key != ".ORG") || !trim(rest).empty()) return std::nullopt;
  return hex_value(second);
}

// A generated label: "_L" or "_T" (either case) and hexadecimal digits.
bool is_generated_label(std::string_view name) {
  return name.size() > 2 && name[0] == '_' && std::strchr("LlTt", name[1]) != nullptr &&
         std::all_of(name.begin() + 2, name.end(), is_hex);
}

// The label that stands where the dropped origin line was.
constexpr std::string_view kOriginLabel = "zu_origin";

}  // namespace

bool is_directive_rule(std::string_view rule) {
  return rule == "fpu-line" || rule == "prgflags" || rule == "origin" || rule == "origin-equate" ||
         rule == "quotes" || rule == "gas-directive";
}

std::vector<std::string> instruction_rewrites(const std::vector<std::string>& explained) {
  std::vector<std::string> out;
  for (const auto& line : explained) {
    if (!is_directive_rule(line.substr(0, line.find(':')))) out.push_back(line);
  }
  return out;
}

std::string rule_counts(const std::vector<std::string>& explained) {
  std::map<std::string, std::size_t> counts;
  for (const auto& line : explained) ++counts[line.substr(0, line.find(':'))];
  std::string out;
  for (const auto& [rule, n] : counts) out += fmt::format("{}{}: {}", out.empty() ? "" : ", ", rule, n);
  return out.empty() ? "none" : out;
}

AssemblySource prefilter_listing(std::string_view listing, ListingDialect dialect) {
  AssemblySource out;
  const bool gas = dialect == ListingDialect::Gas;
  // A raw image's generated labels may be equated to absolute addresses
  // before its origin line: they are rewritten against the origin label,
  // so the origin must be known first.
  std::optional<std::uint32_t> origin;
  for (std::size_t at = 0; at < listing.size() && !origin;) {
    const std::size_t nl = std::min(listing.find('\n', at), listing.size());
    const std::string_view line = listing.substr(at, nl - at);
    origin = origin_of(trim(line.substr(0, comment_start(line))));
    at = nl + 1;
  }
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t nl = listing.find('\n', pos);
    const std::string_view line =
        listing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? listing.size() : nl + 1;

    const std::size_t cut = comment_start(line);
    std::string code(line.substr(0, cut));
    const std::string_view comment = line.substr(cut);
    const std::string trimmed(trim(code));
    const std::string key = upper(trimmed);
    // Statements with a label field ("NAME .equ VALUE") are read by fields.
    std::istringstream fields(trimmed);
    std::string first, second, rest;
    fields >> first >> second;
    std::getline(fields, rest);
    const std::string first_key = upper(first);
    const std::string second_key = upper(second);

    const auto touched = [&](std::string_view rule) {
      out.explained.push_back(fmt::format("{}: {}", rule, trimmed));
    };
    if (key.starts_with("OPT") || key.starts_with(".CPU") || key.starts_with(".FPU")) {
      if (auto cpu = cpu_of(key)) out.cpu = *cpu;
      const bool names_fpu = key.find("F=") != std::string::npos || key.starts_with(".FPU");
      out.fpu = out.fpu || names_fpu;
      // Only the MRI processor line itself is left for the assembler.
      if (names_fpu) {
        touched("fpu-line");
        continue;
      }
      if (gas && key.starts_with(".")) {
        touched("gas-directive");
        continue;
      }
    } else if (first_key == ".PRGFLAGS") {
      // The GEMDOS header's flags: an ELF object has no place for them, and
      // the comparison is of the sections only.
      touched("prgflags");
      continue;
    } else if (const auto place = origin_of(trimmed)) {
      // The link places the text at the origin; the label keeps the place
      // for the equates below.
      out.origin = place;
      code = std::string(kOriginLabel) + ":";
      touched("origin");
    } else if (const auto value = origin ? hex_value(trim(rest)) : std::nullopt;
               value && (second_key == "EQU" || second_key == ".EQU") && is_generated_label(first)) {
      // Assembled at its origin, a label's absolute address is an address
      // in the text; in a relocatable section only an origin-relative
      // value keeps PC-relative references short.
      const std::int64_t offset = std::int64_t{*value} - std::int64_t{*origin};
      code = fmt::format("{} EQU {}{}${:X}", first, kOriginLabel, offset < 0 ? "-" : "+",
                         offset < 0 ? -offset : offset);
      touched("origin-equate");
    } else if (gas && (key == ".TEXT" || key == ".DATA" || key == ".BSS")) {
      code = "    SECTION " + key.substr(1);
      touched("gas-directive");
    } else if (gas && first_key == ".GLOBL") {
      code = "    XDEF " + std::string(trim(trimmed.substr(first.size())));
      touched("gas-directive");
    } else if (gas && second_key == ".EQU") {
      code = first + " EQU " + std::string(trim(rest));
      touched("gas-directive");
    } else if (code.find('"') != std::string::npos) {
      code = single_quoted(code);
      touched("quotes");
    } else if (gas && key.starts_with("ABCD.B")) {
      // GNU as knows ABCD only without the size that SBCD and NBCD may carry.
      const std::size_t at = code.find_first_not_of(" \t");
      code = code.substr(0, at) + "ABCD  " + code.substr(at + 6);
      touched("abcd-size");
    } else if (gas && !trimmed.empty() && !key.starts_with("DC") && !key.starts_with("DS")) {
      auto rewrite = apply_reencoding_rules(code, out.cpu);
      if (rewrite.rule) {
        out.explained.push_back(fmt::format("{}: {}", *rewrite.rule, trimmed));
        code = std::move(rewrite.code);
      }
    }
    out.text += code;
    out.text += comment;
    out.text += '\n';
  }
  return out;
}

std::expected<Sections, std::string> assemble_listing(const AssemblySource& source,
                                                      std::uint32_t text_base) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const auto obj = assemble_in(dir.path, source.text, source.cpu, source.fpu);
  if (!obj) return std::unexpected(obj.error());
  return link_sections(dir.path, *obj, text_base, "");
}

namespace {

// An assembled object linked at 0, and the relocations found by linking it
// a second time, higher up.
struct Linked {
  Sections at_zero;
  Relocations relocations;
};

std::expected<Linked, std::string> link_twice(const fs::path& dir, const fs::path& object) {
  auto at_zero = link_sections(dir, object, 0, "0");
  if (!at_zero) return std::unexpected(at_zero.error());
  constexpr std::uint32_t kShift = 0x10000;
  auto shifted = link_sections(dir, object, kShift, "1");
  if (!shifted) return std::unexpected(shifted.error());

  Bytes image = at_zero->text;
  image.insert(image.end(), at_zero->data.begin(), at_zero->data.end());
  Bytes moved = shifted->text;
  moved.insert(moved.end(), shifted->data.begin(), shifted->data.end());
  if (moved.size() != image.size()) return std::unexpected("the two links differ in size");

  // A long that grows by the shift between the two links is a relocated one.
  Relocations relocs;
  for (std::size_t i = 0; i + 4 <= image.size();) {
    if (*vq::read_be32(moved, i) - *vq::read_be32(image, i) == kShift) {
      if (i % 2 != 0) return std::unexpected(fmt::format("relocated long at odd offset {}", i));
      relocs.push_back(static_cast<std::uint32_t>(i));
      i += 4;
    } else {
      ++i;
    }
  }
  return Linked{std::move(*at_zero), std::move(relocs)};
}

}  // namespace

std::expected<std::string, std::string> assembler_listing(const AssemblySource& source) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const fs::path listing = dir.path / "source.lst";
  // Whole source lines and no byte continuation lines: a reader wants each
  // line's offset, and the line's own text to tell it apart.
  const auto obj = assemble_in(dir.path, source.text, source.cpu, source.fpu,
                               fmt::format("-aln='{}' --listing-rhs-width=1000000 "
                                           "--listing-cont-lines=0",
                                           listing.string()));
  if (!obj) return std::unexpected(obj.error());
  return slurp(listing);
}

namespace {

// The DRI records of the labels of a program linked at 0, as `objdump -t`
// lists them: "VALUE FLAGS SECTION SIZE NAME", the sections' own symbols
// named as their section.
std::expected<Bytes, std::string> dri_symbol_table(const fs::path& dir, const fs::path& elf) {
  const fs::path listing = dir / "symbols.txt";
  if (auto r = run(fmt::format("m68k-linux-gnu-objdump -t '{}' > '{}'", elf.string(),
                               listing.string()),
                   dir);
      !r) {
    return std::unexpected(r.error());
  }
  Bytes out;
  std::istringstream lines(slurp(listing));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() < 4 || !std::all_of(fields[0].begin(), fields[0].end(), is_hex)) continue;
    std::string name = fields.back();
    const std::string& where = fields[fields.size() - 3];
    if (name == where) continue;
    std::uint16_t section = 0;
    if (where == ".text") {
      section = 0x0200;
    } else if (where == ".data") {
      section = 0x0400;
    } else if (where == ".bss") {
      section = 0x0100;
    } else {
      continue;
    }
    const std::string& value = fields[0];
    if (name.size() > 8) return std::unexpected(fmt::format("symbol name too long: {}", name));
    name.resize(8, '\0');
    out.insert(out.end(), name.begin(), name.end());
    const std::uint16_t kind = 0x8000 | section;  // defined, in its section
    out.push_back(static_cast<std::uint8_t>(kind >> 8));
    out.push_back(static_cast<std::uint8_t>(kind));
    put_be32(out, static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
  }
  return out;
}

}  // namespace

std::expected<Bytes, std::string> build_gemdos_program(std::string_view mri_source,
                                                       std::string_view cpu, SymbolTable symbols,
                                                       bool fpu) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const auto obj = assemble_in(dir.path, mri_source, cpu, fpu);
  if (!obj) return std::unexpected(obj.error());
  auto linked = link_twice(dir.path, *obj);
  if (!linked) return std::unexpected(linked.error());
  const Sections& at_zero = linked->at_zero;
  const Relocations& relocs = linked->relocations;
  Bytes table;
  if (symbols == SymbolTable::Dri) {
    auto records = dri_symbol_table(dir.path, dir.path / "linked0.elf");
    if (!records) return std::unexpected(records.error());
    table = std::move(*records);
  }

  Bytes file = {0x60, 0x1A};
  put_be32(file, static_cast<std::uint32_t>(at_zero.text.size()));
  put_be32(file, static_cast<std::uint32_t>(at_zero.data.size()));
  put_be32(file, at_zero.bss_size);
  put_be32(file, static_cast<std::uint32_t>(table.size()));
  put_be32(file, 0);  // reserved
  put_be32(file, 0);  // program flags
  file.push_back(0);  // relocations present
  file.push_back(0);
  file.insert(file.end(), at_zero.text.begin(), at_zero.text.end());
  file.insert(file.end(), at_zero.data.begin(), at_zero.data.end());
  file.insert(file.end(), table.begin(), table.end());
  if (relocs.empty()) {
    put_be32(file, 0);
    return file;
  }
  put_be32(file, relocs.front());
  for (std::size_t k = 1; k < relocs.size(); ++k) {
    std::uint32_t step = relocs[k] - relocs[k - 1];
    while (step > 254) {
      file.push_back(1);
      step -= 254;
    }
    file.push_back(static_cast<std::uint8_t>(step));
  }
  file.push_back(0);
  return file;
}

std::optional<Sections> gemdos_sections(const Bytes& file) {
  if (file.size() < 28 || vq::read_be16(file, 0) != 0x601A) return std::nullopt;
  const std::uint64_t text = *vq::read_be32(file, 2);
  const std::uint64_t data = *vq::read_be32(file, 6);
  if (28 + text + data > file.size()) return std::nullopt;
  Sections out;
  out.text.assign(file.begin() + 28, file.begin() + static_cast<std::ptrdiff_t>(28 + text));
  out.data.assign(file.begin() + static_cast<std::ptrdiff_t>(28 + text),
                  file.begin() + static_cast<std::ptrdiff_t>(28 + text + data));
  out.bss_size = *vq::read_be32(file, 10);
  return out;
}

std::expected<Relocations, std::string> gemdos_relocations(const Bytes& file) {
  if (file.size() < 28 || vq::read_be16(file, 0) != 0x601A) {
    return std::unexpected("not a GEMDOS program");
  }
  const std::uint64_t image = std::uint64_t{*vq::read_be32(file, 2)} + *vq::read_be32(file, 6);
  const std::uint64_t table = 28 + image + *vq::read_be32(file, 14);
  if (table > file.size()) return std::unexpected("segments run past the end of the file");
  if (*vq::read_be16(file, 26) != 0) return Relocations{};
  const auto first = vq::read_be32(file, static_cast<std::size_t>(table));
  if (!first) return std::unexpected("relocation table missing");
  Relocations out;
  if (*first == 0) return out;
  std::uint64_t at = *first;
  for (std::size_t k = static_cast<std::size_t>(table) + 4;; ++k) {
    if (at + 4 > image) {
      return std::unexpected(fmt::format("relocation at offset {} outside TEXT and DATA", at));
    }
    out.push_back(static_cast<std::uint32_t>(at));
    std::uint8_t step = 0;
    while (k < file.size() && (step = file[k]) == 1) {
      at += 254;
      ++k;
    }
    if (k >= file.size()) return std::unexpected("relocation table not ended");
    if (step == 0) return out;
    at += step;
  }
}

std::expected<Relocations, std::string> rebuilt_relocations(const AssemblySource& source) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const auto obj = assemble_in(dir.path, source.text, source.cpu, source.fpu);
  if (!obj) return std::unexpected(obj.error());
  auto linked = link_twice(dir.path, *obj);
  if (!linked) return std::unexpected(linked.error());
  return std::move(linked->relocations);
}

RelocationCheck compare_relocations(const Relocations& original, const Relocations& rebuilt) {
  RelocationCheck out;
  out.original = original.size();
  std::set_difference(original.begin(), original.end(), rebuilt.begin(), rebuilt.end(),
                      std::back_inserter(out.lost));
  std::set_difference(rebuilt.begin(), rebuilt.end(), original.begin(), original.end(),
                      std::back_inserter(out.added));
  out.kept = original.size() - out.lost.size();
  return out;
}

std::expected<RelocationCheck, std::string> compare_program_relocations(
    const Bytes& original_file, const AssemblySource& listing) {
  auto original = gemdos_relocations(original_file);
  if (!original) return std::unexpected(original.error());
  auto rebuilt = rebuilt_relocations(listing);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return compare_relocations(*original, *rebuilt);
}

std::string describe_difference(std::string_view what, const Bytes& expected,
                                const Bytes& actual) {
  const std::size_t common = std::min(expected.size(), actual.size());
  std::size_t i = 0;
  while (i < common && expected[i] == actual[i]) ++i;
  if (i == common && expected.size() == actual.size()) return "exact";
  const auto window = [&](const Bytes& b) {
    std::string out;
    const std::size_t from = i >= 6 ? i - 6 : 0;
    for (std::size_t k = from; k < std::min(b.size(), i + 10); ++k) {
      out += k == i ? fmt::format("[{:02X}]", b[k]) : fmt::format(" {:02X}", b[k]);
    }
    return out;
  };
  return fmt::format("{}: {} bytes expected, {} assembled; first difference at offset ${:X}\n"
                     "  expected: {}\n  assembled:{}",
                     what, expected.size(), actual.size(), i, window(expected), window(actual));
}

}  // namespace zuviz::roundtrip
