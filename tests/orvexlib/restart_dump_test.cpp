// MO output of the SCF with its restart group, and the reader of that group.
#include "orvexlib/restart_dump.hpp"
#include "scf_side_support.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace scf_side_test;

// Two irreps of 2 and 1 orbitals.
qx::mo_irreps irreps() {
    return {{"a1", "b1"}, {2, 1}};
}
// One square block per irrep: four values for the two orbitals of a1, (0.8, 0.6) and (-0.6, 0.8),
// then one for b1, 2 * 2 + 1 * 1 = 5 in all. The eigenvalues go by orbital: -20.5 and -1.25 in a1,
// 0.5 in b1.
const std::vector<double> coef_a = {0.8, 0.6, -0.6, 0.8, 1.0};
const std::vector<double> eig_a = {-20.5, -1.25, 0.5};
// The beta numbers differ from the alpha ones, so a test can tell which set reached a file.
const std::vector<double> coef_b = {0.6, 0.8, 0.8, -0.6, 1.0};
const std::vector<double> eig_b = {-20.25, -1.0, 0.75};

// The values survive the text layout unchanged, which allows exact comparison after reading. With
// twelve decimals 1e-12 is the last digit that still shows; thresh12 stands in the record with
// 14-digit mantissas instead.
qx::scf_restart_state state_values() {
    qx::scf_restart_state s;
    s.status = 0;
    s.iterations = 7;
    s.errvec = -1;
    s.e1_back2 = -1.5;
    s.e2_back2 = 0.75;
    s.etot = -76.25;
    s.e1_prev = -1.25;
    s.e2_prev = 0.625;
    s.dampstart = 0.3;
    s.dampmin = 0.1;
    s.dampstep = 0.05;
    s.de2_bound = 2.0;
    s.scftol = 1e-10;
    s.thresh_real = 1e-12;
    s.thresh12 = 2e-7;
    return s;
}

// The list lengths follow from n = 2: two weights, 2 * 3 / 2 = 3 triangle elements and n + 1 = 3
// entries in third. The three values of d do not depend on n. nlin is not part of the group and
// must be set by whoever reads it back.
qx::diffden_settings history() {
    qx::diffden_settings dd;
    dd.nlin = 20;
    dd.n = 2;
    dd.d = {0.5, -0.25, 1.0};
    dd.weights = {0.5, 0.5};
    dd.triangle = {1.0, -0.5, 2.0};
    dd.third = {0.25, 0.75, 1.5};
    return dd;
}

// A history of n stored difference densities.
qx::diffden_settings history_of(std::int64_t n) {
    qx::diffden_settings dd = history();
    dd.n = n;
    dd.weights.assign(std::size_t(n), 0.5);
    // The triangle holds n(n+1)/2 elements, 15 for n = 5, while third then has 6. modump stops
    // when the triangle is shorter than its count asks.
    dd.triangle.assign(std::size_t(n * (n + 1) / 2), 1.0);
    dd.third.assign(std::size_t(n + 1), 0.25);
    return dd;
}

// The group as gfortran 12 writes these values with the edit descriptors of its layout (default MO format).
const std::string restartd_group =
    "$restartd \n"
    "    0    7    0    2   -1\n"
    "     -1.500000000000      0.750000000000    -76.250000000000     -1.250000000000\n"
    "      0.625000000000      0.300000000000      0.100000000000      0.050000000000\n"
    "      2.000000000000      0.000000000100      0.000000000001\n"
    "0.20000000000000D-060.50000000000000D+00-.25000000000000D+000.10000000000000D+01\n"
    "0.50000000000000D+000.50000000000000D+00\n"
    "0.10000000000000D+01-.50000000000000D+000.20000000000000D+01\n"
    "0.25000000000000D+000.75000000000000D+000.15000000000000D+01\n";

// In the control file the group rewrite drops trailing blanks, also the one after the group name.
const std::string restartd_in_control = "$restartd" + restartd_group.substr(10);

// idump 0 writes the orbitals alone, 1 puts the restart group into the control file, 2 into the
// separate orbital file. With converged = 0 the group is written, with 1 an earlier one
// disappears. nmo and nmocoef must agree with irreps() and the coefficient lists, 3 orbitals and 5
// coefficients.
qx::modump_args dump_args(std::int64_t idump, const std::string& dumpfile, std::int64_t converged,
                          bool luhf = false, bool unform = false) {
    qx::modump_args a;
    a.nmo = 3;
    a.nmocoef = 5;
    a.converged = converged;
    a.iscfconv = 7;
    a.virial = 2.000123;
    a.luhf = luhf;
    a.unform = unform;
    a.idump = idump;
    a.dumpfile = dumpfile;
    return a;
}

// The beta arrays are passed in the closed-shell case too; luhf in the arguments decides whether a
// beta file is written.
std::string dump(const qx::modump_args& a, const qx::scf_restart_state& s = state_values(),
                 const qx::diffden_settings& dd = history()) {
    return stdout_of([&] { qx::modump(a, irreps(), coef_a, eig_a, coef_b, eig_b, s, dd, std::cout); });
}

