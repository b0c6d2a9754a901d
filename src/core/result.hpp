#pragma once
#include <expected>
#include <string>

namespace tarnel {

// A value, or the one message string that says why there is none.
template <class T>
using Result = std::expected<T, std::string>;

// Unwraps a Result inside a function that returns a Result or CommandResult.
#define TARNEL_TRY(var, expr)                                    \
  auto var##_result_ = (expr);                                   \
  if (!var##_result_) return std::unexpected(var##_result_.error()); \
  auto var = std::move(*var##_result_)

// Returns the failure of a Result<void> expression from the enclosing function.
#define TARNEL_TRY_VOID(expr)                                   \
  do {                                                         \
    auto try_void_result_ = (expr);                            \
    if (!try_void_result_) return std::unexpected(try_void_result_.error()); \
  } while (0)

}  // namespace tarnel
