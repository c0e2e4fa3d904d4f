#pragma once
// The psi4 compute_V reference files of the XC drivers (tests/data/dft/psi4_compute_v.py: shells, psi4's
// grid, the HF densities, per functional the XC energy, electron count and matrices) and the driver
// arguments set up on them, shared by the driver tests.
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/xc_drivers.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace xctest {

using i64 = std::int64_t;

struct xc_reference {
    xctest::psi4_basis basis;
    std::vector<double> xyz, w;
    std::vector<i64> nptcls;
    i64 nbf = 0, nspin = 1;
    std::vector<std::vector<double>> d; // full density matrices (alpha, beta)
    struct result {
        double exc = 0.0, nel = 0.0;
        std::vector<std::vector<double>> v; // full XC matrices
    };
    std::map<std::string, result> results;
};

inline std::vector<double> read_matrix(std::istream& in, i64 n) {
    std::vector<double> m(std::size_t(n * n));
    for (auto& x : m)
        in >> x;
    return m;
}

// One functional's record: name, XC energy, electron count, the XC matrices of the spins.
inline void read_results(std::istream& in, xc_reference& r) {
    std::string name;
    xc_reference::result res;
    in >> name >> res.exc >> res.nel;
    for (i64 s = 0; s < r.nspin; ++s)
        res.v.push_back(read_matrix(in, r.nbf));
    r.results[name] = res;
}

inline xc_reference read_reference(const std::string& file, i64 nspin) {
    std::ifstream in(xctest::data_path(file));
    EXPECT_TRUE(in.good()) << file;
    xc_reference r;
    r.nspin = nspin;
    r.basis = xctest::read_basis(in);
    r.nbf = r.basis.view.ncart;
    i64 nb = 0;
    in >> nb;
    for (i64 b = 0; b < nb; ++b) {
        i64 n = 0;
        in >> n;
        r.nptcls.push_back(n);
        for (i64 p = 0; p < n; ++p) {
            double x, y, z, w;
            in >> x >> y >> z >> w;
            r.xyz.insert(r.xyz.end(), {x, y, z});
            r.w.push_back(w);
        }
    }
    for (i64 s = 0; s < nspin; ++s)
        r.d.push_back(read_matrix(in, r.nbf));
    i64 nf = 0;
    in >> nf;
    for (i64 k = 0; k < nf; ++k)
        read_results(in, r);
    EXPECT_TRUE(bool(in)) << file;
    return r;
}

// Packed lower triangle of a full symmetric matrix, off-diagonal elements doubled.
inline std::vector<double> packed_doubled(const std::vector<double>& m, i64 n) {
    std::vector<double> p;
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j)
            p.push_back(m[std::size_t(i * n + j)] * (i == j ? 1.0 : 2.0));
    return p;
}

inline double absmax(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

struct run_setup {
    const xc_reference* ref = nullptr;
    qx::grid_shells shells;
    qx::dftpar par;
    std::vector<double> p1, p2, fmat;
    qx::xc_driver_args args;
};

// Driver arguments for functional keyword on the reference data, screening tightened.
inline void prepare(run_setup& s, const xc_reference& ref, const std::string& functional) {
    s.ref = &ref;
    s.shells = qx::make_grid_shells(ref.basis.view, ref.basis.xyzat);
    qx::fg1dstmax(s.shells.shldst, s.shells);
    std::string text = functional;
    std::ostringstream sink;
    qx::funnam(text, s.par, false, sink);
    const i64 n = ref.nbf;
    if (ref.nspin == 1) {
        std::vector<double> d = ref.d[0];
        for (auto& x : d)
            x *= 2.0;
        s.p1 = packed_doubled(d, n);
    } else {
        std::vector<double> t = ref.d[0], sp = ref.d[0];
        for (std::size_t k = 0; k < t.size(); ++k) {
            t[k] += ref.d[1][k];
            sp[k] -= ref.d[1][k];
        }
        s.p1 = packed_doubled(t, n);
        s.p2 = packed_doubled(sp, n);
    }
    s.fmat.assign(std::size_t(n * (n + 1) / 2 * ref.nspin), 0.0);
    qx::xc_driver_args& a = s.args;
    qx::set_functional(a, s.par);
    a.shells = &s.shells;
    a.dens1 = s.p1.data();
    a.dens2 = ref.nspin == 2 ? s.p2.data() : nullptr;
    a.fmat = s.fmat.data();
    a.grid = {ref.xyz.data(), ref.w.data(), i64(ref.nptcls.size()), ref.nptcls.data(), i64(ref.w.size())};
    a.nspin = ref.nspin;
    a.dmax1 = absmax(s.p1);
    a.dmax2 = ref.nspin == 2 ? absmax(s.p2) : 0.0;
    a.dgrenze = a.qgrenze = a.fgrenze = 1e-30;
    a.batch = 128;
}

inline void run(run_setup& s) {
    if (s.par.ismgga) {
        qx::xcmrhf(s.args);
    } else if (s.par.isgga) {
        qx::xcrhf(s.args);
    } else {
        qx::xcurhf(s.args);
    }
}

inline const xc_reference& water() {
    static const xc_reference r = read_reference("water_631gs_xc.txt", 1);
    return r;
}

} // namespace xctest
