// A stand-in force field for the program tests of the cycles, run files and post-processing: every
// bond of the topology is a harmonic spring E = k/2 (r - r0)^2 with k = 0.5 hartree/bohr^2 and
// r0 = 2 bohr; the step is steepest descent x -= 0.5 g over the free coordinates. Charges stay zero
// and the Hessian services leave their matrices as they are.
#include "relaxlib/xerbla.hpp"
#include "ufflib/forcefield.hpp"

#include <cmath>

namespace qx::uff {

namespace {
constexpr double k_spring = 0.5, r0_spring = 2.0;

double springs(const std::vector<double>& xyz, const topology& top, std::vector<double>* g) {
    double e = 0.0;
    for (std::int64_t b = 1; b <= top.nbond; ++b) {
        const std::int64_t i = top.bnd()(b, 1), j = top.bnd()(b, 2);
        double d[3], r = 0.0;
        for (int c = 0; c < 3; ++c) {
            d[c] = xyz[static_cast<std::size_t>(3 * (i - 1) + c)] -
                   xyz[static_cast<std::size_t>(3 * (j - 1) + c)];
            r += d[c] * d[c];
        }
        r = std::sqrt(r);
        e += 0.5 * k_spring * (r - r0_spring) * (r - r0_spring);
        if (g == nullptr) continue;
        const double f = k_spring * (r - r0_spring) / r;
        for (int c = 0; c < 3; ++c) {
            (*g)[static_cast<std::size_t>(3 * (i - 1) + c)] += f * d[c];
            (*g)[static_cast<std::size_t>(3 * (j - 1) + c)] -= f * d[c];
        }
    }
    return e;
}
} // namespace

void qeq(const std::vector<double>&, const topology&, const std::vector<std::string>&, const atom_types&,
         std::vector<double>& q, double, std::ostream&) {
    for (double& x : q)
        x = 0.0;
}
void getval(topology&, const std::vector<double>&) {}
void geteprm(topology&, const atom_types&, const ff_switches&) {}
double cpegh(const std::vector<double>& xyz, topology& top, const atom_types&, const std::vector<double>&,
             const ff_switches&, bool, std::vector<double>& deges, std::vector<double>&, std::int64_t,
             std::ostream*) {
    return springs(xyz, top, &deges);
}
void rigid_directions(const std::vector<double>&, std::int64_t nfree, std::vector<double>& bmat) {
    bmat.assign(static_cast<std::size_t>(18 * nfree), 0.0);
}
void dsyprj(std::int64_t, std::int64_t, const double*, std::int64_t, double*) {}
relax_end uffrelax(std::vector<double>& xyz, const std::vector<double>& deges, std::vector<double>&,
                   relax_state& state, const relax_settings& set, const symmetry_atoms&, const std::string&,
                   topology&, const atom_types&, const std::vector<double>&, const ff_switches&,
                   std::ostream&) {
    state.xyzold = xyz;
    for (std::int64_t i = 0; i < set.nfree3; ++i)
        xyz[static_cast<std::size_t>(i)] -= 0.5 * deges[static_cast<std::size_t>(i)];
    state.update = set.quasi_newton;
    return relax_end::step;
}
std::int64_t crtsym(std::vector<double>&, std::vector<double>&, const symmetry_atoms&, double, std::int64_t,
                    std::ostream&, std::vector<double>*, std::int64_t) {
    return 0;
}
void numhess(const std::vector<double>&, const std::vector<double>&, const std::vector<double>&, topology&,
             const atom_types&, const std::vector<double>&, const ff_switches&, std::vector<double>& d2enum,
             std::ostream&) {
    d2enum.clear();
}
void symhess(std::vector<double>&, const symmetry_atoms&, std::int64_t) {}
void eighess(const std::string&, std::int64_t, const std::vector<double>&, std::vector<double>&,
             std::vector<double>&, double, std::ostream&) {}
void modeig(double, double, double, std::vector<double>&, const std::vector<double>&, std::vector<double>&,
            std::int64_t, std::ostream&) {}

} // namespace qx::uff

// The stand-in links no math library, whose error handler the program points at its output.
void qx::set_blas_error_stream(std::ostream*) {}
