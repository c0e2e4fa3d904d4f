/*
 * Drives the qx::fio unit layer through real files and checks the returned status together with
 * the bytes or values that result. The calls share state through the unit number: an open connects
 * it, later reads, writes and backspaces move its position, and a close frees the number, which
 * lets tests reuse 42. A status of 0 means success, iostat_end marks the end of the data, and
 * refusals are mostly checked as positive values. Files are compared on disk only after a flush or
 * close, because slurp reads them through a separate stream.
 */
#include "gfortran_oracle.hpp"
#include "utilib/fortran_unit.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fio = qx::fio;
using qxtest::slurp;
using qxtest::spit;

// The defaults describe a formatted sequential file. A recl of 0 means no record length was given,
// which a direct-access open refuses. The position field keeps its own default; a test that
// appends sets it afterwards.
fio::open_spec spec(const std::filesystem::path& p, fio::file_status st = fio::file_status::unknown,
                    fio::file_form form = fio::file_form::formatted,
                    fio::file_access acc = fio::file_access::sequential, std::int64_t recl = 0) {
    fio::open_spec s;
    s.file = p.string();
    s.status = st;
    s.form = form;
    s.access = acc;
    s.recl = recl;
    return s;
}

// Takes exactly the characters of the view, with no terminator, so "abc" becomes a three-byte
// payload.
std::vector<std::byte> bytes_of(std::string_view s) {
    std::vector<std::byte> b(s.size());
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

// The records of the exchange file, as the Fortran oracle writes them.
void write_exchange(std::int64_t su, std::int64_t du) {
    // One writer serves all the records, so clear() has to come before each new one or the earlier
    // bytes would be sent again. The order and types here must stay in step with check_exchange. A
    // failed ASSERT leaves only this helper, not the test that called it.
    fio::record_writer w;
    const double x[] = {1.5, -2.25, 1e-300, 6.02214076e23};
    w << std::int64_t{3};
    w.put(x);
    ASSERT_EQ(fio::write_record(su, w.bytes()), 0);
    w.clear();
    const std::int64_t iv[] = {1, -2, std::numeric_limits<std::int64_t>::max()};
    w.put(iv);
    ASSERT_EQ(fio::write_record(su, w.bytes()), 0);
    w.clear();
    // The length of the text that follows, in a record of its own: the reader needs 11 before it
    // can ask for that many characters.
    w << std::int64_t{11};
    ASSERT_EQ(fio::write_record(su, w.bytes()), 0);
    w.clear();
    w << std::string_view("hello world");
    ASSERT_EQ(fio::write_record(su, w.bytes()), 0);
    // An empty record still counts as a record: check_exchange must read it back with status 0 and
    // no bytes before it meets the end of the file.
    ASSERT_EQ(fio::write_record(su, {}), 0);
    // Written out of order on purpose, since the record number and not the order of calls decides
    // the place. Each record is three 8-byte values, which fills the record length of 24 exactly.
    for (std::int64_t r : {3, 1, 2}) {
        w.clear();
        w << r << (r + 0.5) << -(r + 0.5);
        ASSERT_EQ(fio::write_direct(du, r, w.bytes()), 0);
    }
}

void check_exchange(std::int64_t su, std::int64_t du) {
    std::vector<std::byte> rec;
    ASSERT_EQ(fio::read_record(su, rec), 0);
    {
        fio::record_reader r(rec);
        std::int64_t n = 0;
        double x[4];
        r >> n;
        r.get(x);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0u);
        EXPECT_EQ(n, 3);
        EXPECT_EQ(x[0], 1.5);
        EXPECT_EQ(x[1], -2.25);
        EXPECT_EQ(x[2], 1e-300);
        EXPECT_EQ(x[3], 6.02214076e23);
        // All of the record is consumed by now, so this read must fail; only the reader's state is
        // checked, never the value.
        double extra;
        r >> extra;
        EXPECT_FALSE(r.ok()); // past the end of the record
    }
    ASSERT_EQ(fio::read_record(su, rec), 0);
    {
        fio::record_reader r(rec);
        std::int64_t iv[3];
        r.get(iv);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(iv[2], std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(iv[1], -2);
    }
    ASSERT_EQ(fio::read_record(su, rec), 0);
    std::int64_t len = 0;
    // The length read here sets how many characters are taken from the next record.
    fio::record_reader(rec) >> len;
    EXPECT_EQ(len, 11);
    ASSERT_EQ(fio::read_record(su, rec), 0);
    std::string text;
    EXPECT_TRUE(fio::record_reader(rec).get(text, static_cast<std::size_t>(len)).ok());
    EXPECT_EQ(text, "hello world");
    ASSERT_EQ(fio::read_record(su, rec), 0);
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(fio::read_record(su, rec), qx::iostat_end);
    for (std::int64_t r = 1; r <= 3; ++r) {
        std::vector<std::byte> b(24);
        ASSERT_EQ(fio::read_direct(du, r, b), 0);
        std::int64_t k;
        double a, c;
        // For r = 2 the values are 2, 2.5 and -2.5, whatever order the records were written in.
        fio::record_reader(b) >> k >> a >> c;
        EXPECT_EQ(k, r);
        EXPECT_EQ(a, r + 0.5);
        EXPECT_EQ(c, -(r + 0.5));
    }
    std::vector<std::byte> b(24);
    EXPECT_GT(fio::read_direct(du, 4, b), 0); // beyond the end of the file
}

TEST(FortranUnitOracle, UnformattedFilesCrossWithGfortran) {
    // The comparison needs the real compiler, so a machine without it skips the test instead of
    // failing it.
    if (!qxtest::have_gfortran()) GTEST_SKIP() << "gfortran is not installed";
    qxtest::temp_dir dir("unf_oracle");
    std::filesystem::copy_file(std::filesystem::path(QX_SOURCE_DIR) / "tests/utilib/oracle/unformatted.f90",
                               dir / "unformatted.f90");
    std::string log;
    ASSERT_EQ(qxtest::compile_and_run(dir, "unformatted.f90", "write", log), 0) << log;

    using fio::file_access;
    using fio::file_form;
    using fio::file_status;
    ASSERT_EQ(fio::open(31, spec(dir / "qx_seq.bin", file_status::replace, file_form::unformatted)), 0);
    ASSERT_EQ(fio::open(32, spec(dir / "qx_dir.bin", file_status::replace, file_form::unformatted,
                                 file_access::direct, 24)),
              0);
    write_exchange(31, 32);
    // Both units are closed before the comparison so that everything written has reached the
    // files.
    ASSERT_EQ(fio::close(31), 0);
    ASSERT_EQ(fio::close(32), 0);
    EXPECT_EQ(slurp(dir / "qx_seq.bin"), slurp(dir / "gf_seq.bin"));
    EXPECT_EQ(slurp(dir / "qx_dir.bin"), slurp(dir / "gf_dir.bin"));

    // The opposite direction: the files compared above under the gf_ names are now read through
    // qx::fio and must give the same values.
    ASSERT_EQ(fio::open(33, spec(dir / "gf_seq.bin", file_status::old_file, file_form::unformatted)), 0);
    ASSERT_EQ(fio::open(34, spec(dir / "gf_dir.bin", file_status::old_file, file_form::unformatted,
                                 file_access::direct, 24)),
              0);
    check_exchange(33, 34);
    fio::close(33);
    fio::close(34);

    // Compiling truncates log.txt and the program then appends to it, so an OK found below comes
    // from this run and not from the first one.
    ASSERT_EQ(qxtest::compile_and_run(dir, "unformatted.f90", "check", log), 0) << log;
    EXPECT_NE(log.find("OK"), std::string::npos) << log;
}

TEST(FortranUnit, RecordFramingBackspaceAndDamage) {
    qxtest::temp_dir dir("unf");
    const auto f = dir / "r.bin";
    ASSERT_EQ(fio::open(40, spec(f, fio::file_status::new_file, fio::file_form::unformatted)), 0);
    ASSERT_EQ(fio::write_record(40, bytes_of("abc")), 0);
    ASSERT_EQ(fio::write_record(40, bytes_of("defgh")), 0);
    ASSERT_EQ(fio::flush(40), 0);
    // Each payload stands between two copies of its length, 4 bytes each with the low byte first:
    // 4+3+4 plus 4+5+4 makes 24. The explicit count is needed because the literal contains NULs,
    // at the first of which the string would otherwise stop.
    EXPECT_EQ(slurp(f), std::string("\3\0\0\0abc\3\0\0\0\5\0\0\0defgh\5\0\0\0", 24));
    std::vector<std::byte> rec;
    ASSERT_EQ(fio::backspace(40), 0);
    ASSERT_EQ(fio::read_record(40, rec), 0);
    EXPECT_EQ(rec, bytes_of("defgh"));
    // The position is behind the second record again, so two steps back reach the start of the
    // file. Reading "abc" then leaves it between the two records, where the next write lands.
    ASSERT_EQ(fio::backspace(40), 0);
    ASSERT_EQ(fio::backspace(40), 0);
    ASSERT_EQ(fio::read_record(40, rec), 0);
    EXPECT_EQ(rec, bytes_of("abc"));
    // Writing after the first record makes it the last: the old second record goes.
    ASSERT_EQ(fio::write_record(40, bytes_of("X")), 0);
    ASSERT_EQ(fio::rewind(40), 0);
    ASSERT_EQ(fio::read_record(40, rec), 0);
    ASSERT_EQ(fio::read_record(40, rec), 0);
    EXPECT_EQ(rec, bytes_of("X"));
    EXPECT_EQ(fio::read_record(40, rec), qx::iostat_end);
    ASSERT_EQ(fio::close(40), 0);

    // A truncated record and a marker that disagrees are errors, not end of file.
    spit(f, std::string("\10\0\0\0abc", 7));
    ASSERT_EQ(fio::open(40, spec(f, fio::file_status::old_file, fio::file_form::unformatted)), 0);
    EXPECT_EQ(fio::read_record(40, rec), qx::iostat_error);
    fio::close(40);
    // The leading marker says 1 and the trailing one says 2, although the payload itself is
    // complete.
    spit(f, std::string("\1\0\0\0a\2\0\0\0", 9));
    ASSERT_EQ(fio::open(40, spec(f, fio::file_status::old_file, fio::file_form::unformatted)), 0);
    EXPECT_EQ(fio::read_record(40, rec), qx::iostat_error);
    // Passing false deletes the file on closing, as the next check shows.
    fio::close(40, false);
    EXPECT_FALSE(std::filesystem::exists(f));
}

TEST(FortranUnit, DirectRecordsArePaddedAndPlaced) {
    qxtest::temp_dir dir("dir");
    const auto f = dir / "d.bin";
    ASSERT_EQ(fio::open(41, spec(f, fio::file_status::replace, fio::file_form::unformatted,
                                 fio::file_access::direct, 4)),
              0);
    // Record 2 starts at byte (2-1)*4 = 4, and its two characters are filled up with two zero
    // bytes. Record 1 has not been written and shows up as four zeros, 8 bytes in all.
    ASSERT_EQ(fio::write_direct(41, 2, bytes_of("ab")), 0);
    EXPECT_GT(fio::write_direct(41, 1, bytes_of("abcde")), 0); // longer than a record
    // Record numbers start at 1. Neither refused write may change the file, which the byte
    // comparison below confirms.
    EXPECT_GT(fio::write_direct(41, 0, bytes_of("a")), 0);
    fio::flush(41);
    EXPECT_EQ(slurp(f), std::string("\0\0\0\0ab\0\0", 8));
    std::vector<std::byte> b(4);
    EXPECT_EQ(fio::read_direct(41, 1, b), 0); // a hole reads as zeros
    EXPECT_GT(fio::read_direct(41, 3, b), 0);
    const auto q = fio::inquire_unit(41);
    EXPECT_TRUE(q.opened);
    EXPECT_EQ(q.access, fio::file_access::direct);
    EXPECT_EQ(q.recl, 4);
    fio::close(41);
    // The file exists and its unit is closed, so the absent record length is what the open
    // refuses.
    fio::open_spec no_recl = spec(f, fio::file_status::old_file, fio::file_form::unformatted, fio::file_access::direct);
    EXPECT_GT(fio::open(41, no_recl), 0);
}

TEST(FortranUnit, FormattedLinesOpenStatusAndInquiry) {
    qxtest::temp_dir dir("fmt");
    const auto f = dir / "t.txt";
    EXPECT_GT(fio::open(42, spec(f, fio::file_status::old_file)), 0); // does not exist
    ASSERT_EQ(fio::open(42, spec(f, fio::file_status::new_file)), 0);
    EXPECT_GT(fio::open(43, spec(f)), 0); // already connected to unit 42
    EXPECT_GT(fio::open(44, spec(f, fio::file_status::new_file)), 0);
    auto qf = fio::inquire_file(f.string());
    EXPECT_TRUE(qf.exists);
    EXPECT_TRUE(qf.opened);
    EXPECT_EQ(qf.unit, 42);
    // A formatted write ends its own line, while write_text adds nothing. With i5 the 12 is set
    // right in five columns, giving "n=   12".
    ASSERT_EQ(fio::write(42, "(a,i5)", "n=", 12), 0);
    ASSERT_EQ(fio::write(42, "(2f6.2)", 1.5, -2.25), 0);
    ASSERT_EQ(fio::write_text(42, "last line without end"), 0);
    fio::flush(42);
    EXPECT_EQ(slurp(f), "n=   12\n  1.50 -2.25\nlast line without end");

    ASSERT_EQ(fio::rewind(42), 0);
    std::string line;
    // The rest of a cut line is skipped, so the next read starts at the following line and not at
    // "12".
    ASSERT_EQ(fio::read_line(42, line, 4), 0);
    EXPECT_EQ(line, "n=  "); // cut to the declared length
    ASSERT_EQ(fio::read_line(42, line, 20), 0);
    EXPECT_EQ(line, "  1.50 -2.25        "); // blank-padded
    ASSERT_EQ(fio::read_line(42, line), 0);
    EXPECT_EQ(line, "last line without end");
    EXPECT_EQ(fio::read_line(42, line), qx::iostat_end);
    // After a read has reported the end, a single step back is enough to reach the start of the
    // last line.
    ASSERT_EQ(fio::backspace(42), 0);
    ASSERT_EQ(fio::read_line(42, line), 0);
    EXPECT_EQ(line, "last line without end");
    ASSERT_EQ(fio::backspace(42), 0);
    ASSERT_EQ(fio::backspace(42), 0);
    double a = 0, b = 0;
    const auto in = [](auto& v) { return qx::fref(v, qx::number_domain::finite(), "v", "file f"); };
    ASSERT_EQ(fio::read(42, "(2f6.2)", in(a), in(b)), 0);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -2.25);

    ASSERT_EQ(fio::rewind(42), 0);
    std::int64_t n = 0;
    std::string tag;
    // a2 takes "n=", i5 takes "   12", the slash moves to the next line and f6.2 takes "  1.50".
    // The unread -2.25 is dropped with its line, so the next read_line returns the third line.
    ASSERT_EQ(fio::read(42, "(a2,i5,/,f6.2)", tag, in(n), in(a)), 0); // two lines in one read
    EXPECT_EQ(tag, "n=");
    EXPECT_EQ(n, 12);
    EXPECT_EQ(a, 1.5);
    ASSERT_EQ(fio::read_line(42, line), 0);
    EXPECT_EQ(line, "last line without end");
    ASSERT_EQ(fio::close(42), 0);
    EXPECT_FALSE(fio::inquire_unit(42).opened);
    EXPECT_FALSE(fio::inquire_file(f.string()).opened);

    // Replace empties it; list-directed input runs over lines.
    ASSERT_EQ(fio::open(42, spec(f, fio::file_status::replace)), 0);
    ASSERT_EQ(fio::write_text(42, " 1 2.5\n\n 3\n"), 0);
    ASSERT_EQ(fio::rewind(42), 0);
    std::int64_t i = 0, k = 0;
    double x = 0;
    // The first line supplies 1 and 2.5; the blank line is passed over and 3 comes from the third.
    // Nothing is left after that, so another read reports the end.
    ASSERT_EQ(fio::read_list(42, in(i), in(x), in(k)), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(fio::read_list(42, in(i)), qx::iostat_end);
    ASSERT_EQ(fio::close(42, false), 0);
    EXPECT_FALSE(std::filesystem::exists(f));

    EXPECT_GT(fio::write_text(77, "x\n"), 0); // not open
    EXPECT_GT(fio::read_line(77, line), 0);
}

TEST(FortranUnit, AppendScratchAndConsole) {
    qxtest::temp_dir dir("app");
    const auto f = dir / "a.txt";
    spit(f, "one\n");
    fio::open_spec s = spec(f, fio::file_status::old_file);
    s.position = fio::file_position::append;
    ASSERT_EQ(fio::open(45, s), 0);
    ASSERT_EQ(fio::write(45, "(a)", "two"), 0);
    ASSERT_EQ(fio::close(45), 0);
    EXPECT_EQ(slurp(f), "one\ntwo\n");

    // A scratch unit is opened without a file name.
    fio::open_spec sc;
    sc.status = fio::file_status::scratch;
    sc.form = fio::file_form::unformatted;
    ASSERT_EQ(fio::open(46, sc), 0);
    ASSERT_EQ(fio::write_record(46, bytes_of("tmp")), 0);
    ASSERT_EQ(fio::rewind(46), 0);
    std::vector<std::byte> rec;
    ASSERT_EQ(fio::read_record(46, rec), 0);
    EXPECT_EQ(rec, bytes_of("tmp"));
    ASSERT_EQ(fio::close(46), 0);

    // Unit 6 is connected to standard output without an open call. The flush below must come
    // before the captured text is fetched, or buffered output could be missed.
    EXPECT_TRUE(fio::inquire_unit(6).opened);
    testing::internal::CaptureStdout();
    ASSERT_EQ(fio::write(6, "(a,i3)", "six", 6), 0);
    fio::flush(6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "six  6\n");
}

} // namespace

