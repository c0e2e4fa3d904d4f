// The $point_charges reader, the duplicate check and symmetry orbits, the induced-moment sets, the sites'
// energy with the nuclei and the set-up entry.
#include "orvexlib/embedding_sites.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "../support/atoms.hpp"
#include "../support/fatal_capture.hpp"
#include "../support/runtime.hpp"
#include "intlib/oneint_kernels.hpp"
#include "intlib/stv.hpp"
#include "intlib/symoneint.hpp"
#include "orvexlib/embedding_input.hpp"
#include "symlib/point_group.hpp"
#include "utilib/file_utils.hpp"

namespace {

using qx::type_multmom::multmom;

const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Diagonal operations (column-major 3x3): enough for Ci, C2v (z axis) and D2h.
std::vector<double> diagonal_ops(const std::vector<std::array<int, 3>>& signs) {
    std::vector<double> ops;
    for (const auto& s : signs) {
        const std::vector<double> m = {double(s[0]), 0, 0, 0, double(s[1]), 0, 0, 0, double(s[2])};
        ops.insert(ops.end(), m.begin(), m.end());
    }
    return ops;
}
const std::vector<double> ci = diagonal_ops({{1, 1, 1}, {-1, -1, -1}});
const std::vector<double> c2v = diagonal_ops({{1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}});
const std::vector<double> d2h = diagonal_ops({{1, 1, 1},
                                              {-1, -1, 1},
                                              {-1, 1, -1},
                                              {1, -1, -1},
                                              {-1, -1, -1},
                                              {1, 1, -1},
                                              {1, -1, 1},
                                              {-1, 1, 1}});

using qx_test::atoms;

struct read_result {
    multmom set;
    qx::pe_data::pe_record pe;
    bool self = false;
    std::string out, stop = "(no stop)";
};

// Reads the group from a control file in a scratch directory (extra files beside it).
read_result read_group(const std::string& control, const std::vector<double>& ops = identity,
                       std::int64_t listing = 0,
                       const std::vector<std::pair<std::string, std::string>>& files = {}) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", control);
    for (const auto& [n, t] : files)
        qx_test::write_file(n, t);
    read_result r;
    qx::readpointcharges_args a;
    a.control = "control";
    a.ops = ops;
    a.nop = static_cast<std::int64_t>(ops.size() / 9);
    a.listing = listing;
    std::vector<multmom> ind;
    std::ostringstream out;
    r.stop = qxtest::fatal_text([&] { qx::readpointcharges(r.set, ind, r.pe, r.self, a, out); });
    r.out = out.str();
    return r;
}

TEST(PointChargeReader, OptionsAndSiteLines) {
    auto r = read_group("$point_charges thr=0.5 mxrank=1 list\n 0 0 1  1.0  0.1 0.2 0.3\n$end\n");
    ASSERT_EQ(r.stop, "(no stop)");
    EXPECT_EQ(r.set.mxrank, 1);
    EXPECT_EQ(r.set.nvalues, 4);
    EXPECT_EQ(r.set.nsites, 1);
    EXPECT_DOUBLE_EQ(r.set.moment(1, 4), 0.3);
    EXPECT_NE(r.out.find(" distance threshold set to   0.50D+00"), std::string::npos);
    EXPECT_NE(r.out.find("           x             y             z           charge"), std::string::npos)
        << "list prints the sites";

    // option names are case-sensitive; the value of an option given twice is its last
    r = read_group("$point_charges MXRANK=1 thr 0.1 thr=0.2\n 0 0 1 1.0\n$end\n");
    EXPECT_EQ(r.set.mxrank, 0);
    EXPECT_NE(r.out.find("0.20D+00"), std::string::npos);

    // values in Fortran exponent notation, on the group line and on the site lines
    r = read_group("$point_charges thr 2.5d-2\n 0 0 1.0D+00 -5.0d-1\n$end\n");
    ASSERT_EQ(r.stop, "(no stop)");
    EXPECT_NE(r.out.find(" distance threshold set to   0.25D-01"), std::string::npos) << r.out;
    EXPECT_DOUBLE_EQ(r.set.xyz[2], 1.0);
    EXPECT_DOUBLE_EQ(r.set.moment(1, 1), -0.5);

    // Gaussian sites: one exponent behind the moments, used for every rank
    r = read_group("$point_charges gaussians mxrank 1\n 0 0 1 1.0 0 0 0.5 2.5 99\n$end\n");
    ASSERT_EQ(r.stop, "(no stop)");
    EXPECT_TRUE(r.set.gaussian && r.pe.gaussians);
    EXPECT_DOUBLE_EQ(r.set.exponent(1, 1), 2.5);
    EXPECT_DOUBLE_EQ(r.set.exponent(1, 2), 2.5);

    // the polarizable-embedding options land in the record
    r = read_group("$point_charges mmdamp nomb rmin=0.5 rmax 20 longprint 2 iskip=1 ccdens keeprmat\n 0 0 1 1\n$end\n");
    EXPECT_TRUE(r.pe.mmdamp && r.pe.nomb && r.pe.keeprmat && !r.pe.ccdens);
    EXPECT_DOUBLE_EQ(r.pe.rmin, 0.5);
    EXPECT_DOUBLE_EQ(r.pe.rmax, 20.0);
    EXPECT_EQ(r.pe.longprint, 2);
    EXPECT_EQ(r.pe.iskip, 1);
}

