// One geometry step of the force-field optimisation: quasi-Newton with BFGS/DFP update and GDIIS, or
// Newton through a singular-value decomposition of the Hessian; then the line search, the step limit,
// the symmetrisation and the move of the free atoms.
#include "ufflib/forcefield.hpp"
#include "ufflib/terms/hessian_update.hpp"
#include "ufflib/terms/solvers.hpp"
#include "ufflib/terms/uff_terms.hpp"
#include "ufflib/text_lines.hpp"
#include "ufflib/topology_file.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

namespace qx::uff {

namespace {

std::size_t tri(std::int64_t i, std::int64_t j) {
    const std::int64_t p = std::max(i, j), q = std::min(i, j);
    return static_cast<std::size_t>(p * (p - 1) / 2 + q - 1);
}

// fmat of an earlier run: behind the $hessian line, ceil(ncart/5) records (5x,5f15.10) per row; of every
// row only the free columns are used, and the value of the lower triangle (met later) is kept. False, with
// fmat untouched, when the block does not hold a matrix of order ncart (the file of another structure),
// which would otherwise be read as a wrong matrix or fail half-way.
bool read_fmat(const std::string& file, std::int64_t ncart, std::int64_t nfree3, std::vector<double>& fmat) {
    bool exists = false;
    const std::vector<std::string> lines = read_text_lines(file, exists);
    if (!exists) stop_run(fstr("(a)", "<UFF<-uffrelax> Unable to open ffapprox"));
    const std::size_t first = rdhead(lines, "$hessian");
    std::size_t last = first;
    const auto group_line = [](const std::string& l) {
        const std::size_t p = l.find_first_not_of(' ');
        return p != std::string::npos && l[p] == '$';
    };
    while (last < lines.size() && !group_line(lines[last]))
        ++last;
    const std::int64_t records = (ncart + 4) / 5;
    if (static_cast<std::int64_t>(last - first) != ncart * records) return false;
    std::size_t next = first;
    const std::string in = "$hessian in " + file;
    for (std::int64_t i = 1; i <= nfree3; ++i)
        for (std::int64_t r = 1; r <= records; ++r) {
            double v[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
            // A NaN or an infinity in the matrix would carry into every later step.
            const auto d = number_domain::finite();
            if (fread_line(lines[next++], "(5x,5f15.10)", fref(v[0], d, "element", in), fref(v[1], d, "element", in),
                           fref(v[2], d, "element", in), fref(v[3], d, "element", in),
                           fref(v[4], d, "element", in)) != iostat_ok)
                stop_run("<UFF<-uffrelax> " + file + ": cannot read row " + std::to_string(i) + "\n",
                         "ERROR: invalid fmat file");
            for (std::int64_t c = 0; c < 5; ++c) {
                const std::int64_t j = 5 * (r - 1) + 1 + c;
                if (j <= nfree3) fmat[tri(i, j)] = v[c];
            }
        }
    return true;
}

} // namespace

void grdsym(std::vector<double>& v, const symmetry_atoms& sym, std::int64_t natoms) {
    if (natoms < 1) return;
    const std::int64_t nt = sym.ntrans;
    if (nt > 1) {
        std::vector<double> work(static_cast<std::size_t>(3 * natoms), 0.0);
        for (std::int64_t i = 0; i < natoms; ++i)
            for (std::int64_t t = 0; t < nt; ++t) {
                const double* r = &sym.symop[static_cast<std::size_t>(9 * t)];
                const auto to =
                    static_cast<std::size_t>(sym.ict[static_cast<std::size_t>(t * natoms + i)] - 1);
                const double* x = &v[3 * static_cast<std::size_t>(i)];
                for (int a = 0; a < 3; ++a)
                    work[3 * to + static_cast<std::size_t>(a)] +=
                        r[a] * x[0] + r[3 + a] * x[1] + r[6 + a] * x[2];
            }
        for (std::size_t k = 0; k < work.size(); ++k)
            v[k] = work[k] / static_cast<double>(nt);
    }
    for (double& x : v)
        if (std::abs(x) < 1.0e-14) x = 0.0;
}

namespace {

// A negative eigenvalue of the Hessian below this (hartree/bohr^2) is a direction of negative curvature:
// far beyond the round-off of the analytic Hessian, below the curvature of any torsion that matters.
constexpr double negative_curvature = -1.0e-5;

// The lowest curvature of the free block of the Hessian h (packed, order ncart), with the rigid motions
// projected out when no atom is fixed (their eigenvalues would otherwise stand near zero either side),
// and its direction v (nfree3).
double lowest_mode(const std::vector<double>& h, const std::vector<double>& xyz, std::int64_t nfree3,
                   std::vector<double>& v) {
    std::vector<double> p(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(nfree3 * (nfree3 + 1) / 2));
    if (nfree3 == static_cast<std::int64_t>(xyz.size())) {
        std::vector<double> bmat;
        rigid_directions(xyz, nfree3 / 3, bmat);
        dsyprj(nfree3, 6, bmat.data(), nfree3, p.data());
    }
    return lowest_eigenpair(p.data(), nfree3, v);
}

// The energy at xyz + alpha d (d over the first n coordinates); leaves top at that geometry.
struct energy_probe {
    const std::vector<double>& xyz;
    std::size_t n;
    topology& top;
    const std::vector<double>& q;
    const ff_switches& sw;
    std::vector<double> trial;
    double operator()(const double* d, double alpha) {
        trial = xyz;
        for (std::size_t i = 0; i < n; ++i)
            trial[i] += alpha * d[i];
        getval(top, trial);
        return uff_energy(top, q, sw);
    }
};

double free_size(const std::vector<double>& d, std::size_t n, bool euclidean) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        s = euclidean ? s + d[i] * d[i] : std::max(s, std::abs(d[i]));
    return euclidean ? std::sqrt(s) : s;
}

} // namespace

relax_end uffrelax(std::vector<double>& xyz, const std::vector<double>& deges, std::vector<double>& proj,
                   relax_state& st, const relax_settings& set, const symmetry_atoms& sym,
                   const std::string& pointgroup, topology& top, const atom_types&,
                   const std::vector<double>& q, const ff_switches& sw, std::ostream& out) {
    const std::int64_t ncart = static_cast<std::int64_t>(xyz.size()), n = set.nfree3;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t npacked = static_cast<std::size_t>(ncart * (ncart + 1) / 2);
    const bool symmetric = trim_right(pointgroup) != "c1";
    std::vector<double> b(un);
    for (std::size_t i = 0; i < un; ++i)
        b[i] = -deges[i];
    st.disp.assign(static_cast<std::size_t>(ncart), 0.0);
    double* disp = st.disp.data();
    energy_probe energy{xyz, un, top, q, sw, {}};
    const double e0 = energy(disp, 0.0);
    relax_end end = relax_end::step;

    if (set.cycle == 1) {
        st.fmat.resize(npacked);
        bool unit = true;
        if (std::filesystem::exists(set.fapprox)) {
            out << fstr("(a,a)", "<UFF<-uffrelax> Read fmat from ", pad_to(set.fapprox, 20));
            unit = !read_fmat(set.fapprox, ncart, n, st.fmat);
            if (unit)
                out << fstr("(a,a,i6)", "<UFF<-uffrelax> ", set.fapprox + " does not hold a matrix of order",
                            ncart);
        }
        if (unit) {
            out << fstr("(a)", "<UFF<-uffrelax> Set fmat(i,i) to one !");
            std::fill(st.fmat.begin(), st.fmat.end(), 0.0);
            for (std::int64_t i = 1; i <= n; ++i)
                st.fmat[tri(i, i)] = 1.0;
        }
    }

    // A Newton step on a Hessian with a direction of negative curvature heads for the saddle point along
    // it, and a structure that meets the convergence criteria there is no minimum: the curvature is
    // looked at in both cases.
    std::vector<double> mode;
    double lowest = 0.0;
    if (!set.quasi_newton || set.converging) lowest = lowest_mode(proj, xyz, n, mode);
    const bool saddle = set.converging && lowest < negative_curvature;
    bool quasi_newton = set.quasi_newton;
    if (!quasi_newton && lowest < negative_curvature && !saddle) {
        out << fstr("(a,d12.5,a)",
                    "<UFF<-uffrelax> Hessian not positive definite, lowest eigenvalue=", lowest,
                    " : quasi-Newton step");
        quasi_newton = true;
    }

    if (saddle) {
        out << fstr("(a,d12.5,a)", "<UFF<-uffrelax> Negative eigenvalue of the hessian=", lowest,
                    " : step along its mode");
        end = relax_end::saddle_step;
    } else if (quasi_newton) {
        cpdisp(disp, st.fmat.data(), deges.data(), n);
        if (st.update) {
            out << fstr("(a)", "<UFF<-uffrelax> Performing BFGS/DFP-hessian update");
            std::vector<double> df;
            const std::vector<std::int64_t> flags(un, 0);
            hupdat(3, n, flags, st.fmat, df, st.xyzold, st.degesold, xyz, deges, out);
            for (std::size_t k = 0; k < df.size(); ++k)
                st.fmat[k] += df[k];
        }
        st.emat.resize(std::max(st.emat.size(), 5 * un));
        st.qold.resize(st.emat.size());
        st.gold.resize(st.emat.size());
        uffgdiis(disp, set.cycle, n, 5, xyz.data(), deges.data(), st.fmat.data(), st.emat.data(),
                 st.qold.data(), st.gold.data(), out);
        st.update = true;
    } else {
        out << fstr("(a)", "<UFF<-uffrelax> Newton Step !");
        pseudo_inverse_solve(proj.data(), n, 1.0e-5, b.data(), disp, out);
    }

    if (set.line_search && !saddle) {
        // The current structure is the point to beat: a grid whose every point lies higher leaves the
        // step at zero, and the fallback below looks for a lower point.
        double best = e0, alphaopt = 0.0;
        for (std::int64_t k = 1; k <= set.mxls; ++k) {
            const double alpha = set.ahls + static_cast<double>(k) * set.dhls;
            if (std::abs(alpha) < 1.0e-5) continue;
            const double e = energy(disp, alpha);
            if (e < best) {
                best = e;
                alphaopt = alpha;
            }
        }
        for (std::size_t i = 0; i < un; ++i)
            disp[i] *= alphaopt;
        out << fstr("(a,f5.2)", "<UFF<-uffrelax> Line search ended with alphaopt=", alphaopt);
    }

    if (!saddle) {
        const double size =
            quasi_newton ? free_size(st.disp, st.disp.size(), true) : free_size(st.disp, un, false);
        if (size > 0.0 && set.dqmax / size < 1.0)
            for (std::size_t i = 0; i < un; ++i)
                disp[i] *= set.dqmax / size;
    }
    const auto symmetrise = [&](std::vector<double>& d) {
        if (!symmetric) return;
        out << fstr("(a,a)", "<UFF<-uffrelax> Symmetrize displacements to ", pad_to(pointgroup, 4));
        grdsym(d, sym, ncart / 3);
    };
    if (!saddle) {
        out << fstr("(a,d12.5)", "<UFF<-uffrelax> Norm of displacement |dx|=", free_size(st.disp, un, true));
        symmetrise(st.disp);
    }

    // The step is taken only when it does not raise the energy (beyond its round-off). Otherwise, and at a
    // saddle point, a direction that must lead down is followed, halving its length until the energy
    // falls: the quasi-Newton step after a Newton step, then the steepest descent, or the mode of negative
    // curvature in both senses.
    const double tolerance = 1.0e-12 * std::max(1.0, std::abs(e0));
    const double e1 = saddle ? e0 : energy(disp, 1.0);
    const bool zero = free_size(st.disp, un, false) == 0.0;
    if (saddle || zero || e1 > e0 + tolerance) {
        std::vector<std::vector<double>> directions;
        if (saddle) {
            for (const double sense : {1.0, -1.0}) {
                std::vector<double> d(static_cast<std::size_t>(ncart), 0.0);
                for (std::size_t i = 0; i < un; ++i)
                    d[i] = sense * set.dqmax * mode[i];
                directions.push_back(std::move(d));
            }
        } else {
            if (zero)
                out << fstr("(a)", "<UFF<-uffrelax> Step rejected, it is zero");
            else
                out << fstr("(a,d12.5)", "<UFF<-uffrelax> Step rejected, it raises the energy by", e1 - e0);
            std::vector<double> d(static_cast<std::size_t>(ncart), 0.0);
            if (!quasi_newton) {
                cpdisp(d.data(), st.fmat.data(), deges.data(), n);
                directions.push_back(d);
            }
            std::copy(b.begin(), b.end(), d.begin());
            directions.push_back(std::move(d));
        }
        for (auto& d : directions) {
            const double size = free_size(d, un, true);
            if (size > set.dqmax)
                for (std::size_t i = 0; i < un; ++i)
                    d[i] *= set.dqmax / size;
            symmetrise(d);
        }
        double best = e0;
        const std::vector<double>* chosen = nullptr;
        double scale = 1.0;
        for (int halving = 0; halving <= 30 && chosen == nullptr; ++halving, scale *= 0.5)
            for (const auto& d : directions) {
                const double e = energy(d.data(), scale);
                if (e < best) {
                    best = e;
                    chosen = &d;
                }
            }
        scale *= 2.0;
        if (chosen == nullptr) {
            std::fill(st.disp.begin(), st.disp.end(), 0.0);
            out << fstr("(a)", "<UFF<-uffrelax> No step lowers the energy");
            end = saddle ? relax_end::saddle_kept : relax_end::no_descent;
        } else {
            for (std::size_t i = 0; i < st.disp.size(); ++i)
                st.disp[i] = scale * (*chosen)[i];
            if (!saddle) {
                out << fstr("(a,a)", "<UFF<-uffrelax> ",
                            chosen == &directions.back() ? "Steepest-descent step" : "Quasi-Newton step");
                if (chosen != &directions.back()) st.update = true;
            }
        }
        out << fstr("(a,d12.5)", "<UFF<-uffrelax> Norm of displacement |dx|=", free_size(st.disp, un, true));
    }

    for (std::size_t i = 0; i < un; ++i) {
        st.xyzold[i] = xyz[i];
        st.degesold[i] = deges[i];
        xyz[i] += disp[i];
    }
    return end;
}

} // namespace qx::uff
