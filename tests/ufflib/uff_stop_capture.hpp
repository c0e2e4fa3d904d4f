#pragma once
// The force-field routines hand their stop lines to the program, which prints them; these helpers print
// them where the program would, so that a test sees the output of a stopped run.
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "ufflib/uff_stop.hpp"

#include <iostream>
#include <string>
#include <utility>

namespace ufftest {

template <class F> auto printing_stop(F& f) {
    return [&f] {
        try {
            f();
        } catch (const qx::uff::stop& s) {
            std::cout << s.lines() << std::flush;
            throw;
        }
    };
}

template <class F> std::string stdout_of_stop(F&& f, std::string* message = nullptr) {
    return qx_test::stdout_of_stop(printing_stop(f), message);
}
template <class F> std::pair<std::string, std::string> fatal_output(F&& f) {
    return qxtest::fatal_output(printing_stop(f));
}
template <class F> std::string fatal_text(F&& f) {
    return fatal_output(f).first;
}

} // namespace ufftest
