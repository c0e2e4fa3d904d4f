// The COSMO result files and printout: the .cosmo file against a hand-derived fixture and through the
// perception library's readers, the $info line from control files, the ccf coding through its decoder,
// the sigma-potential splines and the DCOSMO-RS term, and the result block.
#include "cosmolib/cosmo_results.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/text.hpp"
#include "utilib/quit.hpp"

#include "pxlib/cosmo.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

#include "scratch_dir.hpp"
#include "support/px_cosmo_readback.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>

namespace {

namespace cm = qx::cosmo_module;
using i64 = std::int64_t;
constexpr double bohr = 0.5291772083;
constexpr double bohr2 = 0.28002851778418164;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        v.push_back(l);
    return v;
}

// Three atoms with four cavity segments and two outer ones; the numbers of the hand-derived file
// tests/data/cosmo_results/three_atoms.cosmo.
struct three_atoms {
    cm::cosmo_data s;
    cm::cosmo_arrays a;
    std::vector<std::string> labels{"o", "h", "h"};
    std::vector<double> coord{0, 0, 0, 1.5, 0, 1.0, -1.5, 0, 1.0};
    std::vector<i64> nuc{8, 1, 1};
    std::string info = "prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0;";
    three_atoms() {
        s.rsolv = 2.0;
        s.srad = {5.0, 4.0, 4.0};
        s.epsilon = 78.39;
        s.fepsi = 77.39 / 78.89;
        s.disex = 10.0;
        s.disex2 = 3.5;
        s.area = 60.25;
        s.volume = 45.5;
        a.nps = 4;
        a.npspher = 2;
        a.cosurf = {0, 0, -3, 0, 2.5, -1.5, 2.5, 0, 2, -2.5, 0, 2, 0, 0, -4, 0, 3.5, -2};
        a.qcos = {-0.005, -0.003, 0.001, -0.003};
        a.ar = {1 / bohr2, 0.5 / bohr2, 2 / bohr2, 0.25 / bohr2};
        a.phi = {-0.01 * bohr, 0.02 * bohr, 0.0, -0.03 * bohr};
        a.iatsp = {1, 1, 2, 3, 1, 1};
        info.resize(400, ' ');
    }
    void write(const std::string& file) {
        i64 unit = qx::file_utils::open_seq(file, {.form = "formatted", .status = "replace"});
        qx::writecosmo(unit, -0.01, 0.002, -76.0, -0.005, -0.0002, labels, coord, nuc, i64(labels.size()), a.iatsp, a.qcos, a.phi, a.ar,
                       a.cosurf, info, 400, s, a);
        qx::file_utils::releaseunit(unit);
    }
};

class CosmoResults : public ScratchDir {};

TEST_F(CosmoResults, CosmoFileMatchesHandDerivedFixture) {
    three_atoms t;
    t.write("out.cosmo");
    EXPECT_EQ(slurp("out.cosmo"), slurp(std::string(QX_SOURCE_DIR) + "/tests/data/cosmo_results/three_atoms.cosmo"));
}

TEST_F(CosmoResults, CosmoFileVariants) {
    struct variant {
        const char* name;
        void (*set)(three_atoms&);
        std::vector<std::string> present, absent;
    };
    const std::vector<variant> cases = {
        {"conductor", [](three_atoms& t) { t.s.epsilon = -1.0, t.s.fepsi = 1.0; }, {"  epsilon=infinity"}, {}},
        // DCOSMO-RS solves the charges as a conductor (fepsi 1) for a finite solvent: the file says so
        {"dcosmo_rs fepsi", [](three_atoms& t) { t.s.fepsi = 1.0; }, {"  epsilon=infinity"}, {"  epsilon=   78.390"}},
        // a permittivity so large that fepsi is 1 in double precision is infinite, not a field of asterisks
        {"huge epsilon", [](three_atoms& t) { t.s.epsilon = 1.0e17, t.s.fepsi = 1.0; }, {"  epsilon=infinity"}, {"  epsilon=*"}},
        // values the set-up takes beyond the file's own layout (F9.3, F5.2; they were asterisks) in the
        // wider form the $cosmo group carries them in, which reads back as the value
        {"epsilon beyond f9.3", [](three_atoms& t) { t.s.epsilon = 1.0e5, t.s.fepsi = (1.0e5 - 1.0) / (1.0e5 + 0.5); },
         {"\n  epsilon= 1.000000000000000E+005\n"}, {"epsilon=*"}},
        {"epsilon at the top of f9.3", [](three_atoms& t) { t.s.epsilon = 99999.999; }, {"\n  epsilon=99999.999\n"}, {}},
        {"rsolv beyond f5.2", [](three_atoms& t) { t.s.rsolv = 150.0 / qx::cosmo_bohr; },
         {"\n  rsolv= 1.500000000000000E+002\n"}, {"rsolv=*"}},
        {"rsolv at the top of f5.2", [](three_atoms& t) { t.s.rsolv = 99.99 / qx::cosmo_bohr; }, {"\n  rsolv=99.99\n"}, {}},
        {"isodens",
         [](three_atoms& t) {
             t.s.isodens = true;
             t.s.nbasgrd = 1234;
             t.s.deniso = {0.001, 0.002, 0.002};
         },
         {"  dx=    0.300", "  basgrd points=   1234",
          "#atom   x                  y                  z             element  radius [A] isodens[a.u.]",
          "  o      1.58753  0.10E-02"},
         {"  nppa="}},
        {"frozen",
         [](three_atoms& t) {
             t.s.read_map_frozen = true;
             t.s.cosdat = "frozen.tmp";
         },
         {"# FROZEN CHARGES USED: ", "# Frozen data from: frozen.tmp"},
         {}},
        {"num. freq. step",
         [](three_atoms& t) { t.s.freq_dist_step = true; },
         {"  refind= 1.30", "  fn2=     0.3150685", "# fixed charge  - fixed part of charge",
          "#  n   atom              position (X, Y, Z)                   charge         area        fixed charge     potential"},
         {}},
        {"write_fix_charge",
         [](three_atoms& t) { t.s.write_fix_charge = true; },
         {"# DATA NOT CORR. (outlying charge correction)", "# !!! UNCORRECTED VALUES !!!"},
         {}},
        {"far atom",
         [](three_atoms& t) { t.coord[3] = -100.0; },
         // the narrowest field has no leading zero
         {"\n   1   0.00000000000000", "\n     2 -100.00000000000000 .00000000000000 1.00000000000000  h      1.05835\n",
          "\n     3 -1.50000000000000 .00000000000000 1.00000000000000  h      1.05835\n"},
         {}},
        {"no segments", [](three_atoms& t) { t.a.nps = 0; }, {"  nps=    0", "#\n#\n"}, {"    1    1"}},
        // the open cavity keeps the blanks of its six-column field
        {"open cavity", [](three_atoms& t) { t.s.cavity = 0; }, {"\n  cavity open  \n"}, {"closed"}},
    };
    for (const auto& c : cases) {
        three_atoms t;
        c.set(t);
        t.write("v.cosmo");
        const std::string text = slurp("v.cosmo");
        for (const auto& p : c.present)
            EXPECT_NE(text.find(p), std::string::npos) << c.name << ": " << p;
        for (const auto& p : c.absent)
            EXPECT_EQ(text.find(p), std::string::npos) << c.name << ": " << p;
    }
    // The atom lines of the Biosym block for the given labels and nuclear charges.
    auto car_lines = [](std::vector<std::string> labels, std::vector<i64> nuc) {
        three_atoms t;
        const std::size_t n = labels.size();
        t.labels = std::move(labels);
        t.nuc = std::move(nuc);
        t.coord.assign(3 * n, 0.0);
        t.s.srad.assign(n, 4.0);
        t.a.nps = 0;
        t.write("c.cosmo");
        const auto l = lines_of(slurp("c.cosmo"));
        const auto car = std::find(l.begin(), l.end(), "!DATE ") - l.begin() + 1;
        return std::vector<std::string>(l.begin() + car, l.begin() + car + std::ptrdiff_t(n));
    };
    // The tenth carbon is C10, chlorine CL1 with the element column Cl.
    std::vector<std::string> labels(12, "c");
    std::vector<i64> nuc(12, 6);
    labels[11] = "cl";
    nuc[11] = 17;
    const auto l = car_lines(labels, nuc);
    EXPECT_EQ(l[9].substr(0, 5), "C10  ");
    EXPECT_EQ(l[11].substr(0, 5), "CL1  ");
    EXPECT_EQ(l[11].substr(63, 10), "cl      Cl");
    // dummy centres, unknown symbols and elements beyond radon get labels of their own
    const auto u = car_lines({"q", "th", "zz"}, {0, 90, -1});
    EXPECT_EQ(u[0].substr(0, 5), "Q1   ");
    EXPECT_EQ(u[1].substr(0, 5), "TH1  ");
    EXPECT_EQ(u[2].substr(0, 5), "ZZ2  ");
}

