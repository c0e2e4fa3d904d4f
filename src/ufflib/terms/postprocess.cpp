// The services applied to the final structure: coordinates onto exact symmetry images, the numerical
// check of the analytic gradient and Hessian, and the symmetrisation and eigenvalue treatment of the
// Hessian.
#include "algebralib/vector_kernels.hpp"
#include "hagalib/hessian_symmetry.hpp"
#include "symlib/point_group.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "vibraxlib/hessian_eigen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace qx::uff {

// Works on a finished structure through packed lower triangles and flat coordinate arrays, three
// numbers per atom. The symmetry step sorts the atoms into orbits, moves them onto the generated
// images and, if asked, appends the atoms that are missing. The numerical check displaces one
// coordinate at a time, refreshes the internal coordinates in the topology before each energy
// call, and reports differences without changing the analytic arrays. The Hessian routines size
// the work and result arrays and hand over to the library routines of the same names; the
// eigenvalue modification also tests the result for finite numbers.
std::int64_t crtsym(std::vector<double>& xyz, std::vector<double>& charge, const symmetry_atoms& sym,
                    double thr, std::int64_t mode, std::ostream& out, std::vector<double>* second,
                    std::int64_t mxatoms) {
    const std::int64_t natoms = static_cast<std::int64_t>(charge.size()), nt = sym.ntrans;
    // An orbit has at most one image per symmetry operation, so room for nt points is enough even
    // when the structure has fewer atoms than the group has operations.
    const std::int64_t maxn = std::max(natoms, nt);
    // One set of symmetry-equivalent points, with the charge and the optional second value of the
    // atom that founded it; atoms added later inherit both.
    struct orbit {
        std::vector<double> images;
        double charge = 0.0, second = 0.0;
    };
    std::vector<orbit> orbits;
    for (std::int64_t j = 0; j < natoms; ++j) {
        // This pointer stays valid because xyz does not grow inside this loop; atoms are appended
        // only after all orbits are known.
        double* x = &xyz[static_cast<std::size_t>(3 * j)];
        bool matched = false;
        for (const orbit& o : orbits)
            for (std::size_t k = 0; k < o.images.size(); k += 3) {
                if (dif(&o.images[k], x, 3) > thr) continue;
                // An image within thr must carry the same charge, and an atom may match one image
                // only. A second match means that two images lie closer together than the
                // threshold can tell apart.
                if (o.charge != charge[static_cast<std::size_t>(j)] || matched) {
                    out << fstr("(/,a,/)", " SYMMETRY IMAGES OF ATOMS OVERLAP ! ");
                    return 1;
                }
                // The atom takes the exact position of the image, which removes its deviation of
                // up to thr. This happens in every mode, also when a later test returns an error.
                std::copy(&o.images[k], &o.images[k] + 3, x);
                matched = true;
            }
        if (matched) continue;
        orbit o;
        o.charge = charge[static_cast<std::size_t>(j)];
        // The second value is stored but never compared, so a matched atom keeps its own.
        if (second) o.second = (*second)[static_cast<std::size_t>(j)];
        o.images.assign(static_cast<std::size_t>(3 * maxn), 0.0);
        std::vector<double> work(o.images.size(), 0.0);
        std::int64_t nimage = 0, ierr = 0;
        gcoord(x, o.images.data(), sym.symop.data(), nt, thr, nimage, maxn, work.data(), ierr, out);
        if (ierr != 0) quit(" gcoord in crtsym has problems ");
        o.images.resize(static_cast<std::size_t>(3 * nimage));
        // The founding atom moves onto the first image too, so that it and its later partners
        // share one set of points.
        std::copy(o.images.begin(), o.images.begin() + 3, x);
        orbits.push_back(std::move(o));
    }
    // f is the number of atoms a complete structure has. An orbit of one image and an orbit of two
    // make f = 3; with only two atoms given, one is missing.
    std::int64_t f = 0;
    for (const orbit& o : orbits)
        f += static_cast<std::int64_t>(o.images.size() / 3);
    if (mode < 1 || f == natoms) return 0;
    if (mode == 1) {
        // Mode 1 never adds atoms and objects only to missing ones.
        if (natoms >= f) return 0;
        out << fstr("(/,' W A R N I N G : SUBROUTINE  crtsym  RETURNS AN ERROR ',/,'                 "
                    "PROBABLY DUE TO COORDINATES WHICH COULD',/,'                 NOT BE ASSIGNED SYMMETRY "
                    "PARTNERS. ',/,'                 TO FACILITATE RECOGNITION OF SYMMETRY ',/,'          "
                    "       EQUIVALENT ATOMS YOU SHOULD MANIPULATE',/,'                 THE GEOMETRY TO "
                    "BRING IT INTO ACCORD WITH ',/,'                 THE DEFAULT GENERATORS OF THE SYM. "
                    "GROUP. ',/,'                 PERHAPS IT HELPS IF YOU INCREASE THE SYM. ',/,'       "
                    "          RECOGNITION THRESHOLD  thrsym (=',f9.7,') .',/)",
                    thr);
        return 1;
    }
    // Fewer images than atoms means that several atoms were matched to the same image, which
    // adding atoms cannot cure.
    if (f < natoms) {
        out << fstr("(/,' W A R N I N G : SUBROUTINE  crtsym  RETURNS AN ERROR ',/,'                 "
                    "PROBABLY DUE TO IDENTICAL NUCLEI SHARING ',/,'                 THE SAME POINT OF "
                    "SPACE. ',/)");
        return 2;
    }
    // Complete the structure: every image that no atom occupies becomes a new atom of its orbit. The record
    // grows to hold a complete structure, no further; more new atoms than that mean that atoms of the input
    // share an image, and the structure is left as it came.
    const std::int64_t capacity = std::max({mxatoms, natoms, f});
    std::int64_t n = natoms;
    for (const orbit& o : orbits)
        for (std::size_t k = 0; k < o.images.size(); k += 3) {
            bool present = false;
            // n grows with the additions, so an image is also compared with the atoms just
            // appended and no point is filled twice.
            for (std::int64_t a = 0; a < n && !present; ++a)
                present = dif(&o.images[k], &xyz[static_cast<std::size_t>(3 * a)], 3) <= thr;
            if (present) continue;
            if (n == capacity) {
                out << fstr("(4(/,2x,a),/,/)", " cannot generate symmetry equivalent nuclei !",
                            " reason : not enough storage for additional nuclei",
                            " save your input and send a bug report to your", " QUIVRANEX distributor");
                // Cutting the arrays back to natoms drops the appended atoms, as these stand
                // behind the original ones.
                xyz.resize(static_cast<std::size_t>(3 * natoms));
                charge.resize(static_cast<std::size_t>(natoms));
                if (second) second->resize(static_cast<std::size_t>(natoms));
                return 2;
            }
            xyz.insert(xyz.end(), o.images.begin() + std::ptrdiff_t(k),
                       o.images.begin() + std::ptrdiff_t(k + 3));
            charge.push_back(o.charge);
            if (second) second->push_back(o.second);
            ++n;
        }
    if (mode == 2) out << fstr("(/,a,i3,a)", " SYMMETRIZATION YIELDS", n - natoms, " NEW ATOMS !");
    // The count can miss f when images of different orbits coincide within thr, since the second
    // one then counts as present.
    return n == f ? 0 : 1;
}