// Work files holding `records` iterations of one matrix of 3 values with two density sets.
void work_files(std::int64_t records) {
    // Unit 50 holds the densities and unit 60 the Fock matrices, the same numbers that read_args
    // hands to the reader.
    for (std::int64_t unit : {50, 60}) {
        qx::fio::open_spec spec;
        spec.file = unit == 50 ? "dens" : "fock";
        spec.form = qx::fio::file_form::unformatted;
        // Replacing the file drops the records of an earlier call, so a test can first make five
        // records and then three.
        spec.status = qx::fio::file_status::replace;
        ASSERT_EQ(qx::fio::open(unit, spec), 0);
        for (std::int64_t r = 1; r <= records; ++r) {
            // A density record holds both sets, 2 * 3 = 6 values, a Fock record one matrix of 3.
            // All values of record r equal r.
            std::vector<double> m(unit == 50 ? 6 : 3, double(r));
            qx::putvec(unit, m, std::int64_t(m.size()));
        }
        // The reader has to start at the first record; without the rewind it would begin behind
        // the last one.
        qx::fio::rewind(unit);
    }
}

// Tests that make work files declare this after their workdir, so the units are closed before the
// workdir object is destroyed.
struct closes_work_units {
    ~closes_work_units() {
        qx::fio::close(50);
        qx::fio::close(60);
    }
};

// matrix_length and nsets must match the records of work_files: 3 values per matrix, two density
// sets. errvec is the kind of the present run, which the reader compares with the one stored in
// the group.
qx::restd_args read_args(const std::string& dumpfile, bool unform, std::int64_t errvec = -1) {
    qx::restd_args a;
    a.errvec = errvec;
    a.dumpfile = dumpfile;
    a.unform = unform;
    a.idens = 50;
    a.ifock = 60;
    a.matrix_length = 3;
    a.nsets = 2;
    return a;
}

// The starting values are those of a fresh run. A successful restart moves iter and maxit on by
// the earlier iterations and leaves irest at 1; a missing group sets irest to 0 and leaves the
// other two alone.
struct read_back {
    std::int64_t iter = 1, maxit = 30, irest = 1;
    qx::scf_restart_state state;
    qx::diffden_settings dd;
    qx::restd_earlier earlier;
    std::string out;
};

read_back restore(const qx::restd_args& a, std::int64_t nlin = 20) {
    read_back r;
    // nlin goes in before the call because the reader looks at it to decide whether the weights
    // and the triangle are read.
    r.dd.nlin = nlin;
    r.out = stdout_of([&] { qx::restd_nc(a, r.iter, r.maxit, r.irest, r.state, r.dd, r.earlier); });
    return r;
}

// Holds for the values of state_values() and history() with an earlier errvec of -1; a test with
// another kind has to check it and set it back first.
void expect_restored(const read_back& r, const std::string& how) {
    const qx::scf_restart_state s = state_values();
    EXPECT_EQ(r.irest, 1) << how;
    // The seven earlier iterations are added to both counters: 1 + 7 = 8 here and 30 + 7 = 37 for
    // the limit.
    EXPECT_EQ(r.iter, 8) << how;
    EXPECT_EQ(r.maxit, 37) << how;
    EXPECT_EQ(r.earlier.iterations, 7) << how;
    EXPECT_EQ(r.earlier.errvec, -1) << how;
    EXPECT_EQ(r.state.status, s.status) << how;
    for (auto [got, want] : {std::pair{r.state.e1_back2, s.e1_back2},
                             {r.state.e2_back2, s.e2_back2},
                             {r.state.etot, s.etot},
                             {r.state.e1_prev, s.e1_prev},
                             {r.state.e2_prev, s.e2_prev},
                             {r.state.dampstart, s.dampstart},
                             {r.state.dampmin, s.dampmin},
                             {r.state.dampstep, s.dampstep},
                             {r.state.de2_bound, s.de2_bound},
                             {r.state.scftol, s.scftol},
                             {r.state.thresh_real, s.thresh_real},
                             {r.state.thresh12, s.thresh12}})
        EXPECT_EQ(got, want) << how;
    const qx::diffden_settings h = history();
    EXPECT_EQ(r.dd.n, 2) << how;
    EXPECT_EQ(r.dd.d, h.d) << how;
    EXPECT_EQ(r.dd.weights, h.weights) << how;
    EXPECT_EQ(r.dd.triangle, h.triangle) << how;
    // The size check must end the function on failure, because the next lines index the list. The
    // first two entries are compared; the third one, 1.5, is not.
    ASSERT_GE(r.dd.third.size(), 2u) << how;
    EXPECT_EQ(r.dd.third[0], 0.25) << how;
    EXPECT_EQ(r.dd.third[1], 0.75) << how;
    EXPECT_TRUE(has(r.out, "\n complete restart information read in from $restartd\n"
                           " iterations from earlier run will be continued\n"))
        << r.out;
}