// The perception library reads the file back: atoms, energy, segments, also in the variant that marks
// uncorrected values in a comment line before the segments.
TEST_F(CosmoResults, PerceptionReadersReadTheFileBack) {
    for (bool fix : {false, true}) {
        three_atoms t;
        t.s.write_fix_charge = fix;
        t.write("back.cosmo");
        const px_cosmo_readback r("back.cosmo");
        EXPECT_NEAR(r.energy, 627.51 * -76.0002, 1e-6);
        ASSERT_EQ(r.atoms(), 3) << fix;
        EXPECT_EQ(qx::px::cosmo.cosian[2], 8);
        EXPECT_NEAR(qx::px::cosmo.cosxyz[3][1], 1.5 * bohr, 1e-9);
        EXPECT_EQ(r.status, 0);
        // segments of atom 1 (slot 2), then atoms 2 and 3; the reader's positions are in Angstrom of its
        // own bohr radius
        EXPECT_EQ(qx::px::cosmo.nsegat[2], 2) << fix;
        EXPECT_EQ(qx::px::cosmo.nsegat[4], 4) << fix;
        EXPECT_NEAR(qx::px::cosmo.cosseg[1][4], -0.005, 1e-12);
        EXPECT_NEAR(qx::px::cosmo.cosseg[4][5], 0.25, 1e-12);
        EXPECT_NEAR(qx::px::cosmo.cosseg[4][7], -0.03, 1e-12);
    }
}

// ---------------------------------------------------------------------------------------------------------
// $info

TEST_F(CosmoResults, InfoLineFromControlFile) {
    const std::string start = "prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0;";
    struct info_case {
        const char* control;
        const char* expected_tail;
    };
    const info_case cases[] = {
        {"$disp3 -bj\n$rij\n$dft\n   functional b-p\n$atoms\nc 1-6 \\\n   basis =c def-SV(P)\nh 7 \\\n   basis =h "
         "def-TZVP\n$end\n",
         "disp3 -bj;halvern;b-p;def-SV(P),def-TZVP"},
        // no $dft and no $disp: the basis piece follows the closing semicolon
        {"$atoms\no 1 \\\n   basis =o def2-SVP\n$end\n", ";def2-SVP"},
        // $dft without functional; the same basis twice is listed once
        {"$dft\n   gridsize m3\n$atoms\no 1 \\\n  basis =o def2-SVP\nh 2,3 \\\n  basis =h def2-SVP\n$end\n",
         "scf;def2-SVP"},
        // without $rij the functional piece follows the semicolon
        {"$dft\n functional tpss\n$end\n", ";tpss"},
        // commented-out groups count as absent
        {"#$disp3\n$end\n", ""},
    };
    for (const auto& c : cases) {
        std::ofstream("control") << c.control;
        std::string info = qx::pad_to(start, 400);
        i64 pos = i64(start.size()) + 1;
        qx::set_info("control", {}, info, pos, std::cout);
        EXPECT_EQ(std::string(qx::trim_right(info)), start + c.expected_tail) << c.control;
        EXPECT_EQ(pos, i64(std::string(qx::trim_right(info)).size()) + 1);
    }
    // a missing file only warns
    std::string info = qx::pad_to(start, 400);
    i64 pos = i64(start.size()) + 1;
    testing::internal::CaptureStdout();
    qx::set_info("nothere", {}, info, pos, std::cout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" COSMO WARNING: set_info: Cannot open file:nothere"),
              std::string::npos);
    // capacity: a piece that would reach column 400 is not appended; the basis list then ends with ";..."
    std::ofstream("control") << "$atoms\no 1 \\\n  basis =o " << std::string(40, 'x') << "\n$end\n";
    info = qx::pad_to(std::string(360, 'p'), 400);
    pos = 361;
    qx::set_info("control", {}, info, pos, std::cout);
    EXPECT_EQ(std::string(qx::trim_right(info)), std::string(360, 'p') + ";...");
    EXPECT_EQ(info.size(), 400u);
}

// ---------------------------------------------------------------------------------------------------------
// ccf

double decode5(const std::string& s, int c) {
    double v = 0;
    for (int k = 0; k < 5; ++k)
        v = v * 222 + (static_cast<unsigned char>(s[std::size_t(k)]) - 33 - c);
    return v;
}

TEST(Ccf, NumberCoding) {
    std::string s;
    i64 ierr = 0;
    qx::numtosstr(1234.5, s, 0, ierr, std::cout);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(decode5(s, 0), 41234500000.0);
    qx::numtosstr(1234.5, s, 1, ierr, std::cout);
    EXPECT_EQ(decode5(s, 1), 41234500000.0);
    // the perception library's decoder
    EXPECT_NEAR(qx::px::sstrtonum_px(s, 1), 1234.5, 1e-9);
    qx::numtosstr(0.05, s, 0, ierr, std::cout);
    EXPECT_NEAR(qx::px::sstrtonum_px(s, 0), 0.05, 1e-14);
    qx::numtosstr(0.001, s, 0, ierr, std::cout);
    EXPECT_EQ(ierr, 57);
}

