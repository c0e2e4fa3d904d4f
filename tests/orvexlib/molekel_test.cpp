// The Molekel file: the order maps, the layout of every section, the refusals, and a water run in C2v
// (a basis of one shell of each kind s to g on oxygen) whose file is read back by a parser of its own and
// checked against libint2's overlap of the basis the file states: the orbitals are orthonormal and the
// occupations sum to the electron count.
#include <gtest/gtest.h>

#include <libint2.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "intlib/paloop.hpp"
#include "orvexlib/molekel.hpp"
#include "support/runtime.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sao.hpp"
#include "utilib/file_utils.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/structure_io.hpp"

namespace {

using qx_test::read_file;
using qx_test::scratch_dir;
using qx_test::write_file;

using qx_test::lines_of;

// Lines of one section, from its "$NAME" line (excluded) to its "$END" (excluded).
std::vector<std::string> section(const std::string& text, const std::string& name) {
    const auto all = lines_of(text);
    std::vector<std::string> out;
    bool in = false;
    for (const auto& l : all) {
        if (!in) {
            in = l == name;
            continue;
        }
        if (l == "$END") return out;
        out.push_back(l);
    }
    ADD_FAILURE() << "no section " << name;
    return out;
}

std::vector<double> numbers_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

TEST(MklOrder, ShellsGroupedByAtomWithTheFileOrderAndSigns) {
    // shells: d on atom 2, s on atom 1, g on atom 1, f on atom 2 (own offsets 0, 5, 6, 15)
    const std::vector<std::int64_t> atom = {2, 1, 1, 2}, lp1 = {3, 1, 5, 4};
    const qx::mkl_order o = qx::getmklorder(1, atom, lp1, 2, 30);
    ASSERT_EQ(o.nbf, 1 + 5 + 9 + 7);
    // atom 1 first: s (own 6), then g (own 7..15) in 1 2 3 -5 4 6 -7 9 8; atom 2: d 1 2 3 5 4, f 1 2 3 5 4 6
    // -7
    const std::vector<std::int64_t> want_source = {6, 7, 8, 9, -11, 10, 12, -13, 15, 14, 1,
                                                   2, 3, 5, 4, 16,  17, 18, 20,  19, 21, -22};
    EXPECT_EQ(std::vector<std::int64_t>(o.source.begin(), o.source.begin() + o.nbf), want_source);
    for (std::int64_t p = 1; p <= o.nbf; ++p) {
        const std::int64_t q = o.source[std::size_t(p - 1)];
        EXPECT_EQ(o.position[std::size_t(std::abs(q) - 1)], q < 0 ? -p : p) << p;
    }
    EXPECT_EQ(o.shell_type[0], 1);
    EXPECT_EQ(o.shell_type[1], 5);
    EXPECT_EQ(o.shell_type[10], 3);
    EXPECT_EQ(o.shell_type[21], 4);
    // the second table differs only for p
    const qx::mkl_order p2 =
        qx::getmklorder(2, std::vector<std::int64_t>{1}, std::vector<std::int64_t>{2}, 1, 3);
    EXPECT_EQ(p2.source, (std::vector<std::int64_t>{3, 1, 2}));

    std::vector<std::int64_t> off;
    EXPECT_EQ(qx::get_bfoff(lp1, off), 22);
    EXPECT_EQ(off, (std::vector<std::int64_t>{0, 5, 6, 15}));
}

TEST(MklOrder, Refusals) {
    std::string msg;
    qx_test::stdout_of_stop(
        [] { qx::getmklorder(3, std::vector<std::int64_t>{1}, std::vector<std::int64_t>{1}, 1, 1); }, &msg);
    EXPECT_EQ(msg, "unknown case of bforder in getmklorder!");
    qx_test::stdout_of_stop(
        [] { qx::getmklorder(1, std::vector<std::int64_t>{1}, std::vector<std::int64_t>{6}, 1, 11); }, &msg);
    EXPECT_EQ(msg, "Angular momentum out of range in getmklorder");
}

// A small hand-made run: atoms with s and p shells only, C1, the SAOs being the functions themselves.
struct small_run {
    qx::structure mol;
    qx::basis_view bas;
    std::vector<double> coef, eig, unit_coef;
    std::vector<std::int64_t> aoidx, nentry;
    qx::mkl_out_args args;

