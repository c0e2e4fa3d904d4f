// MO data groups: reading inline, through file= and from .bin, writing back, and the reader's errors.
#include "utilmod/mo_groups.hpp"

#include "support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

using namespace qx;
using orb_test::scratch_dir;

namespace {

// The labels carry trailing blanks to a width of four, the form the reader prints them in. The SAO
// counts fix the sizes used throughout: 11+2+4+7 = 24 orbitals and 121+4+16+49 = 190 coefficients.
// A change here must be carried into the literal 24 and 190 in the calls of moinp.
mo_irreps water() {
    mo_irreps w;
    w.labels = {"a1  ", "a2  ", "b1  ", "b2  "};
    w.nsao = {11, 2, 4, 7};
    return w;
}

// The numbers of the hand-made fixture (see tests/data/orbitals/make_water.py).
double water_coef(int i, int k, int j) {
    // The irrep i counts from 0, the orbital k and the SAO j from 1. For i=0, k=1, j=1 this is
    // 1048/10000 = .1048, and for j=2 it is 1059/10000 with the sign turned because 1+2 divides by
    // 3, so -.1059. The numerator is never zero for water, which keeps the relative tolerances of
    // the comparisons above zero.
    const double v = double(((i + 1) * 1000 + k * 37 + j * 11) % 9973) / 10000.0;
    return (k + j) % 3 == 0 ? -v : v;
}
double water_eig(int i, int k) {
    // The lowest a1 orbital has 14 significant digits, as many as a d20.14 field holds, so a digit
    // lost in reading or writing shows. The others follow the formula: orbital 2 of a2 (i=1) gives
    // -2 + 0.625 - 0.0002 = -1.3752.
    if (i == 0 && k == 1) return -20.550412345678;
    return (-3 + i) + k * 0.3125 - 0.0001 * (i + 1);
}

// Holds what goes into a call of moinp as well as what comes out. icompl and format are passed in
// with a value and may be changed by the reader, so a test that needs other settings must assign
// them before the call and can compare them afterwards.
struct read_result {
    std::vector<double> eig, coef;
    moinp_result res;
    std::int64_t icompl = 1;
    std::string out;
    std::string format = "(4d20.14)";
    mo_lists lists;
};

// Reads "control" from the current directory, so a scratch_dir must be alive and filled before the
// call. A reader error comes back in res.istat with its text in out; a case that stops the program
// has to go through stdout_of_stop with a direct call of moinp instead.
read_result read_water(bool unform, std::int64_t icompl = 1, std::string group = "$scfmo ") {
    read_result r;
    const mo_irreps w = water();
    mpiparam mp;
    r.icompl = icompl;
    // Five orbitals are occupied: three a1, one b1 and one b2. What lies above these counts is
    // virtual, which decides whether a gap in the group is tolerated when icompl is not 1.
    const std::vector<std::int64_t> nocc = {3, 0, 1, 1};
    r.out = orb_test::stdout_of([&] {
        moinp(0, "control", mp, w, 24, 11 * 11 + 4 + 16 + 49, nocc, r.lists, r.format, r.eig, r.coef,
              r.icompl, 0, false, r.res, group, unform, std::cout);
    });
    return r;
}

// Walks the packed arrays with one running offset for each: cb moves on by n*n coefficients and mb
// by n eigenvalues per irrep. For a2 they are 121 and 11, so coefficient 1 of its orbital 2 is at
// 121 + 1*2 + 0 = 123. The SAO index runs fastest.
void expect_water_numbers(const read_result& r) {
    const mo_irreps w = water();
    std::int64_t cb = 0, mb = 0;
    for (int i = 0; i < 4; ++i) {
        const int n = int(w.nsao[std::size_t(i)]);
        for (int k = 1; k <= n; ++k) {
            EXPECT_NEAR(r.eig[std::size_t(mb + k - 1)], water_eig(i, k), 1e-14 * std::abs(water_eig(i, k)));
            for (int j = 1; j <= n; ++j)
                EXPECT_NEAR(r.coef[std::size_t(cb + (k - 1) * n + j - 1)], water_coef(i, k, j),
                            1e-15 * std::abs(water_coef(i, k, j)));
        }
        // Both offsets move after the irrep's loops, since the index expressions above need the
        // start of the current block.
        cb += n * n;
        mb += n;
    }
}

} // namespace

TEST(MoGroups, WaterReadsAlikeInlineThroughFileAndBinary) {
    // The results are declared outside the blocks because they are compared after the three
    // scratch directories are gone. A directory for each source also means that a read cannot find
    // the files of another one.
    read_result inl, txt, bin;
    {
        scratch_dir d;
        d.copy_in("control_inline", "control");
        inl = read_water(false);
    }
    {
        scratch_dir d;
        d.copy_in("control_file", "control");
        d.copy_in("mos", "mos");
        txt = read_water(false);
    }
    {
        scratch_dir d;
        d.copy_in("control_file", "control");
        // The text file is left out on purpose: the group line says file=mos, and with unform set
        // the reader has to add ".bin" to that name by itself.
        d.copy_in("mos.bin", "mos.bin");
        bin = read_water(true);
    }
    for (const read_result* r : {&inl, &txt, &bin}) {
        EXPECT_EQ(r->res.istat, 0) << r->out;
        EXPECT_EQ(r->res.kind, 1);
        // kind 1 stands for the word scfconv in the header, and kindval is the number behind it,
        // here scfconv=7.
        EXPECT_EQ(r->res.kindval, 7);
        EXPECT_EQ(r->res.inone, 0);
        expect_water_numbers(*r);
        // With icompl at 1 the whole set is asked for, so the flag of an orbital must be 1 whether
        // it is occupied or virtual.
        for (auto f : r->lists.iwelch)
            EXPECT_EQ(f, 1);
    }
    // Exact equality, unlike the tolerance against the formula: a text field and a binary real
    // have to end up as the same double.
    EXPECT_EQ(inl.coef, txt.coef);
    EXPECT_EQ(inl.coef, bin.coef);
    EXPECT_EQ(inl.eig, bin.eig);
    EXPECT_NE(inl.out.find(" reading orbital data $scfmo  from file control"), std::string::npos) << inl.out;
    EXPECT_NE(bin.out.find(" reading orbital data $scfmo  from file mos.bin"), std::string::npos) << bin.out;
    EXPECT_NE(inl.out.find(" orbital characterization : scfconv=7"), std::string::npos);
}