TEST(PointChargeReader, Stops) {
    const std::pair<std::string, std::string> cases[] = {
        {"$point_charges mxrank=4\n 0 0 1 1\n$end\n", "illegal value for mxrank in $point_charges."},
        {"$point_charges mxrank\n 0 0 1 1\n$end\n", "fatal error reading mxrank in $point_charges."},
        {"$point_charges iskip 3\n 0 0 1 1\n$end\n", "iskip set to an unsupported option!"},
        {"$point_charges mxrank=1.5\n 0 0 1 1\n$end\n", "fatal error reading mxrank in $point_charges."},
        {"$point_charges thr=abc\n 0 0 1 1\n$end\n", "reading thr in point_charges"},
        {"$point_charges skipcharge\n 0 0 1 1\n$end\n", "reading skipcharge in point_charges"},
        {"$point_charges rmax x\n 0 0 1 1\n$end\n", "error reading $point_charges."},
        {"$point_charges mxrank 1\n 0 0 1 1 0 0\n$end\n", "error reading point charges site"},
        {"$point_charges mxrank 1 gaussians\n 0 0 1 1 0 0 0\n$end\n", "error reading point charges site"},
        {"$point_charges\n 0 0 1 1\n\n 0 0 2 1\n$end\n", "error reading point charges site"},
        {"$point_charges\n 0 0 1 x\n$end\n", "error reading point charges site"},
        {"$point_charges\n# nothing\n$end\n", "found $point_charges but no sites"},
        {"$point_charges selfenergy gaussians\n 0 0 1 1 1\n$end\n",
         "Self interaction not implemented for gaussian charges"},
    };
    for (const auto& [control, message] : cases)
        EXPECT_EQ(read_group(control).stop, message) << control;
    // the file ends before the group does; file= names a file without the group
    EXPECT_EQ(read_group("$point_charges\n 0 0 1 1\n").stop,
              "error reading point charges site: the file ends inside $point_charges");
    EXPECT_EQ(
        read_group("$point_charges file=sites\n$end\n", identity, 0, {{"sites", "$title\n 0 0 1 1\n$end\n"}})
            .stop,
        "point charges not found in input file");
    EXPECT_EQ(read_group("$point_charges file=missing\n$end\n").stop,
              "point charges not found in input file");
}

