#pragma once
// A condition that ends one perception call: its message becomes the call's error text, and the
// host process goes on.
#include <stdexcept>
#include <string>

namespace qx::px {

struct stop_error : std::runtime_error {
    explicit stop_error(const std::string& text) : std::runtime_error(text) {}
};

} // namespace qx::px