TEST(MoGroups, WriterLayoutAndTextRoundTrip) {
    scratch_dir d;
    d.copy_in("control_inline", "control");
    read_result r = read_water(false);
    ASSERT_EQ(r.res.istat, 0);
    // Write into a fresh file named on the group line.
    orb_test::write_file("control", "$title\nwater\n$scfmo   file=newmos\n$end\n");
    // nmos equals the SAO counts, so the virtual orbitals are written too. kind 1 with kindval 7
    // is what gives the scfconv=7 of the header checked below, and the values 1 for icntrl and
    // mounit send the group to the files, where 6 would send it to standard output.
    moout_args a;
    a.nwomo = 24;
    a.nwosu = std::int64_t(r.coef.size());
    a.nmos = {11, 2, 4, 7};
    a.kind = 1;
    a.kindval = 7;
    a.group = "$scfmo ";
    a.title = "water";
    a.icntrl = 1;
    a.mounit = 1;
    // Empty lists are enough as long as lists_given is not set, since moout then fills them
    // itself.
    mo_lists lists;
    const std::string out = orb_test::stdout_of([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); });
    EXPECT_NE(out.find(" orbitals $scfmo  will be written to file newmos"), std::string::npos) << out;
    const std::string text = orb_test::read_file("newmos");
    // Header, comment lines, then orbital lines with 20-column D fields four to a line.
    EXPECT_EQ(text.substr(0, text.find('\n')), "$scfmo    scfconv=7   format(4d20.14)");
    EXPECT_NE(text.find("\n# molecular orbitals of project :\n#  --->  water  <---\n"), std::string::npos)
        << text;
    const std::string first = "\n     1  a1     eigenvalue=-.20550412345678D+02   nsaos=11\n";
    const std::size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos) << text;
    // Coefficient lines: four 20-column fields, the last line of an irrep shorter.
    std::size_t ls = at + first.size();
    // Eleven coefficients at four to a line make lines of 4, 4 and 3 fields, that is 80, 80 and 60
    // characters.
    for (int line = 0; line < 3; ++line) {
        const std::size_t le = text.find('\n', ls);
        const std::string l = text.substr(ls, le - ls);
        ASSERT_EQ(l.size(), line < 2 ? 80u : 60u) << l;
        for (std::size_t f = 0; f < l.size(); f += 20) {
            std::string field = l.substr(f, 20);
            // std::stod knows no Fortran D exponent and would stop at the letter, silently
            // dropping the power of ten.
            field[field.find('D')] = 'E';
            EXPECT_EQ(std::stod(field), water_coef(0, 1, int(line * 4 + f / 20 + 1))) << field;
        }
        ls = le + 1;
    }
    EXPECT_NE(text.find("\n     2  a2     eigenvalue=-.13752000000000D+01   nsaos=2\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "$end\n");
    // The control file keeps just the reference; the orbitals must not be copied into it as well.
    EXPECT_EQ(orb_test::read_file("control"), "$title\nwater\n$scfmo   file=newmos\n$end\n");

    // The group line still says file=newmos, so this read follows the reference into the file just
    // written and closes the circle from writer to reader.
    read_result back = read_water(false);
    EXPECT_EQ(back.res.istat, 0) << back.out;
    EXPECT_EQ(back.res.kind, 1);
    EXPECT_EQ(back.res.kindval, 7);
    for (std::size_t k = 0; k < r.coef.size(); ++k)
        EXPECT_NEAR(back.coef[k], r.coef[k], 1e-14 * std::abs(r.coef[k]));
    for (std::size_t k = 0; k < r.eig.size(); ++k)
        EXPECT_NEAR(back.eig[k], r.eig[k], 1e-14 * std::abs(r.eig[k]));
}

TEST(MoGroups, BinaryRoundTripIsBitForBit) {
    scratch_dir d;
    d.copy_in("control_file", "control");
    d.copy_in("mos.bin", "mos.bin");
    read_result r = read_water(true);
    ASSERT_EQ(r.res.istat, 0) << r.out;
    moout_args a;
    a.nwomo = 24;
    a.nwosu = std::int64_t(r.coef.size());
    a.nmos = {11, 2, 4, 7};
    // Kind and value differ from the 1 and 7 of the fixture, so finding them again proves that the
    // header was written anew and not left over from the copied mos.bin.
    a.kind = 2;
    a.kindval = 3;
    a.group = "$scfmo ";
    a.unform = true;
    a.icntrl = 1;
    a.mounit = 1;
    mo_lists lists;
    orb_test::stdout_of([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); });
    read_result back = read_water(true);
    ASSERT_EQ(back.res.istat, 0) << back.out;
    EXPECT_EQ(back.res.kind, 2);
    EXPECT_EQ(back.res.kindval, 3);
    // memcmp compares the bit patterns, which is stricter than ==: it would also tell -0.0 from
    // 0.0.
    EXPECT_EQ(std::memcmp(back.coef.data(), r.coef.data(), r.coef.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(back.eig.data(), r.eig.data(), r.eig.size() * sizeof(double)), 0);
}

// A ".bin" file that cannot be made stops the writer with its own stop, the reason on the line before;
// the group line keeps naming the file.
TEST(MoGroups, BinaryFileThatCannotBeMadeStops) {
    scratch_dir d;
    d.copy_in("control_file", "control");
    d.copy_in("mos.bin", "mos.bin");
    // The orbitals have to be read before the group line is changed, because after the change it
    // no longer leads to mos.bin.
    read_result r = read_water(true);
    ASSERT_EQ(r.res.istat, 0) << r.out;
    std::string t = orb_test::read_file("control");
    // The 8 is the length of "file=mos". The scratch directory has no "nodir", so the file cannot
    // be created there.
    t.replace(t.find("file=mos"), 8, "file=nodir/mos");
    orb_test::write_file("control", t);
    moout_args a;
    a.nwomo = 24;
    a.nwosu = std::int64_t(r.coef.size());
    a.nmos = {11, 2, 4, 7};
    a.kind = 2;
    a.group = "$scfmo ";
    a.unform = true;
    a.icntrl = 1;
    a.mounit = 1;
    mo_lists lists;
    std::string msg;
    // stdout_of_stop returns what was printed before the stop and puts the text of the stop itself
    // into msg, which is why the reason and the stop are looked for in different strings.
    const std::string so =
        orb_test::stdout_of_stop([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); }, &msg);
    EXPECT_EQ(msg, "<moout> problem opening mo file");
    EXPECT_NE(so.find(" moout: cannot write nodir/mos.bin ("), std::string::npos) << so;
    EXPECT_NE(orb_test::read_file("control").find("$scfmo   file=nodir/mos"), std::string::npos);
}

