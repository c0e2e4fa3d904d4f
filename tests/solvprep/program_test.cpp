// Scripted runs of the built solvprep in fresh directories: the answers on standard input, the protocol
// and the control file compared byte for byte with texts written from the program's layouts.
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using qx_test::read_file;

// What one run leaves behind. The status stays -1 unless the child exited by itself, out is the
// protocol after its variable parts were cut, and control is the raw text of the file after the
// run.
struct run_result {
    int status = -1;
    std::string out, err, control;
    bool scratch_left = false;
};

// A calculation directory with control (and coord when given), run with answers on standard input.
class Solvprep : public ::testing::Test {
  protected:
    // The calculation gets a subdirectory of its own, so the files for the redirected streams,
    // which lie in base_, never mix with what solvprep finds or creates in its working directory.
    void SetUp() override {
        work_ = base_ / "calc";
        fs::create_directory(work_);
    }

    void write(const std::string& file, const std::string& text) { write_file(work_ / file, text); }

    // Puts the answers in a file, starts solvprep in a child with its streams redirected to files,
    // waits for it and gathers the results. With a file as input the program meets end of input
    // right after the last answer instead of waiting. The calculation directory is kept between
    // calls, so a test that runs twice has to write control again to start from a known state.
    run_result run(const std::string& answers, bool with_quivrdir = true) {
        write_file(base_ / "stdin", answers);
        const fs::path out = base_ / "stdout", err = base_ / "stderr", in = base_ / "stdin";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child changes directory before it opens the stream files, so base_ has to be an
            // absolute path. Failures leave through _exit, which skips the exit handlers and the
            // unflushed buffers copied from the test process; a failed chdir or execv then shows
            // as status 127.
            if (::chdir(work_.c_str()) != 0) ::_exit(127);
            const int fi = ::open(in.c_str(), O_RDONLY);
            // Truncation matters when a test runs the program twice: a shorter second protocol
            // would otherwise keep the tail of the first.
            const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fi, 0);
            ::dup2(fo, 1);
            ::dup2(fe, 2);
            // The environment is changed after the fork and so in the child alone. The unset
            // branch is needed because QUIVRDIR may be inherited from the shell that started the
            // tests.
            if (with_quivrdir)
                ::setenv("QUIVRDIR", QX_BINARY_DIR "/share", 1);
            else
                ::unsetenv("QUIVRDIR");
            char* argv[] = {const_cast<char*>(SOLVPREP), nullptr};
            ::execv(SOLVPREP, argv);
            ::_exit(127);
        }
        // Waiting for the child comes before any reading, so the output files and control are
        // complete when they are compared.
        int status = 0;
        ::waitpid(pid, &status, 0);
        run_result r;
        // A child killed by a signal gives -1, which cannot be mistaken for an exit status, as
        // those run from 0 to 255.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = protocol(read_file(out));
        r.err = read_file(err);
        r.control = read_file(work_ / "control");
        r.scratch_left = fs::exists(work_ / "tmp.input");
        return r;
    }

    // The protocol without the start of the run (the thread line when OMP_NUM_THREADS is set, build and
    // clock, through the empty line after the date) and with the closing block of the run (times and
    // date) shown as one mark.
    static std::string protocol(std::string out) {
        // Blanks may surround the date and time, but regex_match has to cover the whole line, so a
        // date inside other text does not end the header.
        static const std::regex date_line(R"( *\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ *)");
        // Walks the lines with b at the start and e at the newline, and stops at the first date
        // line. The later date belongs to the closing block and is dealt with below.
        for (std::size_t b = 0, e; (e = out.find('\n', b)) != std::string::npos; b = e + 1)
            if (std::regex_match(out.begin() + static_cast<std::ptrdiff_t>(b),
                                 out.begin() + static_cast<std::ptrdiff_t>(e), date_line)) {
                // Cuts through the newline of the date line, and one character further when an
                // empty line follows. Without a date line nothing is cut, and an exact comparison
                // then shows the whole start of the run.
                out.erase(0, out.compare(e + 1, 1, "\n") == 0 ? e + 2 : e + 1);
                break;
            }
        // The replacement starts at the two newlines before the dashed line and stops just before
        // the line on the normal end, which stays in the text. Both have to be found, so the
        // protocol of a run that ended abnormally keeps its closing text as printed.
        const auto e = out.find("\n\n    ------");
        const auto n = out.find(" solvprep ended normally ");
        if (e != std::string::npos && n != std::string::npos) out.replace(e, n - e, "[end of run]\n");
        return out;
    }

    static void write_file(const fs::path& p, const std::string& text) { qx_test::write_file(p, text); }

    // Has to stay declared before base_: members are initialised in the order of their
    // declaration, and base_ is taken from dir_.path().
    qx_test::scratch_dir dir_;
    const fs::path base_ = dir_.path();
    fs::path work_;
};

// ---- the layouts of the program's texts -------------------------------------------------------------

const std::string stars = std::string(52, '*');