TEST(Dmpnam, DumpModeAndFile) {
    struct dmpnam_case {
        std::string control;
        bool luhf;
        std::int64_t idump;
        std::string file, out; // out: a part of the protocol
    };
    // Without $scfdump the mode is 0 and the file is control, even if $scfmo names another file.
    // With it the mode is 1 when the orbitals stay in the control file and 2 when they have a file
    // of their own. luhf selects $uhfmo_alpha instead of $scfmo, so the same input gives mos in
    // one case and alpha in the next.
    const std::vector<dmpnam_case> cases = {
        {"$scfmo file=mos\n", false, 0, "control",
         "\n dump of ORVEX restart information has been disabled !\n\n"},
        {"$scfdump\n$scfmo\n", false, 1, "control",
         "\n ORVEX restart information will be dumped onto file control\n\n"},
        {"$scfdump\n$scfmo file=mos\n$uhfmo_alpha file=alpha\n", false, 2, "mos",
         "\n ORVEX restart information will be dumped onto file mos\n\n"},
        {"$scfdump\n$scfmo file=mos\n$uhfmo_alpha file=alpha\n", true, 2, "alpha",
         "dumped onto file alpha\n"},
        // output= names where the orbitals go, ahead of file=, which names where they come from.
        {"$scfdump\n$scfmo output=alpha file=mos\n", false, 2, "alpha", "dumped onto file alpha\n"},
        // Without the MO group the missing keyword is reported (for both look-ups); the control file is
        // taken.
        {"$scfdump\n", false, 1, "control", " keyword $scfmo missing in file <control>"},
    };
    for (const dmpnam_case& c : cases) {
        workdir wd;
        const qx::vcontrol kt = wd.control(c.control + "$end\n");
        // Both orbital files exist in all cases, so the choice between them depends on the control
        // file and luhf alone.
        write_file("mos", "$scfmo\n$end\n");
        write_file("alpha", "$uhfmo_alpha\n$end\n");
        std::string file;
        // The 9 is no dump mode used here, so the comparison fails if dmpnam leaves the argument
        // unset.
        std::int64_t idump = 9;
        const std::string out = stdout_of([&] { qx::dmpnam("control", file, idump, kt, c.luhf); });
        EXPECT_EQ(idump, c.idump) << c.control;
        EXPECT_EQ(file, c.file) << c.control;
        const std::size_t at = out.find(c.out);
        ASSERT_NE(at, std::string::npos) << c.control << out;
        // With dumping disabled the message must be the entire output; the other cases look for a
        // part of it.
        if (c.idump == 0) {
            EXPECT_EQ(out, c.out);
        }
        // The second search starts one character behind the first hit, so it succeeds only if the
        // message is printed twice.
        if (c.out.starts_with(" keyword")) {
            EXPECT_NE(out.find(c.out, at + 1), std::string::npos) << "reported twice\n" << out;
        }
    }
}

TEST(Modump, DumpModeZeroWritesOnlyTheOrbitals) {
    workdir wd;
    // A restart group is already present, to show that mode 0 neither updates nor removes it.
    wd.control("$scfmo\n" + restartd_group + "$end\n");
    dump(dump_args(0, "control", 0));
    const std::string c = read_file("control");
    // Orbitals not yet converged are marked scfdump; the converged case further down gets scfconv
    // with the same number.
    EXPECT_TRUE(has(c, "$scfmo    scfdump=7   format(4d20.14)\n")) << c;
    // The field is 20 columns wide with 14 digits. A negative number uses the column of the
    // leading zero for its sign, hence -.205 and not -0.205 for -20.5.
    EXPECT_TRUE(has(c, "eigenvalue=-.20500000000000D+02   nsaos=2")) << c;
    EXPECT_TRUE(has(c, restartd_in_control)) << "the restart group is not touched";
}

TEST(Modump, ControlFileGroupReplacedThenRemoved) {
    workdir wd;
    // The old group is shorter and has other numbers, so a leftover of it could not pass for the
    // new one.
    wd.control("$title\nx\n$scfmo\n$restartd \n    1    1    0    0    0\n$end\n");
    dump(dump_args(1, "control", 0));
    std::string c = read_file("control");
    EXPECT_TRUE(has(c, restartd_in_control + "$end\n")) << c;
    // The first and the last occurrence coincide only when the name stands in the file once.
    EXPECT_EQ(c.find("$restartd"), c.rfind("$restartd")) << "the earlier group is replaced, not kept";
    EXPECT_TRUE(has(c, "$title\nx\n"));

    // The second dump works on the file left by the first, now with converged orbitals: the group
    // goes and the header changes to scfconv.
    dump(dump_args(1, "control", 1));
    c = read_file("control");
    EXPECT_FALSE(has(c, "$restartd")) << c;
    EXPECT_TRUE(has(c, "$scfmo    scfconv=7   format(4d20.14)\n")) << c;
    EXPECT_TRUE(has(c, "# SCF energy is      -76.2500000000 a.u.  (virial theorem =  2.000123000)\n")) << c;
}

