#pragma once
// Clocks, the table of timed program steps, named timers of a caller's profile record, and the
// printers that turn seconds into readable lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

void cputim(double& cpu);     // own cpu time plus child_cputime(); only differences mean anything
void wall_time(double& wall); // seconds from the local date and time (no time-zone offset)
void waltim(double& wall);
void child_cputime(double& t); // always 1.0
void atim(double& cpu, double& wall);

// Step table: options "reset", "init", "measure", "print", "display_all".
void timex(std::string_view option, std::string_view name);

// Index of name among the first count entries of names (16 characters each); a new name is appended.
std::int64_t mindex(std::string_view name, std::int64_t capacity, std::vector<std::string>& names,
                    std::int64_t& count);

namespace time_profile {
struct timer {
    std::string name; // 18 characters
    std::int64_t namelen = 0;
    double cpu_start = 0.0, wall_start = 0.0;
    double cpu = 0.0, wall = 0.0;
};
struct profile {
    double reset_cpu = 0.0, reset_wall = 0.0;
    std::vector<timer> timers; // creation order
    std::int64_t count = 0;
    bool print = false; // every timed routine prints its own cpu and wall time after each call
};
// Options "reset", "init", "measure", "add", "report", "sum", "display_all"; cpu and wall are
// optional outputs or inputs depending on the option.
void timingx(profile& p, std::string_view option, std::string_view name, double* cpu = nullptr,
             double* wall = nullptr);
void timing_add(profile& p, std::string_view name);
} // namespace time_profile

// "         total <label>-time : ..." on standard output.
void dufte(double seconds, std::string_view label);
// One line of cpu, wall and their ratio on the given unit (standard output by default).
void dufte2(std::string_view label, double cpu, double wall, std::int64_t unit = 6);
// The line printer behind dufte2; with_percentage adds 100 * wall / total.
std::string print_time_all(std::string_view label, double cpu, double wall, bool with_percentage,
                           double total);

} // namespace qx
