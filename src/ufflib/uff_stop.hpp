#pragma once
// How the force-field routines end a run: their message lines are already on standard output, which
// is flushed; the stop text (possibly empty) goes to standard error, and the run ends with status 1.
#include "utilib/quit.hpp"

#include <cstdint>
#include <string_view>

namespace qx::uff {

// Thrown by stop_run; a qx::fatal, so each program's main turns it into exit status 1.
class stop : public qx::fatal {
  public:
    using qx::fatal::fatal;
};

// Writes lines (each ending in '\n' as given) to standard output, flushes it, writes the stop text to
// standard error and throws stop.
[[noreturn]] void stop_run(std::string_view lines, std::string_view stop_text = {});

// A list that would outgrow its capacity: the routine's line, then label and the capacity (a,i6).
[[noreturn]] void capacity_stop(std::string_view line, std::string_view label, std::int64_t capacity);

} // namespace qx::uff
