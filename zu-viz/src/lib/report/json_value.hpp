// One owned JSON value for records that headers declare. The full JSON
// library stays in .cpp files; a header only needs this handle and the
// forward declaration of `nlohmann::json`.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace zuviz {

// Holds a `nlohmann::json` (null when default-made or moved from). Copies
// are deep. Objects inside keep their members in ascending byte order of
// key, which is what every report record relies on.
class JsonValue {
 public:
  JsonValue() noexcept;
  // Implicit on purpose: every filler takes a plain `nlohmann::json`.
  JsonValue(nlohmann::json value);  // NOLINT(google-explicit-constructor)
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  nlohmann::json& get();
  const nlohmann::json& get() const;

 private:
  // Empty stands for JSON null, so that a moved-from value stays usable.
  std::unique_ptr<nlohmann::json> value_;
};

}  // namespace zuviz
