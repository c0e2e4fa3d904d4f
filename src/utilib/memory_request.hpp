#pragma once
// Sizing a large request before it is made: an input can ask for tables far beyond any machine (a grid of
// 10^15 points, the pairs of 10^5 shells), and such a request must stop the run with a message that
// names it, not end in an exception nobody catches or in the system's out-of-memory killer.
#include <string>
#include <string_view>

namespace qx {

// The memory a run may take, in bytes: the machine's physical memory, lowered by an address-space or
// data-size limit of the process.
double memory_available();

// Stops the run through quit when bytes exceed memory_available(), with the line
// "<what> would take <bytes> of memory, more than the <available> available". bytes is a double so that
// a count beyond any integer still compares.
void require_memory(std::string_view what, double bytes);

// "12.3 GB" and the like.
std::string memory_text(double bytes);

} // namespace qx
