// Occupation groups read into the occupation array, the summary table, their errors, and the orbital
// shifts and damping read beside them.
#include "utilmod/occupations_in.hpp"
#include "utilmod/orbital_shifts.hpp"

#include "support.hpp"

using namespace qx;
using orb_test::scratch_dir;
using orb_test::write_file;

namespace {
const std::vector<std::string> labels = {"a1  ", "a2  ", "b1  ", "b2  "};
const std::vector<std::int64_t> nmos = {4, 1, 2, 3}, deg = {1, 1, 1, 1};

struct read_t {
    std::vector<double> occ;
    occnum_result r;
    std::string out;
    std::int64_t iprint = 0;
};
read_t read(const std::string& control, bool uhf = false, std::int64_t ncol = 3) {
    write_file("control", control);
    read_t t;
    mpiparam mp;
    t.out = orb_test::stdout_of([&] {
        occnum("control", mp, ncol, 10, labels, deg, nmos, t.occ, 1.0e-6, uhf, false, t.iprint, t.r,
               std::cout);
    });
    return t;
}
} // namespace

TEST(Occupations, ClosedShellsAndTheTable) {
    scratch_dir d;
    read_t t = read("$closed shells\n a1 1-3 (2)\n b1 1 (2)\n$end\n");
    EXPECT_EQ(t.r.ierr, 0);
    EXPECT_EQ(std::vector<double>(t.occ.begin(), t.occ.begin() + 10),
              (std::vector<double>{2, 2, 2, 0, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(t.r.nocc, (std::vector<std::int64_t>{3, 0, 1, 0}));
    EXPECT_EQ(t.r.nocctot, 4);
    EXPECT_EQ(t.r.cnt[0], 3);
    EXPECT_NE(t.out.find("\n    a1       4        3\n    a2       1        0\n"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find(" occupation numbers "), std::string::npos);
    // Defaults of the three kinds of groups; two '?' raise the print level to 2.
    t = read("$closed shells ??\n a1 1-3\n$end\n");
    EXPECT_EQ(t.occ[0], 2.0);
    EXPECT_EQ(t.iprint, 2);
    EXPECT_NE(t.out.find("a1 1-3"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find(" occupation numbers "), std::string::npos) << t.out;
    t = read("$alpha shells\n a1 1-3\n$beta shells\n a1 1 (1/2)\n$uhf\n$end\n", true, 2);
    EXPECT_EQ(t.occ[2], 1.0);
    EXPECT_EQ(t.occ[10], 0.5);
    t = read("$roothaan 1\n a=1/2 b=1\n$closed shells\n a1 1-2\n$open shells type=1\n a1 3-4 (1/3)\n$end\n");
    EXPECT_EQ(t.r.nsets, 2);
    EXPECT_DOUBLE_EQ(t.occ[10 + 3], 1.0 / 3.0);
    EXPECT_EQ(t.occ[10 + 1], 0.0);
}

// The print level is handed in and out: one raised by the '?' of the electrons' group echoes the lines of
// the quantum nuclei's group too, and the result hands it on to the next call.
TEST(Occupations, PrintLevelCarriesToTheNuclei) {
    scratch_dir d;
    write_file("control", "$closed shells ?\n a1 1 (2)\n$nuclear shells\n b2 3 (1)\n$end\n");
    mpiparam mp;
    for (const bool raised : {true, false}) {
        std::vector<double> occ;
        occnum_result electrons, nuclei;
        std::int64_t iprint = 0;
        if (raised) {
            orb_test::stdout_of([&] {
                occnum("control", mp, 3, 10, labels, deg, nmos, occ, 1.0e-6, false, false, iprint, electrons,
                       std::cout);
            });
            EXPECT_EQ(electrons.iprint, 1);
        }
        std::int64_t level = electrons.iprint;
        const std::string out = orb_test::stdout_of([&] {
            occnum("control", mp, 3, 10, labels, deg, nmos, occ, 1.0e-6, false, true, level, nuclei,
                   std::cout);
        });
        EXPECT_EQ(occ[9], 1.0);
        EXPECT_EQ(nuclei.iprint, raised ? 1 : 0);
        EXPECT_EQ(out.find("b2 3 (1)\n") != std::string::npos, raised) << out;
    }
}

TEST(Occupations, InputErrors) {
    scratch_dir d;
    // A line that is no orbital list is an error that names the line.
    read_t t = read("$closed shells\n a1 1-3 (2)\n x7 1 (2)\n$end\n");
    EXPECT_EQ(t.r.ierr, 1);
    EXPECT_NE(t.out.find(" <numocc> : cannot understand the line in data group $closed shells :\n x7 1 (2)"),
              std::string::npos)
        << t.out;
    t = read("$closed shells\n z1 1-3 (2)\n$end\n");
    EXPECT_EQ(t.r.ierr, 1);
    EXPECT_NE(t.out.find(" WARNING from <deforb> :"), std::string::npos);
    t = read("$title\n$end\n");
    EXPECT_EQ(t.r.ierr, 1);
    EXPECT_NE(t.out.find(" missing closed shell occupation number declaration"), std::string::npos);
    t = read("$roothaan 2\n a=1 b=1\n$closed shells\n a1 1\n$open shells\n a1 2\n$end\n");
    EXPECT_EQ(t.r.nsets, 3);
    EXPECT_NE(t.out.find(" data group $open shells no. 2 is missing"), std::string::npos) << t.out;
    EXPECT_EQ(t.r.ierr, 0);
    // More open sets than the array has columns.
    write_file("control", "$roothaan 3\n a=1 b=1\n$closed shells\n a1 1\n$end\n");
    std::vector<double> occ;
    occnum_result r;
    std::int64_t iprint = 0;
    mpiparam mp;
    std::string msg;
    const std::string out = orb_test::stdout_of_stop(
        [&] {
            occnum("control", mp, 3, 10, labels, deg, nmos, occ, 1.0e-6, false, false, iprint, r, std::cout);
        },
        &msg);
    EXPECT_NE(
        out.find(
            " <occnum> : $roothaan asks for 4 shell sets, but the occupation array holds only 3 columns"),
        std::string::npos)
        << out;
    EXPECT_EQ(msg, "error in input of occupation numbers / open-shell information !");
}

// An occupation above what the orbital holds is refused where it is read, as a negative one is: 2 for an
// orbital of the closed and open shells (each alone and both together), 1 in a group of one spin. The
// limits themselves are taken.
TEST(Occupations, AboveWhatAnOrbitalHolds) {
    scratch_dir d;
    const std::string rohf = "$roothaan 1\n a=1 b=2\n$closed shells\n a1 1-2\n$open shells type=1\n";
    const std::string uhf = "$uhf\n$alpha shells\n a1 1-2\n$beta shells\n";
    const struct {
        std::string control;
        bool uhf;
        const char* refusal; // nullptr: accepted
    } rows[] = {
        {"$closed shells\n a1 1-3 (3)\n$end\n", false,
         " <numocc> : occupation 3.000000 of orbital 1 a1 in data group $closed shells exceeds 2, the most "
         "an "
         "orbital holds there"},
        {"$closed shells\n a1 1-3 (2)\n b2 1 (2.0000001)\n$end\n", false, nullptr},
        {uhf + " b1 1 (3/2)\n$end\n", true,
         " <numocc> : occupation 1.500000 of orbital 1 b1 in data group $beta shells exceeds 1"},
        {"$uhf\n$alpha shells\n a1 1 (2)\n$beta shells\n a1 1\n$end\n", true,
         " <numocc> : occupation 2.000000 of orbital 1 a1 in data group $alpha shells exceeds 1"},
        {uhf + " a1 1-2 (1)\n$end\n", true, nullptr},
        {rohf + " a1 3 (5/2)\n$end\n", false,
         " <numocc> : occupation 2.500000 of orbital 3 a1 in data group $open shells exceeds 2"},
        {rohf + " a1 2 (1)\n$end\n", false,
         " <numocc> : orbital 2 a1 holds 3.000000 electrons in the closed and open shells together, more "
         "than the "
         "2 an orbital holds"},
        {rohf + " a1 3 (2)\n$end\n", false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        const read_t t = read(row.control, row.uhf, row.uhf ? 2 : 3);
        EXPECT_EQ(t.r.ierr, row.refusal ? 1 : 0);
        if (row.refusal) {
            EXPECT_NE(t.out.find(row.refusal), std::string::npos) << t.out;
        }
    }
}

// Shell types from the occupation columns: an earlier non-zero column decides, the third column counts
// only with three shell sets, and occupations of 1e-12 or less are empty. Open shells are numbered over
// all irreps in global order.
TEST(Occupations, ShellTypesAndOpenShellNumbers) {
    const std::vector<std::int64_t> n = {2, 1, 1};
    // columns: closed, open 1, open 2 (nmo = 4 rows each)
    const std::vector<double> occ = {2.0, 0.0, 1.0e-13, 0.0, //
                                     1.0, 1.0, 0.0,     0.5, //
                                     0.0, 0.0, 1.0,     1.0};
    struct row {
        std::int64_t nsets;
        std::vector<std::int64_t> type, open;
    };
    for (const row& c : {row{3, {1, 2, 3, 2}, {1, 1, 1}}, row{2, {1, 2, 0, 2}, {1, 0, 1}}}) {
        std::vector<std::int64_t> open, type;
        nopdef(occ.data(), 4, c.nsets, n, open, type);
        EXPECT_EQ(type, c.type) << c.nsets;
        EXPECT_EQ(open, c.open) << c.nsets;
    }
    std::vector<std::int64_t> per_irrep, number;
    std::int64_t nopen = -1;
    nopset(occ.data(), 4, n, per_irrep, number, nopen);
    EXPECT_EQ(number, (std::vector<std::int64_t>{-1, 1, 0, 2}));
    EXPECT_EQ(per_irrep, (std::vector<std::int64_t>{1, 0, 1}));
    EXPECT_EQ(nopen, 2);
}

TEST(OrbitalShifts, GroupForms) {
    scratch_dir d;
    mpiparam mp;
    std::vector<double> occ(30, 0.0);
    occ[0] = occ[1] = 2.0;
    occ[20 + 5] = 1.0; // third column
    struct c {
        std::string control;
        bool closed_default;
        std::int64_t mode, kind;
        double threshold, closed;
    };
    const std::vector<c> cases = {
        {"$end\n", false, 1, 0, 0.1, 0.0},
        {"$end\n", true, 0, 1, 0.1, 0.4},
        {"$scforbitalshift noautomatic closedshell=0.2\n$end\n", false, 0, 1, 0.1, 0.2},
        {"$scforbitalshift automatic=-1\n$end\n", false, 1, 0, 0.1, 0.0},
        {"$scforbitalshift automatic!=0.2\n$end\n", false, 2, 0, 0.2, 0.0},
        {"$scforbitalshift closedshell\n$end\n", false, 0, 1, 0.1, 0.4},
        // unreadable values fall back to the defaults
        {"$scforbitalshift automatic=x\n$end\n", false, 1, 0, 0.1, 0.0},
        {"$scforbitalshift closedshell=x\n$end\n", false, 0, 1, 0.1, 0.4},
    };
    for (const auto& k : cases) {
        write_file("control", k.control);
        scforbitalshift r;
        const std::string out = orb_test::stdout_of([&] {
            gtshft("control", mp, r, 10, 1.0e-6, occ.data(), 3, nmos, labels, k.closed_default, std::cout);
        });
        EXPECT_EQ(r.mode, k.mode) << k.control;
        EXPECT_EQ(r.kind, k.kind) << k.control;
        EXPECT_DOUBLE_EQ(r.threshold, k.threshold) << k.control;
        EXPECT_DOUBLE_EQ(r.closed, k.closed) << k.control;
        if (k.kind == 1) {
            EXPECT_EQ(r.shift[0], k.closed);
            EXPECT_EQ(r.shift[5], k.closed);
            EXPECT_EQ(r.shift[2], 0.0);
        }
        if (k.control == "$end\n" && !k.closed_default) {
            EXPECT_EQ(out, "\n automatic virtual orbital shift switched on \n      shift if e(lumo)-e(homo) "
                           "< 0.10000000    \n\n");
        }
    }
    write_file("control", "$scforbitalshift individual\n a1 2 (0.25)\n b2 3\n$end\n");
    scforbitalshift r;
    const std::string out = orb_test::stdout_of(
        [&] { gtshft("control", mp, r, 10, 1.0e-6, occ.data(), 3, nmos, labels, false, std::cout); });
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.shift[1], 0.25);
    EXPECT_EQ(r.shift[9], 0.4);
    EXPECT_NE(
        out.find(
            "\n individual orbital shift selected \n\n scf orbital shifts :\n shift(   2a1  ) =   0.25000\n"
            " shift(   3b2  ) =   0.40000\n\n"),
        std::string::npos)
        << out;
    write_file("control", "$scforbitalshift individual\n q1 2 (0.25)\n$end\n");
    std::string msg;
    orb_test::stdout_of_stop(
        [&] { gtshft("control", mp, r, 10, 1.0e-6, occ.data(), 3, nmos, labels, false, std::cout); }, &msg);
    EXPECT_EQ(msg, "deforb: found illegal irrep");
}

// The listed shifts replace the closed-shell shift of their orbitals only; the printed lines of both
// switches; a list that runs into the end of the file stops the run.
TEST(OrbitalShifts, ClosedShellThenIndividualAndEndOfFile) {
    scratch_dir d;
    mpiparam mp;
    std::vector<double> occ(30, 0.0);
    occ[0] = occ[1] = 2.0;
    write_file("control", "$scforbitalshift noautomatic closedshell=0.3 individual\n a1 1 (0.1)\n$end\n");
    scforbitalshift r;
    const std::string out = orb_test::stdout_of(
        [&] { gtshft("control", mp, r, 10, 1.0e-6, occ.data(), 3, nmos, labels, false, std::cout); });
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.kind, 2);
    EXPECT_DOUBLE_EQ(r.closed, 0.3);
    EXPECT_EQ(r.shift[0], 0.1);
    EXPECT_EQ(r.shift[1], 0.3);
    EXPECT_EQ(r.shift[2], 0.0);
    EXPECT_EQ(out, "\n automatic virtual orbital shift switched off \n\n"
                   "\n closed shell shift switched on \n all occupied orbitals are shifted by    0.30000\n\n"
                   "\n individual orbital shift selected \n\n"
                   " scf orbital shifts :\n shift(   1a1  ) =   0.10000\n shift(   2a1  ) =   0.30000\n\n");
    write_file("control", "$scforbitalshift individual\n a1 2 (0.25)\n");
    std::string msg;
    orb_test::stdout_of_stop(
        [&] { gtshft("control", mp, r, 10, 1.0e-6, occ.data(), 3, nmos, labels, false, std::cout); }, &msg);
    EXPECT_EQ(msg, "deforb: unexpected end of file");
}

// Shifts and damping weights up to a hundred hartrees (a gap target up to ten) are taken, from either side
// where a shift may push either way; one step beyond stops the reader with the group, the line and the
// value, and so does a listed shift, with its line in the group.
TEST(OrbitalShifts, ShiftsAndDampingWeightsHaveTheirBounds) {
    mpiparam mp;
    std::vector<double> occ(30, 0.0);
    occ[0] = occ[1] = 2.0;
    struct row {
        std::string control;
        double taken;    // closed-shell shift, threshold or first listed shift; damping start, min or step
        const char* why; // the refusal, or nullptr
    };
    const std::vector<row> shifts = {
        {"$scforbitalshift closedshell=100\n$end\n", 100.0, nullptr},
        {"$scforbitalshift closedshell=-100\n$end\n", -100.0, nullptr},
        {"$scforbitalshift closedshell=100.5\n$end\n", 0,
         "$scforbitalshift in control, line \"$scforbitalshift closedshell=100.5\": closedshell \"100.5\" is "
         "outside "
         "-100 <= closedshell <= 100"},
        {"$scforbitalshift automatic=10\n$end\n", 10.0, nullptr},
        {"$scforbitalshift automatic=10.5\n$end\n", 0, "automatic \"10.5\" is outside automatic <= 10"},
        {"$scforbitalshift individual\n a1 1 (-100)\n$end\n", -100.0, nullptr},
        {"$scforbitalshift individual\n a1 1 (-101)\n$end\n", 0,
         "line 1 of $scforbitalshift in control, \"a1 1 (-101)\": shift \"-101\" is outside -100 <= shift <= "
         "100"},
    };
    for (const auto& k : shifts) {
        scratch_dir d;
        write_file("control", k.control);
        scforbitalshift r;
        const auto read = [&] {
            gtshft("control", mp, r, 10, 1.0e-6, occ.data(), 3, nmos, labels, false, std::cout);
        };
        if (k.why == nullptr) {
            orb_test::stdout_of(read);
            const double got = r.kind == 1 ? r.closed : r.kind == 2 ? r.shift[0] : r.threshold;
            EXPECT_EQ(got, k.taken) << k.control;
        } else {
            std::string msg;
            orb_test::stdout_of_stop(read, &msg);
            EXPECT_NE(msg.find(k.why), std::string::npos) << msg;
            // the stop leaves the control file on its unit, as the run that ends there does
            if (const auto q = fio::inquire_file("control"); q.opened) fio::close(q.unit);
        }
    }
    const std::vector<row> damping = {
        {"$scfdamp start=100\n$end\n", 100.0, nullptr},
        {"$scfdamp min=100\n$end\n", 100.0, nullptr},
        {"$scfdamp step=100\n$end\n", 100.0, nullptr},
        {"$scfdamp start=101\n$end\n", 0, "start \"101\" is outside 0 <= start <= 100"},
        {"$scfdamp min=1e3\n$end\n", 0, "min \"1e3\" is outside 0 <= min <= 100"},
        {"$scfdamp step=100.5\n$end\n", 0, "step \"100.5\" is outside 0 <= step <= 100"},
    };
    for (const auto& k : damping) {
        scratch_dir d;
        write_file("control", k.control);
        double start = 0.3, dmin = 0.1, step = 0.05;
        if (k.why == nullptr) {
            rddamp("control", mp, start, dmin, step);
            EXPECT_EQ(std::max({start, dmin, step}), k.taken) << k.control;
        } else {
            std::string msg;
            orb_test::stdout_of_stop([&] { rddamp("control", mp, start, dmin, step); }, &msg);
            EXPECT_NE(msg.find(k.why), std::string::npos) << msg;
        }
    }
}

TEST(OrbitalShifts, Damping) {
    scratch_dir d;
    mpiparam mp;
    double start = 0.3, dmin = 0.1, step = 0.05;
    write_file("control", "$scfdamp start=0.9 min = 0.2\n$end\n");
    rddamp("control", mp, start, dmin, step);
    EXPECT_EQ(start, 0.9);
    EXPECT_EQ(dmin, 0.2);
    EXPECT_EQ(step, 0.05);
    write_file("control", "$scfdamp\n start=0.1\n$end\n");
    rddamp("control", mp, start, dmin, step);
    EXPECT_EQ(start, 0.9);
    // an unreadable value keeps the caller's one without a word; the readable ones on the line still count
    write_file("control", "$scfdamp start=abc step = 0.25\n$end\n");
    const std::string out = orb_test::stdout_of([&] { rddamp("control", mp, start, dmin, step); });
    EXPECT_EQ(start, 0.9);
    EXPECT_EQ(step, 0.25);
    EXPECT_EQ(dmin, 0.2);
    EXPECT_EQ(out, "");
}
