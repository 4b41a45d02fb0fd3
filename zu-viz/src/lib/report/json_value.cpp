#include "report/json_value.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_teardown.hpp"

namespace zuviz {

namespace {

// The held tree goes without an allocation (see `empty_json_tree`): this
// runs in the destructor and in the moving assignment, which may not throw.
void free_held_json(std::unique_ptr<nlohmann::json>& value) {
  if (value) empty_json_tree(*value);
  value.reset();
}

}  // namespace

JsonValue::JsonValue() noexcept = default;

JsonValue::JsonValue(nlohmann::json value)
    : value_(std::make_unique<nlohmann::json>(std::move(value))) {}

JsonValue::JsonValue(const JsonValue& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    // The copy first: a copy that fails leaves this value as it was.
    std::unique_ptr<nlohmann::json> copy = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
    free_held_json(value_);
    value_ = std::move(copy);
  }
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    free_held_json(value_);
    value_ = std::move(other.value_);
  }
  return *this;
}

JsonValue::~JsonValue() { free_held_json(value_); }

nlohmann::json& JsonValue::get() {
  if (!value_) value_ = std::make_unique<nlohmann::json>();
  return *value_;
}

const nlohmann::json& JsonValue::get() const {
  static const nlohmann::json kNull;
  return value_ ? *value_ : kNull;
}

}  // namespace zuviz
