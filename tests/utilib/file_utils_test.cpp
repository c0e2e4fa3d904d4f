#include "utilib/file_utils.hpp"

#include "support/runtime.hpp"
#include "utilib/fortran_unit.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fu = qx::file_utils;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

const std::string rule62(62, '-');
const std::string report_head =
    "\n\n     " + rule62 + "\n      status report for the unit numbers 0 - 199:\n     " + rule62 +
    "\n      unit(s)  status     access        form          file name\n     " + rule62 + "\n";

// Takes two units from a pool nobody initialised and exits 0 when they are the first two.
[[noreturn]] void first_units_without_init() {
    bool ok = false;
    {
        qx_test::scratch_dir dir;
        const std::int64_t a = fu::getunit("first");
        std::int64_t b = fu::open_seq("fresh.txt", {.form = "formatted"});
        ok = a == 14 && b == 15 && !fu::unit_is_free(14) && fu::unit_is_free(16);
        fu::releaseunit(b);
    }
    std::exit(ok ? 0 : 2);
}

// A fresh process that never calls file_utils_init() gets its units all the same (the death-test style
// re-runs the binary, so the pool is untouched when the body starts).
TEST(UnitPoolStart, ReadyWithoutInitialisation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(first_units_without_init(), testing::ExitedWithCode(0), "");
}

class UnitPool : public testing::Test {
  protected:
    void SetUp() override { fu::file_utils_init(); }
    void TearDown() override {
        for (std::int64_t u = fu::first_pool_unit; u <= fu::last_unit; ++u)
            if (qx::fio::inquire_unit(u).opened) qx::fio::close(u);
        fu::file_utils_init();
    }
    qx_test::scratch_dir dir;
};

TEST_F(UnitPool, HandsOutTheLowestFreeUnit) {
    std::int64_t a = fu::getunit("a");
    std::int64_t b = fu::getunit("b");
    EXPECT_EQ(a, 14);
    EXPECT_EQ(b, 15);
    fu::releaseunit(a);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(fu::getunit("c"), 14);
    EXPECT_EQ(fu::recl_unit, 8);
}

TEST_F(UnitPool, SkipsAUnitOpenedBehindItsBack) {
    qx::fio::open_spec spec;
    spec.file = "direct.txt";
    ASSERT_EQ(qx::fio::open(14, spec), 0);
    EXPECT_EQ(fu::getunit("x"), 15);
    EXPECT_FALSE(fu::unit_is_free(14));
}

TEST_F(UnitPool, ExhaustedPoolReportsAndStops) {
    for (int k = 0; k < 186; ++k)
        ASSERT_EQ(fu::getunit("u"), 14 + k);
    std::string message;
    const std::string out = stdout_of_stop([] { fu::getunit("one more"); }, &message);
    EXPECT_EQ(message, "Run out of unit numbers...");
    EXPECT_TRUE(out.starts_with(report_head)) << out;
    // Handed out but never connected: the checked report finds them free again.
    EXPECT_NE(out.find("        7 -199  free\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     " + rule62 + "\n\n\n"), std::string::npos);
}

