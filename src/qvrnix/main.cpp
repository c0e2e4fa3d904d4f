// orvex: sets a calculation up from the control file of the working directory, analyses the orbitals
// of the finished calculation and ends the run.
#include "qvrnix/stages.hpp"

#include "utilib/quit.hpp"
#include "utilib/quivr_setup.hpp"

int main(int argc, char** argv) {
    qx::set_command_line(argc, argv);
    return qx::run_main([] {
        qx::orvex::run_context r;
        using namespace qx::orvex;
        run_start(r);
        setup_molecule(r);
        setup_symmetry(r);
        if (shellpairs_bounds(r)) {
            fields_dft_embedding(r);
            oneint_step(r);
            if (scf_setup(r)) {
                scf_step(r);
                post_scf(r);
            }
        }
        return run_end(r);
    });
}