// A value of the group that reads as a number but not as a finite one stops where it is read, with the
// file and the line, whatever the field: an option, a position, a moment, an exponent; so does an option
// outside what it can be. An integer option that meets a word that is no integer stops with the option's
// own message, as it does for a word that is no number. A Gaussian site needs a positive exponent: its
// density and potential have none otherwise.
TEST(PointChargeReader, NumbersThatAreNotFiniteStop) {
    const auto stop = [](const std::string& line, const std::string& word, const std::string& field = "") {
        return "$point_charges in control, line \"" + line + "\": " + (field.empty() ? "" : field + " ") + "\"" +
               word + "\" is not a finite number";
    };
    const auto outside = [](const std::string& line, const std::string& field, const std::string& word,
                            const std::string& bounds) {
        return "$point_charges in control, line \"" + line + "\": " + field + " \"" + word + "\" is outside " + bounds;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"$point_charges thr nan\n 0 0 1 1\n", stop("$point_charges thr nan", "nan", "thr")},
        {"$point_charges list skipcharge=-inf\n 0 0 1 1\n",
         stop("$point_charges list skipcharge=-inf", "-inf", "skipcharge")},
        {"$point_charges rmin=1d999\n 0 0 1 1\n", stop("$point_charges rmin=1d999", "1d999", "rmin")},
        {"$point_charges rmax inf\n 0 0 1 1\n", stop("$point_charges rmax inf", "inf", "rmax")},
        {"$point_charges mxrank=nan\n 0 0 1 1\n", "fatal error reading mxrank in $point_charges."},
        {"$point_charges longprint inf\n 0 0 1 1\n", "error reading $point_charges."},
        {"$point_charges iskip=2.5\n 0 0 1 1\n", "error reading $point_charges."},
        {"$point_charges thr=0\n 0 0 1 1\n", outside("$point_charges thr=0", "thr", "0", "0 < thr")},
        {"$point_charges skipcharge -1e-3\n 0 0 1 1\n",
         outside("$point_charges skipcharge -1e-3", "skipcharge", "-1e-3", "0 <= skipcharge")},
        {"$point_charges rmin=-2\n 0 0 1 1\n", outside("$point_charges rmin=-2", "rmin", "-2", "0 <= rmin")},
        {"$point_charges rmax=-2\n 0 0 1 1\n", outside("$point_charges rmax=-2", "rmax", "-2", "0 <= rmax")},
        {"$point_charges\n 0 0 1 1\n nan 0 2 1\n", stop("nan 0 2 1", "nan", "position")},
        {"$point_charges\n   0 1e400 1 1\n", stop("0 1e400 1 1", "1e400", "position")},
        {"$point_charges\n 0 0 1 NaN\n", stop("0 0 1 NaN", "NaN", "charge")},
        {"$point_charges mxrank 1\n 0 0 1 1 0 inf 0\n", stop("0 0 1 1 0 inf 0", "inf", "value")},
        {"$point_charges gaussians\n 0 0 1 1 nan\n", stop("0 0 1 1 nan", "nan", "value")},
        {"$point_charges gaussians\n 0 0 1 1 0.0\n",
         "$point_charges in control, line \"0 0 1 1 0.0\": the Gaussian exponent is not positive"},
        {"$point_charges gaussians mxrank 1\n 0 0 1 1 0 0 0.5 -2.5\n",
         "$point_charges in control, line \"0 0 1 1 0 0 0.5 -2.5\": the Gaussian exponent is not positive"},
    };
    for (const auto& [control, message] : cases)
        EXPECT_EQ(read_group(control + "$end\n").stop, message) << control;
    // the group in the file that file= names is the one reported
    EXPECT_EQ(read_group("$point_charges file=sites\n$end\n", identity, 0,
                         {{"sites", "$point_charges\n 0 0 1 inf\n$end\n"}})
                  .stop,
              "$point_charges in sites, line \"0 0 1 inf\": charge \"inf\" is not a finite number");
    // a word that is no number keeps its own message
    EXPECT_EQ(read_group("$point_charges thr=infinite\n 0 0 1 1\n$end\n").stop,
              "reading thr in point_charges");
}

// The summary as a whole: header with the count, threshold, the self-energy line and the nocheck note,
// each followed by an empty line; selfenergy is handed back to the caller.
TEST(PointChargeReader, SummaryLines) {
    const std::string dashes(72, '-');
    const auto r = read_group("$point_charges selfenergy nocheck\n 0 0 1 1\n 0 0 3 -1\n$end\n");
    ASSERT_EQ(r.stop, "(no stop)");
    EXPECT_TRUE(r.self);
    EXPECT_EQ(r.out, "\n" + dashes + "\n point charges\n" + dashes +
                         "\n\n number of point charges read in =          2\n\n"
                         " distance threshold set to   0.10D-05\n\n"
                         " self interaction will be included\n\n"
                         "No check for symmetry or overlap of point charges - nocheck keyword found !\n\n");
    EXPECT_FALSE(read_group("$point_charges\n 0 0 1 1\n$end\n").self);
}