void numhess(const std::vector<double>& xyz0, const std::vector<double>& deges,
             const std::vector<double>& d2eges, topology& top, const atom_types& types,
             const std::vector<double>& q, const ff_switches& sw, std::vector<double>& d2enum,
             std::ostream& out) {
    const std::size_t ncart = xyz0.size();
    std::vector<double> xyz = xyz0, denum(ncart, 0.0), gp(ncart), gm(ncart), none;
    d2enum.assign(ncart * (ncart + 1) / 2, 0.0);
    // Central differences: f is 1 / (2h) = 50000, and the error of the formula falls with the
    // square of h.
    const double h = 1.0e-5, f = 1.0 / (2.0 * h);
    for (std::size_t c = 0; c < ncart; ++c) {
        const double x0 = xyz[c];
        xyz[c] = x0 + h;
        // The energy call takes the internal coordinates from top, so they must be refreshed after
        // each displacement.
        getval(top, xyz);
        std::fill(gp.begin(), gp.end(), 0.0);
        const double ep = cpegh(xyz, top, types, q, sw, false, gp, none, 0);
        xyz[c] = x0 - h;
        getval(top, xyz);
        std::fill(gm.begin(), gm.end(), 0.0);
        const double em = cpegh(xyz, top, types, q, sw, false, gm, none, 0);
        denum[c] = (ep - em) * f;
        // Only rows l >= c are filled, the packed lower triangle; the element is the change of
        // gradient component l with coordinate c.
        for (std::size_t l = c; l < ncart; ++l)
            d2enum[l * (l + 1) / 2 + c] = (gp[l] - gm[l]) * f;
        // Restoring the saved value, rather than subtracting h again, keeps round-off from
        // building up over the loop.
        xyz[c] = x0;
    }
    // top still belongs to the last displaced geometry and is brought back to the starting one for
    // the caller.
    getval(top, xyz);
    const auto deviation = [](double v, double w) { return v == 0.0 ? -w : (v - w) / v; };
    // Both limits must be passed: 2.0 against 1.7 deviates by 0.15 and is reported, while an
    // analytic value of 0.005 is not, whatever the numerical one. An analytic zero is therefore
    // never reported.
    const auto bad = [&](double v, double w) {
        return std::abs(deviation(v, w)) >= 0.1 && std::abs(v) > 0.01;
    };
    bool linear = false;
    auto ang = top.ang();
    for (std::int64_t m = 1; m <= top.nangle; ++m)
        linear = linear || ang(m, 4) == 1;
    // One linear angle turns off the gradient check for the whole structure; the Hessian check
    // below still runs.
    if (linear) {
        out << fstr("(a,a)", "<UFF<-numhess> No gradient checking, ", "because of linear angle case");
    } else {
        out << fstr("(a,1pd7.1,a,1pd7.1,a)", "<UFF<-numhess> Checking gradient (|value|>", 0.01,
                    " and |diff|>", 0.1, ")!");
        for (std::size_t c = 0; c < ncart; ++c) {
            const double v = deges[c], w = denum[c];
            if (!bad(v, w)) continue;
            // Atom and component are counted from 1: c = 7 is atom 3, component 2.
            const auto i = static_cast<std::int64_t>(c / 3 + 1), j = static_cast<std::int64_t>(c % 3 + 1);
            out << fstr("(a)", "  <UFF<-numhess> : CAUTION: Gradient is bad !")
                << fstr("(a,1pd7.1,a)", "            deviation is greater than ", 0.1, " !")
                << free_line("j=", j, "i=", i) << free_line("deges(j,i)=", v) << free_line("denum(j,i)=", w)
                << free_line("(deges(j,i)-denum(j,i))/deges(j,i)=", deviation(v, w));
        }
    }
    out << fstr("(a,1pd7.1,a,1pd7.1,a)", "<UFF<-numhess> Checking hessian  (|value|>", 0.01, " and |diff|>",
                0.1, ")!");
    for (std::size_t i2 = 0; i2 < d2enum.size(); ++i2) {
        const double v = d2eges[i2], w = d2enum[i2];
        if (!bad(v, w)) continue;
        out << fstr("(a)", " <UFF<-numhess> : CAUTION: Hessian is bad !")
            << fstr("(a,1pd7.1,a)", "           deviation is greater than ", 0.1, " !")
            << free_line("i2=", static_cast<std::int64_t>(i2 + 1)) << free_line("d2eges(i2)=", v)
            << free_line("d2enum(i2)=", w)
            << free_line("(d2eges(i2)-d2enum(i2))/d2eges(i2)=", deviation(v, w));
    }
}