class CcfFile : public ScratchDir {};

TEST_F(CcfFile, DecodesToTheWrittenValues) {
    // Water-like molecule with segments on three atoms, one atom (a dummy centre, charge 0) without any.
    std::vector<double> coord{0.1, -0.2, 0.3, 1.5, 1.2, -0.9, -1.4, 1.1, 0.8, 4.0, 4.0, 4.0};
    std::vector<i64> nuc{8, 1, 1, 0};
    std::vector<double> cosurf, qcos, ar, phi;
    std::vector<i64> iatsp;
    // segments around each of the first three atoms; the z-axis one has no azimuth
    const double dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6, 0.8, 0}, {-0.48, -0.6, 0.64}, {0, 0, -1}};
    double total = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 6; ++k) {
            const double r = 3.0 + 0.1 * k;
            for (int c = 0; c < 3; ++c)
                cosurf.push_back(coord[std::size_t(3 * a + c)] + r * dirs[k][c]);
            const double q = (a == 0 ? 0.02 : -0.01) + 0.001 * k;
            qcos.push_back(q);
            total += q;
            ar.push_back(0.5 + 0.1 * k);
            phi.push_back(-0.05 + 0.02 * k);
            iatsp.push_back(3 - a); // the atoms in reverse: the writer groups them
        }
    std::string info = qx::pad_to("prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0;", 400);
    const double energy = -76.0123456789, volume = 10.0 / 0.14818470928542016; // 10 A^3: start offset 0
    {
        i64 unit = qx::file_utils::open_seq("out.ccf", {.form = "formatted", .status = "replace"});
        qx::wrt_ccf(unit, info, 4, i64(qcos.size()), volume, energy, iatsp, cosurf, qcos, ar, phi, nuc, coord,
                    std::cout);
        qx::file_utils::releaseunit(unit);
    }
    const std::string text = slurp("out.ccf");
    const auto l = lines_of(text);
    ASSERT_EQ(l.size(), 4u + 4 + 18 + 4 + 18);
    EXPECT_EQ(l[0], "prog.: orvex;A-mat. vers.:1.0;cav. vers.:1.0; ADDCOL=-8");
    for (std::size_t k = 1; k < l.size(); ++k)
        for (unsigned char ch : l[k]) {
            EXPECT_GE(ch, 33) << "line " << k;
        }
    // alternating parity: line 4 offset 0, then 1, 0, ... (a digit of offset 1 is never the byte 33)
    EXPECT_EQ(l[4].size(), 35u);
    EXPECT_EQ(l[8].size(), 7u);
    EXPECT_EQ(l[26].size(), 7u);
    EXPECT_EQ(l[30].size(), 1u);
    for (std::size_t k = 4; k < l.size(); k += 2)
        for (unsigned char ch : l[k]) {
            EXPECT_GE(ch, 34) << "line " << k;
        }
    // the dummy centre's record (offset 0): charge 0, no segments
    EXPECT_EQ(l[7].substr(0, 4), "!!!!");

    std::istringstream in(text);
    int nat = 0, nseg = 0;
    qx::px::arr1<int, qx::px::maxat> ian{};
    qx::px::coords xyz{};
    double h1 = 0, h2 = 0, area = 0, charge = 0;
    qx::px::read_ccf_px(nat, nseg, in, -4, ian, h1, h2, xyz, qx::px::maxat, area, charge);
    ASSERT_EQ(nat, 4);
    EXPECT_EQ(nseg, 18);
    const double kcal = 627.51 * std::abs(energy);
    EXPECT_NEAR(-h1, kcal, 1e-5); // ten significant digits, the last one truncated
    EXPECT_NEAR(h2, 10.0, 1e-8);
    EXPECT_EQ(ian[1], 8);
    EXPECT_EQ(ian[2], 1);
    EXPECT_EQ(ian[4], 0);
    for (int a = 1; a <= 4; ++a)
        for (int c = 1; c <= 3; ++c)
            EXPECT_NEAR(xyz[a][c], coord[std::size_t(3 * (a - 1) + c - 1)] * bohr, 1e-4) << a << " " << c;
    double sum_area = 0;
    for (double x : ar)
        sum_area += x * bohr2;
    EXPECT_NEAR(area, sum_area, 0.02 * sum_area);
    // the decoded charge rounds to the molecular charge that the screening charges answer
    EXPECT_NEAR(charge, -total, 0.01);
    EXPECT_EQ(std::lround(charge), std::lround(-total));
}

// Only the writer's own suffix names the additional column: "ADDCOL" in the text before it is text.
TEST_F(CcfFile, AdditionalColumnFromTheSuffixOnly) {
    std::vector<double> coord{0, 0, 0}, cosurf{0, 0, 3, 0, 3, 0, 3, 0, 0}, qcos{-0.01, -0.02, 0.005},
        ar{0.5, 0.6, 0.7}, phi{0.1, -0.1, 0.05};
    std::vector<i64> nuc{8}, iatsp{1, 1, 1};
    std::vector<std::string> lines;
    for (const char* text : {"prog.: orvex;", "prog.: orvex;ADDCOL x ADDCOL=99 ADDCOL"}) {
        std::string info = qx::pad_to(text, 400);
        i64 unit = qx::file_utils::open_seq("a.ccf", {.form = "formatted", .status = "replace"});
        qx::wrt_ccf(unit, info, 1, 3, 100.0, -1.0, iatsp, cosurf, qcos, ar, phi, nuc, coord, std::cout);
        qx::file_utils::releaseunit(unit);
        const auto l = lines_of(slurp("a.ccf"));
        ASSERT_EQ(l.size(), 4u + 1 + 3 + 1 + 3) << text;
        EXPECT_EQ(l[0], std::string(text) + " ADDCOL=-8");
        if (!lines.empty()) {
            for (std::size_t k = 1; k < l.size(); ++k)
                EXPECT_EQ(l[k], lines[k]) << text << " line " << k;
        }
        lines = l;
    }
}