// The damage is done to the record framing: a 4-byte length marker, the payload, and the same
// marker again. The first record is an 8-byte integer with the length of the text record that
// follows. Broken framing must end in status 1 and a message, not in a stop, so read_water can be
// used here.
TEST(MoGroups, DamagedBinaryFilesGiveAMessageAndStatusOne) {
    const std::string good = orb_test::read_file(orb_test::data("mos.bin"));
    struct damage {
        const char* what;
        std::string bytes;
    };
    std::string bad_marker = good;
    // The byte changed is the low one of a marker that held 8, so the record now claims 127 bytes
    // and its closing marker is looked for in the wrong place.
    bad_marker[0] = '\x7f'; // header record claims far more bytes than the file holds
    std::string bad_tail = good;
    // Offset 12 is the first byte behind the 4-byte marker and the 8-byte payload, hence the start
    // of the closing marker.
    bad_tail[4 + 8] = '\x05'; // closing marker of the first record differs from the opening one
    std::string long_text = good;
    const std::int64_t huge = 100000;
    // Both markers of this record stay correct; it is the payload that announces a text of 100000
    // characters. The fault can therefore be noticed only when that length is used or compared
    // with the next record.
    std::memcpy(&long_text[4], &huge, 8); // a text record longer than any line
    const std::vector<damage> cases = {{"truncated", good.substr(0, good.size() / 2)},
                                       {"bad marker", bad_marker},
                                       {"bad tail", bad_tail},
                                       {"long text", long_text},
                                       {"cut inside a marker", good.substr(0, 2)}};
    for (const auto& c : cases) {
        scratch_dir d;
        d.copy_in("control_file", "control");
        orb_test::write_file("mos.bin", c.bytes);
        read_result r = read_water(true);
        EXPECT_EQ(r.res.istat, 1) << c.what;
        EXPECT_NE(r.out.find("damaged or truncated record in file mos.bin"), std::string::npos)
            << c.what << r.out;
    }
}

TEST(MoGroups, NoneMarksTheGroupEmpty) {
    scratch_dir d;
    orb_test::write_file("control", "$scfmo none\n$end\n");
    read_result r = read_water(false);
    // "none" is a valid state and not an error: inone is set while istat stays 0, so a caller has
    // to look at inone before it uses the arrays.
    EXPECT_EQ(r.res.inone, 1);
    EXPECT_EQ(r.res.istat, 0);
    std::string msg;
    // The same control file read with the binary flag set ends in a stop, so this call cannot go
    // through read_water.
    orb_test::stdout_of_stop(
        [&] {
            read_result b;
            mpiparam mp;
            moinp(0, "control", mp, water(), 24, 190, {3, 0, 1, 1}, b.lists, b.format, b.eig, b.coef,
                  b.icompl, 0, false, b.res, "$scfmo ", true, std::cout);
        },
        &msg);
    EXPECT_EQ(msg, " Binary hcore start orbitals aren't implemented !");
}

// The inline water control with the first from replaced by to.
std::string edit(const std::string& from, const std::string& to) {
    std::string t = orb_test::read_file(orb_test::data("control_inline"));
    // Only the first match is replaced, so edit("nsaos=11", ...) changes the line of orbital 1 a1.
    // The text must occur in the fixture: otherwise find gives npos and replace throws
    // std::out_of_range, which fails the test instead of leaving an unedited case.
    t.replace(t.find(from), from.size(), to);
    return t;
}

