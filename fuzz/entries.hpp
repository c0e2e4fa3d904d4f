#pragma once
// The readers of the suite as fuzzing entry points: each takes one input (a file's bytes), hands it to
// its reader the way a run would, and returns normally when the reader accepts it or stops cleanly
// (qx::fatal, or the reader's own stop). Anything else - a crash, a hang, a sanitizer report, another
// exception - is a fault of the reader. The libFuzzer targets and the regression replay share them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qxfuzz {

struct entry {
    const char* name; // also the folder of its inputs under fuzz/regression
    void (*run)(std::string_view input);
};

// Every entry point, in a fixed order.
std::span<const entry> entries();
const entry* find_entry(std::string_view name);

// Once per process: a private working directory, console output to nowhere.
void setup();

// One input through one entry, with the process state (units, module stack) reset around it.
void run_one(const entry& e, std::string_view input);

} // namespace qxfuzz