// The additional column holds the charge density averaged over neighbours within the Gaussian cut-off:
// two segments 0.3 A apart mix, a third 3.2 A away keeps its own density. Hand derivation with areas
// 0.1 A^2: r^2 + r_av^2 = 0.1/pi + 0.25, x = exp(-0.09 / that); sigma_av of the pair
// (0.002 - 0.001 x) / (0.1 (1 + x)) and (-0.001 + 0.002 x) / (0.1 (1 + x)), of the third 0.004.
TEST_F(CcfFile, AveragedChargeDensityColumn) {
    const std::vector<double> coord{0, 0, 0},
        cosurf{0, 0, 1.6 / bohr, 0.3 / bohr, 0, 1.6 / bohr, 0, 0, -1.6 / bohr}, qcos{0.002, -0.001, 0.0004},
        ar{0.1 / bohr2, 0.1 / bohr2, 0.1 / bohr2}, phi{0.01, 0.02, 0.03};
    const std::vector<i64> nuc{6}, iatsp{1, 1, 1};
    std::string info = qx::pad_to("prog.: orvex;", 400);
    const double volume = 10.0 / 0.14818470928542016; // 10 A^3: offset 0 on the counts line
    i64 unit = qx::file_utils::open_seq("avg.ccf", {.form = "formatted", .status = "replace"});
    qx::wrt_ccf(unit, info, 1, 3, volume, -1.0, iatsp, cosurf, qcos, ar, phi, nuc, coord, std::cout);
    qx::file_utils::releaseunit(unit);
    const auto l = lines_of(slurp("avg.ccf"));
    ASSERT_EQ(l.size(), 12u);
    const double x = std::exp(-0.09 / (0.1 / std::numbers::pi + 0.25));
    const double s1 = (0.002 - 0.001 * x) / (0.1 * (1 + x)), s2 = (-0.001 + 0.002 * x) / (0.1 * (1 + x));
    const double r4 = 100 * s1, r5 = 100 * s2; // the third, 0.4, lies between
    // the atom's additional record (offset 1): no sign flags, then |R4| + 0.1 and |R5| + 0.1 in three
    // digits each, the first three base-222 digits of the five-digit code
    const std::string& rec = l[8];
    ASSERT_EQ(rec.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(rec[0]), 34);
    for (auto [from, value] : {std::pair{1, r4 + 0.1}, std::pair{4, r5 + 0.1}}) {
        std::string five = rec.substr(std::size_t(from), 3) + std::string(2, char(34));
        const double v = decode5(five, 1);
        const double e = std::floor(v / 1e10) - 1;
        EXPECT_NEAR(std::fmod(v, 1e10) * std::pow(10.0, e - 9), value, 1e-4 * value) << from;
    }
    // one character per segment on the scale R5 .. R4, offsets 0, 1, 0
    const int third = int(std::lround((0.4 - r5) / (r4 - r5) * 221));
    EXPECT_EQ(l[9], std::string(1, char(33 + 221)));
    EXPECT_EQ(l[10], std::string(1, char(34)));
    EXPECT_EQ(l[11], std::string(1, char(33 + third)));
}

// A volume below 0.01 A^3 cannot be coded: the file ends after the energy line and the code is reported.
TEST_F(CcfFile, UncodableVolumeEndsTheFile) {
    const std::vector<double> coord{0, 0, 0}, cosurf{0, 0, 3}, qcos{-0.01}, ar{0.5}, phi{0.1};
    const std::vector<i64> nuc{8}, iatsp{1};
    std::string info = qx::pad_to("prog.: orvex;", 400);
    i64 unit = qx::file_utils::open_seq("v.ccf", {.form = "formatted", .status = "replace"});
    testing::internal::CaptureStdout();
    qx::wrt_ccf(unit, info, 1, 1, 0.005 / 0.14818470928542016, -1.0, iatsp, cosurf, qcos, ar, phi, nuc, coord,
                std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " COSMO: write_ccf error:  57\n");
    qx::file_utils::releaseunit(unit);
    const auto l = lines_of(slurp("v.ccf"));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "prog.: orvex; ADDCOL=-8");
}

TEST_F(CcfFile, SizeLimits) {
    // 49283 is the largest index two characters code: one more switches to the .cosmo layout under a
    // .cosmo name, and the writer refuses what the caller should not hand it.
    struct limit_case {
        i64 nps, natoms;
        bool switched;
    };
    for (const limit_case& c : {limit_case{49283, 3, false}, limit_case{49284, 3, true}, limit_case{10, 49284, true},
                                limit_case{49285, 3, true}}) {
        cm::cosmo_data s;
        testing::internal::CaptureStdout();
        EXPECT_EQ(qx::ccf_too_large(c.nps, c.natoms, s), c.switched) << c.nps;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.plaincosmo, c.switched);
        EXPECT_EQ(s.basename, c.switched ? "out.cosmo" : "out.ccf");
        if (c.switched) {
            EXPECT_EQ(out, " COSMO: too many segments or atoms for the ccf format, writing out.cosmo\n");
        }
    }
    // a .cosmo name stays as it is
    cm::cosmo_data s;
    s.basename = "result.cosmo";
    s.plaincosmo = true;
    EXPECT_FALSE(qx::ccf_too_large(60000, 3, s));
    EXPECT_EQ(s.basename, "result.cosmo");

    i64 unit = qx::file_utils::open_seq("big.ccf", {.form = "formatted", .status = "replace"});
    std::vector<i64> nsegat(4), nuc(3, 1), iatsp;
    std::vector<double> atomtab(9), segtab;
    std::string info = "x";
    i64 ierr = 0;
    testing::internal::CaptureStdout();
    qx::write_ccf(3, 49285, unit, nsegat, nuc, -1.0, 10.0, atomtab, segtab, iatsp, info, ierr, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: CCF files limited to 49284 atoms/segments\n");
    qx::file_utils::releaseunit(unit);
    EXPECT_EQ(ierr, 222);
    EXPECT_EQ(slurp("big.ccf"), "");
}

// ---------------------------------------------------------------------------------------------------------
// DCOSMO-RS

class SigmaPotentials : public ScratchDir {
protected:
    // A potential mu(sigma) = alpha sigma^2 + beta sigma + gamma on an even grid of 61 points from -0.03.
    static double mu(double s, double alpha, double beta, double gamma) { return (alpha * s + beta) * s + gamma; }
    static std::string potential(const std::string& header, double alpha, double beta, double gamma, int n = 61,
                                 double step = 0.001) {
        std::string t = header + "\n";
        char b[100];
        for (int i = 0; i < n; ++i) {
            const double s = -0.03 + step * i;
            std::snprintf(b, sizeof b, "%.17g %.17g\n", s, mu(s, alpha, beta, gamma));
            t += b;
        }
        return t;
    }
    static std::string head() { return "# units kcal/mol and A^2\nepsilon= 10.5\nc0= 2.5\nlambda_3= 0.1\n"; }
};

