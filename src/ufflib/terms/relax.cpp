// One geometry step of the force-field optimisation: quasi-Newton with BFGS/DFP update and GDIIS, or
// Newton through a singular-value decomposition of the Hessian; then the line search, the step limit,
// the symmetrisation and the move of the free atoms.
#include "ufflib/forcefield.hpp"
#include "ufflib/terms/hessian_update.hpp"
#include "ufflib/terms/solvers.hpp"
#include "ufflib/terms/uff_terms.hpp"
#include "ufflib/text_lines.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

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
    std::size_t first = 0;
    while (first < lines.size() && pad_to(lines[first], 80).find("$hessian") == std::string::npos)
        ++first;
    if (first++ >= lines.size())
        stop_run(fstr("(a)", "<UFF<-uffrelax<-rdhead> Somethings wrong !", "  Maybe keyword ", "$hessian",
                      " is missing !"));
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
    for (std::int64_t i = 1; i <= nfree3; ++i)
        for (std::int64_t r = 1; r <= records; ++r) {
            double v[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
            if (fread_line(lines[next++], "(5x,5f15.10)", v[0], v[1], v[2], v[3], v[4]) != iostat_ok)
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

void uffrelax(std::vector<double>& xyz, const std::vector<double>& deges, std::vector<double>& proj,
              relax_state& st, const relax_settings& set, const symmetry_atoms& sym,
              const std::string& pointgroup, topology& top, const atom_types&,
              const std::vector<double>& q, const ff_switches& sw) {
    const std::int64_t ncart = static_cast<std::int64_t>(xyz.size()), n = set.nfree3;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t npacked = static_cast<std::size_t>(ncart * (ncart + 1) / 2);
    std::vector<double> b(un);
    for (std::size_t i = 0; i < un; ++i)
        b[i] = -deges[i];
    st.disp.assign(static_cast<std::size_t>(ncart), 0.0);
    double* disp = st.disp.data();

    if (set.cycle == 1) {
        st.fmat.resize(npacked);
        bool unit = true;
        if (std::filesystem::exists(set.fapprox)) {
            std::cout << fstr("(a,a)", "<UFF<-uffrelax> Read fmat from ", pad_to(set.fapprox, 20));
            unit = !read_fmat(set.fapprox, ncart, n, st.fmat);
            if (unit)
                std::cout << fstr("(a,a,i6)", "<UFF<-uffrelax> ",
                                  set.fapprox + " does not hold a matrix of order", ncart);
        }
        if (unit) {
            std::cout << fstr("(a)", "<UFF<-uffrelax> Set fmat(i,i) to one !");
            std::fill(st.fmat.begin(), st.fmat.end(), 0.0);
            for (std::int64_t i = 1; i <= n; ++i)
                st.fmat[tri(i, i)] = 1.0;
        }
    }

    if (set.quasi_newton) {
        cpdisp(disp, st.fmat.data(), deges.data(), n);
        if (st.update) {
            std::cout << fstr("(a)", "<UFF<-uffrelax> Performing BFGS/DFP-hessian update");
            std::vector<double> df;
            const std::vector<std::int64_t> flags(un, 0);
            hupdat(3, n, flags, st.fmat, df, st.xyzold, st.degesold, xyz, deges);
            for (std::size_t k = 0; k < df.size(); ++k)
                st.fmat[k] += df[k];
        }
        st.emat.resize(std::max(st.emat.size(), 5 * un));
        st.qold.resize(st.emat.size());
        st.gold.resize(st.emat.size());
        uffgdiis(disp, set.cycle, n, 5, xyz.data(), deges.data(), st.fmat.data(), st.emat.data(),
                 st.qold.data(), st.gold.data());
        st.update = true;
    } else {
        std::cout << fstr("(a)", "<UFF<-uffrelax> Newton Step !");
        pseudo_inverse_solve(proj.data(), n, 1.0e-5, b.data(), disp);
    }

    if (set.line_search) {
        double best = 9.0e99, alphaopt = 0.0;
        std::vector<double> trial;
        for (std::int64_t k = 1; k <= set.mxls; ++k) {
            const double alpha = set.ahls + static_cast<double>(k) * set.dhls;
            if (std::abs(alpha) < 1.0e-5) continue;
            trial = xyz;
            for (std::size_t i = 0; i < un; ++i)
                trial[i] += alpha * disp[i];
            getval(top, trial);
            // only the energy decides, so the gradient of the trial is not formed
            const double e = uff_energy(top, q, sw);
            if (e < best) {
                best = e;
                alphaopt = alpha;
            }
        }
        for (std::size_t i = 0; i < un; ++i)
            disp[i] *= alphaopt;
        std::cout << fstr("(a,f5.2)", "<UFF<-uffrelax> Line search ended with alphaopt=", alphaopt);
    }

    double size = 0.0;
    if (set.quasi_newton) {
        for (double x : st.disp)
            size += x * x;
        size = std::sqrt(size);
    } else {
        for (std::size_t i = 0; i < un; ++i)
            size = std::max(size, std::abs(disp[i]));
    }
    if (size > 0.0 && set.dqmax / size < 1.0)
        for (std::size_t i = 0; i < un; ++i)
            disp[i] *= set.dqmax / size;
    double norm = 0.0;
    for (std::size_t i = 0; i < un; ++i)
        norm += disp[i] * disp[i];
    std::cout << fstr("(a,d12.5)", "<UFF<-uffrelax> Norm of displacement |dx|=", std::sqrt(norm));

    if (trim_right(pointgroup) != "c1") {
        std::cout << fstr("(a,a)", "<UFF<-uffrelax> Symmetrize displacements to ", pad_to(pointgroup, 4));
        grdsym(st.disp, sym, ncart / 3);
    }
    for (std::size_t i = 0; i < un; ++i) {
        st.xyzold[i] = xyz[i];
        st.degesold[i] = deges[i];
        xyz[i] += disp[i];
    }
}

} // namespace qx::uff