TEST(MoGroups, ReaderErrors) {
    struct c {
        std::string control;
        std::string message;
    };
    // These are errors that the reader reports by itself with istat 1. Index 12 is one past the 11
    // orbitals of a1. With "a1eigenvalue" run together no label matches, and the message names b2,
    // the last label of water(), not the text found. "nsaos=nan" counts as no number at all, so
    // its message differs from that of a wrong count.
    const std::vector<c> cases = {
        {edit("nsaos=11", "nsaos=9"), " wrong number of saos specified in line :"},
        {edit("$end\n", ""), " $end IDENTIFIER MISSING IN FILE control"},
        // an orbital line that continues into the group's end
        {edit("$end\n", "     7  b2     eigenvalue= .21871000000000D+01 \\\n$end\n"),
         " $end IDENTIFIER MISSING IN FILE control"},
        {edit("  a1     eigenvalue", "  a1eigenvalue"), " could not find irrep label b2       in line :"},
        {edit("scfconv=7", "scfconv"),
         "\n keyword scfconv has no argument \n <rdmo> : mo input is incomplete \n"},
        {edit("     1  a1 ", "    12  a1 "), " cannot cope with mo index"},
        // a count that does not match the irrep's stays the reader's own error
        {edit("nsaos=11", "nsaos=12"), " wrong number of saos specified in line :"},
        {edit("nsaos=11", "nsaos=0"), " wrong number of saos specified in line :"},
        {edit("nsaos=11", "nsaos=-11"), " wrong number of saos specified in line :"},
        {edit("nsaos=11", "nsaos=nan"), " no nsaos specified in line :"},
    };
    for (const auto& k : cases) {
        scratch_dir d;
        orb_test::write_file("control", k.control);
        read_result r = read_water(false);
        EXPECT_EQ(r.res.istat, 1) << k.message;
        EXPECT_NE(r.out.find(k.message), std::string::npos) << k.message << "\n" << r.out;
    }
    // A control file without the group is an error of the same status, unlike a group marked
    // "none".
    scratch_dir d;
    orb_test::write_file("control", "$title\n$end\n");
    read_result r = read_water(false);
    EXPECT_EQ(r.res.istat, 1);
    EXPECT_NE(r.out.find(" <moinp> : no orbitals found (keyword $scfmo  missing) "), std::string::npos);
}

// A number of the group that no orbital can hold stops the reader, naming the file, the line and the
// number as it stands there; a skipped orbital's numbers are checked as well.
TEST(MoGroups, NumbersOutsideTheirDomainStop) {
    struct c {
        std::string control;
        std::string message;
        // The value 1 asks for the full set; 0 asks for the occupied orbitals, which the last case
        // needs so that its bad number sits in an orbital that is skipped.
        std::int64_t icompl = 1;
    };
    // The replacements for coefficients are 20 characters wide like the originals, so the
    // neighbouring fields stay in their columns and the message can name the right coefficient.
    // The huge nsaos is 2^62: at 8 bytes a real the size no longer fits 64 bits, so it stops,
    // while a merely wrong count such as 12 gives status 1. -.4085 is water_coef(3, 2, 1), from
    // 4000 + 74 + 11 and the sign rule, hence coefficient 1 of mo 2 b2.
    const std::vector<c> cases = {
        {edit(" .10480000000000D+00", "                 NaN"),
         "$scfmo in control, line \"NaN-.10590000000000D+00 .10700000000000D+00 .10810000000000D+00\": "
         "coefficient 1 of mo 1 a1 \"NaN\" is not a finite number"},
        {edit("-.10590000000000D+00", "           -Infinity"),
         "coefficient 2 of mo 1 a1 \"-Infinity\" is not a finite number"},
        // numbers that run into each other: the field of the format's width holds the overflow
        {edit("-.10590000000000D+00", "-.10590000000000+999"),
         ".10480000000000D+00-.10590000000000+999 .10700000000000D+00 .10810000000000D+00\": coefficient 2 of "
         "mo 1 a1 \"-.10590000000000+999\" is not a finite number"},
        {edit("-.10590000000000D+00", "  -.1059000000D+9999"), "\"-.1059000000D+9999\" is not a finite number"},
        {edit("eigenvalue=-.20550412345678D+02", "eigenvalue=NaN"),
         "$scfmo in control, line \"1  a1     eigenvalue=NaN   nsaos=11\": eigenvalue of mo 1 a1 \"NaN\" is not "
         "a finite number"},
        {edit("eigenvalue=-.20550412345678D+02", "eigenvalue=-1d999"),
         "eigenvalue of mo 1 a1 \"-1d999\" is not a finite number"},
        {edit("nsaos=11", "nsaos=4611686018427387904"), "nsaos 4611686018427387904 would take"},
        // the virtual orbital 2 b2 is not wanted when only the occupied ones are read
        {edit("-.40850000000000D+00", "                 inf"), "coefficient 1 of mo 2 b2 \"inf\" is not a finite number",
         0},
    };
    for (const auto& k : cases) {
        scratch_dir d;
        orb_test::write_file("control", k.control);
        std::string msg;
        // moinp ends in a stop here, so it is called inside stdout_of_stop and its results are
        // local to the lambda; msg is what survives.
        orb_test::stdout_of_stop(
            [&] {
                read_result r;
                r.icompl = k.icompl;
                mpiparam mp;
                moinp(0, "control", mp, water(), 24, 11 * 11 + 4 + 16 + 49, {3, 0, 1, 1}, r.lists, r.format,
                      r.eig, r.coef, r.icompl, 0, false, r.res, "$scfmo ", false, std::cout);
            },
            &msg);
        EXPECT_NE(msg.find(k.message), std::string::npos) << k.message << "\n" << msg;
    }
}