TEST(Modump, SeparateFileGetsTheGroupBehindTheOrbitals) {
    workdir wd;
    wd.control("$scfmo file=mos\n$end\n");
    dump(dump_args(2, "mos", 0));
    std::string m = read_file("mos");
    EXPECT_EQ(m.substr(0, 7), "$scfmo ");
    // The last coefficient, 1.0 of b1, must be followed directly by the group and the group by
    // $end. The comparison at the end of the file excludes anything in between or behind.
    EXPECT_TRUE(m.ends_with("0.10000000000000D+01\n" + restartd_group + "$end\n")) << m;

    dump(dump_args(2, "mos", 1));
    m = read_file("mos");
    EXPECT_FALSE(has(m, "$restartd"));
    EXPECT_TRUE(m.ends_with("0.10000000000000D+01\n$end\n")) << m;
    // In mode 2 the control file must come through byte for byte, with its reference to mos.
    EXPECT_EQ(read_file("control"), "$scfmo file=mos\n$end\n");
}

TEST(Modump, UnrestrictedBetaFileCompleteAlphaFileCarriesTheGroup) {
    workdir wd;
    wd.control("$uhfmo_alpha file=alpha\n$uhfmo_beta file=beta\n$end\n");
    dump(dump_args(2, "alpha", 0, true));
    // The dump file is alpha, so the group belongs there; beta is written as well but ends right
    // after its orbitals.
    const std::string a = read_file("alpha"), b = read_file("beta");
    EXPECT_EQ(a.substr(0, 13), "$uhfmo_alpha ");
    EXPECT_TRUE(a.ends_with(restartd_group + "$end\n")) << a;
    EXPECT_EQ(b.substr(0, 12), "$uhfmo_beta ");
    EXPECT_TRUE(b.ends_with("0.10000000000000D+01\n$end\n")) << b;
    EXPECT_FALSE(has(b, "$restartd"));
    // -20.25 is the first beta eigenvalue, while alpha has -20.5, so this shows that the beta set
    // was written.
    EXPECT_TRUE(has(b, "eigenvalue=-.20250000000000D+02")) << b;
}

TEST(Modump, EmptyHistoryAndZeroVirial) {
    workdir wd;
    wd.control("$scfmo file=mos\n$end\n");
    qx::diffden_settings dd;
    dd.n = 0;
    // With n = 0 there are no weights and no triangle elements, but third still has n + 1 = 1
    // entry.
    dd.third = {3.0};
    dump(dump_args(2, "mos", 0), state_values(), dd);
    const std::string m = read_file("mos");
    EXPECT_TRUE(has(m, "\n    0    7    0    0   -1\n")) << m;
    // The two empty lists leave two empty lines between the last value of d and the single entry
    // of third.
    EXPECT_TRUE(has(m, "0.00000000000000D+00\n\n\n0.30000000000000D+01\n$end\n")) << m;

    qx::modump_args a = dump_args(2, "mos", 1, true);
    // A virial of zero drops the bracket with the virial theorem from the energy line, which then
    // ends after the unit. luhf changes its wording as well.
    a.virial = 0.0;
    wd.control("$uhfmo_alpha file=mos\n$uhfmo_beta file=beta\n$end\n");
    dump(a);
    EXPECT_TRUE(has(read_file("mos"), "# UHF total energy is      -76.2500000000 a.u.\n"))
        << read_file("mos");
}

TEST(Modump, HistoryShorterThanItsCountStops) {
    workdir wd;
    wd.control("$scfmo file=mos\n$end\n");
    qx::diffden_settings dd = history();
    // n = 2 asks for three triangle elements and two are left. modump must stop and name the list
    // instead of writing a group that cannot be read back.
    dd.triangle.pop_back();
    std::string message;
    stdout_of_stop(
        [&] {
            qx::modump(dump_args(2, "mos", 0), irreps(), coef_a, eig_a, coef_b, eig_b, state_values(), dd,
                       std::cout);
        },
        &message);
    EXPECT_TRUE(has(message, "triangle")) << message;
}

// What modump writes, restd_nc reads back: from the control file, a separate file and a .bin file.
TEST(RestartRoundTrip, FormattedAndUnformatted) {
    struct way {
        std::string name, control, dumpfile;
        std::int64_t idump;
        bool unform;
    };
    const std::vector<way> ways = {
        {"control file", "$scfmo\n$end\n", "control", 1, false},
        {"separate file", "$scfmo file=mos\n$end\n", "mos", 2, false},
        {"separate .bin file", "$scfmo file=mos\n$end\n", "mos", 2, true},
    };
    for (const way& w : ways) {
        workdir wd;
        closes_work_units guard;
        wd.control(w.control);
        dump(dump_args(w.idump, w.dumpfile, 0, false, w.unform));
        if (w.unform) {
            // An unformatted dump adds .bin to the name; the reader is still given mos and adds
            // the ending itself.
            EXPECT_TRUE(fs::exists("mos.bin")) << w.name;
        }
        // Two records per file match the n = 2 of the dumped history; with fewer the reader would
        // drop the history.
        work_files(2);
        const read_back r = restore(read_args(w.dumpfile, w.unform));
        expect_restored(r, w.name);
        EXPECT_FALSE(has(r.out, "Warning")) << r.out;
        // Both work files stand behind the two stored iterations.
        std::vector<std::byte> rec;
        // A negative result means that no record is left. The reader has consumed both, so the
        // next iteration can be appended behind them.
        EXPECT_LT(qx::fio::read_record(50, rec), 0) << w.name;
        EXPECT_LT(qx::fio::read_record(60, rec), 0) << w.name;
    }
}

