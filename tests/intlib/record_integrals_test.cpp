// From a control file to the one-electron matrices: water's $coord and $atoms (def2-SVP, fetched from the
// installed library) read by the program's readers, the basis-set record turned into the shells of the
// integral code, and the spectra of S, (T, S) and (T + V, S) over the spherical functions against psi4
// (tests/data/oneint/water_def2svp_sph.py, psi4 1.3.2, puream true).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "intlib/eri_dispatch.hpp"
#include "intlib/paloop.hpp"
#include "intlib/stv.hpp"
#include "support/runtime.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/file_utils.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/structure_io.hpp"

#include "water_fixture.hpp"

namespace {

std::int64_t packed(std::int64_t n) {
    return n * (n + 1) / 2;
}

TEST(RecordToIntegrals, WaterFromTheControlFileAgreesWithPsi4) {
    ASSERT_NE(std::getenv("QUIVRDIR"), nullptr);
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    qx_test::write_file("control", "$coord\n"
                                   "    0.00000000000000      0.00000000000000     -0.12403886030000      o\n"
                                   "    0.00000000000000     -1.43143090135600      0.98429336271900      h\n"
                                   "    0.00000000000000      1.43143090135600      0.98429336271900      h\n"
                                   "$atoms\n"
                                   "o  1    basis=o def2-SVP\n"
                                   "h  2,3  basis=h def2-SVP\n"
                                   "$end\n");
    qx::structure st;
    qx::mpiparam p;
    qx::basis rec;
    const std::string out = qx_test::stdout_of([&] {
        qx::rdstructure("control", p, false, st);
        qx::rdbasisset("control", p, "basis ", st.natoms, st.symbol, rec, true, 7, true, true, false);
    });
    // the sets came from the library into the basis file
    EXPECT_NE(qx_test::read_file("basis").find("o def2-SVP"), std::string::npos) << out;
    ASSERT_EQ(st.natoms, 3);
    ASSERT_EQ(rec.nshell, 12);
    ASSERT_EQ(rec.nbfao, 25);
    ASSERT_EQ(rec.nsymbf, 24);

    qx::oneint_structure mol;
    mol.natoms = st.natoms;
    mol.xyz.assign(st.xyz.begin(), st.xyz.begin() + 3 * st.natoms);
    mol.charge.assign(st.charge.begin(), st.charge.begin() + st.natoms);
    mol.mass.assign(st.mass.begin(), st.mass.begin() + st.natoms);
    mol.symbol.assign(st.symbol.begin(), st.symbol.begin() + st.natoms);
    const qx::oneint_basis bas = qx::oneint_basis_of(rec, mol);
    ASSERT_EQ(bas.nao, 25);

    // the two-electron engines and the bounds see the same shells
    const auto view = qx::make_basis_view(rec, st);
    for (std::int64_t s = 1; s <= rec.nshell; ++s) {
        const auto& g = bas.shells[std::size_t(s - 1)];
        qx::eri::shell_unpacked u;
        qx::eri::ishlls(s, u, view);
        EXPECT_EQ(u.l1, g.l + 1) << s;
        EXPECT_EQ(u.ioff + 1, bas.first_ao[std::size_t(s - 1)]) << s;
        EXPECT_EQ(u.nc, qx::ncart_of(g.l)) << s;
        EXPECT_EQ(u.sh->alpha, g.alpha) << s;
        EXPECT_EQ(u.sh->contr, g.coef) << s;
        EXPECT_EQ(u.iat, bas.atom[std::size_t(s - 1)]) << s;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(u.sh->O[std::size_t(k)], g.r[std::size_t(k)]) << s;
        EXPECT_EQ(view.shell2cart[std::size_t(s - 1)], bas.first_ao[std::size_t(s - 1)]) << s;
    }

    // S and T over the spherical functions from the operator loop
    const std::int64_t n = rec.nsymbf;
    qx::paloop_input in;
    in.spherical = rec.spherical;
    std::vector<double> s(std::size_t(packed(n))), t(s.size());
    std::vector<std::int64_t> off;
    std::int64_t count = 0;
    qx::paloop("overlap ", s, packed(n), 1, bas, {}, in, off, count);
    qx::paloop("kinetic ", t, packed(n), 1, bas, {}, in, off, count);

    // T + V over the Cartesian functions, taken to the spherical ones with the program's tables
    const qx::c1_sao_layer c1(bas.nao);
    const auto pairs = qx::c1_shellpairs(bas, mol, 50.0);
    std::vector<double> hc(std::size_t(c1.packed_size()), 0.0);
    std::ostringstream log;
    qx::symstandv(false, nullptr, true, &hc, 50.0, pairs, bas, mol, c1, false, false, false, log);
    std::vector<std::int64_t> toff;
    const auto tab = qx::sphtrn_full(rec.lmaxp1, toff);
    const std::int64_t nc = bas.nao;
    std::vector<double> cmat(std::size_t(nc * n), 0.0); // nc x n, column-major
    for (std::int64_t sh = 1; sh <= rec.nshell; ++sh) {
        const int l = bas.shells[std::size_t(sh - 1)].l;
        const std::int64_t nf = qx::ncart_of(l), r0 = bas.first_ao[std::size_t(sh - 1)] - 1;
        const std::int64_t c0 = rec.isbfsh[std::size_t(sh)];
        for (int m = 0; m < 2 * l + 1; ++m)
            for (std::int64_t u = 0; u < nf; ++u)
                cmat[std::size_t((c0 + m) * nc + r0 + u)] =
                    l < 2 ? (u == m ? 1.0 : 0.0) : tab[std::size_t(toff[std::size_t(l)] + m * nf + u)];
    }
    const auto Hc = unpack(hc, nc);
    std::vector<double> H(std::size_t(n * n), 0.0);
    for (std::int64_t a = 0; a < n; ++a)
        for (std::int64_t b = 0; b < n; ++b) {
            double x = 0.0;
            for (std::int64_t i = 0; i < nc; ++i)
                for (std::int64_t j = 0; j < nc; ++j)
                    x += cmat[std::size_t(a * nc + i)] * Hc[std::size_t(i * nc + j)] * cmat[std::size_t(b * nc + j)];
            H[std::size_t(a * n + b)] = x;
        }

    const auto S = unpack(s, n), T = unpack(t, n);
    const auto es = eigenvalues(S, n), et = general_eigenvalues(T, S, n), eh = general_eigenvalues(H, S, n);
    const auto ref = read_reference("water_def2svp_sph_psi4.txt");
    ASSERT_EQ(ref.at("S").size(), std::size_t(n));
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
        EXPECT_NEAR(es[i], ref.at("S")[i], 1e-10) << i;
        EXPECT_NEAR(et[i], ref.at("T")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("T")[i]))) << i;
        EXPECT_NEAR(eh[i], ref.at("H")[i], 1e-10 * std::max(1.0, std::fabs(ref.at("H")[i]))) << i;
    }
    EXPECT_NEAR(qx::nucrep(mol.xyz.data(), mol.charge.data(), 3), ref.at("nuclear_repulsion")[0], 1e-12);
}

} // namespace