namespace {

// The access mode of the descriptor behind a unit's file, as the system holds it.
int open_mode(const std::filesystem::path& file) {
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A link that cannot be read yields an empty path, which never equals the absolute one, so
        // that descriptor is passed over.
        if (std::filesystem::read_symlink(e.path(), ec) != std::filesystem::absolute(file)) continue;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string key, flags;
        // The system lists the flags in octal, hence base 8, and the mask keeps only the access
        // mode: 0100002 gives 2, which is O_RDWR. The -1 returned when no descriptor matches
        // differs from every access mode the test expects.
        while (info >> key >> flags)
            if (key == "flags:") return int(std::stol(flags, nullptr, 8) & O_ACCMODE);
    }
    return -1;
}

} // namespace

// An existing file is opened for reading only; its first write opens it for writing too, where it stood.
// A file nobody may write can so be read, and its write fails with the system's reason.
TEST(FortranUnit, ExistingFilesAreOpenedForReadingUntilTheFirstWrite) {
    qxtest::temp_dir dir("ro");
    const auto f = dir / "input";
    spit(f, "first\nsecond\n");
    ASSERT_EQ(fio::open(42, spec(f, fio::file_status::old_file)), 0);
    std::string line;
    ASSERT_EQ(fio::read_line(42, line), 0);
    EXPECT_EQ(open_mode(f), O_RDONLY);
    // The write lands right behind the line just read, however far the reader has looked ahead,
    // and drops "second" because a sequential write makes its line the last.
    ASSERT_EQ(fio::write_text(42, "replaced\n"), 0);
    EXPECT_EQ(open_mode(f), O_RDWR);
    ASSERT_EQ(fio::close(42), 0);
    EXPECT_EQ(slurp(f), "first\nreplaced\n");

    const auto locked = dir / "library";
    spit(locked, "$basis\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    ASSERT_EQ(fio::open(43, spec(locked, fio::file_status::old_file)), 0);
    ASSERT_EQ(fio::read_line(43, line), 0);
    EXPECT_EQ(line, "$basis");
    // Root is not held back by permission bits, so the refusal can be checked only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_GT(fio::write_text(43, "x\n"), 0);
        EXPECT_EQ(fio::failure_text(43), locked.string() + ": " + std::strerror(EACCES));
    }
    fio::close(43);
    EXPECT_EQ(slurp(locked), "$basis\n");
    // A directory is refused at the open, as before.
    EXPECT_GT(fio::open(44, spec(dir.path(), fio::file_status::old_file)), 0);
    // The reason can still be asked for by unit number, though the open failed and 44 was never
    // connected.
    EXPECT_EQ(fio::failure_text(44), dir.path().string() + ": " + std::strerror(EISDIR));
}

