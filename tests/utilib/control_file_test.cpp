/*
 * Checks the readers that look up "$keyword" groups in a control file, follow a group's reference
 * to another file, and take words, integers and reals out of a line. Small helpers write a control
 * file, take a unit from the pool, run one reader and hand back what it reported. One fixture test
 * walks a table of named cases, so these share a scratch directory and the unit pool, which must
 * be initialised before a unit is taken. The last test stands outside the fixture, because it
 * needs a child process with fewer rights and a directory which that process may enter.
 */
#include "utilib/control_file.hpp"

#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;
using qx_test::write_file;

// Opens name on a pool unit for the readers.
std::int64_t open_unit(const std::string& name) {
    // Status "old" demands an existing file, so the caller has to write it before asking for the
    // unit.
    qx::file_utils::open_options o;
    o.form = "formatted";
    o.status = "old";
    return qx::file_utils::open_seq(name, o);
}

// Gives the 1-based position of the keyword in its line, or -1 if it was not found. getstr reads
// from a unit that is already open, hence open_unit here rather than the bare getunit used for
// gtlopt.
std::int64_t getstr_pos(const std::string& text, const char* keyword) {
    write_file("control", text);
    std::int64_t u = open_unit("control");
    std::string line(80, ' ');
    std::int64_t ipos = 0;
    qx::getstr(u, 1, ipos, line, keyword);
    qx::file_utils::releaseunit(u);
    return ipos;
}

// gtlopt is given the file name with its length and opens the file itself, so the unit is only
// reserved here.
std::int64_t gtlopt_stat(const std::string& text, const char* keyword) {
    write_file("control", text);
    std::int64_t u = qx::file_utils::getunit("control");
    std::string line(1024, ' ');
    // 99 is neither of the results the cases expect (0 found, -1 absent), so a status left unset
    // would show up as a failure.
    std::int64_t istat = 99;
    qx::gtlopt(keyword, line, "control", 7, u, istat);
    qx::file_utils::releaseunit(u);
    return istat;
}

// What one namfil call reported. The -9 values differ from the 0 and 1 the cases expect, so an
// output that was never written is noticed.
struct found {
    std::string file;
    std::int64_t ifile = -9, iback = -9;
    std::string out;
};

// Runs namfil from a given start file. Pass capture = false when the call is expected to stop: the
// enclosing stdout_of_stop then receives the printed text and the exception, whereas a capture in
// here would take that text first.
found namfil_from(const std::string& start, const char* keyword, std::int64_t isuch = 1, std::int64_t iwarn = 1,
                  bool capture = true) {
    found f;
    // namfil gets a buffer of 80 blanks to fill; the blanks left over are trimmed below, so cases
    // can compare plain names.
    f.file.assign(80, ' ');
    std::int64_t u = qx::file_utils::getunit(start);
    auto run = [&] {
        qx::namfil(u, start, f.file, keyword, std::int64_t(std::string_view(keyword).size()), "file", 4, isuch,
                   f.ifile, iwarn, f.iback);
    };
    if (capture)
        f.out = stdout_of(run);
    else
        run();
    qx::file_utils::releaseunit(u);
    f.file = std::string(qx::trim_right(f.file));
    return f;
}

class Readers : public testing::Test {
protected:
    // Sets up the unit pool before the test body, since the helpers take units from it straight
    // away.
    void SetUp() override { qx::file_utils::file_utils_init(); }
    qx_test::scratch_dir dir;
};

