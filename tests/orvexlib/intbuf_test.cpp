// The integral files of the semi-direct build: the stream cut into records and read back word for word
// over record and raw files, the moves between files, the direct fall-backs with their lines, and the set-up
// of the file table from $scfintunit.
#include "orvexlib/intbuf.hpp"
#include "orvexlib/raw_files.hpp"

#include "calculation/support.hpp"
#include "support/runtime.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/keyword.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;

constexpr i64 len = qx::intbuf_words;

// A file table over names in dir (sizes in records), its buffer and a random stream to carry.
struct files {
    calc_test::scratch_calc dir;
    qx::intfil table;
    qx::intbuf buf;
    i64 direct = 0, reuse = 0;
    files(std::vector<i64> sizes, i64 rawio, i64 maxbuf = -1) {
        qx::type_intfil::allocate_intfil(table, 30);
        qx::type_intbuf::allocate_intbuf(buf, len);
        table.rawio = rawio;
        table.nunit = i64(sizes.size());
        i64 sum = 0;
        for (std::size_t f = 0; f < sizes.size(); ++f) {
            table.unit[f] = 30 + i64(f);
            table.size[f] = sizes[f];
            std::string name = (dir.path() / ("twoint" + std::to_string(f + 1))).string();
            if (rawio == 1) name += '\0';
            table.fname[f] = qx::pad_to(name, qx::type_intfil::fname_width);
            sum += sizes[f];
        }
        buf.maxbuf = maxbuf < 0 ? sum : maxbuf;
    }
    ~files() {
        // the write and read passes leave their last file open
        for (i64 f = 0; f < table.nunit; ++f) {
            if (table.rawio == 1)
                qx::cfclose(std::int32_t(table.unit[std::size_t(f)]));
            else if (qx::fio::inquire_unit(table.unit[std::size_t(f)]).opened)
                qx::fio::close(table.unit[std::size_t(f)]);
        }
    }
    fs::path path(int f) const { return dir.path() / ("twoint" + std::to_string(f)); }
    void write(const std::vector<double>& words, const std::vector<i64>& pieces,
               std::ostream* iout = nullptr) {
        qx::putini(table, buf);
        std::size_t at = 0;
        for (const i64 n : pieces) {
            qx::put(words.data() + at, n, direct, table, buf);
            at += std::size_t(n);
        }
        qx::putend(iout, table, buf);
    }
};

std::vector<double> stream(i64 n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> w(static_cast<std::size_t>(n));
    for (auto& x : w)
        x = u(gen);
    return w;
}

// Pieces of a stream of n words in batch-like sizes (some larger than a buffer).
std::vector<i64> pieces_of(i64 n) {
    std::vector<i64> p;
    const i64 sizes[] = {1, 81, 3000, 27, 2048, 10, 625};
    for (i64 k = 0, left = n; left > 0; ++k) {
        p.push_back(std::min(left, sizes[k % 7]));
        left -= p.back();
    }
    return p;
}

TEST(IntegralFiles, StreamReadBackBitForBitInRecordAndRawFiles) {
    const i64 n = 3 * len + 17;
    const auto w = stream(n, 11);
    for (const i64 rawio : {0, 1}) {
        files f({10}, rawio);
        std::ostringstream iout;
        const std::string out = qx_test::stdout_of([&] { f.write(w, pieces_of(n), &iout); });
        EXPECT_EQ(f.direct, 0);
        EXPECT_EQ(f.table.nwritten, 4);
        EXPECT_EQ(f.table.lastfile, 1);
        const std::string summary =
            "\n      6161 2 e - integrals written in         4 blocks requiring      64 k-byte\n\n";
        EXPECT_EQ(iout.str(), summary);
        EXPECT_EQ(out, summary);
        // record files frame each record with two 4-byte counts
        EXPECT_EQ(fs::file_size(f.path(1)), std::uintmax_t(4 * (rawio == 1 ? 16384 : 16392))) << rawio;
        for (int pass = 0; pass < 2; ++pass) {
            qx::getini(f.direct, f.reuse, f.table, f.buf);
            std::vector<double> back(std::size_t(n), 0.0);
            std::size_t at = 0;
            for (const i64 m : pieces_of(n)) {
                qx::get(back.data() + at, m, f.direct, f.table, f.buf);
                at += std::size_t(m);
            }
            EXPECT_EQ(f.direct, 0);
            EXPECT_EQ(std::memcmp(back.data(), w.data(), w.size() * 8), 0)
                << "rawio " << rawio << " pass " << pass;
        }
    }
}

