#pragma once
// Start and end of every run of the suite's programs.
//
// The run start sits above the layers it starts: it sets up the parallel layer (pdummylib) and prints the
// release banner (releaslib), while both of them print and stop through the run-time services of utilib.
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The command line of the process, registered once by main (argument 0 is the program itself).
void set_command_line(int argc, const char* const* argv);
// Number of arguments after the program name.
std::int64_t command_argument_count();

// Fills words[0 .. nwords-1] from the command line; an argument longer than wordlen is warned about and
// its word left blank.
void argus(std::vector<std::string>& words, std::int64_t nwords, std::int64_t wordlen);

void quivr_init(std::string_view program, std::int64_t& start_status, mpiparam& world);

// Several-process form only: this process's own output file.
void openstdout(std::int64_t rank, std::int64_t nprocs, std::string_view host, bool is_master,
                bool is_server);

// How a program starts its run.
struct quivr_setup_args {
    std::int64_t iprint = 0;             // >= 1: print the operating-system line
    std::string_view program{};          // the program's name
    std::int64_t nwords = 0;             // command-line words to take
    bool marker = true;                  // record the run in "$actual step"
    bool threads_allowed = true;         // the program may run threads
    bool threads_with_processes = false; // ... also when several processes run
    std::int64_t worker_mode = 1;        // 1 workers when one thread, 2 workers and one thread, 0 no workers
};

// What the start of a run hands to the program (and quivr_end takes back).
struct quivr_run {
    std::vector<std::string> words; // the command-line words
    std::int64_t nthreads = 0;
    std::int64_t statistics = 0; // 1 integral statistics run, -1 parallel statistics run, 0 normal run
    std::int64_t os_code = 0;    // 1 UNIX, 2 MVS
    std::int64_t start_status = 0;
    vcontrol v;          // the control-file settings read at the start
    std::string control; // the control file's name
    mpiparam mpinodes, world;
    double start_cpu = 0, start_wall = 0;
};

void quivr_setup(const quivr_setup_args& args, quivr_run& run);

void quivr_end(std::string_view program, std::string_view control, mpiparam& mpinodes, vcontrol& v,
               double start_cpu, double start_wall, bool marker, std::int64_t statistics);

} // namespace qx