// Lines come back as the file holds them, whatever falls where the reader takes its pieces: NULs inside a
// line, a CR before the line end dropped, empty lines, lines of 255 and 256 characters (the newline just
// behind a piece), and a last line without a line end.
TEST(FortranUnit, LinesComeBackWholeWithTheirOwnBytes) {
    qxtest::temp_dir dir("pieces");
    const auto f = dir / "lines";
    // The count of 4 keeps both NULs, including the one at the end of the line.
    const std::string nul("a\0b\0", 4), w255(255, 'w'), w256(256, 'v');
    spit(f, nul + "\n" + "crlf\r\n" + "\n" + w255 + "\n" + w256 + "\n" + "last");
    ASSERT_EQ(fio::open(42, spec(f, fio::file_status::old_file)), 0);
    std::string line;
    // The empty entry must come back with status 0, which tells an empty line from the end of the
    // file.
    for (const std::string& want : {nul, std::string("crlf"), std::string(), w255, w256, std::string("last")}) {
        ASSERT_EQ(fio::read_line(42, line), 0);
        EXPECT_EQ(line, want);
    }
    EXPECT_EQ(fio::read_line(42, line), qx::iostat_end);
    fio::close(42);
}

// Hostile input for a record reader: a line without end (a device of zeros) stops at 2^20 characters
// with the reason, and an unformatted record whose length the file cannot hold is refused before any
// memory is taken for it.
TEST(FortranUnit, LinesAndRecordsAreBoundedByWhatAFileCanHold) {
    qxtest::temp_dir dir("bound");
    std::string line;
    // The device gives neither a newline nor an end, so only the length bound can stop this read.
    ASSERT_EQ(fio::open(42, spec("/dev/zero", fio::file_status::old_file)), 0);
    EXPECT_GT(fio::read_line(42, line), 0);
    EXPECT_EQ(fio::failure_text(42), "/dev/zero: a line longer than 1048576 characters");
    fio::close(42);
    const auto f = dir / "long";
    // The bound counts characters without the newline: 1048576 of them still pass, and the
    // following line is found in its place.
    spit(f, std::string(1 << 20, 'x') + "\nnext\n");
    ASSERT_EQ(fio::open(42, spec(f, fio::file_status::old_file)), 0);
    ASSERT_EQ(fio::read_line(42, line), 0); // exactly the bound
    EXPECT_EQ(line.size(), std::size_t(1) << 20);
    ASSERT_EQ(fio::read_line(42, line), 0);
    EXPECT_EQ(line, "next");
    fio::close(42);

    const auto rec = dir / "rec";
    // With the low byte first the marker reads 0x7ffffff0, that is 2147483632 bytes, while only
    // the 5 of "short" follow.
    spit(rec, std::string("\xf0\xff\xff\x7f", 4) + "short");
    ASSERT_EQ(fio::open(42, spec(rec, fio::file_status::old_file, fio::file_form::unformatted)), 0);
    std::vector<std::byte> bytes;
    EXPECT_GT(fio::read_record(42, bytes), 0);
    EXPECT_TRUE(bytes.empty());
    fio::close(42);
}