TEST(PointChargeReader, AbsentGroupSkippedChargesAndFiles) {
    auto r = read_group("$title\n$end\n");
    EXPECT_EQ(r.set.nsites, 0);
    EXPECT_EQ(r.set.nvalues, 1);
    EXPECT_TRUE(r.out.empty());

    // a zero charge is dropped with the default skipcharge, kept with multipoles; extra numbers are lost
    r = read_group("$point_charges\n 0 0 1 0.0\n 0 0 2 1.0 7 7 7\n$end\n");
    EXPECT_EQ(r.set.nsites, 1);
    EXPECT_NE(r.out.find(" number of point charges read in =          1"), std::string::npos);
    r = read_group("$point_charges mxrank 1\n 0 0 1 0.0 0 0 0\n$end\n");
    EXPECT_EQ(r.set.nsites, 1);

    // with file= only the options on the group line of the named file count
    r = read_group("$point_charges file=sites mxrank=1\n$end\n", identity, 0,
                   {{"sites", "$point_charges thr=0.25\n 0 0 1 2.0\n 0 0 3 -1.0\n$end\n"}});
    ASSERT_EQ(r.stop, "(no stop)");
    EXPECT_EQ(r.set.mxrank, 0);
    EXPECT_EQ(r.set.nsites, 2);
    EXPECT_NE(r.out.find("0.25D+00"), std::string::npos);

    // listing switch 1 lists without "list", switch -1 never
    EXPECT_NE(read_group("$point_charges\n 0 0 1 1\n$end\n", identity, 1).out.find("charge"), std::string::npos);
    EXPECT_EQ(read_group("$point_charges list\n 0 0 1 1\n$end\n", identity, -1).out.find("           x"),
              std::string::npos);

    // pe set on entry: the empty set, nothing read
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$point_charges\n 0 0 1 1\n$end\n");
    multmom set;
    std::vector<multmom> ind;
    qx::pe_data::pe_record pe;
    pe.pe = true;
    bool self = true;
    qx::readpointcharges_args a;
    a.control = "control";
    a.ops = identity;
    std::ostringstream out;
    qx::readpointcharges(set, ind, pe, self, a, out);
    EXPECT_EQ(set.nsites, 0);
    EXPECT_FALSE(self);
}

TEST(SiteSymmetry, OrbitsAndDuplicates) {
    struct row {
        const char* sites;
        const std::vector<double>* ops;
        std::int64_t expected;
    };
    const row rows[] = {
        {" 1 0 0 1\n", &ci, 2},
        {" 0 0 1 1\n", &d2h, 2},
        {" 1 1 1 1\n", &d2h, 8},
        {" 0 0 0 1\n", &c2v, 1},
        {" 1 0 0 1\n", &c2v, 2},
        {" 1 2 0 1\n", &c2v, 4},
        // a site with a stabiliser still gets its whole orbit: (1, 0, 1) under D2h has four images
        {" 1 0 1 1\n", &d2h, 4},
        // a duplicate is dropped before the expansion; images of two sites in one orbit are counted once
        {" 1 0 0 1\n 1 0 0 1\n -1 0 0 1\n", &ci, 2},
    };
    for (const auto& r : rows) {
        const auto res = read_group(std::string("$point_charges\n") + r.sites + "$end\n", *r.ops);
        ASSERT_EQ(res.stop, "(no stop)") << r.sites;
        EXPECT_EQ(res.set.nsites, r.expected) << r.sites;
        EXPECT_EQ(res.set.xyz.size(), static_cast<std::size_t>(3 * r.expected)) << "rows equal nsites";
        if (r.expected > 1 && std::string(r.sites).size() < 10) {
            EXPECT_NE(res.out.find(" number of point charges after symmetrization = " +
                                   std::string(10 - std::to_string(r.expected).size(), ' ') +
                                   std::to_string(r.expected)),
                      std::string::npos);
        }
    }
    // a site whose image falls on a read site of another charge: the set lacks the group's symmetry, and
    // the symmetric one-electron operator would keep only the symmetric part of its potential
    for (const auto& [sites, ops] : {std::pair{" 1 0 0 1\n -1 0 0 -1\n", &ci},
                                     std::pair{" 1 2 0 0.5\n -1 2 0 0.5\n 1 -2 0 -0.5\n", &c2v}}) {
        const auto r = read_group(std::string("$point_charges\n") + sites + "$end\n", *ops);
        EXPECT_NE(r.stop.find("the point charges do not have the symmetry of the point group"), std::string::npos)
            << sites << r.stop;
        EXPECT_EQ(read_group(std::string("$point_charges\n") + sites + "$end\n", identity).stop, "(no stop)");
    }
    EXPECT_NE(read_group("$point_charges\n 1 0 0 1\n -1 0 0 -1\n$end\n", ci)
                  .stop.find(" <ptchrd> : the image of charge    1.0000 at   -1.000000    0.000000    0.000000 lies "
                             "on a site of charge   -1.0000"),
              std::string::npos);
    // every image lies on an operation's image of a read site and has its charge
    const auto res = read_group("$point_charges\n 1 2 3 -0.5\n$end\n", d2h);
    ASSERT_EQ(res.set.nsites, 8);
    for (std::int64_t s = 1; s <= 8; ++s) {
        EXPECT_DOUBLE_EQ(std::fabs(res.set.xyz[3 * (s - 1) + 2]), 3.0);
        EXPECT_DOUBLE_EQ(res.set.moment(s, 1), -0.5);
    }
}

