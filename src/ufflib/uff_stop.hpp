#pragma once
// How the force-field routines end a run: with their message lines and a stop text (possibly empty),
// which the program writes on its output and on standard error before it ends with status 1.
#include "utilib/quit.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::uff {

// Thrown by stop_run; a qx::fatal, so each program's main turns it into exit status 1.
class stop : public qx::fatal {
  public:
    stop(std::string lines, std::string text)
        : qx::fatal(text.empty() ? lines : text), lines_(std::move(lines)), text_(std::move(text)) {}
    const std::string& lines() const { return lines_; }
    const std::string& text() const { return text_; }

  private:
    std::string lines_, text_;
};

// Throws stop with lines (each ending in '\n' as given) and the stop text.
[[noreturn]] void stop_run(std::string_view lines, std::string_view stop_text = {});

// A list that would outgrow its capacity: the routine's line, then label and the capacity (a,i6).
[[noreturn]] void capacity_stop(std::string_view line, std::string_view label, std::int64_t capacity);

// A work array of n elements set to value; memory that cannot hold it ends the run with the stop text
// "<UFF>:Allocation failure for name !".
template <class T>
void allocate_or_stop(std::vector<T>& v, std::size_t n, const T& value, std::string_view name) {
    qx::or_stop([&] { v.assign(n, value); },
                [&] { stop_run({}, "<UFF>:Allocation failure for " + std::string(name) + " !"); });
}

} // namespace qx::uff
