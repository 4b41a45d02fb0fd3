#include "main/cli_definition.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "main/cli.hpp"
#include "main/value_parsers.hpp"
#include "render/dialects.hpp"

namespace zuviz::cli {
namespace {

using K = ArgKind;

constexpr std::string_view kInput = "Input";
constexpr std::string_view kContainers = "Containers";
constexpr std::string_view kOutput = "Output";
constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kRawImages = "Raw images";
constexpr std::string_view kListing = kListingLayoutHeading;
constexpr std::string_view kAnnotations = kAnnotationsHeading;
constexpr std::string_view kArchives = "Archives";
constexpr std::string_view kDiskImages = "Disk images";
constexpr std::string_view kStrings = "Strings";

// ---- the spellings of the enumerated fields ----

// One value of an enumerated field as the command line spells it. A table
// lists every enumerator once, in the help's order; the record takes the
// enumerator from the row the parser matched, never from the row's rank.
template <typename Enum>
struct Choice {
  Enum value;
  PossibleValue spelling;
};

// The table of an enumeration: `table` and whether its names match without
// regard to ASCII case. Only the enumerations below have one.
template <typename Enum>
struct Choices;

template <>
struct Choices<OutputFormat> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<OutputFormat> table[] = {
      {OutputFormat::Asm, {"asm", "", "The disassembly listing (the default)"}},
      {OutputFormat::Raw, {"raw", "", "A headerless DSP word image of one memory space (DSP only)"}},
  };
};

template <>
struct Choices<InspectView> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<InspectView> table[] = {
      {InspectView::Summary, {"summary"}},   {InspectView::Header, {"header"}},
      {InspectView::Sections, {"sections"}}, {InspectView::Symbols, {"symbols"}},
      {InspectView::Relocs, {"relocs"}},     {InspectView::Functions, {"functions"}},
      {InspectView::Cycles, {"cycles"}},     {InspectView::Strings, {"strings"}},
      {InspectView::Regions, {"regions"}},   {InspectView::Cpu, {"cpu"}},
      {InspectView::Disk, {"disk"}},         {InspectView::EmbeddedDsp, {"embedded-dsp", "dsp"}},
      {InspectView::Stos, {"stos"}},         {InspectView::Hw, {"hw"}},
      {InspectView::All, {"all"}},
  };
};

template <>
struct Choices<ColorWhen> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<ColorWhen> table[] = {
      {ColorWhen::Auto, {"auto", "", "Colour when stdout is a terminal and `NO_COLOR` is unset (the default)"}},
      {ColorWhen::Always, {"always", "", "Paint even when redirected (escape bytes included)"}},
      {ColorWhen::Never, {"never", "", "Never paint"}},
  };
};

// The help of `--banner line` shows the banner with the same notice of
// rights as the banner itself, joined at compile time.
constexpr std::string_view kBannerLineHelpHead = "One plain line (`zu-viz X.Y.Z - ";
constexpr std::string_view kBannerLineHelpTail = "`)";
constexpr auto kBannerLineHelpText = [] {
  std::array<char, kBannerLineHelpHead.size() + kRightsNotice.size() + kBannerLineHelpTail.size()> out{};
  std::size_t at = 0;
  for (const std::string_view part : {kBannerLineHelpHead, kRightsNotice, kBannerLineHelpTail}) {
    for (const char c : part) out[at++] = c;
  }
  return out;
}();

template <>
struct Choices<BannerStyle> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<BannerStyle> table[] = {
      {BannerStyle::None, {"none", "", "No masthead"}},
      {BannerStyle::Line,
       {"line", "", std::string_view(kBannerLineHelpText.data(), kBannerLineHelpText.size())}},
      {BannerStyle::Logo, {"logo", "", "The block-glyph VQ logo + wordmark + tagline"}},
  };
};