// Comes before the parameter header when control already holds $cosmo. A test that starts from
// such a file therefore needs one more answer at the front than a fresh run.
std::string existing_question() {
    return "\nKeyword $cosmo already exists\n  d : delete old COSMO Keywords \n"
           "  u : use old COSMO Keywords (default)\n  s : stop\n\n";
}

std::string parameter_header() {
    return " " + stars + "\n ***             Set COSMO parameters             ***\n " + stars +
           "\n\n enter          : take the proposal\n d              : use default\n new value      : enter "
           "own value\n";
}

// The eleven proposals of a fresh run (defaults, no flag set).
std::vector<std::string> fresh_proposals(bool hydrogen) {
    // The order is that of the questions, and tests index into it: 0 is epsilon, 4 is nppa, 9 is
    // the cavity. A new item in the middle shifts those indices and the count of eleven Enters in
    // the answer scripts.
    return {" epsilon = infinity (default)\n",
            " refind = none (default)\n",
            " LR terms on (default, type on/off, corvine)\n",
            "  COSMO RF equil. is not set (default, type (<irrep>{mult.} state) e.g. (b2g{1} 4), corvine)\n",
            " nppa =  1082 (default)\n",
            " nspa =    92 (default)\n",
            " disex = 10.00 (default)\n",
            hydrogen ? " rsolv = min(rad(h)) (default)\n" : " rsolv =  1.30 [A] (default)\n",
            " routf =  0.85 (default)\n",
            " cavity = closed (default)\n",
            " amat = amat.cosmo (default)\n"};
}

// Each question: an empty line and its proposal.
std::string asked(const std::vector<std::string>& proposals) {
    // Fits runs in which each item is accepted at the first answer. A repeated question brings a
    // failure text and the proposal once more, which the test has to put together itself.
    std::string s;
    for (const auto& p : proposals)
        s += "\n" + p;
    return s;
}

// The menu is printed again after each command, so the second number traces the progress: atoms
// that have a radius so far, out of all atoms. Both are right-aligned in five columns, so
// radius_menu(3, 0) holds "#atoms=    3 --- #radius=    0".
std::string radius_menu(int atoms, int defined) {
    char count[64];
    std::snprintf(count, sizeof count, " ( #atoms=%5d --- #radius=%5d )\n", atoms, defined);
    return "\n " + stars + "\n ***           radius definition menu             ***\n " + stars + "\n\n" +
           count +
           "\n enter your definitions in the following way: \n <order> <atoms> <radius>\n\n"
           " <order>  : r  - define radius\n          : qq - quit\n          : *  - finish radius "
           "definition\n\n"
           " <atoms>  : all\n          : a list of atomic indices like 1-5,7,10\n"
           "          : an element name like \"c\"\n\n  <radius>: o  - optimized radii only\n"
           "          : b  - opt. rad. if defined,\n               non-opt. rad. (mostly bondii*1.17) else\n"
           "          : own proposal like 1.256\n            if radius is in Bohr units append b\n\n";
}

// Unlike the other two banners, the star lines here start in the first column. The answers are not
// echoed, so the question on the correlated calculation follows directly on the proposal for the
// name.
std::string output_menu(const std::string& proposal) {
    return "\n" + stars + "\n***           Cosmo output definition            ***\n" + stars +
           "\n\nenter          : take the proposal\nd              : use default\nnew value      : enter own "
           "value\n\n" +
           proposal +
           "\n Do you want to make a correlated calculation\n"
           " with corvane/corvine (set up $cosmo_correlated)\n (y/n, default = n)\n";
}

// The mark set by protocol() and the line it leaves standing, so a comparison with this text also
// proves that the run ended normally.
const std::string end_of_run = "[end of run]\n solvprep ended normally \n";

// One group-table entry line: first atom of a group, or a further atom.
std::string first_line(int g, int atom, const char* sym, const char* radius) {
    // Radii are passed as text, so the expected rounding is spelled out by the test and not
    // computed here.
    char b[80];
    std::snprintf(b, sizeof b, "%5d  %5d    %-2s      %5s\n", g, atom, sym, radius);
    return b;
}
std::string more_line(int atom, const char* sym, const char* radius) {
    // The seven leading blanks stand for the group number and the gap after it (5 + 2), which
    // keeps the atom numbers of both kinds of line in one column.
    char b[80];
    std::snprintf(b, sizeof b, "       %5d    %-2s      %5s\n", atom, sym, radius);
    return b;
}
// The radius column is in Bohr, whereas $cosmo_atoms is written in Angstrom: oxygen's 1.72 A
// appears in the table as 3.25, and hydrogen's 1.30 A as 2.46.
const std::string table_head = "Group   atom   mtype   radius\n";

// A $cosmo_atoms entry: the list line blank-filled to column 79 with the backslash in column 80.
std::string atoms_entry(const std::string& head, const std::string& radius) {
    // The head may have at most 79 characters, since the unsigned difference would wrap around
    // beyond that. "h  2-3" has 6, so 73 blanks follow before the backslash.
    return head + std::string(79 - head.size(), ' ') + "\\\n   radius=" + radius + "\n";
}

