#pragma once
// Start and end of every run of the suite's programs.
//
// The run start sits above the layers it starts: it sets up the parallel layer (pdummylib) and prints the
// release banner (releaslib), while both of them print and stop through the services of this folder. These
// two upward edges, with the per-process keyword broadcast, scratch-file table and thread timings of this
// folder, are the only ones scripts/check-layers allows among the foundation folders.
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

void quivr_setup(std::int64_t iprint, std::int64_t& statistics, std::string_view program, std::int64_t nwords,
                 std::vector<std::string>& words, bool marker, std::int64_t& nthreads, bool threads_allowed,
                 bool threads_with_processes, std::int64_t worker_mode, vcontrol& v, std::string& control,
                 std::int64_t& os_code, mpiparam& mpinodes, mpiparam& world, std::int64_t& start_status,
                 double& start_cpu, double& start_wall);

void quivr_end(std::string_view program, std::string_view control, mpiparam& mpinodes, vcontrol& v,
               double start_cpu, double start_wall, bool marker, std::int64_t statistics);

} // namespace qx
