// The basis-set dump of an atomic run: written into the file that holds $basis with the energy comment, a
// $global group and the request turned into comments, the run's basis record untouched; and nothing changed
// when the request is absent or no $basis group exists.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "orvexlib/atomic_dumps.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/structure_io.hpp"

namespace {

using qx_test::read_file;
using qx_test::write_file;

const char* basis_text = "$basis\n*\nne test\n# hand-made\n*\n"
                         "   2  s\n   10.0   0.3\n   2.0   0.8\n"
                         "   1  s\n   0.5   0.7\n"
                         "   1  p\n   1.5   0.9\n*\n$end\n";

qx::basis read_neon() {
    write_file("control", "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne test\n$basis file=basis\n$end\n");
    write_file("basis", basis_text);
    qx::structure st;
    qx::mpiparam p;
    qx::basis b;
    qx_test::stdout_of([&] {
        qx::rdstructure("control", p, false, st);
        qx::rdbasisset({.natoms = st.natoms, .symbols = st.symbol}, p, b);
    });
    return b;
}

TEST(BasisSetDump, WrittenBackWithTheEnergyAndDisarmed) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    const qx::basis b = read_neon();
    const std::vector<double> cs_before = b.cs;
    write_file("control", "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne test\n$basis file=basis\n"
                          "$global 1.0\n$dump basis set\n$end\n");
    qx::braus(b, -128.4887523456, 2.000012345, 0, "control");
    EXPECT_EQ(b.cs, cs_before);
    const std::string ctl = read_file("control");
    EXPECT_NE(ctl.find("#$global 1.0\n"), std::string::npos) << ctl;
    EXPECT_NE(ctl.find("#$dump basis set\n"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("\n$dump basis set"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("\n$global"), std::string::npos) << ctl;

    const std::string bas = read_file("basis");
    EXPECT_NE(bas.find("ne test"), std::string::npos) << bas;
    EXPECT_NE(bas.find("\n# SCF energy is     -128.4887523456 a.u. (virial theorem =  2.000012345)\n"),
              std::string::npos)
        << bas;
    // the primitive lines: the single-primitive shells carry coefficient 1, the exponents stay
    std::vector<std::vector<double>> prims;
    std::istringstream in(bas);
    for (std::string l; std::getline(in, l);) {
        std::istringstream ls(l);
        std::vector<double> v;
        for (double x; ls >> x;)
            v.push_back(x);
        if (v.size() == 2 && l.find_first_of("sp") == std::string::npos) prims.push_back(v);
    }
    ASSERT_EQ(prims.size(), 4u) << bas;
    EXPECT_DOUBLE_EQ(prims[0][1], 0.3);
    EXPECT_DOUBLE_EQ(prims[1][1], 0.8);
    EXPECT_DOUBLE_EQ(prims[2][0], 0.5);
    EXPECT_DOUBLE_EQ(prims[2][1], 1.0);
    EXPECT_DOUBLE_EQ(prims[3][0], 1.5);
    EXPECT_DOUBLE_EQ(prims[3][1], 1.0);

    // the entry reads back as the run's basis
    {
        qx::structure st;
        qx::mpiparam p;
        qx::basis again;
        write_file("control",
                   "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne test\n$basis file=basis\n$end\n");
        qx_test::stdout_of([&] {
            qx::rdstructure("control", p, false, st);
            qx::rdbasisset({.natoms = st.natoms, .symbols = st.symbol}, p, again);
        });
        ASSERT_EQ(again.npt, b.npt);
        for (std::int64_t k = 1; k <= b.npt; ++k) {
            EXPECT_DOUBLE_EQ(again.ex[std::size_t(k)], b.ex[std::size_t(k)]) << k;
            EXPECT_NEAR(again.cs[std::size_t(k)], b.cs[std::size_t(k)],
                        1e-9 * std::fabs(b.cs[std::size_t(k)]))
                << k;
        }
    }
    // with an ECP the comment carries no virial ratio
    write_file("control", "$basis file=basis\n$dump basis set\n$end\n");
    qx::braus(b, -34.5, 2.0, 1, "control");
    EXPECT_NE(read_file("basis").find("\n# SCF energy is      -34.5000000000 a.u.\n"), std::string::npos);
}

TEST(BasisSetDump, NothingChangesWithoutRequestOrBasisGroup) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    const qx::basis b = read_neon();
    const std::string no_request = "$basis file=basis\n$global 1.0\n$end\n";
    write_file("control", no_request);
    qx::braus(b, -1.0, 2.0, 0, "control");
    EXPECT_EQ(read_file("control"), no_request);
    EXPECT_EQ(read_file("basis"), basis_text);

    // the request without a $basis definition: the message, and $global is left alone
    const std::string no_basis = "$global 1.0\n$dump basis set\n$end\n";
    write_file("control", no_basis);
    const std::string out = qx_test::stdout_of([&] { qx::braus(b, -1.0, 2.0, 0, "control"); });
    EXPECT_EQ(out, "\n NO DEFINITION OF BASIS SETS ($basis) IN control\n\n");
    EXPECT_EQ(read_file("control"), no_basis);
}

} // namespace