TEST(RestdNc, MissingGroupFormattedAndBinaryAlike) {
    {
        workdir wd;
        // The group is complete in its first line but indented by three blanks, and so must count
        // as missing.
        wd.control("$scfmo\n   $restartd \n    0    7    0    0   -1\n$end\n");
        read_back r = restore(read_args("control", false));
        EXPECT_EQ(r.irest, 0) << "the group name must stand in column 1";
        EXPECT_EQ(r.out, "\n missing $restartd in file control - no restart possible !\n\n"
                         " ... continuing without restart data\n");
        EXPECT_EQ(r.iter, 1);
        EXPECT_EQ(r.maxit, 30);
    }
    {
        // A .bin file of converged orbitals ends in "$end" without restart data: the run goes on as well.
        workdir wd;
        wd.control("$scfmo file=mos\n$end\n");
        // Converged orbitals are dumped without the group, which gives a valid .bin file that ends
        // right after the orbitals.
        dump(dump_args(2, "mos", 1, false, true));
        read_back r = restore(read_args("mos", true));
        EXPECT_EQ(r.irest, 0);
        EXPECT_EQ(r.out, "\n missing $restartd in file mos - no restart possible !\n\n"
                         " ... continuing without restart data\n");
        EXPECT_EQ(r.iter, 1);
    }
}

// Hand-made .bin files: comment lines between orbitals, a truncated file, a foreign line.
class BinFile {
  public:
    explicit BinFile(const std::string& name) {
        unit_ = qx::file_utils::getunit(name);
        qx::fio::open_spec spec;
        spec.file = name;
        spec.form = qx::fio::file_form::unformatted;
        spec.status = qx::fio::file_status::replace;
        EXPECT_EQ(qx::fio::open(unit_, spec), 0);
    }
    // The unit is given back here, so the file has to go out of scope before restd_nc reads it.
    // The tests therefore build it in an inner block or in a function of its own.
    ~BinFile() { qx::file_utils::releaseunit(unit_); }
    // A text line takes two records: its length as a 64-bit integer, then the characters.
    // Returning the object lets the calls be chained in file order.
    BinFile& text(const std::string& t) {
        qx::fio::record_writer len, chars;
        len << std::int64_t(t.size());
        chars << std::string_view(t);
        qx::fio::write_record(unit_, len.bytes());
        qx::fio::write_record(unit_, chars.bytes());
        return *this;
    }
    // An empty line is the length 0 alone, with no character record behind it. A reader that
    // expected one would take the next length for text.
    BinFile& zero_length() {
        qx::fio::record_writer len;
        len << std::int64_t(0);
        qx::fio::write_record(unit_, len.bytes());
        return *this;
    }
    // The numbers form a single record without a length in front, so the type and the count must
    // be what the reader expects at that place.
    template <class T> BinFile& values(std::vector<T> v) {
        qx::fio::record_writer w;
        w.put(std::span<const T>(v));
        qx::fio::write_record(unit_, w.bytes());
        return *this;
    }

  private:
    std::int64_t unit_;
};

void orbitals(BinFile& f) {
    // Each orbital line announces nsaos and is followed by a record of that many coefficients, 2
    // for a1 and 1 for b1. The comment and the empty line come between two orbitals, where the
    // scan has to step over them.
    f.text("$scfmo    scfdump=7    format(4d20.14)")
        .text("     1  a1      eigenvalue=-.20500000000000D+02   nsaos=2")
        .values(std::vector<double>{0.8, 0.6})
        .text("# a comment between the orbitals")
        .zero_length()
        .text("     1  b1      eigenvalue=0.50000000000000D+00   nsaos=1")
        .values(std::vector<double>{1.0});
}

// mos.bin with the orbitals and a $restartd group: the earlier run's errvec kind (the fifth integer) and
// the damping record (two-electron energy, damping start, minimum, step).
void binary_restart(std::int64_t errvec, std::vector<double> damping) {
    BinFile f("mos.bin");
    orbitals(f);
    // The records repeat the eight lines of restartd_group in the same order and with the same
    // values, apart from errvec and the damping. That is why expect_restored serves for this file
    // too. The fourth integer, 2, fixes the lengths of the last three lists: 2, 3 and 3.
    f.text("$restartd ")
        .values(std::vector<std::int64_t>{0, 7, 0, 2, errvec})
        .values(std::vector<double>{-1.5, 0.75, -76.25, -1.25})
        .values(std::move(damping))
        .values(std::vector<double>{2.0, 1e-10, 1e-12})
        .values(std::vector<double>{2e-7, 0.5, -0.25, 1.0})
        .values(std::vector<double>{0.5, 0.5})
        .values(std::vector<double>{1.0, -0.5, 2.0})
        .values(std::vector<double>{0.25, 0.75, 1.5})
        .text("$end");
}

