// One libFuzzer target: the entry point named by QX_FUZZ_ENTRY (see entries.hpp).
#include "entries.hpp"

#include <cstdlib>
#include <string_view>

namespace {
const qxfuzz::entry* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    target = qxfuzz::find_entry(QX_FUZZ_ENTRY);
    if (!target) std::abort();
    qxfuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    qxfuzz::run_one(*target, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