    // natoms atoms on the z axis, one s shell each (exponent 1, coefficient 1 after normalisation)
    small_run(std::int64_t natoms, std::int64_t nmo) {
        mol.natoms = natoms;
        mol.xyz.assign(static_cast<std::size_t>(3 * natoms), 0.0);
        for (std::int64_t i = 0; i < natoms; ++i) {
            mol.xyz[std::size_t(3 * i + 2)] = double(i);
            mol.charge.push_back(7.9);
            mol.symbol.push_back("n");
        }
        for (std::int64_t i = 0; i < nmo; ++i) {
            qx::shell s;
            s.l = 0;
            s.pure = true;
            s.alpha = {1.0};
            s.contr = {std::pow(2.0 / M_PI, 0.75)}; // normalised primitive: written as 1.0
            bas.shells.push_back(s);
            bas.shell2atom.push_back(std::min<std::int64_t>(i + 1, natoms));
        }
        bas.nbf = bas.ncart = nmo;
        bas.pure = true;
        bas.natoms = natoms;
        for (std::int64_t i = 0; i < nmo; ++i) {
            unit_coef.push_back(1.0);
            aoidx.push_back(i + 1);
            nentry.push_back(1);
            eig.push_back(double(i) * 0.25 - 1.0);
            for (std::int64_t j = 0; j < nmo; ++j)
                coef.push_back(i == j ? 1.0 : 0.0);
        }
        args.mol = &mol;
        args.bas = &bas;
        args.saoao = {unit_coef, aoidx, nentry};
        args.coef = coef.data();
        args.eig = eig.data();
        args.nmo = {nmo};
        args.nocc = {std::min<std::int64_t>(1, nmo)};
        args.ndim = {1};
    }
};

TEST(MklOut, LayoutOfAllSections) {
    scratch_dir dir;
    qx::file_utils::file_utils_init();
    small_run r(2, 7);
    // energies out of order, the occupied orbital (the first of the irrep) not the lowest: the columns are
    // sorted by energy and each keeps its own occupation
    r.eig = {0.15, 0.1, -2.0, 0.3, 0.2, 0.4, 0.6};
    r.args.eig = r.eig.data();
    const std::string out = qx_test::stdout_of([&] { qx::mkl_out(r.args, std::cout); });
    EXPECT_EQ(out, " Generating MKL output file \"soc.mkl\"...\n Generation of MKL output finished.\n");
    const std::string f = read_file("soc.mkl");
    EXPECT_EQ(f.rfind("$MKL\n#\n# MKL format file produced by QUIVRANEX\n#\n$REL\n  soctype 3\n"
                      "  socflags 1,2,3,0\n$END\n\n\n$CHAR_MULT\n  0  1\n$END\n\n\n$COORD\n"
                      "  7    0.000000    0.000000    0.000000\n",
                      0),
              0u);
    EXPECT_NE(
        f.find("$COORD\n  7    0.000000    0.000000    0.000000\n  7    0.000000    0.000000    0.529177\n"
               "$END\n\n\n$BASIS\n"),
        std::string::npos);
    // atom 1 holds shell 1, atom 2 shells 2 to 7; one "$$" between them
    const auto basis = section(f, "$BASIS");
    ASSERT_EQ(basis.size(), 2u * 7 + 1);
    EXPECT_EQ(basis[0], " 1 S  1.0");
    EXPECT_EQ(basis[1], "        1.0000000000        1.0000000000");
    EXPECT_EQ(basis[2], "$$");
    const auto coeff = section(f, "$COEFF_ALPHA");
    ASSERT_EQ(coeff.size(), 2u + 7 + 2 + 7);
    EXPECT_EQ(coeff[0], " a1g a1g a1g a1g a1g");
    EXPECT_EQ(coeff[1], "    -2.00000000     0.10000000     0.15000000     0.20000000     0.30000000");
    EXPECT_EQ(coeff[2], "     0.00000000     0.00000000     1.00000000     0.00000000     0.00000000");
    EXPECT_EQ(coeff[3], "     0.00000000     1.00000000     0.00000000     0.00000000     0.00000000");
    EXPECT_EQ(coeff[9], " a1g a1g");
    EXPECT_EQ(coeff[10], "     0.40000000     0.60000000");
    const auto occ = section(f, "$OCC_ALPHA");
    ASSERT_EQ(occ.size(), 2u);
    EXPECT_EQ(occ[0], "  0.00000000  0.00000000  2.00000000  0.00000000  0.00000000");
    EXPECT_EQ(occ[1], "  0.00000000  0.00000000");
    EXPECT_EQ(f.substr(f.size() - 8), "\n$END\n\n\n");
}

TEST(MklOut, BlockCountsAndEmptyOrbitalSet) {
    struct c {
        std::int64_t t;
        std::vector<std::string> labels; // label lines of the coefficient blocks
        std::size_t occ_lines;
    };
    for (const c& k : std::vector<c>{{10, {" a1g a1g a1g a1g a1g", " a1g a1g a1g a1g a1g"}, 2},
                                     {3, {" a1g a1g a1g"}, 1},
                                     {0, {}, 1}}) {
        scratch_dir dir;
        qx::file_utils::file_utils_init();
        small_run r(1, k.t);
        qx_test::stdout_of([&] { qx::mkl_out(r.args, std::cout); });
        const std::string f = read_file("soc.mkl");
        std::vector<std::string> labels;
        for (const auto& l : section(f, "$COEFF_ALPHA"))
            if (l.find("a1g") != std::string::npos) labels.push_back(l);
        EXPECT_EQ(labels, k.labels) << k.t;
        const auto occ = section(f, "$OCC_ALPHA");
        EXPECT_EQ(occ.size(), k.occ_lines) << k.t;
        if (k.t == 0) {
            EXPECT_EQ(occ[0], "");
            EXPECT_NE(f.find("$COEFF_ALPHA\n$END\n"), std::string::npos);
        }
        // a single atom: no "$$"
        EXPECT_EQ(f.find("$$"), std::string::npos);
    }
}

TEST(MklOut, EcpAtomsCarryTheirElementAndUhfWarns) {
    scratch_dir dir;
    qx::file_utils::file_utils_init();
    small_run r(2, 2);
    r.mol.symbol = {"i", "n"};
    r.mol.charge = {7.0, 7.0}; // iodine with 46 core electrons in its ECP
    const std::vector<std::int64_t> ncore = {46, 0};
    r.args.ncore = ncore;
    r.args.nbeta = 4;
    const std::string out = qx_test::stdout_of([&] { qx::mkl_out(r.args, std::cout); });
    EXPECT_NE(out.find(" WARNING: mkl_out not (yet) adapted to UHF... using RHF output instead!\n"),
              std::string::npos);
    const auto coord = section(read_file("soc.mkl"), "$COORD");
    ASSERT_EQ(coord.size(), 2u);
    EXPECT_EQ(coord[0].substr(0, 3), " 53");
    EXPECT_EQ(coord[1].substr(0, 3), "  7");
}

TEST(MklOut, RefusesCartesianDShellsAndStopsOnHShells) {
    scratch_dir dir;
    qx::file_utils::file_utils_init();
    small_run r(1, 1);
    r.bas.shells[0].l = 2;
    r.bas.shells[0].pure = false;
    r.bas.pure = false;
    const std::string out = qx_test::stdout_of([&] { qx::mkl_out(r.args, std::cout); });
    EXPECT_NE(out.find(" WARNING: mkl_out needs spherical d, f and g functions"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("soc.mkl"));

    r.bas.shells[0].l = 5;
    r.bas.pure = r.bas.shells[0].pure = true;
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::mkl_out(r.args, std::cout); }, &msg);
    EXPECT_EQ(msg, "mkl_out> lreord only adapted up to G-functions!");
    r.bas.shells[0].l = 7;
    const std::string typ = qx_test::stdout_of_stop([&] { qx::mkl_out(r.args, std::cout); }, &msg);
    EXPECT_EQ(msg, "Unknown case in mkl_out!");
    EXPECT_NE(typ.find(" mkl_out> typ =  8"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("soc.mkl"));
}

// ---- water in C2v: the file read back by its own parser ----

struct parsed_mkl {
    std::vector<std::array<double, 3>> xyz; // Angstrom
    std::vector<int> z;
    std::vector<libint2::Shell> shells; // in file order, atom by atom
    std::vector<double> energies, occ;
    std::vector<std::vector<double>> columns; // one per orbital, nbf values in file order
};

parsed_mkl parse_mkl(const std::string& text) {
    parsed_mkl p;
    for (const auto& l : section(text, "$COORD")) {
        const auto v = numbers_of(l);
        p.z.push_back(int(v.at(0)));
        p.xyz.push_back({v.at(1), v.at(2), v.at(3)});
    }
    // the basis: atoms separated by "$$", shell lines "l+1 letter scale", primitive lines
    const auto basis = section(text, "$BASIS");
    std::size_t atom = 0, i = 0;
    const double bohr = 1.0 / 0.52917721067; // CODATA 2014
    while (i < basis.size()) {
        if (basis[i] == "$$") {
            ++atom;
            ++i;
            continue;
        }
        std::istringstream head(basis[i++]);
        int lp1 = 0;
        std::string letter;
        double scale = 0;
        head >> lp1 >> letter >> scale;
        EXPECT_EQ(std::string("SPDFG").substr(std::size_t(lp1 - 1), 1), letter);
        std::vector<double> al, co;
        while (i < basis.size() && basis[i] != "$$" && basis[i].size() == 40) {
            const auto v = numbers_of(basis[i++]);
            al.push_back(v.at(0));
            co.push_back(v.at(1));
        }
        const auto& r = p.xyz.at(atom);
        p.shells.push_back(
            libint2::Shell{libint2::svector<double>(al.begin(), al.end()),
                           {{lp1 - 1, lp1 > 2, libint2::svector<double>(co.begin(), co.end())}},
                           {{r[0] * bohr, r[1] * bohr, r[2] * bohr}}});
    }
    std::size_t nbf = 0;
    for (const auto& s : p.shells)
        nbf += s.size();
    const auto coeff = section(text, "$COEFF_ALPHA");
    i = 0;
    while (i < coeff.size()) {
        const std::size_t r = numbers_of(coeff[i]).empty() ? (coeff[i].size() / 4) : 0;
        EXPECT_GT(r, 0u);
        ++i;
        const auto e = numbers_of(coeff[i++]);
        EXPECT_EQ(e.size(), r);
        const std::size_t first = p.columns.size();
        p.energies.insert(p.energies.end(), e.begin(), e.end());
        p.columns.resize(first + r, std::vector<double>(nbf));
        for (std::size_t q = 0; q < nbf; ++q) {
            const auto v = numbers_of(coeff.at(i++));
            EXPECT_EQ(v.size(), r);
            for (std::size_t k = 0; k < r; ++k)
                p.columns[first + k][q] = v[k];
        }
    }
    for (const auto& l : section(text, "$OCC_ALPHA"))
        for (double x : numbers_of(l))
            p.occ.push_back(x);
    return p;
}

// Place within a libint2 shell of the k-th function of a shell of the file: p shells are x, y, z (as
// libint2's Cartesian p), d and higher shells are ordered 0, +1, -1, +2, -2, ... (libint2: m = -l .. l).
std::size_t libint_index(int l, std::size_t k) {
    if (l < 2) return k;
    const int m = k == 0 ? 0 : (k % 2 == 1 ? int(k + 1) / 2 : -int(k) / 2);
    return std::size_t(m + l);
}

std::int64_t packed(std::int64_t n) {
    return n * (n + 1) / 2;
}

TEST(MklOut, WaterOrbitalsReadBackAreOrthonormalUnderTheirOverlap) {
    ASSERT_NE(std::getenv("QUIVRDIR"), nullptr);
    scratch_dir dir;
    qx::file_utils::file_utils_init();
    // the geometry in Angstrom with six decimals, so that the file's coordinates hold it exactly
    const double ang[3][3] = {{0.0, 0.0, -0.065638}, {0.0, -0.757480, 0.520865}, {0.0, 0.757480, 0.520865}};
    std::string coord = "$coord\n";
    for (int i = 0; i < 3; ++i) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%22.14f%22.14f%22.14f      %s\n", ang[i][0] / 0.52917721067,
                      ang[i][1] / 0.52917721067, ang[i][2] / 0.52917721067, i == 0 ? "o" : "h");
        coord += buf;
    }
    write_file("control", coord + "$symmetry c2v\n"
                                  "$atoms\n"
                                  "o  1    basis=o spdfg\n"
                                  "h  2,3  basis=h sp\n"
                                  "$basis file=basis\n"
                                  "$end\n");
    // one shell of every kind the file holds, exponents that keep the orbitals' coefficients moderate
    // (the file's fixed decimals bound how well orthonormality survives the round trip)
    write_file("basis", "$basis\n*\no spdfg\n*\n"
                        "   2  s\n   5.0   0.4\n   1.0   0.7\n   1  p\n   0.8   1.0\n"
                        "   1  d\n   1.2   1.0\n   1  f\n   1.0   1.0\n   1  g\n   0.9   1.0\n*\n"
                        "h sp\n*\n   2  s\n   2.0   0.5\n   0.5   0.6\n   1  p\n   0.7   1.0\n*\n$end\n");
    qx::structure st;
    qx::mpiparam p;
    qx::basis rec;
    qx_test::stdout_of([&] {
        qx::rdstructure("control", p, false, st, std::cout);
        qx::setatattrib("control", p, st, std::cout);
        qx::rdbasisset({.natoms = st.natoms, .symbols = st.symbol}, p, rec, std::cout);
    });
    const std::int64_t n = rec.nsymbf;
    ASSERT_EQ(n, 1 + 3 + 5 + 7 + 9 + 2 * (1 + 3));

    // the point group and the SAOs of the run
    qx::point_group g;
    double thr = 1e-8;
    qx::getsym(g, "c2v", thr, 1, "control", p, std::cout);
    g.iprint = -1;
    qx::type_redreps::redreps real, cart;
    qx::type_symshell::symshell symshell;
    qx::type_symnuc::symnuc symnuc;
    qx::sao_data sao;
    const std::int64_t nfunc[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    qx_test::stdout_of([&] {
        qx::hisym(g, "control", p, real, cart, nfunc, st, rec, symshell, symnuc, sao, 0, 1, std::cout);
    });
    ASSERT_EQ(g.nsym, 4);

    // AO overlap over the spherical functions, then per irrep the SAO block and its S^-1/2 as orbitals
    const qx::basis_view view = qx::make_basis_view(rec, st);
    qx::paloop_input in;
    in.spherical = true;
    std::vector<double> s(static_cast<std::size_t>(packed(n)));
    std::vector<std::int64_t> off;
    std::int64_t count = 0;
    qx::paloop("overlap ", s, packed(n), 1, view, {}, in, off, count);
    auto S = [&](std::int64_t i, std::int64_t j) {
        if (i < j) std::swap(i, j);
        return s[std::size_t(i * (i - 1) / 2 + j - 1)];
    };

    std::vector<double> coef, eig;
    std::vector<std::int64_t> nmo, nocc, ndim;
    const std::vector<std::int64_t> occ_by_irrep = {2, 1, 1, 1}; // five doubly occupied orbitals
    std::size_t row = 0;
    double level = -20.0;
    for (std::int64_t irr = 0; irr < g.nsym; ++irr) {
        const std::int64_t m = sao.nsaoir[std::size_t(irr)];
        // SAO k of this irrep: rows row .. row+m-1 of the SAO orientation record
        std::vector<std::vector<std::pair<std::int64_t, double>>> x(static_cast<std::size_t>(m));
        for (std::int64_t k = 0; k < m; ++k) {
            const std::int64_t r = std::int64_t(row) + k + 1;
            const std::int64_t first = sao.saoao.ioff[std::size_t(r - 1)];
            for (std::int64_t e = 0; e < sao.saoao.nent(r); ++e)
                x[std::size_t(k)].push_back(
                    {sao.saoao.ient[std::size_t(first + e)], sao.saoao.coef[std::size_t(first + e)]});
        }
        row += std::size_t(m);
        std::vector<double> blk(static_cast<std::size_t>(m * m));
        for (std::int64_t a = 0; a < m; ++a)
            for (std::int64_t b = 0; b < m; ++b) {
                double t = 0;
                for (auto [i, ci] : x[std::size_t(a)])
                    for (auto [j, cj] : x[std::size_t(b)])
                        t += ci * cj * S(i, j);
                blk[std::size_t(b * m + a)] = t;
            }
        std::vector<double> w(static_cast<std::size_t>(m)), work(static_cast<std::size_t>(8 * m + 8));
        std::int64_t info = 0;
        qx::dsyev('V', 'U', m, blk.data(), m, w.data(), work.data(), 8 * m + 8, info);
        ASSERT_EQ(info, 0);
        std::vector<double> c(std::size_t(m * m), 0.0); // S^-1/2: orthonormal orbitals of the irrep
        for (std::int64_t a = 0; a < m; ++a)
            for (std::int64_t b = 0; b < m; ++b)
                for (std::int64_t k = 0; k < m; ++k)
                    c[std::size_t(b * m + a)] += blk[std::size_t(k * m + a)] * blk[std::size_t(k * m + b)] /
                                                 std::sqrt(w[std::size_t(k)]);
        coef.insert(coef.end(), c.begin(), c.end());
        for (std::int64_t k = 0; k < m; ++k)
            eig.push_back(level += 0.37);
        nmo.push_back(m);
        nocc.push_back(occ_by_irrep[std::size_t(irr)]);
        ndim.push_back(1);
    }

    qx::mkl_out_args a;
    a.mol = &st;
    a.bas = &view;
    a.saoao = {sao.saoao.coef, sao.saoao.ient, sao.saoao.nent_};
    a.coef = coef.data();
    a.eig = eig.data();
    a.nmo = nmo;
    a.nocc = nocc;
    a.ndim = ndim;
    qx_test::stdout_of([&] { qx::mkl_out(a, std::cout); });

    const parsed_mkl f = parse_mkl(read_file("soc.mkl"));
    // coordinates back in bohr, and the elements
    ASSERT_EQ(f.xyz.size(), 3u);
    EXPECT_EQ(f.z, (std::vector<int>{8, 1, 1}));
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(f.xyz[i][k], ang[i][k], 1e-12);
    // occupations: ten electrons; energies ascending
    double nel = 0;
    for (double o : f.occ)
        nel += o;
    EXPECT_DOUBLE_EQ(nel, 10.0);
    ASSERT_EQ(f.columns.size(), std::size_t(n));
    for (std::size_t k = 1; k < f.energies.size(); ++k)
        EXPECT_LE(f.energies[k - 1], f.energies[k]);

    // libint2's overlap of the file's basis, its functions put into the file's order
    libint2::initialize();
    {
        const std::vector<libint2::Shell>& bs = f.shells;
        std::size_t maxp = 0;
        int maxl = 0;
        for (const auto& sh : bs) {
            maxp = std::max(maxp, sh.nprim());
            maxl = std::max(maxl, sh.contr[0].l);
        }
        libint2::Engine eng(libint2::Operator::overlap, maxp, maxl);
        std::vector<std::size_t> first(bs.size());
        std::size_t nf = 0;
        for (std::size_t k = 0; k < bs.size(); ++k) {
            first[k] = nf;
            nf += bs[k].size();
        }
        std::vector<double> sf(static_cast<std::size_t>(n * n));
        for (std::size_t a1 = 0; a1 < bs.size(); ++a1)
            for (std::size_t b1 = 0; b1 < bs.size(); ++b1) {
                eng.compute(bs[a1], bs[b1]);
                const double* v = eng.results()[0];
                const std::size_t na = bs[a1].size(), nb = bs[b1].size();
                for (std::size_t i = 0; i < na; ++i)
                    for (std::size_t j = 0; j < nb; ++j) {
                        // file function i of shell a1 is libint2 function libint_index(l, i)
                        const std::size_t li = libint_index(bs[a1].contr[0].l, i);
                        const std::size_t lj = libint_index(bs[b1].contr[0].l, j);
                        sf[(first[b1] + j) * std::size_t(n) + first[a1] + i] = v[li * nb + lj];
                    }
            }
        double worst = 0;
        for (std::size_t p1 = 0; p1 < f.columns.size(); ++p1)
            for (std::size_t q1 = 0; q1 <= p1; ++q1) {
                double t = 0;
                for (std::size_t i = 0; i < std::size_t(n); ++i)
                    for (std::size_t j = 0; j < std::size_t(n); ++j)
                        t += f.columns[p1][i] * sf[j * std::size_t(n) + i] * f.columns[q1][j];
                worst = std::max(worst, std::fabs(t - (p1 == q1 ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst, 1e-6);
    }
    libint2::finalize();
}

} // namespace

namespace {

// Two irreps of two orbitals, one occupied in each, all at the same energy: the columns stay in the gathered
// order (the occupied orbitals irrep by irrep, then the virtual ones), and an atom without shells still
// gets its "$$".
TEST(MklOut, EqualEnergiesKeepTheGatheredOrderAndEmptyAtomsTheirSeparator) {
    scratch_dir dir;
    qx::file_utils::file_utils_init();
    small_run r(3, 4);
    for (std::size_t s = 0; s < 4; ++s)
        r.bas.shell2atom[s] = s < 2 ? 1 : 3;
    r.coef = {1, 0, 0, 1, 1, 0, 0, 1};
    r.eig.assign(4, 0.5);
    r.args.coef = r.coef.data();
    r.args.eig = r.eig.data();
    r.args.nmo = {2, 2};
    r.args.nocc = {1, 1};
    r.args.ndim = {1, 1};
    qx_test::stdout_of([&] { qx::mkl_out(r.args, std::cout); });
    const std::string f = read_file("soc.mkl");
    const auto basis = section(f, "$BASIS");
    ASSERT_EQ(basis.size(), 4u * 2 + 2);
    EXPECT_EQ(basis[4], "$$");
    EXPECT_EQ(basis[5], "$$");
    const auto coeff = section(f, "$COEFF_ALPHA");
    ASSERT_EQ(coeff.size(), 2u + 4);
    EXPECT_EQ(coeff[1], "     0.50000000     0.50000000     0.50000000     0.50000000");
    EXPECT_EQ(coeff[2], "     1.00000000     0.00000000     0.00000000     0.00000000");
    EXPECT_EQ(coeff[3], "     0.00000000     0.00000000     1.00000000     0.00000000");
    EXPECT_EQ(coeff[4], "     0.00000000     1.00000000     0.00000000     0.00000000");
    EXPECT_EQ(coeff[5], "     0.00000000     0.00000000     0.00000000     1.00000000");
    EXPECT_EQ(section(f, "$OCC_ALPHA"),
              (std::vector<std::string>{"  2.00000000  2.00000000  0.00000000  0.00000000"}));
}

} // namespace
