// Steps of one SCF pass on hand-made matrices: the ROHF orbital update with open shells in several
// irreps, and the RMS density change against its work file (the change, and the stop on a file that does
// not hold the last density).
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_diag.hpp"
#include "orvexlib/scf_diis.hpp"
#include "scf_side_support.hpp"
#include "utilib/fortran_format.hpp"

#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

namespace {

using namespace scf_side_test;
using qx::scf::i64;
using qx::scf::sao_blocks;
using vec = std::vector<double>;

// Two open shells in two irreps (shell 1 in a1, shell 2 in b1): each irrep's open orbital takes the
// operator of its own shell, numbered over the irreps as the shell codes count them. The final update
// keeps the orbitals and reads the energies off the coupled operator's diagonal.
TEST(ScfPassSteps, OpenShellsOfLaterIrrepsTakeTheirOwnOperators) {
    workdir w;
    const qx::mpiparam mp;
    const sao_blocks b{{2, 2}, {1, 1}, {"a1", "b1"}};
    // F_c, F_1, F_2: per irrep the packed (1,1), (2,1), (2,2); the diagonals tell the sets apart
    const vec f = {-1.0, 0.0, -0.4, -2.0, 0.0, 0.3,  // closed-shell operator
                   -1.1, 0.0, -0.5, -2.1, 0.0, 0.2,  // open shell 1
                   -1.2, 0.0, -0.6, -2.2, 0.0, 0.1}; // open shell 2
    vec c = {1, 0, 0, 1, 1, 0, 0, 1}, e = {-1.0, -0.4, -2.0, 0.3};
    const std::vector<i64> nocc = {2, 1}, pair = {0, 0}, nopsym = {1, 1}, code = {1, 2, 3, 0};
    const vec c1 = {2.0, 2.0}, c2 = {1.0, 1.0};
    qx::scf::rohf_coupling rc;
    rc.nshls = 3;
    rc.nopsym = nopsym.data();
    rc.shell_code = code.data();
    rc.c1 = c1.data();
    rc.c2 = c2.data();
    qx::scf::diag_settings st;
    st.iter = 2;
    st.converged = 1;
    st.mpinodes = &mp;
    qx::scf::residual_max r;
    i64 status = 1;
    stdout_of([&] {
        qx::scf::fdiag(f.data(), b, c.data(), e.data(), nocc.data(), pair.data(), rc, st, r, status,
                       std::cout);
    });
    const vec want = {-1.0, -0.5, -2.2, 0.3};
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(e[std::size_t(k)], want[std::size_t(k)]) << "orbital " << k + 1;
}

// The first pass stores its density and leaves the change as it was, or from the core start measures it
// against no density before it (the whole density is its change, not zero, so that an iteration limit of
// 1 cannot end on a converged density); the next one measures the RMS over the full symmetric block of
// each irrep (the largest of them). A work file that has lost the last density
// (emptied, or shorter than one density) stops the next pass with its own message.
TEST(ScfPassSteps, DensityChangeAgainstTheStoredDensity) {
    workdir w;
    const sao_blocks b{{2, 1}, {1, 1}, {"a1", "b1"}};
    const vec d1 = {1.0, 0.5, 2.0, 3.0}, d2 = {1.0, 0.9, 2.0, 3.1};
    double change = -1.0;
    std::ostringstream out;
    qx::scf::rmsdd_old(d1.data(), b, 1, change, "ddens", out);
    EXPECT_EQ(change, -1.0);
    qx::scf::rmsdd_old(d1.data(), b, 1, change, "ddens_core", out, true);
    // a1: sqrt(1 + 2 * 0.25 + 4) / 2; b1: 3 over 1 x 1, the larger
    EXPECT_DOUBLE_EQ(change, 3.0);
    qx::scf::rmsdd_old(d2.data(), b, 2, change, "ddens", out);
    // a1: one off-diagonal change 0.4, counted twice over the 2 x 2 block; b1: 0.1 over 1 x 1
    EXPECT_NEAR(change, std::sqrt(2.0 * 0.16) / 2.0, 1e-15);
    qx::scf::rmsdd_old(d2.data(), b, 3, change, "ddens", out);
    EXPECT_EQ(change, 0.0);
    EXPECT_EQ(out.str(), "");
    // an empty irrep between them takes no room and leaves the measure alone
    const sao_blocks b0{{2, 0, 1}, {1, 1, 1}, {"a1", "a2", "b1"}};
    qx::scf::rmsdd_old(d1.data(), b0, 1, change, "ddens0", out);
    qx::scf::rmsdd_old(d2.data(), b0, 2, change, "ddens0", out);
    EXPECT_NEAR(change, std::sqrt(2.0 * 0.16) / 2.0, 1e-15);

    // an empty file, and one record of a single value (a stopped run leaves its file open: one name each)
    const std::pair<std::string, std::string> files[] = {
        {"ddens_empty", ""}, {"ddens_short", std::string("\x08\0\0\0\0\0\0\0\0\0\xf0\x3f\x08\0\0\0", 16)}};
    for (const auto& [name, stored] : files) {
        write_file(w.path() / name, stored);
        std::string msg;
        const std::string o =
            stdout_of_stop([&] { qx::scf::rmsdd_old(d2.data(), b, 2, change, name, std::cout); }, &msg);
        EXPECT_EQ(msg, "I/O error in <rmsdd>");
        EXPECT_TRUE(has(o, "Error reading file " + name)) << o;
        EXPECT_TRUE(has(o, " iostat =")) << o;
        EXPECT_TRUE(has(o, " <rmsdd>")) << o;
    }
}

// The integral threshold of the passes (-ln of it) from a looser start t0 with the room R = 4.6 and the
// minimal step 0.46: the first pass takes t0 - ln w, each later one tightens by the larger of the step and
// the log of the norm's fall (the step alone when the norm does not fall), never beyond the room, and
// reports old and new value; a norm of zero takes the rest of the room at once. Once the room is used up
// the threshold stays tight (only the weight w moves it) and nothing is reported.
TEST(ScfThresholdSchedule, TighteningPassByPass) {
    struct pass_case {
        double w, norm, expect;
        bool line;
    };
    const double t0 = 10.0, room = 4.6;
    const pass_case passes[] = {
        {1.0, 1.0, t0, false},                                    // first pass of the run
        {1.0, 0.5, t0 + std::log(2.0), true},                     // fall by 2: ln 2 above the step
        {1.0, 0.5, t0 + std::log(2.0) + 0.46, true},              // no fall: the step
        {1.0, 0.6, t0 + std::log(2.0) + 0.92, true},              // a rise: the step
        {1.0, 1e-3, t0 + room, true},                             // a fall of 600: the rest of the room
        {0.5, 1e-4, t0 + room + std::log(2.0), false},            // room used up: the weight alone
        {1.0, 1e-5, t0 + room, false},
    };
    for (const bool neo : {false, true}) {
        qx::scf::threshold_schedule sched;
        sched.t0 = t0;
        sched.room = room;
        sched.step = 0.46;
        if (neo) sched.change_format = "(a,d14.6,a,d14.6)";
        double t = t0;
        for (std::size_t k = 0; k < std::size(passes); ++k) {
            SCOPED_TRACE(k);
            std::ostringstream out;
            const double told = t;
            t = sched.next(k == 0, passes[k].w, passes[k].norm, t, true, out);
            EXPECT_NEAR(t, passes[k].expect, 1e-12);
            EXPECT_EQ(out.str(), passes[k].line ? qx::fstr(neo ? "(a,d14.6,a,d14.6)" : "(a,e14.6,a,e14.6)",
                                                           " scftol has been changed from", told, " to", t)
                                                : std::string());
        }
    }
    // a difference density of norm zero after a non-zero one takes the whole room
    qx::scf::threshold_schedule sched;
    sched.t0 = t0;
    sched.room = room;
    sched.step = 0.46;
    std::ostringstream out;
    sched.next(true, 1.0, 1.0, t0, true, out);
    EXPECT_NEAR(sched.next(false, 1.0, 0.0, t0, true, out), t0 + room, 1e-12);
    // the report is the master's
    std::ostringstream quiet;
    sched.tightened = 0.0;
    sched.next(false, 1.0, 0.5, t0, false, quiet);
    EXPECT_EQ(quiet.str(), "");
}

} // namespace