TEST_F(UnitPool, StatusReportListsConnectedUnitsAndFreeRuns) {
    fu::open_options o;
    o.form = "formatted";
    for (const char* name : {"a", "b", "c"})
        ASSERT_GE(fu::open_seq(name, o), 14);
    const std::string out = stdout_of([] { fu::list_units(true); });
    EXPECT_TRUE(out.starts_with(report_head)) << out;
    EXPECT_NE(out.find("       14       connected  SEQUENTIAL    FORMATTED     \"a\"\n"
                       "       15       connected  SEQUENTIAL    FORMATTED     \"b\"\n"
                       "       16       connected  SEQUENTIAL    FORMATTED     \"c\"\n"
                       "       17 -199  free\n"
                       "     " +
                       rule62 + "\n\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("        7 - 13  free\n"), std::string::npos) << out;
}

TEST_F(UnitPool, OpenSeqExtendsTheNameByIndices) {
    struct name_case {
        std::int64_t index1, index2;
        const char* file;
    };
    for (const name_case& c :
         {name_case{3, 0, "mos.003"}, name_case{0, 0, "mos"}, name_case{5, 12, "mos.005-012"},
          name_case{5, -2, "mos.005"}, name_case{1234, 0, "mos.1234"}}) {
        fu::open_options o;
        o.index1 = c.index1;
        o.index2 = c.index2;
        std::int64_t u = fu::open_seq("mos", o);
        ASSERT_EQ(u, 14);
        EXPECT_TRUE(fs::exists(c.file)) << c.file;
        EXPECT_EQ(qx::fio::inquire_unit(u).form, qx::fio::file_form::unformatted);
        fu::releaseunit(u, "delete");
        EXPECT_FALSE(fs::exists(c.file));
    }
}

TEST_F(UnitPool, MissingOldFileIsReportedAndTheUnitReturned) {
    fu::open_options o;
    o.status = "old";
    o.cont = true;
    std::int64_t u = 0;
    const std::string out = stdout_of([&] { u = fu::open_seq("nope", o); });
    EXPECT_EQ(u, -1);
    EXPECT_TRUE(out.starts_with("did not find file:\"nope\"\n Error while opening file: nope\n")) << out;
    EXPECT_NE(out.find(" last action:   open sequential file nope status=old\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" I try to ignore this error ...\n"), std::string::npos);
    EXPECT_EQ(fu::getunit("next"), 14);
    // "Old" skips the existence test and leaves the decision to the open.
    o.status = "Old";
    const std::string out2 = stdout_of([&] { u = fu::open_seq("nope", o); });
    EXPECT_EQ(u, -1);
    EXPECT_EQ(out2.find("did not find file:"), std::string::npos);
}

// Opening a file that a unit already holds names it and reports on the unit that holds it; going on
// opens it on the unit just taken. A file that cannot be opened on the caller's own unit is told.
TEST_F(UnitPool, FileAlreadyOpenAndUnopenableFile) {
    fu::open_options o;
    o.form = "formatted";
    const std::int64_t first = fu::open_seq("held", o);
    ASSERT_EQ(first, 14);
    std::string message;
    std::string out = stdout_of_stop([&] { fu::open_seq("held", o); }, &message);
    EXPECT_EQ(message, "I/O-error");
    EXPECT_TRUE(out.starts_with(" tried to open file which is already open:held\n")) << out;
    EXPECT_NE(out.find(" I/O module:    open_seq\n last action:   open sequential file held\n"
                       " unit:         14\n"),
              std::string::npos)
        << out;

    fs::create_directory("adir");
    std::int64_t r = 0;
    out = stdout_of([&] { r = qx::iopend(30, "adir   "); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, "\n file adir cannot be opened \n\n");
}

TEST_F(UnitPool, IoErrorReportLayout) {
    const std::string out =
        stdout_of([] { fu::io_err("open_da", "open direct access file x", 20, 0, 0, std::nullopt, true); });
    const std::string head = " " + std::string(34, '=') + " I/O error " + std::string(33, '=') +
                             "\n"
                             " I/O module:    open_da\n"
                             " last action:   open direct access file x\n"
                             " unit:         20\n"
                             " I/O status:    0\n"
                             " internal status: free\n"
                             " file is not yet open\n";
    EXPECT_TRUE(out.starts_with(head)) << out;
    EXPECT_NE(out.find(" intended record length:"), std::string::npos);
    EXPECT_NE(out.find("\n WARNING: intended record length must be > 0!\n" + report_head), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n " + std::string(78, '=') + "\n\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with(" I try to ignore this error ...\n")) << out;

    std::string message;
    stdout_of_stop([] { fu::io_err("x", "y", 20, 1, 16, 3); }, &message);
    EXPECT_EQ(message, "Inconsistent call to io_err!");
}

TEST_F(UnitPool, DirectAccessWithZeroRecordLengthStops) {
    std::string message;
    const std::string out = stdout_of_stop([] { fu::open_da("da", 0); }, &message);
    EXPECT_EQ(message, "I/O-error");
    EXPECT_TRUE(out.starts_with("\n try to open direct access file: \"da\"\n"
                                "                  record length:           0\n"
                                "                  unit number  :            14\n"
                                " illegal zero or negative record length!\n"))
        << out;
    EXPECT_NE(out.find(" unit:         14\n I/O status:    0\n"), std::string::npos);
    EXPECT_NE(out.find(" file is not yet open\n"), std::string::npos);
}

TEST_F(UnitPool, ReleaseAndRemove) {
    std::int64_t u = fu::getunit("never opened");
    fu::releaseunit(u);
    EXPECT_EQ(u, -1);
    for (std::int64_t v : {0, 200}) {
        std::int64_t w = v;
        fu::releaseunit(w);
        EXPECT_EQ(w, v);
    }
    EXPECT_EQ(stdout_of([] {
                  fu::remove_file("");
                  fu::remove_file("missing");
              }),
              "");

    // A connected file is closed and deleted; its unit stays with its owner until the owner releases it,
    // so the owner's release cannot close a file somebody else opened on the same number.
    fu::open_options o;
    o.form = "formatted";
    std::int64_t c = fu::open_seq("dens", o);
    ASSERT_EQ(c, 14);
    fu::remove_file("dens");
    EXPECT_FALSE(fs::exists("dens"));
    EXPECT_FALSE(fu::unit_is_free(14));
    std::int64_t other = fu::open_seq("other", o);
    EXPECT_EQ(other, 15);
    fu::releaseunit(c);
    EXPECT_EQ(c, -1);
    EXPECT_TRUE(qx::fio::inquire_unit(15).opened);
    EXPECT_EQ(fu::getunit("again"), 14);
    fu::releaseunit(other);

    qx_test::write_file("dens.alp.003-002.bet", "x");
    fu::remove_file("dens", 3, 2, "alp", "bet");
    EXPECT_FALSE(fs::exists("dens.alp.003-002.bet"));
}

// The stops of over-long names, and a close status the system does not know: the release reports on its
// unit and stops.
TEST_F(UnitPool, LongNamesAndAnUnknownCloseStatusStop) {
    const std::string n150(150, 'a'), n151(151, 'a'), n512(512, 'b'), n509(509, 'c');
    struct stop_case {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { fu::open_seq(n151); }, "open_seq: cfile0 too long"},
        {[&] { fu::open_da(n151, 8); }, "open_da: cfile0 too long"},
        {[&] { fu::remove_file(n512 + "b"); }, "Too long file name in remove_file:" + n512 + "b"},
        {[&] { fu::remove_file(n509, 0, 0, "alp"); }, "Too long file name in remove_file:" + n509},
    };
    for (const auto& c : cases) {
        std::string message;
        stdout_of_stop(c.call, &message);
        EXPECT_EQ(message, c.message);
    }
    std::int64_t u = fu::open_seq(n150, {.form = "formatted"});
    EXPECT_EQ(u, 14);
    fu::releaseunit(u, "delete");

    std::int64_t h = fu::open_seq("held", {.form = "formatted"});
    std::string message;
    const std::string out = stdout_of_stop([&] { fu::releaseunit(h, "purge"); }, &message);
    EXPECT_EQ(message, "I/O-error");
    EXPECT_TRUE(out.starts_with(" " + std::string(34, '=') + " I/O error " + std::string(33, '=') +
                                "\n I/O module:    releaseunit\n last action:   close with status=purge\n"
                                " unit:         14\n"))
        << out;
    EXPECT_EQ(h, 14);
}

TEST_F(UnitPool, VectorRecordsRoundTrip) {
    std::int64_t u = fu::open_seq("vec");
    const std::vector<double> v = {1.5, -2.0, 3.25};
    const std::vector<std::int64_t> iv = {7, -8};
    qx::putvec(u, v, 3);
    qx::putvec_i(u, iv, 2);
    qx::fio::rewind(u);
    std::vector<double> r(3);
    std::vector<std::int64_t> ir(2);
    qx::getvec(u, r, 3);
    qx::getvec_i(u, ir, 2);
    EXPECT_EQ(r, v);
    EXPECT_EQ(ir, iv);
    std::string message;
    stdout_of_stop([&] { qx::getvec(u, r, 3); }, &message);
    EXPECT_EQ(message, "Reading from file number nft failed!");
    fu::releaseunit(u, "delete");

    std::int64_t d = fu::open_da("da", 2 * fu::recl_unit);
    const std::vector<double> cols = {1, 2, 9, 3, 4, 9}; // ld 3, two words per record
    fu::write_da(cols, d, 1, 2, 3, 2);
    std::vector<double> back(6, 0.0);
    fu::read_da(back, d, 1, 2, 3, 2);
    EXPECT_EQ(back, (std::vector<double>{1, 2, 0, 3, 4, 0}));
    std::vector<double> rec(2);
    qx::getrec(d, rec, 2, 2);
    EXPECT_EQ(rec, (std::vector<double>{3, 4}));
    // The report of a direct-access unit ends its unit lines with the record after the last one moved,
    // after the warning about a record length the caller did not expect.
    const std::string report = stdout_of([&] { fu::io_err("read_da", "read", d, 0, 8, std::nullopt, true); });
    EXPECT_NE(report.find(" record length:  " + std::to_string(2 * fu::recl_unit) +
                          "\n !! intended record length ( 8 ) differs from actual record length !!\n"
                          " next record:    3\n"),
              std::string::npos)
        << report;
    fu::releaseunit(d, "delete");
    EXPECT_TRUE(qx::inqfil(3, "vecxyz") == false);
}

// A full disk (the device /dev/full; the units are closed with keep, or a run as root would remove it):
// the stop names the file and the system's reason, and a write that stdio buffered and that
// fails only when the next read flushes it is reported as the write it is.
TEST_F(UnitPool, WriteFailuresNameTheFileAndTheReason) {
    const std::vector<double> v(4096, 1.0);
    const std::string full = " (/dev/full: " + std::string(std::strerror(ENOSPC)) + ")";
    std::string message;
    std::int64_t u = fu::open_seq("/dev/full");
    stdout_of_stop([&] { qx::putvec(u, v, std::int64_t(v.size())); }, &message);
    EXPECT_EQ(message, "Writing to file number nft failed!" + full);
    qx::fio::close(u); // never with status delete: that would remove the device

    u = fu::open_seq("/dev/full");
    const std::vector<double> small = {1.0, 2.0};
    std::vector<double> back(2);
    // Both inside: capturing the output flushes every stdio stream, ours too.
    stdout_of_stop(
        [&] {
            qx::putvec(u, small, 2); // buffered: nothing has reached the device yet
            qx::getvec(u, back, 2);
        },
        &message);
    EXPECT_EQ(message, "Writing to file number nft failed!" + full);
    qx::fio::close(u);

    // The report of the unit layer's error path and its stop.
    u = fu::open_seq("/dev/full", {.form = "formatted"});
    qx::fio::write_text(u, "line\n");
    const int iostat = qx::fio::flush(u);
    EXPECT_NE(iostat, 0);
    const std::string out =
        stdout_of_stop([&] { fu::io_err("wrlines", "write formatted file", u, iostat); }, &message);
    EXPECT_EQ(message, "I/O-error" + full);
    EXPECT_NE(out.find("\n failed on:     /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n"),
              std::string::npos)
        << out;
    qx::fio::close(u);
}

} // namespace