void symhess(std::vector<double>& d2eges, const symmetry_atoms& sym, std::int64_t natoms) {
    // Room for one 3 x 3 block per atom pair, an atom with itself included: three atoms give 6
    // pairs and 54 numbers.
    std::vector<double> work(static_cast<std::size_t>(9 * natoms * (natoms + 1) / 2), 0.0);
    // The qualifier is needed: inside this namespace the plain name finds the wrapper itself and
    // hides the library routine.
    qx::symhess(work.data(), d2eges.data(), sym.ntrans, natoms, sym.ict.data(), sym.symop.data());
}

void eighess(const std::string& title, std::int64_t n, const std::vector<double>& h, std::vector<double>& eig,
             std::vector<double>& eigvec, double thr, std::ostream& out) {
    eig.assign(static_cast<std::size_t>(n), 0.0);
    eigvec.assign(static_cast<std::size_t>(n * n), 0.0);
    qx::eighess(h.data(), title, eig.data(), eigvec.data(), n, thr, out);
}

void modeig(double alpha, double beta, double gamma, std::vector<double>& eig,
            const std::vector<double>& eigvec, std::vector<double>& h, std::int64_t n, std::ostream& out) {
    qx::modeig(alpha, beta, gamma, eig.data(), eigvec.data(), h.data(), n, out);
    // $uff's alpha, beta and gamma may be any finite numbers; a Hessian that f of its eigenvalues makes
    // not finite is never printed or used: the run stops with the three values named
    // (UffEigen.ModificationBeyondTheFiniteNumbersStops).
    bool finite = true;
    // The eigenvalues are tested as well as the matrix, since both come back modified.
    for (double x : eig)
        finite = finite && std::isfinite(x);
    for (double x : h)
        finite = finite && std::isfinite(x);
    if (!finite) {
        // Ten significant digits take at most 17 characters per number, so the text fits with room
        // to spare.
        char values[160];
        std::snprintf(values, sizeof values, "alpha %.10g, beta %.10g, gamma %.10g", alpha, beta, gamma);
        stop_run(fstr("(a)", "<UFF<-modeig> the eigenvalues modified by $uff's " + std::string(values) +
                                 " are not finite numbers"),
                 "ERROR: $uff alpha, beta and gamma give no finite Hessian");
    }
}

} // namespace qx::uff
