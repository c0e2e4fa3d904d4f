#pragma once
// Runs a callable that is expected to stop through qx::quit and returns the stop message, with the
// printed protocol swallowed; "(no stop)" when it returned normally.
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace qxtest {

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
