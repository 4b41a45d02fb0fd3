#include "vq/pack/packers/prg_mode.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace vq::pack {
namespace {

// A record asks for the packed-program container only through a mode field;
// the records of the families that read the field but pack data only say so
// (`packs_data_only`), and answer data whatever a record built by hand holds.
template <class R>
constexpr bool data_only = requires { R::packs_data_only; };

template <std::size_t I>
using Record = std::variant_alternative_t<I, PackOptionsVariant>;

template <class R>
concept HasMode = requires(const R& r) {
  { r.mode } -> std::convertible_to<PackMode>;
};

template <std::size_t I>
bool answer(const PackOptionsVariant& options) {
  if constexpr (data_only<Record<I>> || !HasMode<Record<I>>) {
    return false;
  } else {
    const auto* record = std::get_if<I>(&options);
    return record != nullptr && record->mode == PackMode::prg;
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
