// scf_harness: an orvex run with the analysis-only switch off, so that the SCF iteration runs on the real
// Fock build: the same stages in the same order as orvex, from the run start to the common end.
#include "qvrnix/stages.hpp"

#include "utilib/checked_stdout.hpp"
#include "utilib/quit.hpp"
#include "utilmod/quivr_setup.hpp"

int main(int argc, char** argv) {
    qx::set_command_line(argc, argv);
    return qx::program_main("qx_scf_harness", [] {
        qx::orvex::run_context r;
        return qx::orvex::run_stages(r, false);
    });
}