// The rdebbs report of an unreadable number word (the answer blank-padded to 80 characters).
std::string unreadable(const std::string& kind, const std::string& word) {
    // The word may have at most 80 characters for the same reason; "abc" is followed by 77 blanks.
    return "\n i/o-error : input variable is not " + kind +
           " \n\n\n WARNING : <rdebbs> could not read properly from string " + word +
           std::string(80 - word.size(), ' ') + "\n\n";
}

// Atom 1 is the oxygen and atoms 2 and 3 are the hydrogens, which the radius commands and group
// tables rely on. The text has no $end, so it can be placed between other groups.
const std::string water_coord = "$coord\n"
                                "    0.00000000000000      0.00000000000000     -0.12893936018813      o\n"
                                "    0.00000000000000     -1.42172222490651      1.02317577281538      h\n"
                                "    0.00000000000000      1.42172222490651      1.02317577281538      h\n";
const std::string water = "$title\nwater\n" + water_coord + "$end\n";
// Atom 1 is c, atom 2 is o and atoms 3 to 6 are h; the index lists in the methanol run depend on
// this order.
const std::string methanol_coord = "$coord\n"
                                   "   -1.3324   0.0000   0.0000   c\n"
                                   "    1.3500   0.0000   0.0000   o\n"
                                   "   -2.0000   1.9000   0.0000   h\n"
                                   "   -2.0000  -0.9500   1.6500   h\n"
                                   "   -2.0000  -0.9500  -1.6500   h\n"
                                   "    1.9000   1.7000   0.0000   h\n";

// The control file after a run: the new groups, then the old text without its COSMO groups. The end of
// the run rewrites the file for its marker, and that rewrite drops trailing blanks of every line.
std::string after_run(const std::string& groups, const std::string& rest) {
    // The rest has to contain $end, because the marker goes in before the last one and insert
    // throws when rfind finds none.
    std::string r;
    std::istringstream in(groups + rest);
    for (std::string line; std::getline(in, line);) {
        // Lets the expected groups be written with their padded fields, such as "  cavity open  ",
        // and still match the file. Lines of $cosmo_atoms keep their blanks, because a backslash
        // ends them.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        r += line + "\n";
    }
    return r.insert(r.rfind("$end"), "$last step     solvprep\n");
}
// The control file after an interrupted run: unchanged but for the marker of the run.
std::string interrupted(const std::string& control) {
    // Trailing blanks are not touched here, so comparing with this text shows that the old control
    // lines were kept as they stood.
    std::string r = control;
    return r.insert(r.rfind("$end"), "$actual step      solvprep\n");
}

// The same text is expected after "r all o", after "r all b" and after own values of 1.72 and 1.3,
// because for oxygen and hydrogen they all lead to these radii.
const std::string water_radii = "$cosmo_atoms\n# radii in Angstrom units\n" +
                                atoms_entry("o  1", "  1.7200") + atoms_entry("h  2-3", "  1.3000");
const std::string water_groups_o =
    table_head + first_line(1, 1, "o", "3.25") + first_line(2, 2, "h", "2.46") + more_line(3, "h", "2.46");

// ---- the runs --------------------------------------------------------------------------------------

TEST_F(Solvprep, FreshRunWithEnterEverywhere) {
    // The shortest complete dialogue on a file without COSMO groups: Enter for the eleven
    // parameters, one radius command for all atoms, "*" to finish the radii, and Enter for the
    // output name and the correlated question.
    write("control", water);
    const run_result r = run(std::string(11, '\n') + "r all o\n*\n\n\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, parameter_header() + asked(fresh_proposals(true)) + radius_menu(3, 0) + water_groups_o +
                         radius_menu(3, 3) + output_menu("COSMO output file is out.ccf  (default)") +
                         end_of_run);
    // Of the eleven parameters rsolv alone is written when the defaults are taken, with the 1.30
    // that is also the hydrogen radius; the others are left out of $cosmo.
    EXPECT_EQ(r.control,
              after_run("$cosmo\n  rsolv= 1.30\n" + water_radii + "$cosmo_out file=out.ccf\n", water));
    EXPECT_FALSE(r.scratch_left);
}

// An old calculation with COSMO groups between the others.
const std::string old_cosmo = "$cosmo\n"
                              "  epsilon=80.0\n"
                              "  nppa= 362\n"
                              "  nspa= 32\n"
                              "  disex= 5.0\n"
                              "  rsolv= 1.50\n"
                              "  routf= 0.90\n"
                              "  cavity closed\n"
                              "  amat file=old.amat\n"
                              "  phsran= 0.5\n"
                              "  ampran= 1.0E-05\n"
                              "  refind= 1.333\n"
                              "  use_old_amat\n"
                              "  allocate_nps= 2000\n"
                              "  nofast\n"
                              "  cosmorel state=(a1{1} 2)\n";