// The coefficients of a binary group are checked as they come, the orbital line naming where.
TEST(MoGroups, NonFiniteBinaryCoefficientStops) {
    std::string bytes = orb_test::read_file(orb_test::data("mos.bin"));
    // the first record of 11 reals: the coefficients of mo 1 a1
    const std::string marker("\x58\0\0\0", 4);
    std::size_t at = 0;
    // Four matching bytes may also turn up inside a payload, so a hit counts only if the same
    // marker stands 4 + 88 = 92 bytes further on. The size test comes first, to keep that position
    // inside the file. Without a hit the loop ends with npos, which the assertion below catches.
    for (at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
        if (at + 4 + 88 + 4 <= bytes.size() && bytes.compare(at + 92, 4, marker) == 0) break;
    ASSERT_NE(at, std::string::npos);
    const double nan = std::nan("");
    // Behind the marker, 8 * 3 bytes skip three reals, so the NaN replaces the fourth one, and the
    // message must say coefficient 4.
    std::memcpy(&bytes[at + 4 + 8 * 3], &nan, sizeof nan);
    scratch_dir d;
    d.copy_in("control_file", "control");
    orb_test::write_file("mos.bin", bytes);
    std::string msg;
    orb_test::stdout_of_stop(
        [&] {
            read_result r;
            mpiparam mp;
            moinp(0, "control", mp, water(), 24, 11 * 11 + 4 + 16 + 49, {3, 0, 1, 1}, r.lists, r.format, r.eig,
                  r.coef, r.icompl, 0, false, r.res, "$scfmo ", true, std::cout);
        },
        &msg);
    EXPECT_NE(msg.find("$scfmo in mos.bin, line \"1  a1"), std::string::npos) << msg;
    EXPECT_NE(msg.find("coefficient 4 of mo 1 a1 \"nan\" is not a finite number"), std::string::npos) << msg;
}

TEST(MoGroups, CompletenessModes) {
    // Drop the last b2 orbital (a virtual one) from the group.
    std::string t = orb_test::read_file(orb_test::data("control_inline"));
    const std::size_t p = t.find("     7  b2 ");
    // Everything from the last orbital on is cut off, including the old end of the group, so
    // "$end" has to be put back or the reader would complain about that instead.
    t = t.substr(0, p) + "$end\n";
    {
        scratch_dir d;
        orb_test::write_file("control", t);
        // With -1 a missing virtual orbital is accepted: the read succeeds and icompl comes back
        // as 0 to tell the caller that the set is not complete. With 1 the same file gives istat
        // -1 and names the orbital by its overall number, 11+2+4+7 = 24.
        read_result r = read_water(false, -1);
        EXPECT_EQ(r.res.istat, 0) << r.out;
        EXPECT_EQ(r.icompl, 0);
        read_result all = read_water(false, 1);
        EXPECT_EQ(all.res.istat, -1);
        EXPECT_NE(all.out.find("  mo 24  could not be found ! "), std::string::npos) << all.out;
    }
    // Drop the occupied b1 orbital.
    std::string u = orb_test::read_file(orb_test::data("control_inline"));
    const std::size_t b = u.find("     1  b1 ");
    const std::size_t e = u.find("     2  b1 ");
    // The text is removed up to the start of the next b1 orbital, so the rest of the group stays
    // well formed. Since b1 has one occupied orbital, even the tolerant mode -1 has to refuse
    // this.
    u.erase(b, e - b);
    scratch_dir d;
    orb_test::write_file("control", u);
    read_result r = read_water(false, -1);
    EXPECT_EQ(r.res.istat, 1);
    EXPECT_NE(r.out.find("  occupied mo  1 b1    missing ! "), std::string::npos) << r.out;

    // Every orbital wanted cannot go into the occupied layout.
    read_result pk;
    mpiparam mp;
    pk.out = orb_test::stdout_of([&] {
        moinp(0, "control", mp, water(), 24, 190, {3, 0, 1, 1}, pk.lists, pk.format, pk.eig, pk.coef,
              pk.icompl, 1, false, pk.res, "$scfmo ", false, std::cout);
    });
    EXPECT_EQ(pk.res.istat, 1);
    EXPECT_EQ(pk.out, " cannot pack if virtuals are used ! \n");
}

TEST(MoGroups, WriterKindsAndStops) {
    scratch_dir d;
    d.copy_in("control_inline", "control");
    read_result r = read_water(false);
    ASSERT_EQ(r.res.istat, 0);
    moout_args a;
    a.nwomo = 24;
    a.nwosu = std::int64_t(r.coef.size());
    // These are the occupied counts, while the arrays still hold the full 190 coefficients. The
    // writer therefore has to step over the virtual columns of an irrep to reach the next one.
    a.nmos = {3, 0, 1, 1};
    a.kind = 5;
    a.group = "$scfmo ";
    a.icntrl = 1;
    a.mounit = 1;
    mo_lists lists;
    orb_test::stdout_of([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); });
    std::string t = orb_test::read_file("control");
    EXPECT_NE(t.find("$scfmo    other    format(4d20.14)\n"), std::string::npos) << t.substr(0, 200);
    read_result back = read_water(false);
    EXPECT_EQ(back.res.istat, 0);
    EXPECT_EQ(back.res.kind, 0); // "other" is no word of the reader
    // Occupied MOs only: each with the full SAO count of its irrep.
    a.kind = 6;
    orb_test::stdout_of([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); });
    // The group has now been written three times into the same control file. Each write has to
    // replace the one before, which the comparison of find and rfind below checks: orbital 1 a1
    // may occur once.
    a.kind = 3;
    orb_test::stdout_of([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); });
    t = orb_test::read_file("control");
    EXPECT_NE(t.find("$scfmo    expanded   format(4d20.14)\n"), std::string::npos);
    EXPECT_NE(t.find("     1  a1 "), std::string::npos);
    EXPECT_EQ(t.find("     1  a1     eigenvalue=-.20550412345678D+02   nsaos=11\n"), t.rfind("     1  a1 "));
    EXPECT_EQ(t.find("     4  a1 "), std::string::npos);
    EXPECT_NE(t.find("     1  b1     eigenvalue="), std::string::npos) << t;
    // b2 writes one orbital, yet its line must give all 7 SAOs, since the reader checks the count
    // against the irrep.
    EXPECT_NE(t.find("   nsaos=7\n"), std::string::npos) << t;
    // Standard output without any file edit.
    a.icntrl = 6;
    a.mounit = 6;
    a.kind = 6;
    const std::string so = orb_test::stdout_of([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); });
    EXPECT_EQ(std::string(trim_right(so.substr(0, so.find('\n')))),
              "$scfmo       format(4d20.14)"); // kind 6: three blanks
    std::string msg;
    a.kind = 7;
    const std::string trap =
        orb_test::stdout_of_stop([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); }, &msg);
    EXPECT_EQ(msg, "fatal error in moout.");
    EXPECT_NE(trap.find(" <moout> : iwhat =     7 but should fall into "), std::string::npos) << trap;
    // The kind has to be valid again, or the call would end in the stop for the kind before the
    // lists are looked at.
    a.kind = 1;
    a.lists_given = true;
    // The lists were filled by the earlier calls of moout, and with lists_given set they are now
    // taken as they stand. MO numbers count from 1, so 0 is out of range.
    lists.iwomo[0] = 0;
    const std::string imo =
        orb_test::stdout_of_stop([&] { moout(a, water(), lists, r.eig, r.coef, std::cout); }, &msg);
    EXPECT_EQ(msg, " imo out of range ");
    // the stop names the MO number and the size of the eigenvalue array first
    EXPECT_NE(imo.find(" imo,nwomo: 0 24\n"), std::string::npos) << imo;
}

