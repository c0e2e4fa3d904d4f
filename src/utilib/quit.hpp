#pragma once
// The one way a program of the suite stops on a fatal condition.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qx {

// Thrown by quit() after the stop message is printed; only each program's main (and tests of
// fatal paths) catch it, and main turns it into exit status 1.
class fatal : public std::runtime_error {
public:
    explicit fatal(const std::string& message) : std::runtime_error(message) {}
};

// Prints the stop message on standard output and standard error, then throws qx::fatal.
[[noreturn]] void quit(std::string_view message);

// Runs a program body, turning a fatal stop into exit status 1.
template <class Body> int run_main(Body&& body) {
    try {
        return body();
    } catch (const fatal&) {
        return 1;
    }
}

} // namespace qx
