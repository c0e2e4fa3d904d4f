#include "qvrnix/stages.hpp"

#include "anelixlib/requests.hpp"

#include <exception>
#include <iostream>
#include <sstream>

namespace qx::orvex {

namespace {

// Holds back what is written to standard output while it lives. The analyses print what they read (and
// the list reader its warnings) when they run; a check that reads the same lines earlier keeps quiet,
// unless it stops the run: then what it held back is the explanation and goes out before the stop.
class held_output {
  public:
    held_output() : old_(std::cout.rdbuf(held_.rdbuf())), exceptions_(std::uncaught_exceptions()) {}
    ~held_output() {
        std::cout.rdbuf(old_);
        if (std::uncaught_exceptions() > exceptions_) std::cout << held_.str() << std::flush;
    }
    held_output(const held_output&) = delete;
    held_output& operator=(const held_output&) = delete;

  private:
    std::ostringstream held_;
    std::streambuf* old_;
    int exceptions_;
};

} // namespace

// The analyses read their options only after the SCF, which by then has written its results into the
// control file; a number they must refuse would leave those files changed. Their groups are read once
// here, as the analyses will read them, over orbitals of the run's sizes. The analyses run on the master,
// for a closed-shell or an unrestricted run only: a run they never see keeps groups it does not read.
void check_analysis_input(const run_context& r) {
    if (!r.mpinodes.master || !(r.sizes.nshtype == 1 || r.flags.luhf)) return;
    held_output quiet;
    check_analysis_numbers(r.calc);
}

// An analysis of the orbitals the run starts from sees their energies as they are now; the SCF road
// analyses other ones, known only after it. The analyses run on the master, for a closed-shell or an
// unrestricted run. The SCF's work files are open by now: a refusal takes them with it.
void check_orbital_energy_input(const run_context& r) {
    if (!r.flags.lproper || !r.mpinodes.master || !(r.sizes.nshtype == 1 || r.flags.luhf)) return;
    try {
        held_output quiet;
        check_orbital_energy_numbers(r.calc);
    } catch (...) {
        remove_work_files(r);
        throw;
    }
}

} // namespace qx::orvex