TEST_F(SigmaPotentials, QuadraticPotentialsReproducedExactly) {
    std::ofstream("pot") << head() << potential("# Sigma potential T=298.15 X= 1.0", 900.0, -20.0, 0.5)
                         << potential("# Sigma potential T=298.15 X= 1.0 Element 8", 400.0, 10.0, -0.25)
                         << potential("# Sigma potential Element=1", -300.0, 5.0, 0.0);
    i64 npot = 0, npoint = 0;
    double eps = 0, x = 0, temp = 0, svol = 0, sarea = 0, l3 = 0, c0 = 0;
    qx::fit_rspot_stati("pot", npot, npoint, eps, x, temp, svol, sarea, l3, c0, std::cout);
    EXPECT_EQ(npot, 3);
    EXPECT_EQ(npoint, 61);
    EXPECT_EQ(temp, 298.15);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(eps, 10.5);
    EXPECT_EQ(c0, 2.5);
    EXPECT_EQ(l3, 0.1);
    const i64 n = (npoint - 1) / 3;
    std::vector<double> coef(std::size_t(5 * n * npot));
    std::vector<i64> iatpot(4);
    std::vector<std::string> sym{"O", "h", "c", "h"};
    qx::fit_rspot("pot", coef, n, npoint, npot, 4, iatpot, sym, std::cout);
    EXPECT_EQ(iatpot, (std::vector<i64>{2, 3, 1, 3}));
    const double params[3][3] = {{900.0, -20.0, 0.5}, {400.0, 10.0, -0.25}, {-300.0, 5.0, 0.0}};
    for (int p = 0; p < 3; ++p) {
        const auto c = std::span<const double>(coef).subspan(std::size_t(5 * n * p), std::size_t(5 * n));
        for (double s = -0.03; s <= 0.03 + 1e-12; s += 0.00037) {
            double v = 0, d = 0;
            i64 st = 0;
            qx::eval_spline(s, v, d, c, n, st, std::cout);
            EXPECT_EQ(st, 0);
            EXPECT_NEAR(v, mu(s, params[p][0], params[p][1], params[p][2]), 1e-12) << p << " " << s;
            EXPECT_NEAR(d, 2 * params[p][0] * s + params[p][1], 1e-12) << p << " " << s;
        }
        // clamped outside the range
        double v = 0, d = 1;
        i64 st = 0;
        testing::internal::CaptureStdout();
        qx::eval_spline(0.05, v, d, c, n, st, std::cout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "   warning: cosmo sigma out of range      0.0500000(max.      0.0300000)\n");
        EXPECT_EQ(st, -1);
        EXPECT_EQ(d, 0.0);
        EXPECT_NEAR(v, mu(0.03, params[p][0], params[p][1], params[p][2]), 1e-12);
        testing::internal::CaptureStdout();
        qx::eval_spline(-0.04, v, d, c, n, st, std::cout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(st, -2);
        EXPECT_NEAR(v, mu(-0.03, params[p][0], params[p][1], params[p][2]), 1e-12);
    }
}

TEST_F(SigmaPotentials, FileErrors) {
    const std::string good = potential("# Sigma potential T= 300.0 X= 1.0", 1.0, 0.0, 0.0);
    struct error_case {
        const char* name;
        std::string text;
        const char* message;
    };
    std::string uneven = head() + "# Sigma potential T= 300.0 X= 1.0\n";
    for (int i = 0; i < 61; ++i)
        uneven += std::to_string(-0.03 + 0.001 * i + (i == 30 ? 0.0004 : 0.0)) + " 1.0\n";
    const std::vector<error_case> cases = {
        {"data before the header", head() + "0.1 0.2\n" + good, "COSMO: ERROR: pot. data before the first Sigma potential header in pot. file"},
        {"no header at all", head(), "ERROR: COSMO: cannot read T=... from pot. file"},
        {"no units", "epsilon= 3\n" + good, "COSMO ERROR: cannot find unit definition"},
        {"no X", head() + potential("# Sigma potential T= 300.0", 1, 0, 0), "ERROR: COSMO: cannot read X=... from pot. file"},
        {"uneven sigma", uneven, "COSMO ERROR: sigma values of the pot. file are not evenly spaced"},
        {"two defaults", head() + good + good, "DCOSMO-RS potential file error"},
        {"short potential", head() + good + potential("# Sigma potential Element 8", 1, 0, 0, 60),
         "ERROR: COSMO: cannot get all points of pot number:   2"},
        {"unknown atom", head() + good, "COSMO: Cannot get atom number of zz"},
        // values that are no finite numbers stop where they are read, with the file, the line and the word
        {"temperature nan", head() + potential("# Sigma potential T= nan X= 1.0", 1, 0, 0),
         "the pot. file pot, line \"# Sigma potential T= nan X= 1.0\": T \"nan\" is not a finite number"},
        {"epsilon inf", "# units kcal/mol and A^2\nepsilon= inf\nc0= 2.5\n" + good,
         "the pot. file pot, line \"epsilon= inf\": epsilon \"inf\" is not a finite number"},
        // values outside what the quantity can be stop where they are read, naming it (a negative T was
        // read and then reported as "cannot read T=")
        {"epsilon below one", "# units kcal/mol and A^2\nepsilon= 0.5\nc0= 2.5\n" + good,
         "the pot. file pot, line \"epsilon= 0.5\": epsilon \"0.5\" is outside 1 <= epsilon"},
        {"temperature negative", head() + potential("# Sigma potential T= -5 X= 1.0", 1, 0, 0),
         "line \"# Sigma potential T= -5 X= 1.0\": T \"-5\" is outside 0 <= T < 99999.995"},
        {"temperature beyond its field", head() + potential("# Sigma potential T= 1e308 X= 1.0", 1, 0, 0),
         "is outside 0 <= T < 99999.995"},
        {"mole fraction negative", head() + potential("# Sigma potential T= 300 X= -0.5", 1, 0, 0),
         "line \"# Sigma potential T= 300 X= -0.5\": X \"-0.5\" is outside 0 <= X"},
        {"mu overflow", head() + "# Sigma potential T= 300.0 X= 1.0\n-0.03 1e999\n" + good.substr(good.find('\n', good.find('\n') + 1) + 1),
         "the pot. file pot, line \"-0.03 1e999\": mu \"1e999\" is not a finite number"},
    };
    for (const auto& c : cases) {
        std::ofstream("pot") << c.text;
        testing::internal::CaptureStdout();
        std::string what;
        try {
            i64 npot = 0, npoint = 0;
            double eps = 0, x = 0, temp = 0, svol = 0, sarea = 0, l3 = 0, c0 = 0;
            qx::fit_rspot_stati("pot", npot, npoint, eps, x, temp, svol, sarea, l3, c0, std::cout);
            const i64 n = (npoint - 1) / 3;
            std::vector<double> coef(std::size_t(5 * n * npot));
            std::vector<i64> iatpot(1);
            std::vector<std::string> sym{"zz"};
            qx::fit_rspot("pot", coef, n, npoint, npot, 1, iatpot, sym, std::cout);
        } catch (const qx::fatal& e) {
            what = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what << "\n" << out;
    }
    // an empty line ends the reading: the potential after it is ignored
    std::ofstream("pot") << head() << good << "\n" << potential("# Sigma potential Element 8", 1, 0, 0, 3);
    i64 npot = 0, npoint = 0;
    double eps = 0, x = 0, temp = 0, svol = 0, sarea = 0, l3 = 0, c0 = 0;
    qx::fit_rspot_stati("pot", npot, npoint, eps, x, temp, svol, sarea, l3, c0, std::cout);
    EXPECT_EQ(npot, 1);
    EXPECT_EQ(npoint, 61);
    EXPECT_EQ(temp, 300.0);
}

// Points beyond the last knot are left out with a notice; a keyword value that cannot be read is only
// reported; sigma exactly at the end of the range is inside it; an element given two potentials stops.
TEST_F(SigmaPotentials, SkippedPointsUnreadableKeywordRangeEndAndDoubleElement) {
    std::ofstream("pot") << "# units kcal/mol and A^2\nc0= many\n"
                         << potential("# Sigma potential T= 298.15 X= 1.0", 900.0, -20.0, 0.5, 62);
    i64 npot = 0, npoint = 0;
    double eps = 0, x = 0, temp = 0, svol = 0, sarea = 0, l3 = 0, c0 = 7.0;
    testing::internal::CaptureStdout();
    qx::fit_rspot_stati("pot", npot, npoint, eps, x, temp, svol, sarea, l3, c0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "COSMO: cannot read c0 from filepot\n");
    EXPECT_EQ(c0, 7.0);
    EXPECT_EQ(npoint, 62);
    const i64 n = (npoint - 1) / 3;
    std::vector<double> coef(std::size_t(5 * n));
    std::vector<i64> iatpot(1);
    std::vector<std::string> sym{"o"};
    testing::internal::CaptureStdout();
    qx::fit_rspot("pot", coef, n, npoint, npot, 1, iatpot, sym, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "COSMO: skiping the last  1 pot. data points in the fit\n");
    double v = 0, d = 0;
    i64 st = 9;
    qx::eval_spline(0.03, v, d, coef, n, st, std::cout);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(v, mu(0.03, 900.0, -20.0, 0.5), 1e-12);
    EXPECT_NEAR(d, 2 * 900.0 * 0.03 - 20.0, 1e-9);

    std::ofstream("pot") << head() << potential("# Sigma potential T= 298.15 X= 1.0", 1, 0, 0)
                         << potential("# Sigma potential Element 8", 1, 0, 0)
                         << potential("# Sigma potential Element 8", 2, 0, 0);
    testing::internal::CaptureStdout();
    std::string what;
    try {
        qx::fit_rspot_stati("pot", npot, npoint, eps, x, temp, svol, sarea, l3, c0, std::cout);
        std::vector<double> c3(std::size_t(5 * 20 * npot));
        qx::fit_rspot("pot", c3, 20, npoint, npot, 1, iatpot, sym, std::cout);
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("DCOSMO-RS potential file error: the element   8 has been defined twice\n"), std::string::npos)
        << out;
    EXPECT_NE(what.find("DCOSMO-RS potential file error"), std::string::npos) << what;
}

// The settings reader takes the potentials, the file's permittivity for an unset one, and polscal.
TEST_F(SigmaPotentials, SettingsReaderSetsTheTermUp) {
    std::ofstream("pot") << "# units kcal/mol and A^2\nepsilon= 10.5\nc0= 2.5\nlambda_3= 0.1\nsum_x_vol= 20\n"
                            "sum_x_area= 30\n"
                         << potential("# Sigma potential T= 298.15 X= 1.0", 900.0, -20.0, 0.5);
    std::ofstream("control") << "$cosmo\n$dcosmo_rs file=pot\n  polscal= 1.25\n$cosmo_atoms\no 1 \\\n radius=1.72\n$end\n";
    cm::cosmo_data c;
    const std::vector<std::string> symbols{"o"};
    testing::internal::CaptureStdout();
    cm::init_cosmo_data("control", qx::mpiparam{}, 1, 1, symbols, c, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(c.dcosmo_rs);
    EXPECT_EQ(c.epsilon, 10.5);
    EXPECT_EQ(c.fepsi, 1.0);
    EXPECT_NEAR(c.fcrs, 9.5 / 11.0, 1e-15);
    EXPECT_EQ(c.polscal, 1.25);
    EXPECT_EQ(c.c0, 2.5);
    EXPECT_EQ(c.nspline, 20);
    EXPECT_EQ(c.npot, 1);
    EXPECT_EQ(c.iatpot, std::vector<i64>{1});
    EXPECT_EQ(c.spotc.size(), 100u);
    EXPECT_TRUE(c.rs_comb);
    EXPECT_EQ(c.temperature, 298.15);
    EXPECT_NE(out.find("    DCOSMO-RS switched on \n    polscal :     1.2500000\n"), std::string::npos) << out;

    // only the group's first keyword line (comments passed over) may set polscal; any other line there
    // ends the reading without complaint
    std::ofstream("control") << "$cosmo\n$dcosmo_rs file=pot\n# scaled below\n  scale\n  polscal= 1.25\n"
                                "$cosmo_atoms\no 1 \\\n radius=1.72\n$end\n";
    cm::cosmo_data d;
    testing::internal::CaptureStdout();
    cm::init_cosmo_data("control", qx::mpiparam{}, 1, 1, symbols, d, false);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(d.dcosmo_rs);
    EXPECT_EQ(d.polscal, 1.0);
    EXPECT_NE(said.find("    polscal :     1.0000000\n"), std::string::npos) << said;
}

// Result and sigma-file names longer than their field are refused, not cut.
TEST_F(SigmaPotentials, LongNamesRefused) {
    for (const char* group : {"$cosmo_out file=", "$dcosmo_rs file="}) {
        std::ofstream("control") << "$cosmo\n" << group << std::string(200, 'x') << ".cosmo\n$cosmo_atoms\no 1 \\\n radius=1.72\n$end\n";
        cm::cosmo_data c;
        const std::vector<std::string> symbols{"o"};
        testing::internal::CaptureStdout();
        std::string what;
        try {
            cm::init_cosmo_data("control", qx::mpiparam{}, 1, 1, symbols, c, false);
        } catch (const qx::fatal& e) {
            what = e.what();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_NE(what.find("COSMO ERROR: file name too long in "), std::string::npos) << group << what;
    }
}

TEST(DcosmoRs, TermAgainstItsClosedForms) {
    // mu(sigma) = 900 sigma^2 for every atom, fitted from an exact table.
    const i64 n = 20;
    std::vector<double> x(std::size_t(n + 1)), y(std::size_t(n + 1)), coef(std::size_t(5 * n));
    for (i64 j = 0; j <= n; ++j) {
        x[std::size_t(j)] = -0.03 + 0.003 * double(j);
        y[std::size_t(j)] = 900.0 * x[std::size_t(j)] * x[std::size_t(j)];
    }
    qx::fit_cr_spline(x, y, n, coef);
    const std::vector<double> ar{4.0, 8.0, 2.0}, q0{0.01, -0.02, 0.004};
    const std::vector<i64> iatpot{1, 1}, iatsp{1, 2, 1};
    auto expected_s = [&](double polscal, double f, double c0) {
        double s = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double a = ar[i] * bohr2, sg = q0[i] / a;
            s += a * (polscal * 900.0 * sg * sg - (1 - f) * c0 * sg * sg) / 627.51;
        }
        return s;
    };
    std::vector<double> q = q0;
    double e = 0;
    // f = 1: only the potential; energy only leaves the charges alone
    qx::cosmo_rs({}, ar, q, true, -0.01, e, true, 1.3, 3, 1.0, coef, iatpot, n, iatsp, 2.0, std::cout);
    EXPECT_NEAR(e, -0.01 + expected_s(1.3, 1.0, 2.0), 1e-14);
    EXPECT_EQ(q, q0);
    // polscal 0: only the c0 term
    qx::cosmo_rs({}, ar, q, true, -0.01, e, true, 0.0, 3, 0.8, coef, iatpot, n, iatsp, 2.0, std::cout);
    EXPECT_NEAR(e, 0.8 * -0.01 + expected_s(0.0, 0.8, 2.0), 1e-14);
    // no segments
    qx::cosmo_rs({}, ar, q, true, -0.01, e, true, 1.0, 0, 0.8, coef, iatpot, n, iatsp, 2.0, std::cout);
    EXPECT_EQ(e, 0.8 * -0.01);
    // the charges: with A = diag(2, 4, 1) the new charges are -phi_i / A_ii + f q_i
    const std::vector<double> factor{1 / std::sqrt(2.0), 0.0, 0.5, 0.0, 0.0, 1.0};
    qx::cosmo_rs(factor, ar, q, true, -0.01, e, false, 1.0, 3, 0.8, coef, iatpot, n, iatsp, 0.0, std::cout);
    const double diag[3] = {2.0, 4.0, 1.0};
    for (std::size_t i = 0; i < 3; ++i) {
        const double a = ar[i] * bohr2, sg = q0[i] / a;
        EXPECT_NEAR(q[i], -(1800.0 * sg / 627.51) / diag[i] + 0.8 * q0[i], 1e-12) << i;
    }
}

// ---------------------------------------------------------------------------------------------------------
// result block

TEST(CosmoResultBlock, MatchesLayout) {
    cm::cosmo_data s;
    cm::cosmo_arrays a;
    a.nps = 4;
    a.npspher = 2;
    s.epsilon = 78.39;
    s.fepsi = 77.39 / 78.89;
    s.disex2 = 3.5;
    s.area = 60.25;
    s.volume = 45.5;
    s.freq_dist_step = true;
    std::vector<std::string> sym;
    std::vector<double> rad;
    for (int i = 1; i <= 60; ++i) {
        if (i <= 6) {
            sym.push_back("c"), rad.push_back(2.00);
        } else if (i == 7 || i == 8 || i == 10) {
            sym.push_back("h"), rad.push_back(1.30);
        } else if (i == 9) {
            sym.push_back("o"), rad.push_back(1.72);
        } else if (i % 2 == 1) {
            sym.push_back("h"), rad.push_back(1.10);
        } else {
            sym.push_back("cl"), rad.push_back(1.75);
        }
    }
    for (double r : rad)
        s.srad.push_back(s.rsolv + r / bohr);
    std::vector<double> coord(180, 0.0);
    testing::internal::CaptureStdout();
    qx::wrt_cos_res(-76.0, -0.005, -0.0002, 0.0, -0.01, 0.002, sym, coord, "no", true, true, s, a);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string bar = " " + std::string(78, '=') + "\n";
    const std::string expected = bar + "                                  COSMO RESULTS\n" + bar +
                                 "  PARAMETER:\n"
                                 "    nppa:      1082\n"
                                 "    nspa:        92\n"
                                 "    nsph:        32\n"
                                 "    nps:          4\n"
                                 "    npspher:      2\n"
                                 "    disex:   10.0000    \n"
                                 "    disex2:  3.50000    \n"
                                 "    rsolv [A]: 1.3000\n"
                                 "    routf:     0.8500\n"
                                 "    phsran:    0.0    \n"
                                 "    ampran:   0.10E-04\n"
                                 "    cavity:  closed\n"
                                 "    epsilon:    78.390\n"
                                 "    refind:     1.300\n"
                                 "    fepsi:      0.9809862\n"
                                 "    refind:  1.300\n"
                                 "    fn2:      0.3150685\n"
                                 "  CAVITY VOLUME/AREA [a.u.]:\n"
                                 "    surface: V1.0, A matrix: V1.0\n"
                                 "    area:    60.25\n"
                                 "    volume:    45.50\n"
                                 "  SCREENING CHARGE:\n"
                                 "    cosmo      :  -0.010000\n"
                                 "    correction :   0.002000\n"
                                 "    total      :  -0.008000\n"
                                 "  ENERGIES [a.u.]:\n"
                                 "    Total energy            =     -76.0000000000000\n"
                                 "    Total energy + OC corr. =      -76.0002000000\n"
                                 "    Dielectric energy       =       -0.0050000000\n"
                                 "    Diel. energy + OC corr. =       -0.0052000000\n"
                                 "  ELEMENT RADIUS [A]: ATOM LIST\n"
                                 "    c  2.00: 1-6\n"
                                 "    h  1.30: 7,8,10\n"
                                 "    o  1.72: 9\n"
                                 "    h  1.10: 11,13,15,17,19,21,23,25,27,29,31,33,35,37,39,41,43,45,47,49,51,53,\n"
                                 "             55,57,59\n"
                                 "    cl 1.75: 12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48,50,52,54,\n"
                                 "             56,58,60\n" +
                                 bar;
    EXPECT_EQ(out, expected);
}

// The solvent radius and the outer-cavity factor in their seven columns where those hold them, and
// wider beyond (asterisks before: rsolv from 100 A, routf from 100 and up to -10).
TEST(CosmoResultBlock, SolventRadiusAndOuterFactorBeyondTheirColumns) {
    struct wide_case {
        double rsolv_angstrom, routf;
        const char *rsolv_line, *routf_line;
    };
    for (const wide_case& c : {wide_case{99.9999, 99.9999, "    rsolv [A]:99.9999\n", "    routf:    99.9999\n"},
                               wide_case{5000.0, 1.0e306, "    rsolv [A]: 5000.0000\n", "    routf:     1.0000E+306\n"},
                               wide_case{150.0, -20.0, "    rsolv [A]:  150.0000\n", "    routf:    -2.0000E+001\n"}}) {
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        s.rsolv = c.rsolv_angstrom / qx::cosmo_bohr;
        s.routf = c.routf;
        s.srad = {s.rsolv + 1.72 / bohr};
        testing::internal::CaptureStdout();
        qx::wrt_cos_res(-76.0, -0.005, 0.0, 0.0, 0.0, 0.0, std::vector<std::string>{"o"}, std::vector<double>{0, 0, 0},
                        "no", false, false, s, a);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.rsolv_line), std::string::npos) << out;
        EXPECT_NE(out.find(c.routf_line), std::string::npos) << out;
        EXPECT_EQ(out.find('*'), std::string::npos) << out;
    }
}

// The DCOSMO-RS block: its title from column 1, the term's settings and the combinatorial contribution
// G = R T [(a0 - a1 - l3) ln V + a2 (ln q + 1 - q) + a1 (1 + ln r - r)] / 627.51.
TEST(CosmoResultBlock, DcosmoRsBlock) {
    cm::cosmo_data s;
    cm::cosmo_arrays a;
    s.dcosmo_rs = s.rs_comb = true;
    s.solvdat = "water.pot";
    s.fcrs = 0.75;
    s.c0 = 2.5;
    s.nspline = 20;
    s.temperature = 298.15;
    s.sum_x_vol = 30.0;
    s.sum_x_area = 60.0;
    s.lambda_3 = 0.2;
    s.area = 150.0;
    s.volume = 170.0;
    s.srad = {s.rsolv + 1.72 / bohr};
    testing::internal::CaptureStdout();
    qx::wrt_cos_res(-76.0, -0.01, -0.0003, -0.0002, -0.004, 0.0038, std::vector<std::string>{"o"},
                    std::vector<double>{0, 0, 0}, "no", true, true, s, a);
    const std::string out = testing::internal::GetCapturedStdout();
    const double v = 170.0 * 0.14818470928542016, q = 150.0 * bohr2 / 60.0, r = v / 30.0;
    const double g = 0.00198751954 * 298.15 *
                     ((-0.33 - 0.35 - 0.2) * std::log(v) + 0.1 * (std::log(q) + 1 - q) + 0.35 * (1 + std::log(r) - r)) /
                     627.51;
    char gline[120];
    std::snprintf(gline, sizeof gline, "    Combinatorial contribution of the solute =%17.10f\n", g);
    for (const std::string& l :
         {std::string(" " + std::string(78, '=') + "\n DCOSMO-RS RESULTS\n"), std::string("    DCOSMO-RS pot. file: water.pot\n"),
          std::string("    fcrs:      0.7500000\n    c0 [kcal A**2/mol/e**2]:      2.5000000\n"),
          std::string("    number of splines per pot.:  20\n    data intervals per spline:   3\n"),
          std::string("    sum_x_vol [A**3]:     30.0000000\n    sum_x_area [A**2]:     60.0000000\n"
                      "    lambda_3:      0.2000000\n    T[K]:   298.15\n"),
          std::string("    total      :  -0.000200\n (correction on the COSMO level)\n"),
          std::string("    Outlying charge corr. (COSMO)    =   -0.0003000000000\n"
                      "    Outlying charge corr. (DCOSMO-RS)=   -0.0002000000000\n"),
          std::string(gline),
          std::string("    (at inf. dil. in the mixture/pure solvent. Not included in the total energy above)\n")})
        EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    EXPECT_EQ(out.find("Dielectric energy"), std::string::npos);
}

TEST(CosmoResultBlock, PermittivityAndDensityCavityTable) {
    struct eps_case {
        double epsilon, fepsi;
        const char* line;
    };
    // a DCOSMO-RS run solves the charges as a conductor (fepsi 1) for a finite solvent: infinity is shown
    // beyond F9.3 (asterisks before) in the wider form
    for (const eps_case& c : {eps_case{-1.0, 1.0, "    epsilon: infinity\n"}, eps_case{78.39, 1.0, "    epsilon: infinity\n"},
                              eps_case{78.39, 0.98, "    epsilon:    78.390\n"},
                              eps_case{1.0e5, 0.999985, "    epsilon:  1.000000000000000E+005\n"}}) {
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        s.epsilon = c.epsilon;
        s.fepsi = c.fepsi;
        s.isodens = true;
        s.deniso = {0.001, 0.001};
        s.srad = {s.rsolv + 1.72 / bohr, s.rsolv + 1.30 / bohr};
        // atom 1: segments at 2 and 4 bohr; atom 2 none
        a.nps = 2;
        a.cosurf = {0, 0, 2, 0, 4, 0};
        a.iatsp = {1, 1, 1, 2};
        testing::internal::CaptureStdout();
        qx::wrt_cos_res(-76.0, -0.005, 0.0, 0.0, 0.0, 0.0, std::vector<std::string>{"o", "h"},
                        std::vector<double>{0, 0, 0, 0, 0, 5}, "no", true, true, s, a);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("    dx [A]:      0.300\n    nspa:        92\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  ELEMENT RADIUS [A] ISODENSITY [a.u.]: ATOM LIST\n"), std::string::npos);
        EXPECT_NE(out.find("   ATOM; AV. RADIUS; MAX. RADIUS; MIN. RADIUS - values in A\n"
                           "    1 o    1.59   2.12   1.06\n ===="),
                  std::string::npos)
            << out;
    }
}