TEST(SiteSymmetry, DuplicateWarningNocheckAndMultipoles) {
    auto r = read_group("$point_charges\n 1 0 0 1\n 0 0 5 2\n 1 0 0 3\n$end\n");
    EXPECT_EQ(r.set.nsites, 2);
    EXPECT_NE(r.out.find(" WARNING <chgtmp> : the point charge definition\n x =     1.000000 y =     0.000000 z = "
                         "    0.000000 q =     3.000000\n has been skipped"),
              std::string::npos);
    r = read_group("$point_charges nocheck\n 1 0 0 1\n 1 0 0 3\n$end\n", ci);
    EXPECT_EQ(r.set.nsites, 2) << "nocheck: neither check nor expansion";
    EXPECT_NE(r.out.find("No check for symmetry or overlap of point charges - nocheck keyword found !"),
              std::string::npos);
    // exactly thr apart in one coordinate: two sites
    r = read_group("$point_charges thr=0.5\n 0 0 0 1\n 0.5 0 0 1\n$end\n");
    EXPECT_EQ(r.set.nsites, 2);

    EXPECT_EQ(read_group("$point_charges mxrank 1\n 0 0 1 1 0 0 0\n$end\n", identity).set.nsites, 1);
    EXPECT_EQ(read_group("$point_charges mxrank 1\n 0 0 1 1 0 0 0\n$end\n", ci).stop,
              "No symmetry yet for multipole embedding!");
    EXPECT_EQ(read_group("$point_charges mxrank 1 nocheck\n 0 0 1 1 0 0 0\n$end\n", ci).set.nsites, 1);
}

// A Gaussian site's record has five values: the warning's format starts again for the exponent. The listing
// puts x, y, z and the charge (and the exponent before it with Gaussians) on a site's first line, further
// moments four (five) to a line.
TEST(SiteSymmetry, GaussianDuplicateWarningAndMultiLineListings) {
    auto r = read_group("$point_charges gaussians\n 1 0 0 1 0.5\n 1 0 0 3 0.25\n$end\n");
    EXPECT_EQ(r.set.nsites, 1);
    EXPECT_NE(
        r.out.find(
            " q =     3.000000\n has been skipped\n\n\n WARNING <chgtmp> : the point charge definition\n"
            " x =     0.250000 y = \n"),
        std::string::npos)
        << r.out;
    r = read_group("$point_charges mxrank=2 list\n 1 2 3 0.5 1 2 3 4 5 6 7 8 9\n$end\n");
    EXPECT_NE(r.out.find("           x             y             z           charge\n"
                         "         1.000000      2.000000      3.000000      0.500000\n"
                         "         1.000000      2.000000      3.000000      4.000000\n"
                         "         5.000000      6.000000      7.000000      8.000000\n"
                         "         9.000000\n"),
              std::string::npos)
        << r.out;
    r = read_group("$point_charges mxrank=2 gaussians list\n 1 2 3 0.5 1 2 3 4 5 6 7 8 9 1.5\n$end\n");
    EXPECT_NE(r.out.find("           x             y             z           exp           charge\n"
                         "         1.000000      2.000000      3.000000      1.500000      0.500000\n"
                         "         1.000000      2.000000      3.000000      4.000000      5.000000\n"
                         "         6.000000      7.000000      8.000000      9.000000\n"),
              std::string::npos)
        << r.out;
}

TEST(InducedMoments, SpreadOverPolarizableSites) {
    qx_test::scratch_dir dir;
    qx::pe_data::pe_record pe;
    pe.nmul = 5;
    pe.npol = 2;
    pe.polarizable = {false, true, false, true, false};
    std::int64_t u = qx::file_utils::open_da("ind", 3 * 2 * 8);
    const std::vector<double> rec = {1, 2, 3, 4, 5, 6}; // x1 x2 y1 y2 z1 z2
    qx::putrec(u, rec, 6, 1);
    std::vector<multmom> sets(4);
    qx::readindmoms(sets, pe, 1, u);
    EXPECT_EQ(sets[0].nsites, 5);
    EXPECT_EQ(sets[0].nvalues, 4);
    EXPECT_DOUBLE_EQ(sets[0].moment(2, 2), 1);
    EXPECT_DOUBLE_EQ(sets[0].moment(2, 3), 3);
    EXPECT_DOUBLE_EQ(sets[0].moment(4, 4), 6);
    for (std::int64_t s : {1, 3, 5})
        for (std::int64_t c = 1; c <= 4; ++c)
            EXPECT_EQ(sets[0].moment(s, c), 0.0);
    qx::file_utils::releaseunit(u);
    pe.npol = 3;
    u = qx::file_utils::open_da("ind3", 3 * 3 * 8);
    qx::putrec(u, std::vector<double>(9, 1.0), 9, 1);
    std::vector<multmom> more(4);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::readindmoms(more, pe, 1, u); }),
              "readindmoms:  inconsistent number of polarizable sites has been found");
    qx::file_utils::releaseunit(u);
}