template <>
struct Choices<ArchChoice> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<ArchChoice> table[] = {
      {ArchChoice::Auto, {"auto"}},
      {ArchChoice::M68k, {"68k", "m68k 68000"}},
      {ArchChoice::Dsp, {"dsp", "dsp56k dsp56001 56k"}},
      {ArchChoice::Hd6301, {"hd6301", "6301 hd63xx 63xx ikbd"}},
  };
};

template <>
struct Choices<InputFormat> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<InputFormat> table[] = {
      {InputFormat::Auto, {"auto"}}, {InputFormat::Tos, {"tos"}},
      {InputFormat::Elf, {"elf"}},   {InputFormat::Dri, {"dri"}},
      {InputFormat::Gst, {"gst"}},   {InputFormat::Aout, {"aout"}},
      {InputFormat::Ar, {"ar", "archive"}},
      {InputFormat::Cpx, {"cpx"}},   {InputFormat::Disk, {"disk", "st msa stx"}},
      {InputFormat::Raw, {"raw"}},   {InputFormat::P56, {"p56"}},
      {InputFormat::Lod, {"lod"}},   {InputFormat::Out, {"out", "out56"}},
      {InputFormat::Cooked, {"cooked", "dsp"}},
  };
};

template <>
struct Choices<CpuChoice> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<CpuChoice> table[] = {
      {CpuChoice::Auto, {"auto"}},
      {CpuChoice::M68000, {"68000", "m68000 68k 000"}},
      {CpuChoice::M68010, {"68010", "m68010 010"}},
      {CpuChoice::M68020, {"68020", "m68020 020"}},
      {CpuChoice::M68030, {"68030", "m68030 030"}},
      {CpuChoice::M68040, {"68040", "m68040 040"}},
      {CpuChoice::M68060, {"68060", "m68060 060"}},
      {CpuChoice::ColdFire, {"coldfire", "cf cfv4e cf5208 cf548x"}},
  };
};

template <>
struct Choices<FpuChoice> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<FpuChoice> table[] = {
      {FpuChoice::Auto, {"auto"}},   {FpuChoice::None, {"none"}},
      {FpuChoice::M68881, {"68881"}}, {FpuChoice::M68882, {"68882"}},
      {FpuChoice::ColdFire, {"coldfire", "cf"}},
  };
};

template <>
struct Choices<MachineModel> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<MachineModel> table[] = {
      {MachineModel::St, {"st"}},   {MachineModel::Ste, {"ste"}},        {MachineModel::Mste, {"mste", "mega-ste"}},
      {MachineModel::Tt, {"tt"}},   {MachineModel::Falcon, {"falcon"}},
  };
};

template <>
struct Choices<SpaceChoice> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<SpaceChoice> table[] = {
      {SpaceChoice::P, {"p"}}, {SpaceChoice::X, {"x"}}, {SpaceChoice::Y, {"y"}}};
};

template <>
struct Choices<FloatFormat> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<FloatFormat> table[] = {
      {FloatFormat::Text, {"text", "decimal dec"}}, {FloatFormat::Raw, {"raw", "hex"}}};
};

template <>
struct Choices<ImmFormat> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<ImmFormat> table[] = {
      {ImmFormat::Auto, {"auto"}}, {ImmFormat::Hex, {"hex"}}, {ImmFormat::Dec, {"dec"}}};
};

template <>
struct Choices<DataWidth> {
  static constexpr bool ignore_case = true;
  static constexpr Choice<DataWidth> table[] = {
      {DataWidth::Auto, {"auto"}},
      {DataWidth::Byte, {"byte", "b"}},
      {DataWidth::Word, {"word", "w"}},
      {DataWidth::Long, {"long", "l"}},
  };
};

template <>
struct Choices<LetterCase> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<LetterCase> table[] = {{LetterCase::Upper, {"upper"}}, {LetterCase::Lower, {"lower"}}};
};

template <>
struct Choices<StringsCharset> {
  static constexpr bool ignore_case = false;
  static constexpr Choice<StringsCharset> table[] = {
      {StringsCharset::Ascii, {"ascii"}}, {StringsCharset::Printable, {"printable"}},
      {StringsCharset::Atari, {"atari"}}};
};

