// Charge equilibration: electronegativities made equal under the Coulomb coupling of Slater densities,
// with the total charge fixed; hydrogen exponents follow their own charges, hence the passes.
#include "ufflib/forcefield.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/terms/solvers.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::uff {

namespace {
// Solves a linear system for the atomic charges, again and again, because the exponent and the
// self-coupling of hydrogen depend on the charges of the pass before. Each pass rebuilds the
// coupling matrix from the current q, solves, clips the charges to the limits of their types and
// compares them with the previous ones. The charges passed in are the starting point, so q must
// hold a value for every atom on entry.
constexpr double half_lambda = 0.24565;
constexpr double zeta_h_factor = 0.73695; // 3 x half_lambda
constexpr double qeq_converged = 1.0e-6;
constexpr int qeq_passes = 50;

// Cuts or pads to two characters, so that a one-letter label compares equal to the same letter
// followed by a blank.
std::string element_of(const std::string& label) {
    std::string e = label.substr(0, std::min<std::size_t>(2, label.size()));
    e.resize(2, ' ');
    return e;
}
} // namespace

void qeq(const std::vector<double>& xyz, const topology& top, const std::vector<std::string>& labels,
         const atom_types& t, std::vector<double>& q, double qtot, std::ostream& out) {
    const std::int64_t n = top.natoms;
    const auto un = static_cast<std::size_t>(n);
    if (n <= 0) return;
    const auto ty = [&](std::size_t i) { return static_cast<std::size_t>(top.natt[i] - 1); };
    const double zeta_h0 = zeta_h_factor / t.rqeq[0];
    std::vector<double> b(un), a(un * un), x(un), qold(un), zeta(un);
    std::vector<std::int64_t> cls(un);
    b[0] = qtot;
    // Row i states that atom i and the first atom have equal electronegativity. Moving the
    // constant parts to the right leaves this difference, which is set once and serves every pass.
    for (std::size_t i = 1; i < un; ++i)
        b[i] = t.xi[ty(0)] - t.xi[ty(i)];
    auto gp = top.gp();
    for (int pass = 1; pass <= qeq_passes; ++pass) {
        qold = q;
        std::vector<double> jm(un * un);
        for (std::size_t i = 0; i < un; ++i) {
            // Values above 2 count as 2, so 1 gives class 0 and a factor of 3 half_lambda, and 2
            // or more gives class 2 and 5 half_lambda.
            const std::int64_t ni = std::min<std::int64_t>(gp(static_cast<std::int64_t>(i) + 1, 2), 2);
            cls[i] = 2 * ni - 2;
            const bool hydrogen = top.natt[i] <= 2;
            zeta[i] = hydrogen ? zeta_h0 + q[i]
                               : (2.0 * static_cast<double>(ni) + 1.0) * half_lambda / t.rqeq[ty(i)];
            jm[i * un + i] = hydrogen ? (1.0 + q[i] / zeta_h0) * t.jhard[ty(i)] : t.jhard[ty(i)];
        }
        for (std::size_t i = 0; i < un; ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const double r =
                    distance(xyz.data(), static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(j) + 1);
                const bool ldiff = element_of(labels[i]) != element_of(labels[j]);
                jm[i * un + j] = jm[j * un + i] = jab(zeta[i], zeta[j], r, cls[i], cls[j], ldiff);
            }
        // column-major system: row 1 conserves the charge, row i equalises atom i with atom 1
        for (std::size_t j = 0; j < un; ++j) {
            a[j * un] = 1.0;
            for (std::size_t i = 1; i < un; ++i)
                a[j * un + i] = jm[i * un + j] - jm[j];
        }
        // Equal couplings to all atoms leave a row of zeros, for which the system has no unique
        // solution; the run stops before the solver sees it.
        for (std::size_t i = 1; i < un; ++i) {
            bool zero = true;
            for (std::size_t j = 0; j < un && zero; ++j)
                zero = a[j * un + i] == 0.0;
            if (zero)
                stop_run(free_line("<UFF<-qeq> singular charge equilibration: atoms", i + 1,
                                   "and 1 have the same"
                                   " Coulomb row"),
                         "ERROR: singular charge equilibration");
        }
        lu(n, a.data(), b.data(), x.data(), out);
        // This test must come before the convergence test: a NaN fails both limit comparisons and
        // is passed over by std::max, so it would look like no change at all.
        for (std::size_t i = 0; i < un; ++i)
            if (!std::isfinite(x[i]))
                stop_run(
                    free_line("<UFF<-qeq> singular charge equilibration: no finite charge of atom", i + 1),
                    "ERROR: singular charge equilibration");
        std::size_t moved = 0;
        for (std::size_t i = 0; i < un; ++i) {
            q[i] = x[i];
            if (q[i] < t.qmin[ty(i)]) q[i] = t.qmin[ty(i)], ++moved;
            if (q[i] > t.qmax[ty(i)]) q[i] = t.qmax[ty(i)], ++moved;
        }
        double change = 0.0;
        for (std::size_t i = 0; i < un; ++i)
            change = std::max(change, std::abs(q[i] - qold[i]));
        // With every charge clipped to a limit the passes also end, whatever the change.
        if (change < qeq_converged || moved == un) return;
    }
    // After the last pass q keeps its latest values and the run goes on with only this message.
    out << fstr("(/,a,i3,a,/)", "<UFF<-qeq> No convergence in ", qeq_passes, "-steps !") << std::flush;
}

} // namespace qx::uff