// Density-based cavities: the isodensity value joins the group prefix (17 characters, so a long list
// continues under 17 blanks) and splits groups of one element; the isorad table gives the deviation
// av + rsolv - srad beside the distances.
TEST(CosmoResultBlock, IsodensityGroupsAndIsoradDeviation) {
    {
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        s.isodens = true;
        s.nbasgrd = 5000;
        std::vector<std::string> sym(60, "h");
        for (int i = 1; i <= 60; ++i) {
            s.srad.push_back(s.rsolv + 1.30 / bohr);
            s.deniso.push_back(i % 2 == 1 ? 0.001 : 0.002);
        }
        testing::internal::CaptureStdout();
        qx::wrt_cos_res(-1.0, 0.0, 0.0, 0.0, 0.0, 0.0, sym, std::vector<double>(180, 0.0), "no", true, true,
                        s, a);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string pad(21, ' ');
        for (const std::string& l :
             {std::string("    dx [A]:      0.300\n    bas. grd. points:   5000\n    nspa:        92\n"),
              "  ELEMENT RADIUS [A] ISODENSITY [a.u.]: ATOM LIST\n"
              "    h  1.30 .10E-02: 1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39,41,\n" +
                  pad +
                  "43,45,47,49,51,53,55,57,59\n"
                  "    h  1.30 .20E-02: 2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,\n" +
                  pad + "42,44,46,48,50,52,54,56,58,60\n"})
            EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    }
    {
        cm::cosmo_data s;
        cm::cosmo_arrays a;
        s.isorad = true;
        s.deniso = {0.001, 0.002}; // not compared without isodens: one group
        s.srad = {s.rsolv + 1.72 / bohr, s.rsolv + 1.72 / bohr};
        // atom 1: segments at 2 and 4 bohr, so av = 3 bohr and the deviation 3 - 1.72 / bohr bohr
        a.nps = 2;
        a.cosurf = {0, 0, 2, 0, 4, 0};
        a.iatsp = {1, 1};
        testing::internal::CaptureStdout();
        qx::wrt_cos_res(-1.0, 0.0, 0.0, 0.0, 0.0, 0.0, std::vector<std::string>{"o", "o"},
                        std::vector<double>(6, 0.0), "no", true, true, s, a);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("  ELEMENT RADIUS [A]: ATOM LIST\n    o  1.72: 1,2\n"
                           "   ATOM; AV. RADIUS; DEVIATION; MAX. RADIUS; MIN. RADIUS - values in A\n"
                           "    1 o    1.59  -0.13   2.12   1.06\n ===="),
                  std::string::npos)
            << out;
    }
}

} // namespace