TEST(MoGroups, EnergyCopyStopsAtTheCycleAndMarksDisorder) {
    scratch_dir d;
    orb_test::write_file(
        "in", "     1  -1.0\n# note\n     2  -1.1\n     3  -1.2\n     2  -1.3\n# after\n     4  -1.4\n"
              "     5  -1.5\n$end\n");
    std::int64_t iu = file_utils::getunit("in"), ou = file_utils::getunit("out");
    fio::open_spec in;
    in.file = "in";
    fio::open(iu, in);
    fio::open_spec o;
    o.file = "out";
    o.status = fio::file_status::replace;
    fio::open(ou, o);
    // Set to the last cycle in the input, so the 0 expected afterwards must come from skperg.
    std::int64_t nend = 5;
    // Copying ends in front of cycle 4. The second "2" after cycle 3 breaks the order, so from
    // there on lines are copied with a "#" in front, which turns "# after" into "## after", while
    // the earlier "# note" stays as it was. The message appears once, not per line.
    const std::string out = orb_test::stdout_of([&] { skperg(iu, ou, 4, nend, false, std::cout); });
    std::string rest;
    // The next line on the input unit is "$end", so the cycles from 4 on have been read past
    // although they were not copied.
    fio::read_line(iu, rest);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(ou);
    EXPECT_EQ(nend, 0);
    EXPECT_EQ(rest, "$end");
    EXPECT_EQ(std::count(out.begin(), out.end(), '<'), 1) << out;
    EXPECT_NE(out.find(" <skperg> : illegal cycle index within data group $energy "), std::string::npos);
    EXPECT_EQ(orb_test::read_file("out"),
              "     1  -1.0\n# note\n     2  -1.1\n     3  -1.2\n#     2  -1.3\n## after\n");
}

namespace {

// One irrep "a" of one SAO, and the lists that write its one orbital.
mo_irreps one_irrep() {
    mo_irreps one;
    one.labels = {"a   "};
    one.nsao = {1};
    return one;
}
// iwosu is an offset into the coefficients counted from 0, iwomo an orbital number counted from 1,
// and iwelch the flag that selects the orbital. Mixing up the two ways of counting runs into the
// range stops of the writer.
mo_lists one_slot() {
    mo_lists lists;
    lists.iwosu = {0};
    lists.iwomo = {1};
    lists.iwelch = {1};
    return lists;
}

} // namespace

// Without irreps the body writer writes nothing, not even the group line, and says so by its result.
TEST(MoGroups, BodyWriterWithoutIrrepsWritesNothing) {
    const std::vector<double> eig = {1.0}, coef = {1.0};
    // Neither 0 nor 1, so both results checked below must have been set by wrmo.
    std::int64_t ret = -1;
    const std::string none = orb_test::stdout_of([&] {
        ret = wrmo(6, "$scfmo ", mo_irreps{}, mo_lists{}, "(4d20.14)", {"scfconv"}, {true}, {1}, {true},
                   {"eigenvalue"}, eig, 1, coef, false, "", "", false, std::cout);
    });
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(none, "");
    const mo_irreps one = one_irrep();
    mo_lists lists = one_slot();
    const std::string body = orb_test::stdout_of([&] {
        ret = wrmo(6, "$scfmo ", one, lists, "(4d20.14)", {"scfconv"}, {true}, {1}, {true}, {"eigenvalue"},
                   eig, 1, coef, false, "", "", false, std::cout);
    });
    EXPECT_EQ(ret, 0);
    // wrmo pads the header line with blanks to 80 columns, so the expected text is padded as well.
    EXPECT_EQ(body.substr(0, body.find('\n')), pad_to("$scfmo    scfconv=1   format(4d20.14)", 80));
}