TEST_F(Readers, EdgeCasesOfGroupsReferencesAndWords) {
    struct reader_case {
        const char* what;
        std::function<void()> check;
    };
    // All cases run in one test body and many reuse the name "control". A case that reads a file
    // therefore writes it first and must not count on what an earlier case left behind.
    const reader_case cases[] = {
        {"indented group line is found at position 1",
         [] {
             // The keyword stands behind three blanks, yet the position is 1 and not 4, because
             // the line is left-justified before the search.
             EXPECT_EQ(getstr_pos("   $basis  file=basis\n$end\n", "$basis "), 1);
             EXPECT_EQ(gtlopt_stat("   $basis\n$end\n", "$basis "), 0);
         }},
        {"comments and empty lines are skipped, a keyword in a comment is not found",
         [] { EXPECT_EQ(getstr_pos("# $uhf \n\n$end\n", "$uhf "), -1); }},
        {"an indented $end stops getstr but not getgrp",
         [] {
             // getstr left-justifies the line, sees "$end" and gives up before "$target". getgrp
             // does not take the indented "$end" as the end and reaches the group behind it.
             const std::string text = "$a\n   $end\n$target\n$end\n";
             EXPECT_EQ(getstr_pos(text, "$target"), -1);
             std::int64_t u = open_unit("control");
             std::string line(80, ' ');
             std::int64_t count = -1;
             qx::getgrp(u, 1, 1, count, line, "$target");
             EXPECT_EQ(count, 1);
             EXPECT_EQ(qx::trim_right(line), "$target");
             qx::file_utils::releaseunit(u);
         }},
        {"gtlopt wants the name whole and at column 1",
         [] {
             // The character after the name decides first: a letter or an underscore means another
             // keyword and the line is skipped, while a digit is accepted. Only then does the
             // position count, so "$title uses $scf" is accepted as the deciding line, fails for
             // not starting with the name, and hides the proper "$scf" line below it.
             EXPECT_EQ(gtlopt_stat("$uhfmo_alpha file=alpha\n$end\n", "$uhf "), -1);
             EXPECT_EQ(gtlopt_stat("$scfconv 7\n$end\n", "$scf"), -1);
             EXPECT_EQ(gtlopt_stat("$scf2\n$end\n", "$scf"), 0);
             EXPECT_EQ(gtlopt_stat("$scf_x\n$end\n", "$scf"), -1);
             EXPECT_EQ(gtlopt_stat("$scfconv 7\n$scf\n$end\n", "$scf"), 0);
             EXPECT_EQ(gtlopt_stat("$title uses $scf\n$scf\n$end\n", "$scf"), -1); // the first accepted line decides
             EXPECT_EQ(gtlopt_stat("$end\n$scf\n", "$scf"), -1);
         }},
        {"getstr with mode < 0 searches the group line and body only",
         [] {
             write_file("control", "$grp a\n body1 key=1\n$next key\n$end\n");
             std::int64_t u = open_unit("control");
             std::string line(80, ' ');
             std::int64_t ipos = 0;
             qx::getstr(u, 1, ipos, line, "$grp");
             ASSERT_EQ(ipos, 1);
             // Mode -1 goes on from the group line just found. The position refers to the
             // left-justified body line: in "body1 key=1" the key starts at 7, although the file
             // has a blank in front.
             qx::getstr(u, -1, ipos, line, "key");
             EXPECT_EQ(ipos, 7);
             // The search for "key" has moved on into the body, so the group line is looked up
             // again before the next body search.
             qx::getstr(u, 1, ipos, line, "$grp");
             qx::getstr(u, -1, ipos, line, "nothere");
             EXPECT_EQ(ipos, -1);
             qx::file_utils::releaseunit(u);
         }},
        {"getgrp stops on the idata-th group line and refuses idata 0",
         [] {
             // The lines that count are "$pt 1", the indented "$pt 2" and "$pt 5". "$ptx" fails on
             // the blank in the keyword and "#$pt 4" is a comment, so the third match is "$pt 5".
             write_file("control", "$pt 1\n  $pt 2\n$ptx 3\n#$pt 4\n$pt 5\n$end\n$pt 6\n");
             std::int64_t u = open_unit("control");
             std::string line(80, ' ');
             std::int64_t count = -1;
             qx::getgrp(u, 1, 3, count, line, "$pt ");
             EXPECT_EQ(count, 3);
             EXPECT_EQ(qx::trim_right(line), "$pt 5");
             // The count is 3 again, not 0, so mode 1 starts over from the top. A count below the
             // number asked for is how the caller learns that there are too few groups.
             qx::getgrp(u, 1, 4, count, line, "$pt ");
             EXPECT_EQ(count, 3); // "$end" ends the search
             std::string message;
             // Asking for group 0 is treated as a mistake of the caller and stops the run, unlike
             // a group that is merely absent.
             stdout_of_stop([&] { qx::getgrp(u, 1, 0, count, line, "$pt "); }, &message);
             EXPECT_EQ(message, " abuse of subroutine <getgrp> : idata.le.0 ");
             qx::file_utils::releaseunit(u);
         }},
        {"gtiopt on an unreadable number gives istat -1 and value 0",
         [] {
             write_file("control", "$maxiter many\n$end\n");
             // The name given to getunit need not be that of the file: "c" reserves the unit, and
             // gtiopt is told to read "control".
             std::int64_t u = qx::file_utils::getunit("c");
             std::int64_t value = -1, istat = 5;
             stdout_of([&] { qx::gtiopt("$maxiter", value, "control", 7, u, istat, qx::number_domain::integer(), "$maxiter"); });
             qx::file_utils::releaseunit(u);
             EXPECT_EQ(istat, -1);
             EXPECT_EQ(value, 0);
             double r = 4;
             // inpropt reports the same kind of failure through its return value, which is 0 when
             // no number could be read.
             EXPECT_EQ(qx::inpropt("$scfconv thr=abc", "thr", r, qx::number_domain::finite(), "here"), 0);
         }},
        {"gtiopt reads the integer after the key",
         [] {
             for (const char* text : {"$maxiter 30\n$end\n", "$maxiter=30\n$end\n"}) {
                 write_file("control", text);
                 std::int64_t u = qx::file_utils::getunit("c");
                 std::int64_t value = -1, istat = 5;
                 qx::gtiopt("$maxiter", value, "control", 7, u, istat, qx::number_domain::integer(), "$maxiter");
                 EXPECT_EQ(istat, 0);
                 EXPECT_EQ(value, 30);
                 qx::file_utils::releaseunit(u);
             }
             // An absent keyword leaves the value as it was passed in (-1), while an unreadable
             // number sets it to 0. istat is -1 in both cases, so a default placed in the variable
             // beforehand survives only the first.
             write_file("control", "$maxiterx 30\n$end\n");
             std::int64_t u = qx::file_utils::getunit("c");
             std::int64_t value = -1, istat = 5;
             qx::gtiopt("$maxiter", value, "control", 7, u, istat, qx::number_domain::integer(), "$maxiter");
             EXPECT_EQ(istat, -1);
             EXPECT_EQ(value, -1);
             qx::file_utils::releaseunit(u);
         }},
        {"namfil follows a reference relative to the referring file",
         [] {
             fs::create_directories("work");
             // The name is taken relative to the directory of the referring file, giving
             // "work/basis", and blanks around "=" do no harm.
             write_file("work/control", "$title\n$basis    file = basis\n$end\n");
             write_file("work/basis", "$basis\n*\nh def2-SVP\n$end\n");
             const found f = namfil_from("work/control", "$basis");
             EXPECT_EQ(f.file, "work/basis");
             EXPECT_EQ(f.iback, 0);
             EXPECT_EQ(f.ifile, 1); // the rest of the group line is left-justified before the search
             const found g = namfil_from("work/control", "$basis", 0);
             EXPECT_EQ(g.file, "work/basis");
             // Here the group holds its data itself, so the start file comes back unchanged, and
             // ifile is 0 since there is no "file" on the group line.
             const found h = namfil_from("work/basis", "$basis");
             EXPECT_EQ(h.file, "work/basis");
             EXPECT_EQ(h.ifile, 0);
         }},
        {"namfil keeps an absolute reference and reports missing groups and files",
         [] {
             const std::string abs = (fs::current_path() / "abs_basis").string();
             write_file("control", "$basis file=" + abs + "\n$end\n");
             write_file("abs_basis", "$basis\n$end\n");
             EXPECT_EQ(namfil_from("control", "$basis").file, abs);
             found f = namfil_from("control", "$coord");
             EXPECT_EQ(f.iback, 1);
             EXPECT_EQ(f.out, "\n keyword $coord missing in file <control>\n\n");
             write_file("control", "$coord file=nowhere\n$end\n");
             f = namfil_from("control", "$coord");
             EXPECT_EQ(f.iback, 1);
             EXPECT_EQ(f.out, " $coord : could not find file <nowhere> !\n");
             // iwarn 0 silences the message about the missing file.
             f = namfil_from("control", "$coord", 1, 0);
             EXPECT_EQ(f.out, "");
         }},
        {"namfil gives up on a combined name beyond 72 characters and stops on a reference without a name",
         [] {
             // The joined name has 70 + 1 + 5 = 76 characters. That is over the limit of 72 but
             // would fit the 80-character buffer, so the case tests the limit and not the buffer.
             const std::string dir(70, 'd');
             fs::create_directories(dir);
             write_file(dir + "/control", "$basis file=basis\n$end\n");
             const found f = namfil_from(dir + "/control", "$basis");
             EXPECT_EQ(f.iback, 1);
             EXPECT_EQ(f.file, "basis"); // the bare name, not a cut path
             EXPECT_NE(f.out.find(" EXCEEDS 72 CHARACTERS "), std::string::npos);
             write_file("control", "$basis   file\n$end\n");
             std::string message;
             stdout_of_stop([] { namfil_from("control", "$basis", 1, 1, false); }, &message);
             EXPECT_EQ(message, "abuse of adpath");
         }},
        {"gtlopt on a file it cannot open warns and counts the keyword as absent",
         [] {
             // A directory of that name exists but cannot be opened as a file to read, which
             // triggers the open error without touching permissions.
             fs::create_directories("adir");
             std::int64_t u = qx::file_utils::getunit("adir");
             std::string line(1024, ' ');
             std::int64_t istat = 99;
             const std::string out = stdout_of([&] { qx::gtlopt("$scf ", line, "adir", 4, u, istat); });
             qx::file_utils::releaseunit(u);
             EXPECT_EQ(istat, -1);
             // free-format lines: the items stand one blank apart
             EXPECT_EQ(out, " WARNING: Error opening file  adir  in <gtlopt>\n"
                            "          when looking for keyword  $scf\n"
                            "          The program continues as if the keyword  was not found.\n");
         }},
        {"namfil follows ten references and stops at the eleventh or at a self-reference",
         [] {
             // Builds a chain in which f0 points to f1, and so on up to f10, which points to f11.
             // Only f11 holds the group itself, so starting at f1 takes ten references and
             // starting at f0 takes eleven.
             for (int k = 0; k < 11; ++k) {
                 std::string name(1, 'f'), text = "$mos file=f";
                 name += std::to_string(k);
                 text += std::to_string(k + 1);
                 text += "\n$end\n";
                 write_file(name, text);
             }
             write_file("f11", "$mos\n$end\n");
             EXPECT_EQ(namfil_from("f1", "$mos").file, "f11"); // ten references
             std::string message;
             const std::string out = stdout_of_stop([] { namfil_from("f0", "$mos", 1, 1, false); }, &message);
             EXPECT_EQ(message, "fatal error in routine namfil.");
             EXPECT_NE(out.find("too many or recursive file references"), std::string::npos);
             write_file("self", "$mos file=self\n$end\n");
             stdout_of_stop([] { namfil_from("self", "$mos", 1, 1, false); }, &message);
             EXPECT_EQ(message, "fatal error in routine namfil.");
         }},
        {"getstr echoes the lines it reads for ipos -99; rdebbs echoes a text of negative length",
         [] {
             write_file("control", "$title\n  $basis file=b\n$end\n");
             std::int64_t u = open_unit("control");
             std::string line(80, ' ');
             // On entry ipos also acts as a switch: -99 turns on the echo. The second echoed line
             // shows the text after left-justifying.
             std::int64_t ipos = -99;
             const std::string out = stdout_of([&] { qx::getstr(u, 1, ipos, line, "$basis"); });
             qx::file_utils::releaseunit(u);
             EXPECT_EQ(ipos, 1);
             EXPECT_EQ(out, " getstr> $title\n getstr> $basis file=b\n");
             std::string text = qx::pad_to(" word", 8), cval(8, ' ');
             std::int64_t n = 0, iv = 0;
             double rv = 0;
             // The length of -1 only asks for the echo; the word is still read into cval. The
             // echoed text keeps its full 8 characters, with the leading blank and the padding.
             const std::string echo = stdout_of([&] { qx::rdebbs(text, -1, 0, 0, 8, n, iv, rv, cval, qx::number_domain::finite(), "", ""); });
             EXPECT_EQ(echo, "\n input string =  word   \n\n");
             EXPECT_EQ(qx::trim_right(cval), "word");
         }},
        {"rdintg reads word by word",
         [] {
             // Mode 1 removes the word it has read from the text, so repeated calls walk through
             // the line. The last argument gives the word length, and 0 means that nothing is
             // left.
             std::string text = qx::pad_to("  12  7", 20);
             std::int64_t v = 0, n = 0;
             qx::rdintg(text, v, 1, n, qx::number_domain::integer(), "n", "here");
             EXPECT_EQ(v, 12);
             EXPECT_EQ(n, 2);
             qx::rdintg(text, v, 1, n, qx::number_domain::integer(), "n", "here");
             EXPECT_EQ(v, 7);
             EXPECT_EQ(n, 1);
             qx::rdintg(text, v, 1, n, qx::number_domain::integer(), "n", "here");
             EXPECT_EQ(n, 0);
             text = qx::pad_to("=5", 10);
             qx::rdintg(text, v, 1, n, qx::number_domain::integer(), "n", "here");
             EXPECT_EQ(v, 5);
             // Modes 0 and -1 leave the text alone: "42 x" is still complete after both calls.
             text = qx::pad_to("42 x", 10);
             qx::rdintg(text, v, 0, n, qx::number_domain::integer(), "n", "here");
             EXPECT_EQ(n, 2);
             qx::rdintg(text, v, -1, n, qx::number_domain::integer(), "n", "here");
             EXPECT_EQ(v, 42);
             EXPECT_EQ(qx::trim_right(text), "42 x");
         }},
        {"rdintg on a real prints both messages and gives nlen -1",
         [] {
             // A length of -1 marks a word that could not be read, as distinct from 0 for a blank
             // text. The text in the warning carries its padding up to 10 characters.
             std::string text = qx::pad_to("1.5", 10);
             std::int64_t v = 9, n = 0;
             const std::string out = stdout_of([&] { qx::rdintg(text, v, 1, n, qx::number_domain::integer(), "n", "here"); });
             EXPECT_EQ(n, -1);
             EXPECT_EQ(out, "\n i/o-error : input variable is not integer \n\n\n"
                            " WARNING : <rdebbs> could not read properly from string 1.5       \n\n");
         }},
        {"rdreal accepts plain, D and E numbers and refuses 33 digits",
         [] {
             struct rcase {
                 const char* text;
                 double value;
                 std::int64_t nlen;
             };
             // nlen is the length of the word read, so "1.0d-3" gives 6. For "abc" the result
             // becomes 0 instead of keeping the 7 set beforehand.
             for (const rcase& c : {rcase{"3", 3.0, 1}, rcase{"1.0d-3", 0.001, 6}, rcase{"-2.5E2", -250.0, 6},
                                    rcase{"abc", 0.0, -1}}) {
                 std::string text = qx::pad_to(c.text, 40);
                 double r = 7;
                 std::int64_t n = 0;
                 stdout_of([&] { qx::rdreal(text, r, 1, n, qx::number_domain::finite(), "x", "here"); });
                 EXPECT_EQ(n, c.nlen) << c.text;
                 EXPECT_NEAR(r, c.value, 1e-15) << c.text;
             }
             // One digit more than the 32 allowed.
             std::string text = qx::pad_to(std::string(33, '1'), 40);
             double r = 0;
             std::int64_t n = 0;
             const std::string out = stdout_of([&] { qx::rdreal(text, r, 1, n, qx::number_domain::finite(), "x", "here"); });
             EXPECT_EQ(n, -1);
             EXPECT_NE(out.find(" integer/real number with more than 32 digits "), std::string::npos);
         }},
        {"rdchar takes the word and refuses one longer than the flag",
         [] {
             std::string text = qx::pad_to(" name rest", 20), word(8, ' ');
             std::int64_t n = 0;
             // The number passed is the longest word accepted, and the result is padded with
             // blanks to the size of word. Four letters against a limit of 3 give -1 below.
             qx::rdchar(text, word, 8, n);
             EXPECT_EQ(word, "name    ");
             EXPECT_EQ(n, 4);
             text = qx::pad_to("abcd", 10);
             const std::string out = stdout_of([&] { qx::rdchar(text, word, 3, n); });
             EXPECT_EQ(n, -1);
             EXPECT_NE(out.find("\n i/o-error : input string is longer than   3 characters \n"), std::string::npos);
         }},
        {"isword, iblank and nextwd",
         [] {
             // A match must not continue another word: in "xabc abc" the first "abc" follows an x,
             // so the answer is 6. An "=" ends a word just as a blank does.
             EXPECT_EQ(qx::isword("xabc", 3, "abc"), 0);
             EXPECT_EQ(qx::isword("xabc def", 3, "abc"), 0);
             EXPECT_EQ(qx::isword("xabc abc", 3, "abc"), 6);
             EXPECT_EQ(qx::isword("abc=1", 3, "abc"), 1);
             std::string message;
             // A text shorter than the word is refused with a stop rather than reported as not
             // found.
             stdout_of_stop([] { qx::isword("ab", 3, "abc"); }, &message);
             EXPECT_EQ(message, "fatal error in isword.");

             // Leading blanks and "=" are removed and the text is filled up at the end to its old
             // length. The result is the position of the first blank after the word: 5 for "word",
             // 8 for the seven letters of "nospace". With no word at all the text stays as it is
             // and the result is 1.
             std::string s = "  = word rest";
             EXPECT_EQ(qx::iblank(s), 5);
             EXPECT_EQ(s, "word rest    ");
             s = "nospace";
             EXPECT_EQ(qx::iblank(s), 8);
             s = " = ";
             EXPECT_EQ(qx::iblank(s), 1);
             EXPECT_EQ(s, " = ");

             std::int64_t b = -1, e = -1;
             // The search starts behind the first 3 characters and passes over blanks and "=", so
             // "val" is found at 7 to 9, counted from the start of the whole text. Two zeros mean
             // that no word follows.
             qx::nextwd("key = val x", 3, b, e);
             EXPECT_EQ(b, 7);
             EXPECT_EQ(e, 9);
             qx::nextwd("key   ", 3, b, e);
             EXPECT_EQ(b, 0);
             EXPECT_EQ(e, 0);
             stdout_of_stop([] {
                 std::int64_t x, y;
                 qx::nextwd("", 0, x, y);
             });
         }},
        {"rembl closes the blanks around = and reports a missing argument",
         [] {
             std::string line = qx::pad_to("basis = def", 80);
             std::int64_t ierr = -1;
             qx::rembl(line, "=", 1, ierr);
             EXPECT_EQ(qx::trim_right(line), "basis=def");
             EXPECT_EQ(ierr, 0);
             // With nothing but blanks after "=", ierr becomes 1 and a message is printed.
             line = qx::pad_to("basis =", 80);
             const std::string out = stdout_of([&] { qx::rembl(line, "=", 1, ierr); });
             EXPECT_EQ(ierr, 1);
             EXPECT_EQ(out, "\n input error : keyword = has no argument \n\n");
         }},
        {"inpropt and inpiopt read the value after a key",
         [] {
             double r = 0;
             // The result is one more than the length of the value: "1.5d-6" has 6 characters and
             // gives 7, and "500" below gives 4. 0 means that the key is absent or its value
             // unreadable.
             EXPECT_EQ(qx::inpropt("$scfconv thr= 1.5d-6 x", "thr", r, qx::number_domain::finite(), "here"), 7);
             EXPECT_DOUBLE_EQ(r, 1.5e-6);
             EXPECT_EQ(qx::inpropt("$scfconv", "thr", r, qx::number_domain::finite(), "here"), 0);
             std::int64_t i = 0;
             EXPECT_EQ(qx::inpiopt("$maxcor  mem 500 MiB", "mem ", i, qx::number_domain::integer(), "here"), 4);
             EXPECT_EQ(i, 500);
             const std::string out = stdout_of([&] { qx::inpiopt("mem abc", "mem", i, qx::number_domain::integer(), "here"); });
             EXPECT_EQ(out, "Warning: line \"mem abc\" incomprehensible...\n         program will continue with what it got\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// A referenced file that exists but may not be read: the stop says why. The child runs as an ordinary
// user, since permissions do not stop root, in a directory of its own that such a user may enter.
TEST(Namfil, FileItMayNotReadIsNamedWithTheReason) {
    // mkdtemp writes the final name into the string it is given, so the template must be a
    // modifiable string.
    std::string tmpl = (fs::temp_directory_path() / "qx_namfil_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    // mkdtemp creates the directory for its owner only. Without the wider rights the child, once
    // it has changed user, would fail on the directory and never get to the unreadable file.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    write_file((dir / "control").string(), "$basis file=basis\n$end\n");
    write_file((dir / "basis").string(), "$basis\n$end\n");
    // The rights go only after the file has been written, so the file exists but cannot be opened.
    fs::permissions(dir / "basis", fs::perms::none);
    const std::string control = (dir / "control").string();
    EXPECT_EXIT(
        {
            dup2(2, 1); // the report goes to standard output
            if (geteuid() == 0 && seteuid(65534) != 0) std::_Exit(3);
            try {
                // This test does not use the Readers fixture, so the child initialises the unit
                // pool itself.
                qx::file_utils::file_utils_init();
                // No capture here: the report must reach the real output, which the child has
                // pointed at standard error, the stream EXPECT_EXIT matches against.
                namfil_from(control, "$basis", 1, 1, false);
            } catch (const qx::fatal&) {
                // _Exit does not flush stdio buffers, so unit 6 and the C streams are written out
                // first; otherwise the report could be lost. Exit code 1 marks the expected stop,
                // 3 a failed change of user and 0 a run that did not stop.
                qx::fio::flush(6);
                std::fflush(nullptr);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "Error opening file \"" + (dir / "basis").string() + "\"\n reason: " +
                                        (dir / "basis").string() + ": Permission denied");
    // Left to the parent, as the child ends through _Exit. Deleting needs rights on the directory
    // and not on the file, so the file without permissions is no obstacle.
    fs::remove_all(dir);
}

} // namespace