TEST(RestdNc, BinaryScanSkipsCommentsAndFindsTheGroup) {
    workdir wd;
    closes_work_units guard;
    binary_restart(1, {0.625, 0.3, 0.1, 0.05});
    work_files(2);
    // Earlier run with sFDs, this one with FDS-SDF: the warning names the earlier kind.
    read_back r = restore(read_args("mos", true, -1));
    EXPECT_EQ(r.earlier.errvec, 1);
    EXPECT_TRUE(has(r.out, " Warning - In the previous run errvec was: sFDs\n")) << r.out;
    // expect_restored wants -1 for the earlier kind. The stored 1 has been checked above, so it is
    // set back before the common check.
    r.earlier.errvec = -1;
    expect_restored(r, "hand-made .bin");
}

TEST(RestdNc, TruncatedBinaryGoesOnForeignLineStops) {
    {
        workdir wd;
        {
            BinFile f("mos.bin");
            orbitals(f);
            // The line announces one coefficient and the file ends there. This is reported as
            // incomplete orbitals, after which the run goes on without restart data.
            f.text("     2  b1      eigenvalue=0.60000000000000D+00   nsaos=1");
        }
        read_back r = restore(read_args("mos", true));
        EXPECT_EQ(r.irest, 0);
        EXPECT_EQ(r.out,
                  " Mos are not complete !\n\n missing $restartd in file mos - no restart possible !\n\n"
                  " ... continuing without restart data\n");
    }
    {
        workdir wd;
        {
            BinFile f("mos.bin");
            orbitals(f);
            // After the orbitals the scan meets a line that is neither an orbital nor the restart
            // group. Unlike the early end above, this is fatal.
            f.text("$uhfmo_beta    scfdump=7");
        }
        // restore() has no means to catch a stop, so the arguments are set up here and the reader
        // is called under stdout_of_stop.
        read_back r;
        std::string message;
        const std::string out = stdout_of_stop(
            [&] { qx::restd_nc(read_args("mos", true), r.iter, r.maxit, r.irest, r.state, r.dd, r.earlier); },
            &message);
        EXPECT_TRUE(has(out, "Error (insa) occured while reading mos.bin\n")) << out;
        EXPECT_TRUE(has(message, "Fatal error in restd")) << message;
    }
}

TEST(RestdNc, ShortWorkFilesDropTheHistory) {
    workdir wd;
    closes_work_units guard;
    wd.control("$scfmo file=mos\n$end\n");
    // The stored history counts five iterations, and the two halves of the test offer five and
    // then three records against it.
    dump(dump_args(2, "mos", 0), state_values(), history_of(5));

    work_files(5);
    read_back full = restore(read_args("mos", false));
    EXPECT_EQ(full.dd.n, 5);
    EXPECT_EQ(full.iter, 8);
    std::vector<std::byte> rec;
    EXPECT_LT(qx::fio::read_record(50, rec), 0) << "positioned behind the fifth record";

    // The same dump is read again, now with work files that are two records short.
    work_files(3);
    read_back short_files = restore(read_args("mos", false));
    // The history is dropped as a whole, not cut to the three records found. irest stays 1, since
    // the rest of the group is still used.
    EXPECT_EQ(short_files.dd.n, 0);
    EXPECT_EQ(short_files.irest, 1);
    EXPECT_TRUE(has(short_files.out, "no density matrices from previous iterations found\n"
                                     "  expected :  5  found :  3\n"))
        << short_files.out;
}

TEST(RestdNc, NoLinearCombinationsLeavesTheListsUnread) {
    workdir wd;
    closes_work_units guard;
    wd.control("$scfmo file=mos\n$end\n");
    dump(dump_args(2, "mos", 0));
    work_files(2);
    // nlin = 0 is the one difference from the round trip: n and d are still taken from the group,
    // but the weights and the triangle stay empty although the file holds two and three values.
    read_back r = restore(read_args("mos", false), 0);
    EXPECT_EQ(r.irest, 1);
    EXPECT_EQ(r.dd.n, 2);
    EXPECT_TRUE(r.dd.weights.empty());
    EXPECT_TRUE(r.dd.triangle.empty());
    EXPECT_EQ(r.dd.d, history().d);
}

TEST(RestdNc, DebugShowsTheMatricesRead) {
    workdir wd;
    closes_work_units guard;
    wd.control("$scfmo file=mos\n$end\n");
    dump(dump_args(2, "mos", 0), state_values(), history_of(1));
    work_files(1);
    qx::restd_args a = read_args("mos", false);
    // One stored iteration is enough here: at this level the reader prints one density and one
    // Fock matrix, both numbered 1.
    a.debug = 2;
    const read_back r = restore(a);
    EXPECT_TRUE(has(r.out, " density matrix with itlin= 1  :\n")) << r.out;
    EXPECT_TRUE(has(r.out, "     fock matrix with itlin= 1  :\n")) << r.out;
}

} // namespace