// A header piece that does not fit the line moves to a continuation line that starts with one blank, the
// line before carrying "\\" in column 80; unformatted, both lines are (length, text) pairs.
// The header's words: the later table entries win the kind ("expanded" after "scfdump"), the format word
// replaces the caller's and is used for the coefficients; a header without it keeps the caller's format;
// two "?" print the format and every coefficient read.
TEST(MoGroups, HeaderKindFormatAndCheckingOutput) {
    // The fields are 25 columns wide with 16 digits. Read with the 20-column default they would be
    // cut in the wrong places, so correct coefficients prove which format was used.
    const std::string mo = "     1  a1     eigenvalue=-.50000000000000D+00   nsaos=2\n"
                           "   0.1234567890123456D+00  -0.6543210987654321D+00\n";
    mo_irreps irr;
    irr.labels = {"a1  "};
    irr.nsao = {2};
    // Each call gets its own scratch directory and a fresh read_result, so the format found in one
    // header cannot leak into the next case. icompl is 0 because the group holds just the occupied
    // one of the two possible orbitals.
    auto read = [&](const std::string& header, std::string format) {
        scratch_dir d;
        orb_test::write_file("control", header + "\n" + mo + "$end\n");
        read_result r;
        r.format = std::move(format);
        r.icompl = 0;
        mpiparam mp;
        r.out = orb_test::stdout_of([&] {
            moinp(0, "control", mp, irr, 2, 4, {1}, r.lists, r.format, r.eig, r.coef, r.icompl, 0, false,
                  r.res, "$scfmo ", false, std::cout);
        });
        return r;
    };
    read_result r = read("$scfmo    scfdump=3   expanded   format(3d25.16)", "(4d20.14)");
    ASSERT_EQ(r.res.istat, 0) << r.out;
    EXPECT_EQ(r.res.kind, 3);
    // The 3 of "scfdump=3" is printed but not returned, since "expanded" decided the kind.
    EXPECT_EQ(r.res.kindval, 0); // only kinds 1 and 2 carry their value out
    EXPECT_EQ(r.format, "(3d25.16)");
    EXPECT_EQ(r.coef[0], 0.1234567890123456);
    EXPECT_EQ(r.coef[1], -0.6543210987654321);
    EXPECT_EQ(r.eig[0], -0.5);
    EXPECT_NE(r.out.find(" orbital characterization : scfdump=3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" orbital characterization : expanded\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("input format of mo-vectors"), std::string::npos) << r.out;

    // This header has no format word, so the 25-column format has to come from the caller this
    // time.
    r = read("$scfmo  ??", "(3d25.16)");
    ASSERT_EQ(r.res.istat, 0) << r.out;
    EXPECT_EQ(r.format, "(3d25.16)");
    EXPECT_EQ(r.coef[1], -0.6543210987654321);
    EXPECT_NE(r.out.find(" input format of mo-vectors : (3d25.16)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" eigenvalue="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n   0.1234567890123456D+00  -0.6543210987654321D+00\n"), std::string::npos)
        << r.out;
}

// An orbital line of an irrep that has no SAOs names the label and shows the line.
TEST(MoGroups, OrbitalOfAnEmptyIrrep) {
    scratch_dir d;
    orb_test::write_file("control", "$scfmo    format(4d20.14)\n"
                                    "     1  a2     eigenvalue=-.50000000000000D+00   nsaos=0\n$end\n");
    // nsaos=0 agrees with the empty irrep, so the check of the count would let the line pass; the
    // label itself has to be rejected. That happens although no orbital is occupied and icompl is
    // 0.
    mo_irreps irr;
    irr.labels = {"a1  ", "a2  "};
    irr.nsao = {1, 0};
    read_result r;
    r.icompl = 0;
    mpiparam mp;
    r.out = orb_test::stdout_of([&] {
        moinp(0, "control", mp, irr, 1, 1, {0, 0}, r.lists, r.format, r.eig, r.coef, r.icompl, 0, false,
              r.res, "$scfmo ", false, std::cout);
    });
    EXPECT_EQ(r.res.istat, 1);
    EXPECT_NE(r.out.find(" unexpected irrep label a2  "
                         "\n 1  a2     eigenvalue=-.50000000000000D+00   nsaos=0\n"),
              std::string::npos)
        << r.out;
}

TEST(MoGroups, HeaderContinuation) {
    scratch_dir d;
    const std::vector<double> eig = {-0.5}, coef = {1.0};
    const mo_irreps one = one_irrep();
    mo_lists lists = one_slot();
    // The name is 1 + 69 + 1 = 71 characters long. The next piece, three blanks and "scfconv=1",
    // needs 12 more, and 83 is past the end of an 80-column line.
    const std::string group = "$" + std::string(69, 'x') + " ";
    const std::string first = pad_to(group, 79) + "\\", second = "    scfconv=1   format(4d20.14)";
    const std::string text = orb_test::stdout_of([&] {
        wrmo(6, group, one, lists, "(4d20.14)", {"scfconv"}, {true}, {1}, {true}, {"eigenvalue"}, eig, 1,
             coef, false, "", "", false, std::cout);
    });
    // 162 is two lines of 80 characters with their newlines.
    EXPECT_EQ(text.substr(0, 162), first + "\n" + pad_to(second, 80) + "\n") << text;

    std::int64_t u = file_utils::open_seq("hdr.bin", {.form = "unformatted", .status = "replace"});
    wrmo(u, group, one, lists, "(4d20.14)", {"scfconv"}, {true}, {1}, {true}, {"eigenvalue"}, eig, 1, coef,
         false, "", "", true, std::cout);
    file_utils::releaseunit(u);
    const std::string bytes = orb_test::read_file("hdr.bin");
    // the payloads of the first four records
    std::vector<std::string> rec;
    // A record takes 4 + n + 4 bytes, so the step is 8 + n. Text and length alternate, which puts
    // the two lengths in records 0 and 2 and the two texts in 1 and 3.
    for (std::size_t at = 0; rec.size() < 4 && at + 4 <= bytes.size();) {
        std::uint32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        rec.push_back(bytes.substr(at + 4, n));
        at += 8 + n;
    }
    ASSERT_EQ(rec.size(), 4u);
    std::int64_t n1 = 0, n2 = 0;
    ASSERT_EQ(rec[0].size(), 8u);
    std::memcpy(&n1, rec[0].data(), 8);
    std::memcpy(&n2, rec[2].data(), 8);
    EXPECT_EQ(n1, 80);
    EXPECT_EQ(rec[1], first);
    // In the unformatted form the second line is not padded: its length is 4 + 9 + 3 + 15 = 31 and
    // not 80.
    EXPECT_EQ(n2, std::int64_t(second.size()));
    EXPECT_EQ(rec[3], second);
}

// A group line with "output=" becomes a bare "file=" reference to that file, which receives the group.
TEST(MoGroups, OutputKeyBecomesAFileReference) {
    scratch_dir d;
    // The group has no orbitals of its own, just the key. Afterwards the line reads file=one, so a
    // later read or write finds the orbitals by the usual reference.
    orb_test::write_file("control", "$title\n$scfmo output=one\n$end\n");
    const mo_irreps one = one_irrep();
    moout_args a;
    a.nwomo = 1;
    a.nwosu = 1;
    a.nmos = {1};
    a.kind = 1;
    a.kindval = 7;
    a.group = "$scfmo ";
    a.icntrl = 1;
    a.mounit = 1;
    mo_lists lists;
    const std::string out = orb_test::stdout_of([&] { moout(a, one, lists, {-0.5}, {1.0}, std::cout); });
    EXPECT_NE(out.find(" orbitals $scfmo  will be written to file one\n"), std::string::npos) << out;
    EXPECT_EQ(orb_test::read_file("control"), "$title\n$scfmo   file=one\n$end\n");
    const std::string t = orb_test::read_file("one");
    EXPECT_EQ(t.substr(0, t.find('\n')), "$scfmo    scfconv=7   format(4d20.14)") << t;
    EXPECT_NE(t.find("\n     1  a      eigenvalue=-.50000000000000D+00   nsaos=1\n"), std::string::npos) << t;
}

namespace {

// The two comment lines after the header name the kind of orbitals by the group's first six characters
// and carry the title (65 characters, 47 for atomic start orbitals); a "$ehtao" name keeps only its text
// after the first blank. A title-less write or one to standard output has no comment lines.
TEST(MoGroups, CommentLinesByGroupKind) {
    scratch_dir d;
    const std::vector<double> eig = {-0.5}, coef = {1.0};
    const mo_irreps one = one_irrep();
    const mo_lists lists = one_slot();
    // Seventy characters exceed both limits, so the cuts at 65 and at 47 are visible in the
    // expected lines.
    const std::string title(70, 't');
    struct row {
        const char* group;
        bool unform;
        std::vector<std::string> lines; // header and comment lines as written
    };
    // The last two rows differ only in the unform flag: for atomic orbitals the text form has a
    // bare "#" and then one combined line, the binary form a heading and a title line like the
    // other groups.
    const row rows[] = {
        {"$scfmo ", false,
         {"$scfmo    format(4d20.14)", "# molecular orbitals of project :",
          "#  --->  " + title.substr(0, 65) + "  <---"}},
        {"$uhfmo_beta ", false,
         {"$uhfmo_beta    format(4d20.14)", "# uhf orbitals of project :", "#  --->  " + title.substr(0, 65) + "  <---"}},
        {"$natural orbitals ", false,
         {"$natural orbitals    format(4d20.14)", "# natural orbitals of project :",
          "#  --->  " + title.substr(0, 65) + "  <---"}},
        {"$ehtao h def-SV ", false,
         {"h def-SV    format(4d20.14)", "#", "# atomic orbitals of --->  " + title.substr(0, 47) + "  <---"}},
        {"$ehtao h def-SV ", true,
         {"h def-SV    format(4d20.14)", "# atomic orbitals of :", "#  --->  " + title.substr(0, 47) + "  <---"}},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(std::string(c.group) + (c.unform ? " unformatted" : ""));
        std::int64_t u = file_utils::open_seq("body", {.form = c.unform ? "unformatted" : "formatted",
                                                       .status = "replace"});
        wrmo(u, c.group, one, lists, "(4d20.14)", {""}, {false}, {0}, {false}, {"eigenvalue"}, eig, 1, coef,
             false, "", title, c.unform, std::cout);
        file_utils::releaseunit(u);
        const std::string bytes = orb_test::read_file("body");
        std::vector<std::string> got;
        if (c.unform) {
            // pairs: length record, text record
            for (std::size_t at = 0; got.size() < 3 && at + 4 <= bytes.size();) {
                std::uint32_t n = 0;
                std::memcpy(&n, bytes.data() + at, 4);
                at += 8 + n;
                std::memcpy(&n, bytes.data() + at, 4);
                got.push_back(bytes.substr(at + 4, n));
                at += 8 + n;
            }
        } else {
            std::size_t at = 0;
            for (int k = 0; k < 3; ++k) {
                const std::size_t e = bytes.find('\n', at);
                got.emplace_back(bytes.substr(at, e - at));
                at = e + 1;
            }
            // The header is padded to 80 columns while the comment lines are compared exactly as
            // written.
            got[0] = std::string(trim_right(got[0]));
        }
        EXPECT_EQ(got, c.lines);
    }
    const std::string so = orb_test::stdout_of([&] {
        wrmo(6, "$scfmo ", one, lists, "(4d20.14)", {""}, {false}, {0}, {false}, {"eigenvalue"}, eig, 1, coef,
             false, "", title, false, std::cout);
    });
    EXPECT_EQ(so.find('#'), std::string::npos) << so;
}

// A coefficient offset past the array stops; a dump straight into a file that is the control file stops.
TEST(MoGroups, OffsetAndDumpTargetStops) {
    scratch_dir d;
    const mo_irreps one = one_irrep();
    mo_lists lists = one_slot();
    // The one coefficient sits at offset 0, so offset 1 is the smallest one that lies past the
    // end.
    lists.iwosu[0] = 1;
    std::string msg;
    orb_test::stdout_of_stop(
        [&] {
            wrmo(6, "$scfmo ", one, lists, "(4d20.14)", {""}, {false}, {0}, {false}, {"eigenvalue"}, {-0.5}, 1,
                 {1.0}, false, "", "", false, std::cout);
        },
        &msg);
    EXPECT_EQ(msg, " isu out of range ");

    orb_test::write_file("control", "$title\n$scfmo\n$end\n");
    moout_args a;
    a.nwomo = 1;
    a.nwosu = 1;
    a.nmos = {1};
    a.kind = 2;
    a.group = "$scfmo ";
    a.icntrl = 1;
    a.mounit = 1;
    // The group stands in the control file itself and has no file= reference, so a direct dump
    // would go into control. The stop has to come before any write, which the unchanged file
    // shows.
    a.idump = 2;
    mo_lists built;
    orb_test::stdout_of_stop([&] { moout(a, one, built, {-0.5}, {1.0}, std::cout); }, &msg);
    EXPECT_EQ(msg, "fatal idump error in moout,");
    EXPECT_EQ(orb_test::read_file("control"), "$title\n$scfmo\n$end\n");
}

} // namespace