TEST(IntegralFiles, PassingOverKeepsTheReaderInStepAcrossFiles) {
    // files of one record each and a last one with room to spare (the record that reaches the capacity
    // is never handed out): the reader moves on at the same records as the writer, record files closed
    // and opened by unit, raw files by slot
    const i64 n = 3 * len + 500;
    const auto w = stream(n, 12);
    for (const i64 rawio : {0, 1}) {
        files f({1, 1, 1, 2}, rawio);
        qx_test::stdout_of([&] { f.write(w, pieces_of(n)); });
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(fs::file_size(f.path(k)), std::uintmax_t(rawio == 1 ? 16384 : 16392)) << k;
        EXPECT_EQ(f.table.lastfile, 4);
        for (int pass = 0; pass < 2; ++pass) {
            qx::getini(f.direct, f.reuse, f.table, f.buf);
            std::size_t at = 0;
            int piece = 0;
            for (const i64 m : pieces_of(n)) {
                std::vector<double> got(static_cast<std::size_t>(m));
                if (piece++ % 2 == 0) {
                    qx::getdmy(m, f.direct, f.table, f.buf);
                } else {
                    qx::get(got.data(), m, f.direct, f.table, f.buf);
                    EXPECT_EQ(std::memcmp(got.data(), w.data() + at, got.size() * 8), 0)
                        << "rawio " << rawio << " pass " << pass << " piece " << piece;
                }
                at += std::size_t(m);
            }
            EXPECT_EQ(f.direct, 0);
            EXPECT_EQ(f.buf.file, 4);
        }
    }
}

TEST(IntegralFiles, FileSpaceExhaustedAndLastBufferGoDirect) {
    files f({10}, 0, 2);
    const auto w = stream(3 * len, 13);
    std::ostringstream iout;
    const std::string out = qx_test::stdout_of([&] { f.write(w, {3 * len}, &iout); });
    EXPECT_EQ(f.direct, 1);
    const std::string put = " <put> : FILE SPACE EXHAUSTED --> switching to 'direct' mode !\n"
                            " written (=      2) + newbuffer  >  max (=      2)\n";
    const std::string putend = " <putend> : FILE SPACE EXHAUSTED --> switching to 'direct' mode !\n"
                               " written (=      2) + newbuffer  >  max (=      2)\n";
    const std::string summary =
        "\n      6144 2 e - integrals written in         2 blocks requiring      32 k-byte\n\n";
    EXPECT_EQ(out, put + putend + summary);
    EXPECT_EQ(fs::file_size(f.path(1)), std::uintmax_t(2 * 16392));

    // reading record 2 meets the capacity: its words are not handed out
    f.direct = 0;
    std::vector<double> back(std::size_t(len + 5), 0.0);
    const std::string got = qx_test::stdout_of([&] {
        qx::getini(f.direct, f.reuse, f.table, f.buf);
        qx::get(back.data(), len + 5, f.direct, f.table, f.buf);
    });
    EXPECT_EQ(got, " <get> : LAST BUFFER REACHED --> switching to 'direct' mode !\n"
                   " read in  (=      2) + newbuffer  >  max (=      2)\n");
    EXPECT_EQ(f.direct, 1);
    EXPECT_EQ(std::memcmp(back.data(), w.data(), std::size_t(len) * 8), 0);
    EXPECT_EQ(back[std::size_t(len)], 0.0);
}