namespace {

// The control-file rewrite drops the empty lines of empty lists; the reader must still find the values.
TEST(RestartRoundTrip, EmptyHistoryThroughTheControlFile) {
    workdir wd;
    closes_work_units guard;
    wd.control("$scfmo\n$end\n");
    qx::diffden_settings dd;
    dd.n = 0;
    dd.d = {0.5, -0.25, 1.0};
    // Even an empty history has one entry in third, as its length is n + 1.
    dd.third = {3.0};
    dump(dump_args(1, "control", 0), state_values(), dd);
    // The files exist but hold no record, which agrees with n = 0, so the reader has nothing to
    // complain about.
    work_files(0);
    const read_back r = restore(read_args("control", false));
    EXPECT_EQ(r.irest, 1) << r.out;
    EXPECT_EQ(r.dd.n, 0);
    EXPECT_EQ(r.dd.d, dd.d);
    EXPECT_EQ(r.state.etot, -76.25);
    EXPECT_EQ(r.iter, 8);
}

} // namespace

namespace {

// A restart group whose numbers no run writes stops where it is read, before anything of it is used: a
// value that is no finite number, a list length whose lists no memory holds.
TEST(RestdNc, NumbersNoRunWritesStop) {
    // the stop of the reader with its lists read, from the work files of two iterations
    const auto stop_of = [](const std::string& dumpfile, bool unform) {
        // The guard belongs to the call, so the units are closed again before the next case. The
        // workdir is the caller's and must already hold the file to be read.
        closes_work_units guard;
        work_files(2);
        read_back r;
        r.dd.nlin = 20;
        std::string message;
        stdout_of_stop([&] { qx::restd_nc(read_args(dumpfile, unform), r.iter, r.maxit, r.irest, r.state, r.dd, r.earlier); },
                       &message);
        return message;
    };
    const auto with = [](const std::string& from, const std::string& to) {
        std::string g = restartd_group;
        // Both words of a pair are 20 characters long, one field of the layout, so the columns
        // behind them stay in place. The text must occur in the group: replace throws when find
        // returns npos.
        g.replace(g.find(from), from.size(), to);
        return g;
    };
    const struct {
        std::string group, message;
    } cases[] = {
        {with("    -76.250000000000", "                 NaN"), "total energy \"NaN\" is not a finite number"},
        {with("-.50000000000000D+00", "                 Inf"), "triangle element \"Inf\" is not a finite number"},
    };
    // A spoiled value in the energies and one in the triangle show that the check covers the
    // fixed-width reals as well as the lists.
    for (const auto& c : cases) {
        workdir wd;
        wd.control("$scfmo\n" + c.group + "$end\n");
        const std::string message = stop_of("control", false);
        EXPECT_TRUE(has(message, "the restart file control, line \"")) << message;
        EXPECT_TRUE(has(message, c.message)) << message;
    }
    workdir wd;
    {
        BinFile f("mos.bin");
        orbitals(f);
        // The fourth integer is the history length, here 2^40 = 1099511627776. The lists that
        // depend on it are not in the file, so the stop has to come from the number alone.
        f.text("$restartd ").values(std::vector<std::int64_t>{0, 7, 0, std::int64_t(1) << 40, -1});
        // These are the four records between the integers and the lists: the energies, the
        // damping, the three bounds and thresh12 with d. The third one, k = 2, has three values,
        // the others four.
        for (int k = 0; k < 4; ++k)
            f.values(std::vector<double>(k == 2 ? 3 : 4, 0.5));
    }
    const std::string message = stop_of("mos", true);
    EXPECT_TRUE(has(message, "the restart lists of length 1099511627776 would take")) << message;
}

// The restart data carry the damping of $scfdamp (the current weight in place of the start, its minimum
// and its step) and the integral threshold of the pass: each is taken in the domain its control group
// gives it, in the text layout and the binary one alike, so that a restart cannot bring back a weight
// the control file would refuse (a current damping of 1e308 ended water converged 4.5 millihartree off).
// The edges of the domain restart.
TEST(RestdNc, TheDampingTakesTheDomainOfItsControlGroup) {
    const auto text_with = [](const std::string& from, const std::string& to) {
        std::string g = restartd_group;
        // The new word is set right-justified into the width of the old one: 1.0e308 has 7
        // characters and replaces 14, so 7 blanks go in front. It must not be longer than the old
        // word, because the unsigned difference would wrap around.
        g.replace(g.find(from), from.size(), std::string(from.size() - to.size(), ' ') + to);
        return g;
    };
    // the reals of the damping record of the binary layout: e2, start, min, step
    const auto binary_with = [](std::size_t at, double v) {
        std::vector<double> r5{0.625, 0.3, 0.1, 0.05};
        // at counts within the damping record: 1 is the start, 2 the minimum, 3 the step.
        r5[at] = v;
        binary_restart(-1, r5);
    };
    const struct {
        const char* name;
        std::string from, to; // in the text group
        std::size_t at;       // in the binary damping record
        double value;
        std::string message; // empty: restored as the value
    } cases[] = {
        // an f20.12 field takes digits without a point as its twelve decimals: the words carry points
        {"start 1e308", "0.300000000000", "1.0e308", 1, 1e308, "start \"1.0e308\" is outside 0 <= start <= 100"},
        {"start 101", "0.300000000000", "101.0", 1, 101.0, "start \"101.0\" is outside 0 <= start <= 100"},
        {"min -0.1", "0.100000000000", "-0.1", 2, -0.1, "min \"-0.1\" is outside 0 <= min <= 100"},
        {"step 1e300", "0.050000000000", "1.0e300", 3, 1e300, "step \"1.0e300\" is outside 0 <= step <= 100"},
        {"start nan", "0.300000000000", "nan", 1, std::nan(""), "start \"nan\" is not a finite number"},
        {"start 100", "0.300000000000", "100.0", 1, 100.0, ""},
        {"min 0", "0.100000000000", "0.0", 2, 0.0, ""},
    };
    for (const auto& c : cases) {
        // Both layouts run through the same cases, so a limit enforced in one reader path alone
        // would be noticed.
        for (const bool unform : {false, true}) {
            const std::string how = std::string(c.name) + (unform ? " (binary)" : " (text)");
            workdir wd;
            closes_work_units guard;
            if (unform)
                binary_with(c.at, c.value);
            else
                wd.control("$scfmo\n" + text_with(c.from, c.to) + "$end\n");
            work_files(2);
            read_back r;
            r.dd.nlin = 20;
            // The binary group lies in mos.bin and is addressed as mos; the text group is in the
            // control file.
            const qx::restd_args a = read_args(unform ? "mos" : "control", unform);
            const auto read = [&] { qx::restd_nc(a, r.iter, r.maxit, r.irest, r.state, r.dd, r.earlier); };
            if (c.message.empty()) {
                // An empty message marks a value on the edge of the domain, 100 for the start and
                // 0 for the minimum. Both limits belong to the domain and must restart unchanged.
                const std::string out = stdout_of(read);
                EXPECT_EQ(r.irest, 1) << how << out;
                const double got = c.at == 1 ? r.state.dampstart : c.at == 2 ? r.state.dampmin : r.state.dampstep;
                EXPECT_EQ(got, c.value) << how;
                continue;
            }
            std::string message;
            stdout_of_stop(read, &message);
            // The text reader names the offending line, the binary one just the file, since its
            // records have no lines.
            EXPECT_TRUE(has(message, unform ? "the restart file mos.bin: " : "the restart file control, line \""))
                << how << ": " << message;
            // the binary layout has no word: the value is shown as the reader took it
            const std::size_t open = c.message.find('"'), close = c.message.find('"', open + 1);
            // The expected message is cut at its quotes. For start "101.0" they stand at positions
            // 6 and 12, so the binary case looks for the part behind position 12.
            EXPECT_TRUE(has(message, unform ? c.message.substr(close + 1) : c.message)) << how << ": " << message;
            // The second half of that check: the name of the quantity and the opening quote must
            // appear in both layouts, whatever form the value has.
            EXPECT_TRUE(has(message, c.message.substr(0, open + 1))) << how << ": " << message;
        }
    }
}

// A value that an f20.12 field of the text layout cannot hold (more than seven digits before the point)
// is written in the scientific form in the same 20 columns, and reads back as the value.
TEST(RestartRoundTrip, ValuesBeyondTheFixedFieldReadBack) {
    workdir wd;
    closes_work_units guard;
    wd.control("$scfmo\n$end\n");
    qx::scf_restart_state s = state_values();
    // With a sign, eight digits, the point and twelve decimals this value would need 22 columns,
    // two more than the field has.
    s.etot = -1.5e7;
    s.e1_back2 = 2.5e300;
    // The largest negative double; its text form keeps twelve decimals of the mantissa, so it
    // cannot come back exactly.
    s.e2_prev = -1.7976931348623157e308;
    dump(dump_args(1, "control", 0), s);
    const std::string control = read_file("control");
    // Fortran fills a field with asterisks when the number does not fit, which would lose the
    // value.
    EXPECT_FALSE(has(control, "*")) << control;
    // The three fields are 20 columns each, and the last two touch without a blank. The line can
    // therefore be split by columns only, not at blanks.
    EXPECT_TRUE(has(control, "\n 2.500000000000E+300      0.750000000000-1.500000000000E+007")) << control;
    work_files(2);
    const read_back r = restore(read_args("control", false));
    EXPECT_EQ(r.irest, 1) << r.out;
    EXPECT_EQ(r.state.etot, -1.5e7);
    EXPECT_EQ(r.state.e1_back2, 2.5e300);
    // The text holds 1.797693134862E+308, about 3e295 below the expected number in size, which is
    // inside the tolerance of 1e296. Rounding goes down here, so the value read stays finite.
    EXPECT_NEAR(r.state.e2_prev, -1.7976931348623e308, 1e296);
    EXPECT_EQ(r.state.e1_prev, s.e1_prev);
    EXPECT_EQ(r.state.dampstart, s.dampstart);
}

} // namespace
