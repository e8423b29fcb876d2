#pragma once
// One error type for the whole program: a value, or a formatted text saying what failed, with a
// code where a caller acts on the kind of failure rather than reporting it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace bw {

// The kinds of failure that callers tell apart; most errors carry None.
enum class ErrCode : uint8_t {
  None,
  // The web engine that draws the pages cannot be started.
  WebEngineUnavailable,
  // A file read found nothing at the path.
  FileMissing,
  // A file read found something it will not read: not a regular file, or past its size cap.
  FileRefused,
  // A service refused for a limit of its own that lifts with time: asking later may succeed.
  LimitReached,
  // A file change found the name it was to create already taken.
  FileExists,
  // The file system does not offer what the change needs (unnamed files).
  NotSupported,
};

struct Err {
  std::string text;
  ErrCode code = ErrCode::None;
  explicit Err(std::string t, ErrCode c = ErrCode::None) : text(std::move(t)), code(c) {}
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
  ErrCode error_code() const { return ok() ? ErrCode::None : std::get<1>(v_).code; }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err err) : err_(std::move(err)) {}  // NOLINT
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_->text; }
  ErrCode error_code() const { return ok() ? ErrCode::None : err_->code; }

 private:
  std::optional<Err> err_;
};

// "phrase: error" - how an operation reports a failure of something it called.
inline Err wrap_err(const std::string& phrase, const std::string& error,
                    ErrCode code = ErrCode::None) {
  return Err(phrase + ": " + error, code);
}

}  // namespace bw