TEST(IntegralFiles, EmptyPassesAndUnreadableFiles) {
    {
        // nothing stored: a summary of nothing on the protocol only, and no read pass
        files f({10}, 0);
        std::ostringstream iout;
        EXPECT_EQ(qx_test::stdout_of([&] { f.write({}, {}, &iout); }), "");
        EXPECT_EQ(iout.str(),
                  "\n         0 2 e - integrals written in         0 blocks requiring       0 k-byte\n\n");
        qx::getini(f.direct, f.reuse, f.table, f.buf);
        EXPECT_EQ(f.direct, 0);
        EXPECT_EQ(f.buf.maxbuf, 10);
    }
    {
        // files of an earlier run that are not there: created empty, end of file, direct for good
        files f({10}, 0);
        f.reuse = 1;
        const std::string out = qx_test::stdout_of([&] { qx::getini(f.direct, f.reuse, f.table, f.buf); });
        EXPECT_EQ(out, "  from getini : eof encountered at record  1\n"
                       "  no reason to worry: switching to direct mode \n");
        EXPECT_EQ(f.direct, 1);
        EXPECT_EQ(f.buf.maxbuf, 0);
        EXPECT_TRUE(fs::exists(f.path(1)));
    }
    {
        // a stream that ends on a buffer boundary still writes one more record
        files f({10}, 1);
        qx_test::stdout_of([&] { f.write(stream(len, 3), {len}); });
        EXPECT_EQ(f.table.nwritten, 2);
        EXPECT_EQ(fs::file_size(f.path(1)), std::uintmax_t(2 * 16384));
    }
    {
        // a unit of the table already held by another file of the run
        files f({10}, 0);
        qx::fio::open_spec s;
        s.file = (f.dir.path() / "other").string();
        ASSERT_EQ(qx::fio::open(30, s), 0);
        std::string message;
        const std::string out = qx_test::stdout_of_stop([&] { qx::putini(f.table, f.buf); }, &message);
        EXPECT_NE(
            out.find("  unit  30  already opened ! \n  you must use another unit for integral storage \n"),
            std::string::npos)
            << out;
        // the unit report names the file that holds the unit, though the pool never handed it out
        EXPECT_NE(out.find("       30       connected  SEQUENTIAL    FORMATTED     \"" + s.file + "\""),
                  std::string::npos)
            << out;
        EXPECT_NE(message.find("fatal error in routine putini."), std::string::npos) << message;
        qx::fio::close(30);
    }
}

// $scfintunit through INITIO: buffers, protocol, refusals, and the rewrite of the statistics run.
struct initio_case {
    const char* name;
    std::string group;
    i64 maxbuf;
    std::string out;
};

TEST(IntegralFileSetup, TableFromTheGroup) {
    const std::string rule = "   " + std::string(56, '-') + "\n";
    const std::vector<initio_case> cases{
        {"no group", "", 0, ""},
        {"one file of 1 MB", "$scfintunit\n unit=30 size=1 file=twoint\n", 64,
         "\n   disc space (kbyte) allocation for  1 2e-integral file(s) :\n" + rule + "   twoint" +
             std::string(40, ' ') + "      1024\n" + rule + "\n" +
             " maximum number of buffers which may be written onto 2e-file(s) =        64\n\n"},
        {"first file empty", "$scfintunit\n unit=30 size=0 file=a\n unit=31 size=10 file=b\n", 640,
         " maximum number of buffers which may be written onto 2e-file(s) =       640\n\n"},
        {"blanks round the signs", "$scfintunit\n size = 5  file = scr\n", 320, ""},
        {"no file key", "$scfintunit\n unit=30 size=5\n", 0, "missing file specification in  $scfintunit"},
        {"a directory in the name", "$scfintunit\n size=5 file=../twoint\n", 0,
         " file names in $scfintunit may not hold a directory : ../twoint\n"},
    };
    for (const auto& c : cases) {
        calc_test::scratch_calc dir;
        dir.write("control", c.group + "$end\n");
        qx::intfil t;
        qx::type_intfil::allocate_intfil(t, 30);
        i64 maxbuf = -7;
        const std::string out = qx_test::stdout_of([&] {
            qx::initio(t, 0, 0, maxbuf, len, (dir.path() / "control").string(), qx::mpiparam{}, std::cout);
        });
        EXPECT_EQ(maxbuf, c.maxbuf) << c.name;
        if (c.maxbuf > 0 && c.out.empty()) {
            EXPECT_NE(out.find(" maximum number of buffers"), std::string::npos) << c.name << "\n" << out;
        } else if (c.maxbuf == 0 && !c.out.empty()) {
            EXPECT_NE(out.find(c.out), std::string::npos) << c.name << "\n" << out;
        } else {
            EXPECT_EQ(out, c.out) << c.name;
        }
        if (c.maxbuf == 0) {
            EXPECT_EQ(t.nunit, 1) << c.name;
            EXPECT_EQ(qx::trim_right(t.fname[0]), "twoint") << c.name;
        }
    }
}