multmom point_set(const std::vector<std::array<double, 3>>& at, std::int64_t mxrank,
                  const std::vector<std::vector<double>>& moments, bool gaussian = false,
                  const std::vector<double>& exps = {}) {
    multmom s;
    qx::type_multmom::allocate_multmom(s, static_cast<std::int64_t>(at.size()), mxrank,
                                       qx::multipole_values(mxrank), gaussian);
    for (std::size_t k = 0; k < at.size(); ++k) {
        for (int d = 0; d < 3; ++d)
            s.xyz[3 * k + static_cast<std::size_t>(d)] = at[k][static_cast<std::size_t>(d)];
        for (std::size_t c = 0; c < moments[k].size(); ++c)
            s.moment(static_cast<std::int64_t>(k + 1), static_cast<std::int64_t>(c + 1)) = moments[k][c];
        if (gaussian)
            for (std::int64_t r = 1; r <= mxrank + 1; ++r)
                s.exponent(static_cast<std::int64_t>(k + 1), r) = exps[k];
    }
    return s;
}

double energy(const multmom& s, const qx::structure& mol, bool self = false) {
    std::ostringstream out;
    return qx::rap_em(s, s.moments, mol, self, 30.0, out);
}

TEST(SiteEnergy, ClosedForms) {
    const auto proton = atoms({{0, 0, 0, 1}});
    EXPECT_NEAR(energy(point_set({{0, 0, 2}}, 0, {{1}}), proton), 0.5, 1e-15);
    // a dipole (0, 0, mu) on that site adds -mu/4
    EXPECT_NEAR(energy(point_set({{0, 0, 2}}, 1, {{1, 0, 0, 0.3}}), proton), 0.5 - 0.3 / 4, 1e-15);
    // a trace-only quadrupole adds nothing
    EXPECT_NEAR(energy(point_set({{0, 0, 2}}, 2, {{0, 0, 0, 0, 1, 1, 1, 0, 0, 0}}), proton), 0.0, 1e-15);
    // no sites, a ghost nucleus, a charge of 1e-10 on a nucleus
    EXPECT_EQ(energy(point_set({}, 0, {}), proton), 0.0);
    EXPECT_EQ(energy(point_set({{0, 0, 0}}, 0, {{1}}), atoms({{0, 0, 0, 1e-11}})), 0.0);
    EXPECT_EQ(energy(point_set({{0, 0, 0}}, 0, {{1e-10}}), proton), 0.0);
    EXPECT_EQ(qxtest::fatal_text([&] { energy(point_set({{0, 0, 0}}, 1, {{0, 0, 0, 0}}), proton); }),
              " <rap_em> : cold fusion ");

    // Gaussian charge q, exponent a, at R from Z: q Z erf(sqrt(a) R)/R; on the nucleus 2 q Z sqrt(a/pi)
    const double q = 0.7, a = 1.3, R = 1.7, Z = 2.0;
    const auto z2 = atoms({{0, 0, 0, Z}});
    EXPECT_NEAR(energy(point_set({{0, R, 0}}, 0, {{q}}, true, {a}), z2), q * Z * std::erf(std::sqrt(a) * R) / R,
                1e-13);
    EXPECT_NEAR(energy(point_set({{0, 0, 0}}, 0, {{q}}, true, {a}), z2),
                2 * q * Z * std::sqrt(a / std::numbers::pi), 1e-13);
    // a Gaussian dipole far from the nucleus behaves as a point dipole
    EXPECT_NEAR(energy(point_set({{0, 0, 6}}, 1, {{0, 0, 0, 0.4}}, true, {40.0}), z2), -Z * 0.4 / 36, 1e-12);

    // self energy of two charges
    std::ostringstream out;
    const auto two = point_set({{0, 0, 5}, {0, 0, 8}}, 0, {{0.6}, {-0.9}});
    EXPECT_NEAR(qx::rap_em(two, two.moments, atoms({}), true, 30, out), 0.6 * -0.9 / 3, 1e-15);
    EXPECT_NE(out.str().find(" Self energy of the point charges:               -0.18000000000"), std::string::npos);
    const auto same = point_set({{0, 0, 5}, {0, 0, 5}}, 0, {{1}, {1}});
    EXPECT_NE(qxtest::fatal_text([&] { energy(same, proton, true); }).find("coincide"), std::string::npos);
    EXPECT_EQ(qxtest::fatal_text([&] { energy(point_set({{0, 0, 5}}, 1, {{1, 0, 0, 0}}), proton, true); }),
              "Self energy of multipoles not yet implemented!");
    // the sites meet the nuclei before the self energy is refused
    EXPECT_EQ(qxtest::fatal_text([&] {
                  energy(point_set({{0, 0, 0}}, 1, {{1, 0, 0, 0}}), proton, true);
              }),
              " <rap_em> : cold fusion ");
    EXPECT_EQ(qxtest::fatal_text([&] { energy(point_set({{0, 0, 5}}, 3, {{1}}, true, {1.0}), proton); }),
              "gaussian smeared is only implemented up to rank 2");
}

