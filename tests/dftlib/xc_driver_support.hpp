#pragma once
// The psi4 compute_V reference files of the XC drivers (tests/data/dft/psi4_compute_v.py: shells, psi4's
// grid, the HF densities, per functional the XC energy, electron count and matrices) and the driver
// arguments set up on them, shared by the driver tests.
#include "dftlib/functional_catalogue.hpp"
#include "dftlib/xc_drivers.hpp"
#include "utilib/fortran_unit.hpp"
#include "xc_reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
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

// psi4's grid and HF densities of water (closed shell) or OH (open shell) with every functional of the
// compute_V references, the meta-GGA ones (tests/data/dft_mgga/psi4_compute_v_mgga.py: TPSS, SCAN) included.
inline const xc_reference& mgga_reference(bool open_shell) {
    auto read = [](const std::string& name, i64 nspin) {
        xc_reference r = read_reference(name + "_631gs_xc.txt", nspin);
        std::ifstream in(std::string(QX_TEST_DATA) + "/dft_mgga/" + name + "_631gs_mgga.txt");
        while (in >> std::ws && !in.eof())
            read_results(in, r);
        EXPECT_EQ(r.results.count("tpss") + r.results.count("scan"), 2u);
        return r;
    };
    static const xc_reference water = read("water", 1), oh = read("oh", 2);
    return open_shell ? oh : water;
}

// Scratch files on the given units for the histories of the incremental mode, closed and removed at the end.
struct history_units {
    std::filesystem::path dir;
    std::vector<i64> units;
    history_units(const std::string& tag, std::vector<i64> u) : units(std::move(u)) {
        dir = std::filesystem::temp_directory_path() / ("qx_" + tag + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        for (i64 unit : units) {
            qx::fio::open_spec sp;
            sp.file = (dir / std::to_string(unit)).string();
            sp.status = qx::fio::file_status::replace;
            sp.form = qx::fio::file_form::unformatted;
            EXPECT_EQ(qx::fio::open(unit, sp), 0);
        }
    }
    ~history_units() {
        for (i64 unit : units)
            qx::fio::close(unit, false);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Two incremental steps (the first with the reference density, the second with the change to a perturbed
// one, added into the first step's matrix) against one direct call with the perturbed density.
inline void check_incremental(const xc_reference& ref, const std::string& functional) {
    run_setup direct;
    prepare(direct, ref, functional);
    std::vector<double> d1 = direct.p1, d2 = direct.p2;
    for (std::size_t k = 0; k < d1.size(); ++k)
        d1[k] *= 1.0 + 0.01 * std::sin(double(k));
    for (std::size_t k = 0; k < d2.size(); ++k)
        d2[k] *= 1.0 + 0.01 * std::cos(double(k));
    direct.args.dens1 = d1.data();
    direct.args.dmax1 = absmax(d1);
    if (ref.nspin == 2) {
        direct.args.dens2 = d2.data();
        direct.args.dmax2 = absmax(d2);
    }
    run(direct);

    const history_units files("xc_incr", {143, 144});
    run_setup inc;
    prepare(inc, ref, functional);
    const double weights[4] = {1.0, 1.0, 1.0, 1.0};
    inc.args.incremental = true;
    inc.args.unit_dens = 143;
    inc.args.unit_oper = 144;
    inc.args.weights = weights;
    inc.args.icount = 1;
    run(inc); // step 1 with the reference density
    std::vector<double> c1 = d1, c2 = d2;
    for (std::size_t k = 0; k < c1.size(); ++k)
        c1[k] -= inc.p1[k];
    for (std::size_t k = 0; k < c2.size(); ++k)
        c2[k] -= inc.p2[k];
    inc.args.dens1 = c1.data();
    inc.args.dmax1 = std::max(absmax(c1), 1e-3);
    if (ref.nspin == 2) {
        inc.args.dens2 = c2.data();
        inc.args.dmax2 = std::max(absmax(c2), 1e-3);
    }
    inc.args.icount = 2;
    inc.args.accumulate = true; // the matrix holds step 1's XC matrix; the change is added
    run(inc);
    EXPECT_NEAR(inc.args.exc, direct.args.exc, 1e-10);
    for (std::size_t k = 0; k < inc.fmat.size(); ++k)
        EXPECT_NEAR(inc.fmat[k], direct.fmat[k], 1e-10);
}

} // namespace xctest
