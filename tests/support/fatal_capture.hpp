#pragma once
// Runs a callable that is expected to stop through qx::quit and returns the stop message, with the
// printed protocol swallowed; "(no stop)" when it returned normally.
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace qxtest {

// Whether AddressSanitizer is on: it reports a request that no memory can hold itself instead of failing
// it, so the tests of such failures skip.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif
#else
inline constexpr bool address_sanitized = false;
#endif

// The stop message and what was printed on standard output before it.
template <class F> std::pair<std::string, std::string> fatal_output(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string what = "(no stop)";
    try {
        f();
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return {what, out};
}

template <class F> std::string fatal_text(F&& f) {
    return fatal_output(std::forward<F>(f)).first;
}

} // namespace qxtest