template <typename T>
concept Enumerated = requires { Choices<T>::table; };

// Whether `V` is one of its enumeration's enumerators: the compiler writes
// a named value by its name and any other as a cast, "(Enum)3".
template <auto V>
consteval bool names_an_enumerator() {
  const std::string_view signature = __PRETTY_FUNCTION__;
  const std::size_t at = signature.find("V = ");
  return at != std::string_view::npos && signature[at + 4] != '(';
}

// The number of enumerators of an enumeration that counts from 0 up.
template <typename Enum, std::size_t... I>
consteval std::size_t enumerator_count(std::index_sequence<I...>) {
  std::size_t count = 0;
  ((count += (count == I && names_an_enumerator<static_cast<Enum>(I)>()) ? 1 : 0), ...);
  return count;
}

// Every enumerator has exactly one row of the table, so each value of the
// field can be typed and no two rows select the same value.
template <Enumerated Enum>
consteval bool spells_each_value_once() {
  constexpr std::size_t count = enumerator_count<Enum>(std::make_index_sequence<64>{});
  if (std::size(Choices<Enum>::table) != count) return false;
  for (std::size_t value = 0; value < count; ++value) {
    std::size_t rows = 0;
    for (const auto& row : Choices<Enum>::table) rows += static_cast<std::size_t>(row.value) == value ? 1 : 0;
    if (rows != 1) return false;
  }
  return true;
}

template <Enumerated Enum, std::size_t... I>
constexpr std::array<PossibleValue, sizeof...(I)> spellings_of(std::index_sequence<I...>) {
  static_assert(spells_each_value_once<Enum>(), "an enumerator without a spelling, or with two");
  return {Choices<Enum>::table[I].spelling...};
}

template <Enumerated Enum>
constexpr auto kSpellings = spellings_of<Enum>(std::make_index_sequence<std::size(Choices<Enum>::table)>{});

template <Enumerated Enum>
constexpr ValueList kValueList{kSpellings<Enum>, Choices<Enum>::ignore_case};

// ---- the dialects ----

// The `--dialect` values: every dialect the renderer names, under the name
// and aliases of its row there, in its order, then the two that only the
// command line spells: `motorola` lists 680x0 code as vasm, and `a56` (DSP
// only) keeps the default listing with the a56 syntax for DSP code.
struct DialectValues {
  std::vector<std::string> aliases;
  std::vector<PossibleValue> spellings;
  std::vector<DialectChoice> choices;
  ValueList list;
};

const DialectValues& dialect_values() {
  static const DialectValues values = [] {
    DialectValues out;
    std::vector<ListingDialect> codes;
    for (std::uint8_t code = 0; code < kDialectCount; ++code) {
      if (dialect_traits(ListingDialect{code}).name_selects) codes.push_back(ListingDialect{code});
    }
    for (const ListingDialect code : codes) {
      std::string aliases;
      for (const std::string_view alias : dialect_traits(code).aliases) {
        if (alias.empty()) break;
        if (!aliases.empty()) aliases += ' ';
        aliases += alias;
      }
      out.aliases.push_back(std::move(aliases));
    }
    // The views are taken once the texts no longer move.
    for (std::size_t i = 0; i < codes.size(); ++i) {
      out.spellings.emplace_back(dialect_traits(codes[i]).name, out.aliases[i]);
      out.choices.push_back({.code = codes[i]});
    }
    out.spellings.emplace_back("motorola", "asm56000 mot");
    out.choices.push_back({.code = ListingDialect::Vasm});
    out.spellings.emplace_back("a56");
    out.choices.push_back({.code = ListingDialect::VqAsm, .a56 = true});
    out.list = ValueList{out.spellings, true};
    return out;
  }();
  return values;
}

// ---- reading a field from the parse result ----

template <typename T>
struct OptionalOf {};
template <typename T>
struct OptionalOf<std::optional<T>> {
  using type = T;
};
template <typename T>
concept Optional = requires { typename OptionalOf<T>::type; };

