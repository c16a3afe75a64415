// The system's functions that the stub finds at run time (GetProcAddress) rather than imports.
#pragma once

#include <windows.h>

namespace sfx {

namespace detail {

template <typename Function>
struct RaisesNothing;

template <typename R, typename... Arguments>
struct RaisesNothing<R(WINAPI*)(Arguments...)> {
  using type = R(WINAPI*)(Arguments...) noexcept;
};

}  // namespace detail

// A pointer to a system function, of its declared type (decltype(&::Function)) but marked as
// raising nothing: the system's functions raise no C++ exception, and a call that cannot raise
// needs no unwind code around it.
template <typename Function>
using SystemFunction = typename detail::RaisesNothing<Function>::type;

// The function called name in module; null when the module is null or lacks it.
template <typename Function>
SystemFunction<Function> FindSystemFunction(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<SystemFunction<Function>>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace sfx