// The hydrogen list is spread over two continued lines before its radius. The reader has to join
// them, and the run writes them back as the range "h  2-3".
const std::string old_atoms =
    "$cosmo_atoms\n# radii\no  1 \\\n   radius=  1.7200\nh  2 \\\n 3 \\\n   radius=  1.3000\n";
// The COSMO groups are spread out on purpose: three stand before $symmetry and $cosmo_correlated
// stands after the coordinates, so their removal is tested in more than one place.
const std::string old_calc = "$title\nwater\n" + old_cosmo + old_atoms +
                             "$cosmo_out file=mol.cosmo\n$symmetry c1\n" + water_coord +
                             "$cosmo_correlated\n$energy\n$end\n";
// What is left of old_calc once its four COSMO groups are gone, with the other groups in their old
// order.
const std::string old_rest = "$title\nwater\n$symmetry c1\n" + water_coord + "$energy\n$end\n";

// Enter everywhere keeps every old keyword but use_old_amat and the solvent radius, which Enter sets to
// 1.30 A even though the proposal shows the old 1.50.
TEST_F(Solvprep, UseOldKeepsEveryKeywordButTheOldAmatrixAndTheRadius) {
    write("control", old_calc);
    // The first Enter takes the default "u". No radius command is needed before "*", since the old
    // entries already cover all three atoms.
    const run_result r = run("\n" + std::string(11, '\n') + "*\n\n\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // Old values are proposed with the default beside them. The LR terms show as off because of
    // nofast, and the state comes from the cosmorel line.
    const std::vector<std::string> proposals = {
        " epsilon =    80.000 (default = infinity)\n",
        " refind =     1.333 (default = none)\n",
        " LR terms off (default = on, corvine)\n",
        "  COSMO RF equil. to state=(a1{1} 2) (default = (x) or not set, corvine)\n",
        " nppa =   362 (default =  1082)\n",
        " nspa =    32 (default =    92)\n",
        " disex =  5.00 (default = 10.00)\n",
        " rsolv =  1.50 (default = min(rad(h)))\n",
        " routf =  0.90 (default =  0.85)\n",
        " cavity = closed (default = closed)\n",
        " amat = old.amat (default = amat.cosmo)\n"};
    EXPECT_EQ(r.out, existing_question() + parameter_header() + asked(proposals) + radius_menu(3, 3) +
                         output_menu("COSMO output file is mol.cosmo (default = out.ccf)") + end_of_run);
    // Values are written in the program's own number layouts, so 1.0E-05 comes back as 0.10E-04.
    // phsran, ampran and allocate_nps have no question in the dialogue and are carried over
    // unasked.
    const std::string cosmo = "$cosmo\n"
                              "  epsilon=   80.000\n"
                              "  nppa=  362\n"
                              "  nspa=   32\n"
                              "  disex= 5.00000    \n"
                              "  rsolv= 1.30\n"
                              "  routf= 0.90\n"
                              "  cavity closed\n"
                              "  amat file=old.amat\n"
                              "  phsran= 0.50    \n"
                              "  ampran= 0.10E-04\n"
                              "  refind=   1.3330\n"
                              "  allocate_nps= 2000\n"
                              "  nofast\n"
                              "  cosmorel state=(a1{1} 2)\n";
    EXPECT_EQ(r.control, after_run(cosmo + water_radii + "$cosmo_out file=mol.cosmo\n", old_rest));
}

// Deleting forgets the old radii too, so the radius menu starts at 0 of 3 and needs a command
// before "*". The keywords without a question, such as phsran, disappear as well.
TEST_F(Solvprep, DeleteStartsFromTheDefaultsAndStopWritesNothing) {
    write("control", old_calc);
    run_result r = run("delete\n" + std::string(11, '\n') + "r all b\n*\n\n\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, existing_question() + parameter_header() + asked(fresh_proposals(true)) +
                         radius_menu(3, 0) + water_groups_o + radius_menu(3, 3) +
                         output_menu("COSMO output file is out.ccf  (default)") + end_of_run);
    EXPECT_EQ(r.control,
              after_run("$cosmo\n  rsolv= 1.30\n" + water_radii + "$cosmo_out file=out.ccf\n", old_rest));

    // The first run has replaced control, so the old calculation is written again before the
    // second one.
    write("control", old_calc);
    r = run("s\n");
    EXPECT_EQ(r.status, 0);
    // The question is the whole protocol after "s", and the exit status is 0. The control file
    // still receives the marker of an interrupted run.
    EXPECT_EQ(r.out, existing_question());
    EXPECT_EQ(r.control, interrupted(old_calc));
}

TEST_F(Solvprep, OwnValuesAtEveryItemAndRadiusCommands) {
    write("control", "$title\nmethanol\n" + methanol_coord + "$end\n");
    // The first eleven lines answer the parameters in order. Radii are then set in four ways: an
    // index list with a value in Bohr, a quoted element name with a value in Angstrom, "o" and
    // "b".
    const std::string answers = "80\n1.33\noff\n(b2g{1} 4)\n362\n32\n10\n1.4\n0.9\nopen it\nmy.amat\n"
                                "r 1-3,5 1.5b\nr \"c\" 2.0\nr 4,6 o\nr 2 b\n*\nd\nn\n";
    const run_result r = run(answers);
    EXPECT_EQ(r.status, 0) << r.out;
    // One command can make several groups, as a group holds one element: atoms 1, 2, 3 and 5 share
    // the radius 1.50 but fall into c, o and h, with 3 and 5 together.
    const std::string step1 = table_head + first_line(1, 1, "c", "1.50") + first_line(2, 2, "o", "1.50") +
                              first_line(3, 3, "h", "1.50") + more_line(5, "h", "1.50");
    // Atom 1 leaves its group of one: the last group takes the freed number.
    const std::string step2 = table_head + first_line(1, 3, "h", "1.50") + more_line(5, "h", "1.50") +
                              first_line(2, 2, "o", "1.50") + first_line(3, 1, "c", "3.78");
    // Atoms 4 and 6 had no radius yet, so no group loses an atom and they form group 4. They stay
    // apart from the hydrogens 3 and 5, whose radius differs.
    const std::string step3 = step2 + first_line(4, 4, "h", "2.46") + more_line(6, "h", "2.46");
    // Atom 2 leaves group 2 empty, so the last group, 4 with atoms 4 and 6, moves to number 2. The
    // new oxygen group is then added at the end as number 4.
    const std::string step4 = table_head + first_line(1, 3, "h", "1.50") + more_line(5, "h", "1.50") +
                              first_line(2, 4, "h", "2.46") + more_line(6, "h", "2.46") +
                              first_line(3, 1, "c", "3.78") + first_line(4, 2, "o", "3.25");
    // The count runs 0, 4, 4, 6, 6: the second and fourth commands change atoms that already had a
    // radius, and only new atoms raise it.
    EXPECT_EQ(r.out, parameter_header() + asked(fresh_proposals(true)) + radius_menu(6, 0) + step1 +
                         radius_menu(6, 4) + step2 + radius_menu(6, 4) + step3 + radius_menu(6, 6) + step4 +
                         radius_menu(6, 6) + output_menu("COSMO output file is out.ccf  (default)") +
                         end_of_run);
    // 1.5 bohr is 0.79377 A.
    const std::string radii = "$cosmo_atoms\n# radii in Angstrom units\n" +
                              atoms_entry("h  3,5", "  0.7938") + atoms_entry("h  4,6", "  1.3000") +
                              atoms_entry("c  1", "  2.0000") + atoms_entry("o  2", "  1.7200");
    // The file order is not the order of the questions: refind is asked second but written after
    // amat. The 10 given for disex is written although it equals the default, and "off" for the LR
    // terms becomes nofast.
    const std::string cosmo_set = "$cosmo\n"
                                  "  epsilon=   80.000\n"
                                  "  nppa=  362\n"
                                  "  nspa=   32\n"
                                  "  disex= 10.0000    \n"
                                  "  rsolv= 1.40\n"
                                  "  routf= 0.90\n"
                                  "  cavity open  \n"
                                  "  amat file=my.amat\n"
                                  "  refind=   1.3300\n"
                                  "  nofast\n"
                                  "  cosmorel state=(b2g{1} 4)\n";
    EXPECT_EQ(r.control, after_run(cosmo_set + radii + "$cosmo_out file=out.ccf\n",
                                   "$title\nmethanol\n" + methanol_coord + "$end\n"));
}

TEST_F(Solvprep, EveryBadAnswerIsAskedAgain) {
    write("control", water);
    const std::string repeat = " could not read input - please repeat!\n";
    // What follows a failed answer: the failure text, an empty line and the same proposal again.
    auto again = [](const std::string& failure, const std::string& proposal) {
        return failure + "\n" + proposal;
    };
    const auto p = fresh_proposals(true);
    // A bad answer is followed by one that is accepted, for all items but the fourth and the last,
    // which take Enter at once. The radius part gives eight bad commands and a "*" that comes too
    // early, then three good commands and the final "*".
    const std::string answers = "abc\n80\nx1\n\nmaybe\n\n\nabc\n\nabc\n\nabc\n\nabc\n\nabc\n\nround\n\n\n"
                                "x 1 2.0\nr 3-1 2.0\nr 0 2.0\nr 4 2.0\nr \"ccc\" 2.0\nr\nr 1\nr 1 abc\n*\n"
                                "r 1-2 1.5 b\nr 3 1.0\nr 2,3 o\n*\n\n\n";
    const run_result r = run(answers);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string expected =
        parameter_header() + "\n" + p[0] + unreadable("real", "abc") + again(repeat, p[0]) + "\n" + p[1] +
        unreadable("real", "x1") + again(repeat, p[1]) + "\n" + p[2] + again(repeat, p[2]) + "\n" + p[3] +
        "\n" + p[4] + unreadable("integer", "abc") + again(" could not read input - repeat!\n", p[4]);
    // Items 5 to 8 are nspa, disex, rsolv and routf, and of these nspa alone is an integer. nppa
    // is handled above because its failure line is worded differently.
    for (int i : {5, 6, 7, 8}) {
        const std::string kind = i == 5 ? "integer" : "real";
        expected += "\n" + p[std::size_t(i)] + unreadable(kind, "abc") + again(repeat, p[std::size_t(i)]);
    }
    // Like "maybe" for the LR terms, "round" is a wrong word and not an unreadable number, so no
    // rdebbs report comes before the failure line.
    expected += "\n" + p[9] + again(repeat, p[9]) + "\n" + p[10];
    const std::string menu0 = radius_menu(3, 0);
    // The menu returns with 0 atoms after each refused command, which shows that none of them
    // stored anything. Later "r 1-2 1.5 b" counts as Bohr despite the blank, and atom 3 gets a
    // group of its own because its 1.0 A (1.89 Bohr) differs from the radius of atom 2.
    expected += menu0 + " ??? x 1 2.0\n" + menu0 + " cannot recognize atomic index list\n" + menu0 +
                " cannot recognize atomic index list\n" + menu0 + " cannot recognize atomic index list\n" +
                menu0 + " element name incomprehensible!\n" + menu0 + " atom specification is missing!\n" +
                menu0 + " radius specification is missing!\n" + menu0 + unreadable("real", "abc") +
                " radius incomprehensible!\n" + menu0 + " you did not define a complete set of radii\n" +
                menu0 + table_head + first_line(1, 1, "o", "1.50") + first_line(2, 2, "h", "1.50") +
                radius_menu(3, 2) + table_head + first_line(1, 1, "o", "1.50") +
                first_line(2, 2, "h", "1.50") + first_line(3, 3, "h", "1.89") + radius_menu(3, 3) +
                // atom 2 leaves its group of one, and atom 3's group takes its number
                table_head + first_line(1, 1, "o", "1.50") + first_line(2, 2, "h", "2.46") +
                more_line(3, "h", "2.46") + radius_menu(3, 3) +
                output_menu("COSMO output file is out.ccf  (default)") + end_of_run;
    EXPECT_EQ(r.out, expected);
    // 1.5 bohr is 0.79377 A.
    EXPECT_EQ(
        r.control,
        after_run("$cosmo\n  epsilon=   80.000\n  rsolv= 1.30\n$cosmo_atoms\n# radii in Angstrom units\n" +
                      atoms_entry("o  1", "  0.7938") + atoms_entry("h  2-3", "  1.3000") +
                      "$cosmo_out file=out.ccf\n",
                  water));
}

// An answer that was read and refused says why and is asked again; the item's failure line, which says
// the input could not be read, is for answers that could not.
TEST_F(Solvprep, ARefusedAnswerSaysWhyAndNotThatItCouldNotBeRead) {
    // The refused values go to epsilon, nppa and rsolv, after 0, 4 and 7 Enters. Each script has
    // twelve lines, one for each of the eleven items and one for the repeated question.
    for (const std::string& answers : {"0.5\n" + std::string(11, '\n'), std::string(4, '\n') + "100\n" + std::string(7, '\n'),
                                       std::string(7, '\n') + "-1\n" + std::string(4, '\n')}) {
        // Has to be written anew in each round: groups left by the round before would bring up the
        // question about old keywords and shift all answers by one.
        write("control", water);
        const run_result r = run(answers + "r all b\n*\n\n\n");
        EXPECT_EQ(r.status, 0) << r.out;
        const auto at = r.out.find("COSMO parameters in the dialogue, line");
        // Without this stop the search below would start at npos, find nothing and pass for the
        // wrong reason.
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("could not read input", at), std::string::npos) << r.out.substr(at);
    }
}