template <typename T>
struct VectorOf {};
template <typename T>
struct VectorOf<std::vector<T>> {
  using type = T;
};
template <typename T>
concept Vector = requires { typename VectorOf<T>::type; };

// Whether the field's values form a closed list: an enumeration with a
// table, a dialect, or an optional or list of them.
template <typename T>
consteval bool has_value_table() {
  if constexpr (std::is_same_v<T, DialectChoice> || Enumerated<T>) {
    return true;
  } else if constexpr (Optional<T>) {
    return has_value_table<typename OptionalOf<T>::type>();
  } else if constexpr (Vector<T>) {
    return has_value_table<typename VectorOf<T>::type>();
  } else {
    return false;
  }
}

// Takes the values out of the parse result; the first field that has no
// value where one is required is remembered as the error.
class FieldReader {
 public:
  explicit FieldReader(Matches& matches) : matches_(matches) {}

  const std::optional<std::string>& error() const { return error_; }

  // The field's value, read the way its type asks.
  template <typename T>
  T read(std::string_view id) {
    if constexpr (std::is_same_v<T, bool>) {
      return required(id).number != 0;
    } else if constexpr (std::is_unsigned_v<T>) {
      return static_cast<T>(required(id).number);
    } else if constexpr (Enumerated<T>) {
      return value_at<T>(required(id).list_index);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      std::vector<std::string> out;
      for (auto& v : matches_.take(id)) out.push_back(std::move(v.text));
      return out;
    } else if constexpr (Optional<T>) {
      return optional<typename OptionalOf<T>::type>(id);
    } else {
      static_assert(sizeof(T) == 0, "no reader for this field type");
    }
  }

 private:
  template <typename T>
  std::optional<T> optional(std::string_view id) {
    if constexpr (Vector<T>) {
      // A list of a closed list's values: present (maybe empty) or absent.
      if (matches_.source(id) == ValueSource::kAbsent) return std::nullopt;
      T out;
      for (const auto& v : matches_.take(id)) out.push_back(value_at<typename VectorOf<T>::type>(v.list_index));
      return out;
    } else {
      auto values = matches_.take(id);
      if (values.empty()) return std::nullopt;
      MatchedValue& last = values.back();
      if constexpr (std::is_same_v<T, std::string>) {
        return std::move(last.text);
      } else if constexpr (std::is_same_v<T, bool>) {
        return last.number != 0;
      } else if constexpr (std::is_unsigned_v<T>) {
        return static_cast<T>(last.number);
      } else {
        return value_at<T>(last.list_index);
      }
    }
  }

  template <typename T>
  static T value_at(std::size_t row) {
    if constexpr (std::is_same_v<T, DialectChoice>) {
      return dialect_values().choices.at(row);
    } else {
      return Choices<T>::table[row].value;
    }
  }

  MatchedValue required(std::string_view id) {
    auto values = matches_.take(id);
    if (values.empty()) {
      if (!error_) error_ = fmt::format("the following required argument was not provided: {}", id);
      return {};
    }
    return std::move(values.back());
  }

  Matches& matches_;
  std::optional<std::string> error_;
};

// The closed list of a field's values, when its type has one.
template <typename T>
const ValueList* value_list_of() {
  if constexpr (std::is_same_v<T, DialectChoice>) {
    return &dialect_values().list;
  } else if constexpr (Enumerated<T>) {
    return &kValueList<T>;
  } else if constexpr (Optional<T>) {
    return value_list_of<typename OptionalOf<T>::type>();
  } else if constexpr (Vector<T>) {
    return value_list_of<typename VectorOf<T>::type>();
  } else {
    return nullptr;
  }
}

// One option: its declaration, how its value reaches its field, and its
// field's closed list of values.
struct CliOption {
  OptionDecl decl;
  void (*store)(Cli& cli, FieldReader& reader, std::string_view id);
  const ValueList* (*values)();
};

