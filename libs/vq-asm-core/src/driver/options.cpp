#include "vq/assembler/options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "vq/atari_text/codec.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {

namespace {

using D = AsmDialect;

// The option words of the dialects as one pool, with the length and offset
// of each name by code.
constexpr std::string_view kNamePool =
    "vasmdevpac1devpac2devpac3latticepurecturboasmgasmadmacrmacalcyonsozobonjosymwcassemprogfaasmbrainstorm"
    "metacomcogstasmsekaaztecmrigenpceasyrider";
constexpr std::array<std::uint8_t, kAsmDialectCount> kNameLengths{4, 7, 7, 7, 7, 5, 8, 3, 6, 4, 6, 7,
                                                                  4, 3, 8, 6, 10, 9, 6, 4, 5, 3, 5, 9};
constexpr std::array<std::uint16_t, kAsmDialectCount> make_offsets() {
  std::array<std::uint16_t, kAsmDialectCount> out{};
  std::uint16_t at = 0;
  for (std::size_t i = 0; i < kAsmDialectCount; ++i) {
    out[i] = at;
    at = static_cast<std::uint16_t>(at + kNameLengths[i]);
  }
  return out;
}
constexpr auto kNameOffsets = make_offsets();
static_assert(kNameOffsets[kAsmDialectCount - 1] + kNameLengths[kAsmDialectCount - 1] == kNamePool.size());

bool elf_or_prg(AsmOutputKind k) { return k == AsmOutputKind::Elf || k == AsmOutputKind::Prg; }

}  // namespace

std::string_view asm_dialect_name(AsmDialect dialect) {
  const auto i = static_cast<std::size_t>(dialect);
  if (i >= kAsmDialectCount) return {};
  return kNamePool.substr(kNameOffsets[i], kNameLengths[i]);
}

LocalDateTime host_local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return LocalDateTime{};
  return LocalDateTime{local.tm_year + 1900,
                       static_cast<unsigned>(local.tm_mon + 1),
                       static_cast<unsigned>(local.tm_mday),
                       static_cast<unsigned>(local.tm_hour),
                       static_cast<unsigned>(local.tm_min),
                       static_cast<unsigned>(local.tm_sec)};
}

std::uint16_t pack_dos_date(const LocalDateTime& t) {
  const int year = std::clamp(t.year - 1980, 0, 127);
  const unsigned month = std::clamp(t.month, 1u, 12u);
  const unsigned day = std::clamp(t.day, 1u, 31u);
  return static_cast<std::uint16_t>(static_cast<unsigned>(year) * 512 + month * 32 + day);
}

std::uint16_t pack_dos_time(const LocalDateTime& t) {
  const unsigned seconds = t.second < 59 ? t.second / 2 : 29;
  return static_cast<std::uint16_t>(std::min(t.hour, 23u) * 2048 + std::min(t.minute, 59u) * 32 + seconds);
}

AsmSettings build_asm_settings(const AsmOptions& o, const LocalClock& clock) {
  AsmSettings s;
  s.relax_pass_limit = o.relax_pass_limit;
  s.on_message = o.on_message;
  s.optimisation_mask = o.optimisation_mask;
  if (!o.date || !o.time) {
    const LocalDateTime now = clock();
    s.date = o.date.value_or(pack_dos_date(now));
    s.time = o.time.value_or(pack_dos_time(now));
  } else {
    s.date = *o.date;
    s.time = *o.time;
  }
  s.pic = o.pic;
  s.encoder_flag_b2 = o.encoder_flag_b2;
  s.eval_flag_b9 = o.eval_flag_b9;
  s.elf_based = elf_or_prg(o.output_kind);
  s.elf_based_b8 = s.elf_based;
  s.raw = o.output_kind == AsmOutputKind::Raw;
  s.dri_output = writes_dri_object(o);
  s.keep_comment = keeps_comment_text(o);
  s.lowercase_args =
      o.lowercase_macro_args || o.dialect == D::Devpac1 || o.dialect == D::Devpac2 || o.dialect == D::Devpac3;
  s.even_align_code = even_alignment_in_force(o);
  s.align_by_exponent = !(o.dialect == D::Gas || o.dialect == D::Madmac || o.dialect == D::Rmac ||
                          o.dialect == D::Mri || o.dialect == D::Genpc);
  s.raw_reloc_table = o.raw_reloc_table;
  s.fpu = o.fpu;
  s.cpu = o.cpu;
  s.dialect = o.dialect;
  return s;
}

bool even_alignment_in_force(const AsmOptions& o) {
  if (o.even_align_code == 2) return !(o.dialect == D::Lattice || o.dialect == D::Gas);
  return o.even_align_code != 0;
}

void fill_missing_timestamp(AsmOptions& o, const LocalClock& clock) {
  if (o.date && o.time) return;
  const LocalDateTime now = clock();
  if (!o.date) o.date = pack_dos_date(now);
  if (!o.time) o.time = pack_dos_time(now);
}

DialectFeatures dialect_features_for_options(const AsmOptions& o) {
  DialectFeatures f = dialect_features(o.dialect);
  f.strict_dialect = o.strict_dialect ? 1 : 0;
  f.numeric_local_setting = o.feature_byte24;
  if (o.feature_byte4 != 2) f.gas_syntax = o.feature_byte4;
  if ((o.dialect == D::Madmac || o.dialect == D::Rmac) && o.strict_dialect) f.colon_required = 1;
  if (o.dialect == D::Rmac && o.rmac_feature_off) f.precedence_scheme = 0;
  return f;
}

std::vector<std::string> dialect_profile_args(AsmDialect dialect) {
  std::vector<std::string> out{fmt::format("--dialect={}", asm_dialect_name(dialect))};
  const auto obj = [&out](std::string_view name) { out.push_back(fmt::format("--obj={}", name)); };
  switch (dialect) {
    case D::Vasm:
    case D::Genpc: out.insert(out.end(), {"--raw", "--no-opt-size"}); break;
    case D::Devpac1:
    case D::Turboasm: out.insert(out.end(), {"--prg", "--strip"}); break;
    case D::Devpac2:
    case D::Devpac3:
    case D::Madmac:
    case D::Sozobon:
    case D::Josy:
    case D::Brainstorm:
    case D::Aztec:
    case D::Easyrider: obj("dri"); break;
    case D::Alcyon:
      obj("dri");
      out.emplace_back("--long-addresses");
      break;
    case D::Lattice: obj("hunk"); break;
    case D::Purec: obj("purec"); break;
    case D::Gas:
    case D::Mri: obj("elf"); break;
    case D::Rmac:
      obj("elf");
      out.emplace_back("--sym-order=discovery");
      break;
    case D::Mwc: obj("lout"); break;
    case D::Metacomco: obj("gst"); break;
    case D::Gstasm: out.emplace_back("--raw"); break;
    case D::Seka: obj("seka"); break;
    case D::Assempro:
    case D::Gfaasm: break;
  }
  return out;
}

std::optional<std::string> read_text_file(const vq::fs::FileSystem& fs, const std::filesystem::path& path) {
  auto bytes = fs.read(path);
  if (!bytes) return std::nullopt;
  const auto decoded = vq::atari_text::decode_atari_text(*bytes);
  if (!decoded) return std::nullopt;
  return std::string(decoded->text());
}

}  // namespace vq::assembler
