#pragma once
// One error type for the whole program: a value, or a formatted text saying what failed.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace bw {

struct Err {
  std::string text;
  explicit Err(std::string t) : text(std::move(t)) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Err err) : v_(std::in_place_index<1>, std::move(err)) {}    // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err err) : err_(std::move(err.text)) {}  // NOLINT
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *err_; }

 private:
  std::optional<std::string> err_;
};

// "phrase: error" - how an operation reports a failure of something it called.
inline Err wrap_err(const std::string& phrase, const std::string& error) {
  return Err(phrase + ": " + error);
}

}  // namespace bw