// A small cluster of charges about S: its primitive moments to octupole give the cluster's energy with
// the nuclei to O(d^4), each rank shrinking the error by one power of d.
TEST(SiteEnergy, MultipolesEqualChargeClusters) {
    const auto mol = atoms({{0.3, -0.2, 0.1, 1.0}, {-1.1, 0.4, 0.7, 8.0}});
    const std::array<double, 3> S = {2.0, 3.0, -4.0};
    const std::vector<std::array<double, 4>> unit = {
        {0.3, 0.1, -0.2, 1.0}, {-0.4, 0.5, 0.2, -0.6}, {0.1, -0.3, 0.6, 0.8}, {0.2, 0.2, -0.5, -0.7}};
    double last_err[4] = {0, 0, 0, 0};
    for (double d : {0.1, 0.05}) {
        double exact = 0.0;
        for (const auto& c : unit)
            for (std::int64_t a = 0; a < mol.natoms; ++a) {
                const double* R = mol.xyz.data() + 3 * a;
                exact += c[3] * mol.charge[static_cast<std::size_t>(a)] /
                         std::hypot(S[0] + d * c[0] - R[0], S[1] + d * c[1] - R[1], S[2] + d * c[2] - R[2]);
            }
        for (std::int64_t L = 0; L <= 3; ++L) {
            std::vector<double> m;
            for (std::int64_t l = 0; l <= L; ++l)
                for (const auto& e : qx::cartesian_triples(static_cast<int>(l))) {
                    double s = 0.0;
                    for (const auto& c : unit)
                        s += c[3] * std::pow(d * c[0], e[0]) * std::pow(d * c[1], e[1]) * std::pow(d * c[2], e[2]);
                    m.push_back(s);
                }
            const double err = std::fabs(energy(point_set({S}, L, {m}), mol) - exact);
            if (d == 0.05) {
                const double ratio = last_err[L] / err;
                EXPECT_NEAR(std::log2(ratio), double(L + 1), 0.3) << "rank " << L;
            }
            last_err[L] = err;
        }
    }
}

// The sites' energy with a nucleus and their potential on an electron are one interaction seen from two
// sides: an electron in a very tight s function at the place of a proton has -E as its energy. Point sites
// to octupoles and Gaussian sites to quadrupoles (a quadrupole with a trace, which neither side counts), in
// a Cartesian and a spherical basis (the Gaussian quadrupole takes different integral routes in the two).
TEST(SiteEnergy, NucleusAndTightElectronSeeOneInteraction) {
    const std::array<double, 3> R = {0.4, -0.9, 1.3};
    const std::vector<double> m = {0.7, 0.2, -0.35, 0.5, 0.3, -0.1, 0.25, 0.15, -0.2, 0.4,
                                   0.05, -0.08, 0.1, 0.07, -0.03, 0.09, -0.06, 0.04, 0.02, -0.05};
    const auto proton = atoms({{R[0], R[1], R[2], 1.0}});
    struct row {
        std::int64_t mxrank;
        bool gaussian;
    };
    for (const row& c : {row{3, false}, row{1, true}, row{2, true}})
        for (bool pure : {false, true}) {
            auto set = point_set({{-0.6, 0.8, 0.2}}, c.mxrank,
                                 {std::vector<double>(m.begin(), m.begin() + qx::multipole_values(c.mxrank))},
                                 c.gaussian, {0.9});
            const double e = energy(set, proton);
            const double a = 2.0e5;
            qx::shell s;
            s.O = R;
            s.l = 0;
            s.pure = pure;
            s.alpha = {a};
            s.contr = {std::pow(2.0 * a / std::numbers::pi, 0.75)};
            const qx::basis_view view = qx::make_basis_view({s}, {1}, 1);
            const qx::c1_sao_layer sym(1);
            std::vector<double> h(1, 0.0);
            qx::symhpcs(h, qx::c1_shellpairs(view, proton, 50.0), 50.0, view, qx::site_potential_set(set), sym);
            EXPECT_NEAR(h[0], -e, 1e-5 * std::fabs(e)) << "rank " << c.mxrank << (c.gaussian ? " gaussian" : "")
                                                       << (pure ? " spherical" : " cartesian");
        }
}

