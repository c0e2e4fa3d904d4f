#pragma once
// Runs a callable that is expected to stop through qx::quit and returns the stop message, with the
// printed protocol swallowed; "(no stop)" when it returned normally.
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <string>

namespace qxtest {

template <class F> std::string fatal_text(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string what = "(no stop)";
    try {
        f();
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return what;
}

} // namespace qxtest