TEST_F(Solvprep, EndOfInputAtAnyQuestionLeavesTheControlFile) {
    // The text has 24 characters: the answer to the first question is 1, the eleven Enters reach
    // 12, the radius command and "*" reach 22, and two Enters remain. A cut at 4 thus ends the
    // input at the fourth parameter.
    const std::string full = "\n" + std::string(11, '\n') + "r all o\n*\n\n\n";
    // Cut before the first question, a parameter item, the radius menu, the name and the last question.
    for (const std::size_t cut :
         {std::size_t(0), std::size_t(4), std::size_t(12), std::size_t(22), std::size_t(23)}) {
        SCOPED_TRACE("answers cut after " + std::to_string(cut) + " characters");
        write("control", old_calc);
        const run_result r = run(full.substr(0, cut));
        EXPECT_EQ(r.status, 1);
        // The closing block is not replaced by the mark here, since protocol() does so only when
        // the line on the normal end is present.
        EXPECT_TRUE(r.out.ends_with("\n  DUE TO USER SIGNAL ! \n solvprep ended abnormally\n")) << r.out;
        EXPECT_EQ(r.control, interrupted(old_calc));
        EXPECT_FALSE(r.scratch_left);
    }
}

TEST_F(Solvprep, LongOutputNameAndCorrelatedGroup) {
    write("control", water);
    // A name of 64 characters draws the warning but is still written in full.
    const std::string name(64, 'n');
    const run_result r = run(std::string(11, '\n') + "r all o\n*\n" + name + "\ny\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The warning appears after the last question, not directly after the name was entered.
    EXPECT_TRUE(r.out.ends_with("(y/n, default = n)\nWARNING: cosmo file name too long!\n" + end_of_run))
        << r.out;
    EXPECT_EQ(r.control, after_run("$cosmo\n  rsolv= 1.30\n" + water_radii + "$cosmo_out file=" + name +
                                       "\n$cosmo_correlated\n",
                                   water));
}

// The answers of the output menu, on a fresh run and over an old $cosmo_out line: only "d" alone restores
// the default and only "y" alone asks for the correlated group; a name is shown up to its first blank but
// written whole, and an old line without file= leaves the default.
TEST_F(Solvprep, OutputMenuAnswers) {
    struct row {
        const char* old_out; // the old $cosmo_out line ("" for a fresh run)
        const char *name, *correlated;
        const char *proposal, *written;
        bool group;
    };
    // The row with "my out.ccf" takes Enter for the name: the proposal shows "my", yet the whole
    // old value is written back. In the same row "y " asks for the group, so a trailing blank does
    // not count as a further character.
    const row rows[] = {
        {"", "dd", "yes", "COSMO output file is out.ccf  (default)", "dd", false},
        {"", "default", "y", "COSMO output file is out.ccf  (default)", "default", true},
        {"", "d", "n", "COSMO output file is out.ccf  (default)", "out.ccf", false},
        {"$cosmo_out file=mol.cosmo", "d", "", "COSMO output file is mol.cosmo (default = out.ccf)",
         "out.ccf", false},
        {"$cosmo_out file=my out.ccf", "", "y ", "COSMO output file is my (default = out.ccf)", "my out.ccf",
         true},
        {"$cosmo_out", "", "", "COSMO output file is out.ccf  (default)", "out.ccf", false},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.old_out);
        SCOPED_TRACE(w.name);
        const bool fresh = *w.old_out == 0;
        std::string control = water;
        if (!fresh) {
            control = old_calc;
            const auto at = control.find("$cosmo_out file=mol.cosmo");
            // The rest of old_calc stays, including its $cosmo_correlated. The rows with an empty
            // last answer therefore also show that this group is dropped unless it is asked for
            // again.
            control.replace(at, std::string("$cosmo_out file=mol.cosmo").size(), w.old_out);
        }
        write("control", control);
        // A fresh run needs a radius command. The old calculation needs an Enter for the first
        // question instead and already has its radii.
        const std::string answers =
            fresh ? std::string(11, '\n') + "r all o\n*\n" : "\n" + std::string(11, '\n') + "*\n";
        const run_result r = run(answers + w.name + "\n" + w.correlated + "\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with(output_menu(w.proposal) + end_of_run)) << r.out;
        // The newline belongs to the search text, so a name cut short or with something added does
        // not match.
        EXPECT_NE(r.control.find(std::string("$cosmo_out file=") + w.written + "\n"), std::string::npos)
            << r.control;
        EXPECT_EQ(r.control.find("$cosmo_correlated") != std::string::npos, w.group) << r.control;
    }
}

TEST_F(Solvprep, FileRadiiOfSilaneAndNoInstallationDirectory) {
    write("control",
          "$coord\n 0 0 0 si\n 1.6 1.6 1.6 h\n -1.6 -1.6 1.6 h\n -1.6 1.6 -1.6 h\n 1.6 -1.6 -1.6 h\n$end\n");
    run_result r = run(std::string(11, '\n') + "r all b\n*\n\n\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // A two-letter symbol leaves one blank before the index, so "si 1" and 75 blanks again fill 79
    // columns. The radius 2.4570 is 2.10 times 1.17, the factor the menu names for radii that are
    // not optimized.
    EXPECT_NE(r.control.find("$cosmo_atoms\n# radii in Angstrom units\nsi 1" + std::string(75, ' ') +
                             "\\\n   radius=  2.4570\nh  2-5"),
              std::string::npos)
        << r.control;

    // Without QUIVRDIR there are no file radii; own values still work.
    write("control", water);
    // The commands for "o" and "b" are refused with one line per atom and leave the count at 0.
    // The own values then give the same groups as the file radii would.
    r = run(std::string(11, '\n') + "r all o\nr all b\nr 1 1.72\nr 2-3 1.3\n*\n\n\n", false);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string head = parameter_header() + asked(fresh_proposals(true));
    // Checked first so that a protocol that differs early is shown whole, and substr below has a
    // valid start.
    ASSERT_TRUE(r.out.starts_with(head)) << r.out;
    EXPECT_EQ(r.out.substr(head.size()),
              " COSMO: cannot find radii.cosmo file of distribution\n Accepting own proposals only!!!\n" +
                  radius_menu(3, 0) + "no optimized radius available for atom     1 (o )\n" +
                  "no optimized radius available for atom     2 (h )\n" +
                  "no optimized radius available for atom     3 (h )\n" + radius_menu(3, 0) +
                  " no bondii radius available for atom  1  (o )\n" +
                  " no bondii radius available for atom  2  (h )\n" +
                  " no bondii radius available for atom  3  (h )\n" + radius_menu(3, 0) + table_head +
                  first_line(1, 1, "o", "3.25") + radius_menu(3, 1) + water_groups_o + radius_menu(3, 3) +
                  output_menu("COSMO output file is out.ccf  (default)") + end_of_run);
    EXPECT_EQ(r.control,
              after_run("$cosmo\n  rsolv= 1.30\n" + water_radii + "$cosmo_out file=out.ccf\n", water));
}

// A run that can write no groups ends with exit status 1 after its line, so that a script does not go on
// to a COSMO calculation with the old groups or none: the control file keeps what it had, with the
// marker of a broken-off run. Leaving at the first question ("s") is the user's choice and ends with 0.
TEST_F(Solvprep, StopsWithoutGeometryOrForUnknownElements) {
    struct stop_case {
        const char* what;
        std::string control, answers, last_lines;
    };
    // The stop comes after the last parameter question and before the radius menu, so the amat
    // proposal is the last thing printed before the message.
    const std::string unknown = " amat = amat.cosmo (default)\n setcosrad : unknown atom types!\n";
    // The first case needs no answers, as the missing structure ends the run before any question
    // is read. The third starts with "u", because its file already holds $cosmo.
    const stop_case cases[] = {
        {"no structure", "$title\n$end\n", "", " solvprep: could not establish molecular geometry\n"},
        {"an element without a radius", "$coord\n 0 0 0 o\n 0 0 2 x\n$end\n", std::string(11, '\n'), unknown},
        {"an element without a radius, old groups taken over",
         "$coord\n 0 0 0 o\n 0 0 2 x\n$cosmo\n  epsilon= 78.39\n$cosmo_atoms\no 1 \\\n   radius=  1.72\n"
         "$cosmo_out file=old.ccf\n$end\n",
         "u\n" + std::string(11, '\n'), unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("control", c.control);
        const run_result r = run(c.answers);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(c.last_lines)) << r.out;
        EXPECT_EQ(r.control, interrupted(c.control));
        EXPECT_FALSE(r.scratch_left);
    }
}

TEST_F(Solvprep, ScratchFileThatCannotBeWrittenLeavesTheControlFile) {
    write("control", water);
    // A directory of this name keeps the program from opening its scratch file there, and the file
    // inside keeps the directory from being removed as an empty one.
    fs::create_directory(work_ / "tmp.input");
    write_file(work_ / "tmp.input" / "keep", "x");
    const run_result r = run(std::string(11, '\n') + "r all o\n*\n\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" solvprep: the control file is left as it was\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.control, interrupted(water));
    EXPECT_TRUE(fs::exists(work_ / "tmp.input" / "keep")); // what was there stays
}

TEST_F(Solvprep, OldRadiiThatCannotAllBeReadCountAsMissing) {
    // An entry the reader cannot read: every old radius is forgotten. A list whose radius line never
    // came: those atoms have no radius, the others keep theirs.
    struct old_case {
        const char* what;
        std::string atoms;
        int defined;
    };
    // In the first case the hydrogen list lacks its backslash, which costs the oxygen its radius
    // too, so 0 are defined. In the second the list is continued but $coord follows, and the
    // oxygen alone remains, so 1 is defined.
    const old_case cases[] = {
        {"unreadable entry", "$cosmo_atoms\no  1 \\\n   radius=  1.7200\nh  2 3\n   radius=  1.3000\n", 0},
        {"list without its radius line", "$cosmo_atoms\no  1 \\\n   radius=  1.7200\nh  2-3 \\\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string control = "$cosmo\n" + c.atoms + water_coord + "$end\n";
        write("control", control);
        // The first "*" comes while radii are missing and has to be refused; "r all o" completes
        // the set and the second "*" is accepted.
        const run_result r = run("\n" + std::string(11, '\n') + "*\nr all o\n*\n\n\n");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string menu = radius_menu(3, c.defined);
        // The menu text contains the count, so finding it already checks how many old radii
        // survived.
        const auto at = r.out.find(menu);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), menu + " you did not define a complete set of radii\n" + menu +
                                        water_groups_o + radius_menu(3, 3) +
                                        output_menu("COSMO output file is out.ccf  (default)") + end_of_run);
        // Whatever was left of the old entries, the new groups equal those of a fresh run, and the
        // old $cosmo and $cosmo_atoms are gone.
        EXPECT_EQ(r.control, after_run("$cosmo\n  rsolv= 1.30\n" + water_radii + "$cosmo_out file=out.ccf\n",
                                       water_coord + "$end\n"));
    }
}

} // namespace