TEST(IntegralFileSetup, StatisticsRunRewritesTheGroup) {
    const std::vector<std::pair<i64, i64>> cases{{9000, 10}, {0, 0}, {1024, 2}};
    for (const auto& [need, size] : cases) {
        calc_test::scratch_calc dir;
        dir.write("control",
                  "$title\n$scfintunit per host\n unit=31 size=500 file=twoint\n$statistics orvex\n$end\n");
        qx::intfil t;
        qx::type_intfil::allocate_intfil(t, 30);
        i64 maxbuf = -7;
        qx::initio(t, 1, need, maxbuf, len, (dir.path() / "control").string(), qx::mpiparam{}, std::cout);
        EXPECT_EQ(maxbuf, -7);
        char line[80];
        std::snprintf(line, sizeof line, " unit=%8d size=%8d file=twoint\n", 31, int(size));
        EXPECT_EQ(qx_test::read_file(dir.path() / "control"),
                  "$title\n$statistics orvex\n$scfintunit\n" + std::string(line) + "$end\n")
            << need;
    }
}

} // namespace

namespace {

TEST(IntegralFileSetup, SpaceWarningWhenTheCallerNeedsMore) {
    calc_test::scratch_calc dir;
    dir.write("control", "$scfintunit\n unit=30 size=1 file=twoint\n$end\n");
    for (const i64 need : {i64(100000), i64(200000)}) {
        qx::intfil t;
        qx::type_intfil::allocate_intfil(t, 30);
        i64 maxbuf = 0;
        const std::string out = qx_test::stdout_of([&] {
            qx::initio(t, 0, need, maxbuf, len, (dir.path() / "control").string(), qx::mpiparam{}, std::cout);
        });
        // 1.1 need against 1024 kbyte = 131072 words
        const std::string warning = "\n         W A R N I N G         \n"
                                    " available file space for 2e integrals will be exceeded !\n"
                                    "     needed :      1562 kbyte (incl. tolerance +10%)\n"
                                    "     given  :      1024 kbyte\n\n";
        EXPECT_EQ(out.find(warning) != std::string::npos, need == 200000) << out;
        EXPECT_EQ(maxbuf, 64);
    }
}

} // namespace

namespace {

// With a temporary directory of the run every file name of the table gets it in front, and the names of
// raw files end in a NUL, which the raw layer takes as the end of the name.
TEST(IntegralFileSetup, NamesInTheProcessDirectoryAndNulAfterRawNames) {
    calc_test::scratch_calc dir;
    dir.write("control", "$scfintunit\n size=1 file=twoint\n size=2 file=second\n$end\n");
    qx::type_keyword::ckeyword tmp, global;
    tmp.isread = true;
    tmp.value = qx::pad_to(" " + (dir.path() / "tmp").string(), qx::type_keyword::text_width);
    qx::tmpdirs::gettmpdirpaths(tmp, global, false, true, 0, 1, 1, 91);
    const std::string run(qx::tmpdirs::directory(1));
    ASSERT_FALSE(run.empty());
    for (const i64 rawio : {0, 1}) {
        qx::intfil t;
        qx::type_intfil::allocate_intfil(t, 30);
        t.rawio = rawio;
        i64 maxbuf = 0;
        qx_test::stdout_of([&] {
            qx::initio(t, 0, 0, maxbuf, len, (dir.path() / "control").string(), qx::mpiparam{}, std::cout);
        });
        EXPECT_EQ(maxbuf, 192) << rawio;
        ASSERT_EQ(t.nunit, 2);
        for (const auto& [f, name] : {std::pair<std::size_t, const char*>{0, "twoint"}, {1, "second"}}) {
            const std::string want = run + name + (rawio == 1 ? std::string(1, '\0') : std::string());
            EXPECT_EQ(t.fname[f].size(), qx::type_intfil::fname_width) << rawio;
            EXPECT_EQ(t.fname[f].substr(0, want.size()), want) << rawio;
            EXPECT_EQ(qx::trim_right(t.fname[f].substr(want.size())), "") << rawio;
        }
    }
    qx::tmpdirs::rmtmpdirs(true);
    qx::tmpdirs::reset();
}

} // namespace
