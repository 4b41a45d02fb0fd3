#include "vq/pack/packers/prg_mode.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace vq::pack {
namespace {

// The variants of the families and version groups that pack data only, by
// the record each holds (every variant holds its own record type, so a
// renumbering of the union leaves the list right). Their answer is fixed by
// the variant: a record built by hand with prg in its mode field still packs
// data, since these families have no program packer to send it to.
template <class R>
constexpr bool data_only = std::is_same_v<R, NoOptions> || std::is_same_v<R, AbspackOptions> ||
                           std::is_same_v<R, DcsquishOptions> || std::is_same_v<R, FastcrunchOptions> ||
                           std::is_same_v<R, FreezeOptions> || std::is_same_v<R, JamOptions> ||
                           std::is_same_v<R, LhaOptions> || std::is_same_v<R, PfcOptions> ||
                           std::is_same_v<R, SqshOptions> || std::is_same_v<R, TitanOptions> ||
                           std::is_same_v<R, BbcOptions> || std::is_same_v<R, BlaxOptions> ||
                           std::is_same_v<R, QuartetOptions> || std::is_same_v<R, ZuulOptions> ||
                           std::is_same_v<R, ToxicOptions> || std::is_same_v<R, CopylockOptions> ||
                           std::is_same_v<R, ShrinkOptions> || std::is_same_v<R, ProPackEsdOptions> ||
                           std::is_same_v<R, TerminatorsOptions> || std::is_same_v<R, SuperpackerOptions> ||
                           std::is_same_v<R, CrackArtOptions>;

template <std::size_t I>
using Record = std::variant_alternative_t<I, PackOptionsVariant>;

template <class R>
concept HasMode = requires(const R& r) {
  { r.mode } -> std::convertible_to<PackMode>;
};

template <std::size_t I>
bool answer(const PackOptionsVariant& options) {
  if constexpr (data_only<Record<I>>) {
    return false;
  } else if constexpr (HasMode<Record<I>>) {
    const auto* record = std::get_if<I>(&options);
    return record != nullptr && record->mode == PackMode::prg;
  } else {
    // Every other variant answers with its record's mode, so a record there
    // without one would answer data by accident; the build stops on it. ST1
    // is the one such record: its family packs data and knows no "mode" key.
    static_assert(std::is_same_v<Record<I>, St1Options>, "a variant that reads its mode holds a record without one");
    return false;
  }
}

template <std::size_t... I>
constexpr auto answer_table(std::index_sequence<I...>) {
  return std::array<bool (*)(const PackOptionsVariant&), sizeof...(I)>{&answer<I>...};
}

constexpr auto kAnswers = answer_table(std::make_index_sequence<kPackOptionsAlternatives>{});

}  // namespace

bool pack_options_prg_mode(const PackOptions& options) {
  const PackOptionsVariant& variant = options;
  const std::size_t index = variant.index();
  if (index >= kAnswers.size()) return false;  // valueless after a failed assignment
  return kAnswers[index](variant);
}

bool pack_options_prg_mode(const PackSettings& settings) { return pack_options_prg_mode(settings.options); }

}  // namespace vq::pack
