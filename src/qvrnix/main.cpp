// orvex: sets a calculation up from the control file of the working directory, analyses the orbitals
// of the finished calculation and ends the run.
#include "qvrnix/stages.hpp"

#include "utilib/checked_stdout.hpp"
#include "utilib/quit.hpp"
#include "utilmod/quivr_setup.hpp"

int main(int argc, char** argv) {
    qx::set_command_line(argc, argv);
    // The analysis results are the protocol on standard output: output lost is a failed run.
    return qx::program_main("orvex", [] {
        qx::orvex::run_context r;
        return qx::orvex::run_stages(r);
    });
}