TEST(EmbeddingSetup, ChargeBesideHydrogen) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", "$point_charges\n 0 0 2 1.0\n$end\n");
    qx::point_group g;
    g.ntrans = 1;
    g.nsym = 1;
    g.symop = identity;
    const auto h = atoms({{0, 0, 0, 1}});
    qx::rdmtpembed_args a;
    a.control = "control";
    a.mol = &h;
    a.group = &g;
    a.screen = 30;
    double enuc = 1.25;
    multmom set;
    qx::pe_data::pe_record pe;
    std::ostringstream out;
    qx::rdmtpembed(a, enuc, set, pe, out);
    EXPECT_NEAR(enuc, 1.75, 1e-15);
    const std::string s = out.str();
    EXPECT_NE(s.find(" number of point charges read in =          1\n"), std::string::npos);
    EXPECT_NE(s.find(" distance threshold set to   0.10D-05\n"), std::string::npos);
    EXPECT_NE(s.find("\n nuclear electrostatic interaction energy :   0.500000000000    \n"), std::string::npos) << s;
    EXPECT_EQ(s.find("           x"), std::string::npos);

    // $printlevel 2 lists the sites; Gaussian sites under symmetry stop after the summary
    multmom s2;
    qx::pe_data::pe_record pe2;
    std::ostringstream out2;
    a.printlevel = 2;
    qx::rdmtpembed(a, enuc, s2, pe2, out2);
    EXPECT_NE(out2.str().find("           x             y             z           charge"), std::string::npos);
    qx_test::write_file("control", "$point_charges gaussians\n 0 0 2 1.0 3.0\n$end\n");
    g.nsym = 4;
    multmom s3;
    qx::pe_data::pe_record pe3;
    std::ostringstream out3;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::rdmtpembed(a, enuc, s3, pe3, out3); }),
              "Gaussian charges not yet available with symmetry");
    EXPECT_NE(out3.str().find(" use gaussian smeared charges instead of point charges"), std::string::npos);

    // the same Gaussian site in C1 passes and adds its energy; without the energy switch nothing is added
    // or printed; a control file without the group leaves the set empty and prints nothing
    g.nsym = 1;
    a.printlevel = 1;
    struct row {
        const char* control;
        bool energy;
        bool adds;
    };
    for (const row r : {row{"$point_charges gaussians\n 0 0 2 1.0 3.0\n$end\n", true, true},
                        row{"$point_charges\n 0 0 2 1.0\n$end\n", false, false}, row{"$end\n", true, false}}) {
        SCOPED_TRACE(r.control);
        qx_test::write_file("control", r.control);
        a.energy = r.energy;
        double e = 1.25;
        multmom sr;
        qx::pe_data::pe_record per;
        std::ostringstream o;
        qx::rdmtpembed(a, e, sr, per, o);
        const bool printed = o.str().find("nuclear electrostatic interaction energy") != std::string::npos;
        EXPECT_EQ(printed, r.adds) << o.str();
        if (r.adds) {
            // a smeared unit charge 2 bohr from the proton: a little less than the point value 0.5
            EXPECT_GT(e, 1.25 + 0.4);
            EXPECT_LE(e, 1.75);
        } else {
            EXPECT_EQ(e, 1.25);
        }
        if (std::string(r.control) == "$end\n") {
            EXPECT_EQ(o.str(), "");
            EXPECT_EQ(sr.nsites, 0);
        }
    }
}

TEST(SiteSet, AllocateAndFree) {
    multmom s;
    qx::type_multmom::deallocate_multmom(s);
    EXPECT_EQ(s.nsites, 0);
    EXPECT_EQ(s.nvalues, 0);
    qx::type_multmom::allocate_multmom(s, 3, 2, 10, true);
    EXPECT_EQ(s.moments.size(), 30u);
    EXPECT_EQ(s.exponents.size(), 9u);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::type_multmom::allocate_multmom(s, 1, 0, 1, false); }),
              "allocate_multmom: the site set is already allocated");
}

} // namespace