template <auto Field>
void store_field(Cli& cli, FieldReader& reader, std::string_view id) {
  using T = std::remove_cvref_t<decltype(cli.*Field)>;
  cli.*Field = reader.template read<T>(id);
}

// The declaration of a field: its id is the field's name (without the
// trailing '_' of a keyword), and a field with a closed list of values
// takes it from its type, never from the declaration.
template <auto Field, typename T>
consteval CliOption bind_option(std::string_view field_name, OptionDecl decl) {
  if (field_name.ends_with('_')) field_name.remove_suffix(1);
  if (decl.id != field_name) throw "the declaration's id is not the name of its field";
  if (has_value_table<T>() && decl.values != nullptr) throw "an enumerated field's values come from its table";
  return CliOption{decl, &store_field<Field>, &value_list_of<T>};
}

constexpr std::array kCAbis{
    PossibleValue{"vbcc32-stack"},       PossibleValue{"vbcc16-stack"},      PossibleValue{"purec-register"},
    PossibleValue{"purec-stack"},        PossibleValue{"ahcc-register"},     PossibleValue{"ahcc-stack"},
    PossibleValue{"alcyon16-stack"},     PossibleValue{"lattice32-stack"},   PossibleValue{"lattice16-stack"},
    PossibleValue{"lattice32-register"}, PossibleValue{"lattice16-register"}, PossibleValue{"sozobon16-stack"},
    PossibleValue{"sozobon32-stack"},    PossibleValue{"megamax16-stack"},   PossibleValue{"mwc16-stack"},
    PossibleValue{"gcc-mint32-stack"},   PossibleValue{"gcc-mint16-stack"},  PossibleValue{"stos-trap"},
};
constexpr ValueList kCAbiList{kCAbis, false};

constexpr std::string_view kConflictsOfUserDefinitions = "bootsector";

// ---- the options ----

constexpr CliOption kOptions[] = {
#define ZUVIZ_CLI_OPTION(type, field, initial, ...) \
  bind_option<&Cli::field, type>(#field, OptionDecl __VA_ARGS__),
#include "main/cli_options.inc"
#undef ZUVIZ_CLI_OPTION
};

}  // namespace

std::expected<Cli, std::string> cli_from_matches(Matches&& matches) {
  FieldReader reader(matches);
  Cli cli;
  for (const CliOption& option : kOptions) option.store(cli, reader, option.decl.id);
  if (reader.error()) return std::unexpected(*reader.error());
  return cli;
}

namespace {

template <Enumerated Enum>
std::string_view name_in_table(Enum value) {
  for (const auto& row : Choices<Enum>::table) {
    if (row.value == value) return row.spelling.name;
  }
  return {};
}

}  // namespace

std::string_view value_name(InspectView value) { return name_in_table(value); }
std::string_view value_name(ColorWhen value) { return name_in_table(value); }
std::string_view value_name(BannerStyle value) { return name_in_table(value); }
std::string_view value_name(FloatFormat value) { return name_in_table(value); }
std::string_view value_name(ImmFormat value) { return name_in_table(value); }

bool is_inspect_view_name(std::string_view word) {
  for (const auto& row : Choices<InspectView>::table) {
    if (row.spelling.name == word) return true;
    bool alias = false;
    for_each_word(row.spelling.aliases, [&](std::string_view a) { alias = alias || a == word; });
    if (alias) return true;
  }
  return false;
}

Command build_cli_command(Command command) {
  ArgGroup group{std::string(kCliGroup), {}, true, false};
  for (const CliOption& option : kOptions) {
    OptionDecl decl = option.decl;
    if (const ValueList* values = option.values()) decl.values = values;
    group.ids.push_back(decl.id);
    command.options.push_back(decl);
  }
  command.groups.push_back(std::move(group));
  command.about = std::string(kAbout);
  command.version = std::string(kVersion);
  command.builtin_help = false;
  command.builtin_version = false;
  return command;
}

}  // namespace zuviz::cli
