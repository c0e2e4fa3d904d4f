/*
 * Compares the size of a planned request with what the machine and the process limits allow, and
 * stops the run when it is larger.
 */
#include "utilib/memory_request.hpp"

#include "utilib/quit.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace qx {

double memory_available() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell; 1e300 then stands for no bound, leaving only
    // the process limits.
    double limit = pages > 0 && size > 0 ? double(pages) * double(size) : 1e300;
    for (const int kind : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r{};
        if (::getrlimit(kind, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = std::min(limit, double(r.rlim_cur));
    }
    return limit;
}

std::string memory_text(double bytes) {
    static constexpr const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t u = 0;
    // Decimal steps: 12345678901 bytes are divided three times and print as "12.3 GB".
    while (bytes >= 1000 && u + 1 < std::size(units)) {
        bytes /= 1000;
        ++u;
    }
    char buf[64];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%.0f bytes", bytes);
    else
        std::snprintf(buf, sizeof buf, bytes < 1000 ? "%.1f %s" : "%.3g %s", bytes, units[u]);
    return buf;
}

void require_memory(std::string_view what, double bytes) {
    const double available = memory_available();
    // A request of exactly the available size passes.
    if (!(bytes > available)) return;
    quit(std::string(what) + " would take " + memory_text(bytes) + " of memory, more than the " +
         memory_text(available) + " available");
}

} // namespace qx
