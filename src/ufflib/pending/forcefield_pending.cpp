// The force field itself (charges, parameters, terms, steps, Hessian conditioning) is not part of this
// build yet: each service stops the run and says which one was asked for, so a run that needs it ends
// with a clear message instead of a wrong number.
#include "ufflib/forcefield.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"

namespace qx::uff {

namespace {
[[noreturn]] void pending(const char* what) {
    stop_run(fstr("(a,a,a)", "<UFF> ", what, " is not available in this build of ffgeom"),
             std::string("ERROR: ") + what + " not available");
}
} // namespace

void uffrelax(std::vector<double>&, const std::vector<double>&, std::vector<double>&, relax_state&,
              const relax_settings&, const symmetry_atoms&, const std::string&, topology&, const atom_types&,
              const std::vector<double>&, const ff_switches&) {
    pending("the relaxation step");
}
bool crtsym(std::vector<double>&, const symmetry_atoms&, double) {
    pending("the symmetrisation of coordinates");
}
void numhess(const std::vector<double>&, topology&, const atom_types&, const std::vector<double>&,
             const ff_switches&, std::vector<double>&) {
    pending("the numerical Hessian");
}
void symhess(std::vector<double>&, const symmetry_atoms&, std::int64_t) {
    pending("the Hessian symmetrisation");
}
void eighess(const std::string&, std::int64_t, const std::vector<double>&, std::vector<double>&,
             std::vector<double>&, double) {
    pending("the Hessian eigenvalue analysis");
}
void modeig(double, double, double, const std::vector<double>&, const std::vector<double>&,
            std::vector<double>&, std::int64_t) {
    pending("the eigenvalue modification of the Hessian");
}

} // namespace qx::uff
