/*
 * Checks the process record and the message-passing wrappers in a run of one process, where a
 * collective call comes down to a copy or to nothing. Tests of the wrappers take a started record
 * from world(), pass plain buffers or strided sections, and compare the receive buffer with values
 * traced from the input. Where the calls themselves matter, a trace_guard collects them through
 * the shared pointer mpi::call_trace, so that lengths, offsets, element types and tags can be read
 * back. Some tests change maxlen, master, rank or nprocs in the record by hand to reach splits and
 * branches that one process would otherwise not take.
 */
#include "pdummylib/mpi.hpp"
#include "pdummylib/mpiparam.hpp"
#include "pdummylib/smpi.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using qx::mpiparam;
namespace smpi = qx::smpi;
namespace mpi = qx::mpi;

// A record as the run start leaves it for one process.
mpiparam world() {
    mpiparam r;
    qx::quivr_init_mpi(r);
    // A record whose comm is 0 counts as not started and the wrappers ignore it, so a test needs a
    // real handle here to see its calls made.
    r.comm = mpi::comm_world;
    return r;
}

// Switches call recording on for its own lifetime. The shared pointer aims at the member calls, so
// the guard must stay where it was built; copying it would not move the pointer. The destructor
// sets null and not the earlier value, so an inner guard's end also stops the recording of an
// outer one.
struct trace_guard {
    std::vector<mpi::call_record> calls;
    trace_guard() { mpi::call_trace = &calls; }
    ~trace_guard() { mpi::call_trace = nullptr; }
};

// Gives start, start + 1 and so on; since the values differ from each other, an element copied to
// the wrong place shows.
std::vector<double> iota_vec(std::size_t n, double start = 1.0) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(ProcessRecord, InitialValuesAndOneProcessStart) {
    mpiparam r;
    EXPECT_EQ(r.comm, 0);
    EXPECT_TRUE(r.master);
    EXPECT_EQ(r.maxlen, 8388608);
    EXPECT_EQ(r.spare_b, 119);
    EXPECT_EQ(r.linalg_mode, -1);
    EXPECT_TRUE(r.same_host.empty());
    qx::quivr_init_mpi(r);
    EXPECT_EQ(r.rank, 0);
    EXPECT_EQ(r.nprocs, 1);
    qx::type_mpiparam::set_same_host(r, std::cout);
    // The repeat has to leave one entry, not append a second.
    qx::type_mpiparam::set_same_host(r, std::cout);
    ASSERT_EQ(r.same_host.size(), 1u);
    EXPECT_TRUE(r.same_host[0]);
    EXPECT_TRUE(r.host_master);
    mpiparam empty, target;
    qx::type_mpiparam::copy_mpiparam(r, target);
    EXPECT_EQ(target.same_host.size(), 1u);
    // Copying a record with no host list has to clear the one already held by the target.
    qx::type_mpiparam::copy_mpiparam(empty, target);
    EXPECT_TRUE(target.same_host.empty());
}

// The error exit: two lines with the code in five columns, then the stop with the caller's text.
TEST(ProcessRecord, ErrorExitLinesAndStop) {
    std::string message;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        qx::quitmpi(17, "smpi_barrier");
    } catch (const qx::fatal& f) {
        message = f.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "smpi_barrier");
    // rfind with position 0 tests only the start of the output, since the stop prints more after
    // these lines. The first line has one blank before the five columns of the code, hence four
    // blanks before 17 there and three in the second.
    EXPECT_EQ(out.rfind("### MPI ERROR no.:    17\nno internal info about error no.:   17\n", 0), 0u) << out;
    // the processor name is the host name padded to 255 characters, its length the trimmed one
    std::string name;
    std::int64_t len = -1, ierr = -1;
    mpi::mpi_get_processor_name(name, len, ierr);
    EXPECT_EQ(ierr, 0);
    ASSERT_EQ(name.size(), 255u);
    // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // agrees with a length of 0.
    EXPECT_EQ(name.find_last_not_of(' ') + 1, std::size_t(len));
}

TEST(ProcessRecord, HostSplitsOfOneProcess) {
    mpiparam r = world();
    // Values set by hand so that the two splits below show which fields they take from this record
    // and which they leave alone.
    r.group = 5;
    r.maxlen = 1000;
    r.spare_a = 3;
    r.spare_c = true;
    qx::type_mpiparam::set_same_host(r, std::cout);

    // The processes on this host: the one process, its own master; the fields not named stay as they were.
    mpiparam intra;
    intra.maxlen = 77;
    qx::type_mpiparam::set_mpiparam_intra_host(intra, r);
    EXPECT_EQ(intra.nprocs, 1);
    EXPECT_EQ(intra.rank, 0);
    EXPECT_TRUE(intra.master);
    EXPECT_FALSE(intra.slave);
    EXPECT_TRUE(intra.host_master);
    EXPECT_FALSE(intra.spare_c);
    EXPECT_EQ(intra.same_host, std::vector<bool>{true});
    EXPECT_EQ(intra.maxlen, 77);

    // One process per host: fewer than two hosts give null handles; the rest is a copy of the old record.
    mpiparam inter;
    qx::type_mpiparam::set_mpiparam_inter_host(inter, r);
    EXPECT_EQ(inter.nprocs, 1);
    EXPECT_EQ(inter.comm, 0);
    EXPECT_EQ(inter.group, 0);
    EXPECT_EQ(inter.rank, 0);
    EXPECT_TRUE(inter.master);
    EXPECT_TRUE(inter.host_master);
    EXPECT_EQ(inter.same_host, std::vector<bool>{false});
    EXPECT_EQ(inter.maxlen, 1000);
    EXPECT_EQ(inter.spare_a, 3);
    EXPECT_TRUE(inter.spare_c);

    // Releasing the handles of a one-process run leaves them as they were; same_host goes.
    qx::type_mpiparam::deallocate_mpiparam(r, true);
    EXPECT_TRUE(r.same_host.empty());
    EXPECT_EQ(r.comm, mpi::comm_world);
    EXPECT_EQ(r.group, 5);
}

TEST(OneProcessMpi, DisplacedAndPairedCopies) {
    std::vector<double> send = iota_vec(5), recv(6, -1.0);
    std::int64_t ierr = 7, counts = 2, displs = 3;
    // Two elements go to offset 3: 1 and 2 land in recv[3] and recv[4], and the -1 around them
    // must survive.
    mpi::mpi_gatherv(send.data(), 2, mpi::t_double, recv.data(), &counts, &displs, mpi::t_double, 0,
                     mpi::comm_world, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(recv, (std::vector<double>{-1, -1, -1, 1, 2, -1}));
    std::vector<double> part(2, 0.0);
    mpi::mpi_scatterv(send.data(), &counts, &displs, mpi::t_double, part.data(), 2, mpi::t_double, 0,
                      mpi::comm_world, ierr);
    EXPECT_EQ(part, (std::vector<double>{4, 5}));
    std::vector<std::int64_t> isend{1, 2, 3}, irecv(3, 0);
    mpi::mpi_sendrecv(isend.data(), 3, mpi::t_integer8, 0, 1, irecv.data(), 2, mpi::t_integer8, 0, 1,
                      mpi::comm_world, nullptr, ierr);
    EXPECT_EQ(irecv, (std::vector<std::int64_t>{1, 2, 0})); // the shorter of the two counts
    std::string chars = "abc", cout(3, ' ');
    mpi::mpi_allreduce(chars.data(), cout.data(), 2, mpi::t_character, 0, mpi::comm_world, ierr);
    EXPECT_EQ(cout, "ab "); // one byte per character element
}

TEST(OneProcessMpi, CollectivesCopyUnlessInPlace) {
    std::vector<double> send = iota_vec(4), recv(6, -1.0);
    std::int64_t ierr = 7;
    mpi::mpi_allgather(send.data(), 4, mpi::t_double, recv.data(), 4, mpi::t_double, mpi::comm_world, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(recv, (std::vector<double>{1, 2, 3, 4, -1, -1}));
    std::vector<double> before = recv;
    // The in-place marker means that the data are already in recv, so nothing may be copied from
    // the marker's address.
    mpi::mpi_allgather(mpi::in_place(), 4, mpi::t_double, recv.data(), 4, mpi::t_double, mpi::comm_world,
                       ierr);
    EXPECT_EQ(recv, before);
    std::int64_t h = 0;
    mpi::mpi_errhandler_get(mpi::comm_world, h, ierr);
    EXPECT_EQ(h, 120);
}

TEST(OneProcessMpi, ProcessorNameIsTheHostPaddedTo255) {
    setenv("COMPUTERNAME", "node1", 1);
    std::string name;
    std::int64_t len = -1, ierr = 1;
    mpi::mpi_get_processor_name(name, len, ierr);
    EXPECT_EQ(name, "node1" + std::string(250, ' '));
    EXPECT_EQ(len, 5);
    // The host name is the 80-character one of the banner: a longer variable is cut there.
    setenv("COMPUTERNAME", std::string(100, 'h').c_str(), 1);
    mpi::mpi_get_processor_name(name, len, ierr);
    EXPECT_EQ(name, std::string(80, 'h') + std::string(175, ' '));
    EXPECT_EQ(len, 80);
    unsetenv("COMPUTERNAME");
    mpi::mpi_get_processor_name(name, len, ierr);
    EXPECT_EQ(name, std::string(255, ' '));
    EXPECT_EQ(len, 0);
}

TEST(Quitmpi, PrintsCodeInFiveColumnsAndStopsWithText) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(qx::quitmpi(17, "smpi_barrier"), qx::fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("### MPI ERROR no.:    17\n"), std::string::npos) << out;
    EXPECT_NE(out.find("no internal info about error no.:   17\n"), std::string::npos) << out;
    EXPECT_NE(out.find("smpi_barrier"), std::string::npos);
}

TEST(Smpi, NullCommunicatorLineOnlyWithDebug) {
    struct row {
        void (*call)(mpiparam&);
        const char* name;
    };
    // name is the text the wrapper prints, which need not be the name of the routine called: the
    // 2d allreduce reports smpi_allreduce_1d_real8, and smpi_allgatherv_1d_real8_i8 reports
    // smpi_allgatherv_2d_readl8_i8. A change of those texts has to be made here too.
    const row rows[] = {
        {[](mpiparam& r) { smpi::smpi_barrier(r); }, "smpi_barrier"},
        {[](mpiparam& r) {
             std::int64_t x = 3;
             smpi::smpi_bcast_0d_integer_i4(x, 1, r);
         },
         "smpi_bcast_0d_integer_i4"},
        {[](mpiparam& r) {
             std::vector<double> a(4), b(4);
             smpi::smpi_allreduce_2d_real8(smpi::matrix<double>(a.data(), 2, 2), smpi::matrix(b.data(), 2, 2),
                                           4, mpi::op_sum, r);
         },
         "smpi_allreduce_1d_real8"},
        {[](mpiparam& r) {
             std::vector<double> a(3);
             smpi::smpi_reduce_1d_real8(a.data(), a.data(), 3, mpi::op_sum, r, true);
         },
         "smpi_reduce_1d_real8"},
        {[](mpiparam& r) {
             std::vector<double> s(2), v(2);
             std::int64_t c = 2, d = 0;
             smpi::smpi_allgatherv_1d_real8_i8(s.data(), 2, v.data(), &c, &d, r);
         },
         "smpi_allgatherv_2d_readl8_i8"},
        {[](mpiparam& r) {
             std::int64_t s[2] = {}, x = 0;
             smpi::smpi_scatter_0d_integer(s, 1, x, 1, r);
         },
         "smpi_scatter_0d_integer"},
    };
    for (const auto& c : rows) {
        mpiparam r; // comm 0: not yet started
        testing::internal::CaptureStderr();
        c.call(r);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        r.debug = true;
        testing::internal::CaptureStderr();
        c.call(r);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("   0 passing MPI_COMM_NULL .. ignoring (") + c.name + ")\n");
    }
}

TEST(Smpi, BroadcastSplitsAtMaxlen) {
    mpiparam r = world();
    r.maxlen = 4;
    struct row {
        std::int64_t count;
        std::vector<std::int64_t> lengths;
        std::vector<std::int64_t> offsets;
    };
    // With maxlen 4, a count of 5 becomes a call of 4 at offset 0 and one of 1 at offset 4, while
    // 8 makes two full calls with no empty third. Zero and negative counts make no call.
    const row rows[] = {{0, {}, {}}, {4, {4}, {0}}, {5, {4, 1}, {0, 4}}, {8, {4, 4}, {0, 4}}, {-3, {}, {}}};
    std::vector<double> data = iota_vec(8);
    const std::vector<double> orig = data;
    for (const auto& c : rows) {
        trace_guard t;
        smpi::smpi_bcast_1d_real8(data.data(), c.count, r);
        ASSERT_EQ(t.calls.size(), c.lengths.size()) << c.count;
        for (std::size_t j = 0; j < t.calls.size(); ++j) {
            EXPECT_EQ(t.calls[j].count, c.lengths[j]);
            EXPECT_EQ(static_cast<const double*>(t.calls[j].send) - data.data(), c.offsets[j]);
            EXPECT_EQ(t.calls[j].type, mpi::t_double);
        }
    }
    EXPECT_EQ(data, orig);
    trace_guard t;
    std::int64_t scalar = 5;
    smpi::smpi_bcast_0d_integer(scalar, 9, r); // scalar forms hand the count on whole
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0].count, 9);
}

TEST(Smpi, ReductionsInPlaceUnchangedOtherwiseCopied) {
    mpiparam r = world();
    std::vector<double> a = iota_vec(5), b(5, 0.0);
    const std::vector<double> a0 = a;
    smpi::smpi_allreduce_1d_real8(a.data(), a.data(), 5, mpi::op_sum, r, true);
    EXPECT_EQ(std::memcmp(a.data(), a0.data(), 5 * sizeof(double)), 0);
    smpi::smpi_allreduce_1d_real8(a.data(), b.data(), 5, mpi::op_sum, r); // flag absent: not in place
    EXPECT_EQ(b, a0);
    EXPECT_EQ(a, a0);
    double s = 2.5, t = 0.0;
    smpi::smpi_reduce_0d_real8(s, t, 1, mpi::op_sum, r);
    EXPECT_EQ(t, 2.5);
    std::vector<std::int64_t> iv = {4, 5, 6}, iw(3, 0);
    smpi::smpi_allreduce_1d_integer(iv.data(), iw.data(), 3, mpi::op_max, r);
    EXPECT_EQ(iw, iv);
}

// MPI accepts the in-place marker for a rooted reduction only at the root. With the same flag set,
// the master therefore passes the marker, while another process passes its own send buffer. With
// maxlen 2 the three elements make calls of 2 and 1, the second starting at a.data() + 2.
TEST(Smpi, RootReduceInPlaceOnlyOnMaster) {
    mpiparam r = world();
    r.maxlen = 2;
    std::vector<double> a = iota_vec(3), b(3);
    trace_guard t;
    smpi::smpi_reduce_1d_real8(a.data(), b.data(), 3, mpi::op_sum, r, true);
    ASSERT_EQ(t.calls.size(), 2u);
    EXPECT_TRUE(mpi::is_in_place(t.calls[0].send));
    t.calls.clear();
    r.master = false;
    smpi::smpi_reduce_1d_real8(a.data(), b.data(), 3, mpi::op_sum, r, true);
    ASSERT_EQ(t.calls.size(), 2u);
    EXPECT_EQ(t.calls[0].send, a.data());
    EXPECT_EQ(t.calls[1].send, a.data() + 2);
    EXPECT_EQ(t.calls[1].count, 1);
}

// Every reduction form splits at maxlen like the broadcasts, hands its own element type on, and for
// the matrix and 3-index forms reduces the first count elements of the column-major sequence.
TEST(Smpi, ReductionsSplitAtMaxlenWithTheirElementType) {
    mpiparam r = world();
    r.maxlen = 4;
    struct row {
        std::int64_t count;
        std::vector<std::int64_t> lengths;
    };
    const row rows[] = {{0, {}}, {4, {4}}, {5, {4, 1}}, {8, {4, 4}}, {-2, {}}};
    for (const auto& c : rows) {
        std::vector<double> d = iota_vec(8), e(8, 0.0);
        std::vector<std::int64_t> i8(8, 3), j8(8, 0);
        // The three routines run in turn under one guard, so with n pieces each the trace holds
        // the real8 allreduce at 0 to n - 1, the integer8 allreduce at n to 2n - 1 and the matrix
        // reduce from 2n on.
        trace_guard t;
        smpi::smpi_allreduce_1d_real8(d.data(), e.data(), c.count, mpi::op_sum, r);
        smpi::smpi_allreduce_1d_integer8(i8.data(), j8.data(), c.count, mpi::op_max, r, true);
        // Extents 2 by 4 with strides 1 and 2 describe a matrix without gaps, so its elements lie
        // in the same order as in the plain array.
        smpi::smpi_reduce_2d_real8(smpi::array2<const double>{d.data(), {2, 4}, {1, 2}},
                                   smpi::array2<double>{e.data(), {2, 4}, {1, 2}}, c.count, mpi::op_sum, r);
        const std::size_t n = c.lengths.size();
        ASSERT_EQ(t.calls.size(), 3 * n) << c.count;
        for (std::size_t j = 0; j < n; ++j) {
            EXPECT_EQ(t.calls[j].count, c.lengths[j]);
            EXPECT_EQ(t.calls[j].type, mpi::t_double);
            EXPECT_EQ(static_cast<const double*>(t.calls[j].recv) - e.data(), 4 * static_cast<std::int64_t>(j));
            EXPECT_EQ(t.calls[n + j].type, mpi::t_integer8);
            EXPECT_TRUE(mpi::is_in_place(t.calls[n + j].send));
            EXPECT_EQ(t.calls[2 * n + j].count, c.lengths[j]);
        }
        // Not in place, the receive buffer holds a copy of the first count elements and nothing more.
        for (std::size_t k = 0; k < 8; ++k)
            EXPECT_EQ(e[k], static_cast<std::int64_t>(k) < c.count ? d[k] : 0.0) << c.count << " " << k;
        EXPECT_EQ(j8, std::vector<std::int64_t>(8, 0)); // in place: the receive buffer is the input
    }
    // Declared after the loop, when the guard of the last turn is gone. A count of 0 still makes
    // one call here, unlike the array forms above.
    trace_guard t;
    std::int64_t x = 1, y = 0;
    smpi::smpi_allreduce_0d_integer(x, y, 0, mpi::op_sum, r); // scalar forms hand the count on whole
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0].count, 0);
    EXPECT_EQ(t.calls[0].type, mpi::t_integer);
}

// A 3-index section made of every second plane: only its elements take part; the planes in between
// keep their values.
TEST(Smpi, ThreeIndexReduceOnStridedPlanes) {
    mpiparam r = world();
    std::vector<double> a = iota_vec(16), b(16, -1.0);
    // Strides 1, 2 and 8 put the two planes at elements 0 to 3 and 8 to 11. Elements 4 to 7 and 12
    // to 15 lie outside the section and must keep -1.
    smpi::array3<double> rsec{b.data(), {2, 2, 2}, {1, 2, 8}};
    smpi::smpi_reduce_3d_real8(smpi::array3<const double>{a.data(), {2, 2, 2}, {1, 2, 8}}, rsec, 8,
                               mpi::op_sum, r);
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(b[k], (k % 8) < 4 ? a[k] : -1.0) << k;
}

TEST(Smpi, StridedSectionTakesPartAndIsWrittenBack) {
    mpiparam r = world();
    // 3 x 4 matrix; the section is every second column (columns 1 and 3), 3 x 2.
    std::vector<double> m = iota_vec(12), recv(12, 0.0);
    // The column stride 6 is two columns of three rows, so the section holds elements 0 to 2 and 6
    // to 8, that is 1, 2, 3 and 7, 8, 9.
    smpi::array2<double> sec{m.data(), {3, 2}, {1, 6}};
    smpi::array2<double> rsec{recv.data(), {3, 2}, {1, 6}};
    smpi::smpi_allreduce_2d_real8(sec, rsec, 6, mpi::op_sum, r);
    const std::vector<double> want = {1, 2, 3, 0, 0, 0, 7, 8, 9, 0, 0, 0};
    EXPECT_EQ(recv, want);
    // A broadcast of every second row of a 4 x 2 matrix with a count below the section's size.
    std::vector<double> b = iota_vec(8);
    // The row stride 2 picks elements 0, 2, 4 and 6, the values 1, 3, 5 and 7; a count of 3 leaves
    // out the last. All eight elements have to come through unchanged, also if the section goes
    // through a packed copy.
    smpi::smpi_bcast_2d_real8(smpi::array2<double>{b.data(), {2, 2}, {2, 4}}, 3, r);
    EXPECT_EQ(b, iota_vec(8));
}

TEST(Smpi, AlldistCountsAndOffsets) {
    mpiparam r = world();
    std::int64_t counts[1] = {-1}, offsets[1] = {-1};
    smpi::smpi_alldist_0d_integer(7, counts, offsets, r);
    EXPECT_EQ(counts[0], 7);
    EXPECT_EQ(offsets[0], 0);
}

TEST(Smpi, GathersAndScattersDeliverOwnBlock) {
    mpiparam r = world();
    {
        std::vector<double> s = {10, 20, 30}, v = {1, 2, 3, 4, 5, 6};
        std::int64_t c = 3, d = 2;
        smpi::smpi_allgatherv_1d_real8(s.data(), 3, v.data(), &c, &d, r);
        EXPECT_EQ(v, (std::vector<double>{1, 2, 10, 20, 30, 6}));
    }
    {
        std::vector<std::int64_t> v = {1, 2, 3, 4};
        const auto v0 = v;
        std::int64_t c = 4, d = 0;
        smpi::smpi_allgatherv_1d_integer(v.data(), 4, v.data(), &c, &d, r, true);
        EXPECT_EQ(v, v0);
    }
    {
        std::vector<std::int64_t> s = {1, 2, 3, 4, 5, 6, 7}, v = {0, 0, 9};
        std::int64_t c = 2, d = 4;
        // Offset 4 and count 2 select 5 and 6; the 9 behind them shows that no third element is
        // written.
        smpi::smpi_scatterv_1d_integer(s.data(), &c, &d, v.data(), 2, r);
        EXPECT_EQ(v, (std::vector<std::int64_t>{5, 6, 9}));
    }
    {
        // In place on a process that is not the master: the receive buffer itself is handed on.
        mpiparam w = r;
        // Changed on a copy, since the blocks below go on using r as master.
        w.master = false;
        std::vector<double> s = {1, 2}, v = {0, 0};
        std::int64_t c = 2, d = 0;
        trace_guard t;
        // The scatter comes first in the trace, the gather second. The in-place flag is set in
        // both, yet each passes its real buffer, as MPI takes the marker for these two only at the
        // root.
        smpi::smpi_scatterv_1d_real8(s.data(), &c, &d, v.data(), 2, w, true);
        smpi::smpi_gatherv_1d_real8(s.data(), 2, v.data(), &c, &d, w, true);
        ASSERT_EQ(t.calls.size(), 2u);
        EXPECT_EQ(t.calls[0].recv, v.data());
        EXPECT_EQ(t.calls[1].send, s.data());
    }
    {
        trace_guard t;
        std::vector<double> s(1), v(1);
        std::int64_t c = 0, d = 0;
        smpi::smpi_allgatherv_1d_real8(s.data(), 0, v.data(), &c, &d, r);
        EXPECT_EQ(t.calls.size(), 1u); // a count of 0 still makes its one call
    }
    {
        std::vector<double> m = iota_vec(12), recv(12, 0.0);
        std::int64_t c = 6, d = 0;
        smpi::smpi_allgatherv_2d_real8(smpi::array2<double>{m.data(), {3, 2}, {1, 6}}, 6,
                                       smpi::array2<double>{recv.data(), {3, 2}, {1, 6}}, &c, &d, r);
        EXPECT_EQ(recv, (std::vector<double>{1, 2, 3, 0, 0, 0, 7, 8, 9, 0, 0, 0}));
    }
}

TEST(Smpi, ReceiveTagCheck) {
    mpiparam r = world();
    double x = 4.0;
    smpi::smpi_recv_0d_real(x, 1, 0, 0, r);
    // Nothing arrives in a run of one process, so x keeps its value, and the tag received counts
    // as 0.
    EXPECT_EQ(x, 4.0);
    std::int64_t tag = -5;
    // With a place to store the tag, the call reports the 0 it got and does not stop over the 42
    // asked for. Without one, as below, the mismatch ends the run.
    smpi::smpi_recv_1d_real8(&x, 1, 0, 42, r, &tag);
    EXPECT_EQ(tag, 0);
    testing::internal::CaptureStdout();
    try {
        smpi::smpi_recv_0d_integer(tag, 1, 0, 42, r);
        ADD_FAILURE();
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("smp_recv_0d_integer: itag mismatch"), std::string::npos);
    }
    testing::internal::GetCapturedStdout();
}

TEST(Smpi, RingShifts) {
    mpiparam r = world();
    const std::vector<double> s = iota_vec(10);
    std::vector<double> v(10, 0.0);
    // Shift 0 sends to the process itself and needs equal lengths: 5 and 5 are copied, 5 and 6
    // stop.
    smpi::smpi_cycsendrecv_1d_real8(s.data(), 5, v.data(), 5, 0, r);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 5), iota_vec(5));
    testing::internal::CaptureStdout();
    EXPECT_THROW(smpi::smpi_cycsendrecv_1d_real8(s.data(), 5, v.data(), 6, 0, r), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "smpi_cycsendrecv_1d_real8: nsend incompatible with nrecv"),
              std::string::npos);

    r.maxlen = 4;
    std::fill(v.begin(), v.end(), 0.0);
    trace_guard t;
    smpi::smpi_cycsendrecv_1d_real8(s.data(), 10, v.data(), 10, 1, r);
    EXPECT_EQ(v, s);
    std::vector<mpi::call_record> stages;
    for (const auto& c : t.calls)
        if (c.routine == "mpi_sendrecv") stages.push_back(c);
    ASSERT_EQ(stages.size(), 3u);
    // Ten elements at maxlen 4 go in stages of 4, 4 and 2. In the tag formula the stage counts
    // from 1 while j here starts at 0: with rank 0, shift 1 and one process the first tag is 77 +
    // 700 + 0 + 1 = 778.
    const std::int64_t len[] = {4, 4, 2}, first[] = {0, 4, 8}, tag[] = {778, 1478, 2178};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(stages[j].count, len[j]);
        EXPECT_EQ(static_cast<const double*>(stages[j].send) - s.data(), first[j]);
        EXPECT_EQ(stages[j].tag, tag[j]); // 77 + 700 j + rank + shift * nprocs
    }

    std::vector<std::int64_t> is(5, 3), iv(5, 0);
    testing::internal::CaptureStdout();
    // This form does not split: 5 elements exceed maxlen 4 and stop the run. The same call passes
    // once maxlen is 8.
    EXPECT_THROW(smpi::smpi_cycsendrecv_0d_integer(is.data(), 5, iv.data(), 5, 1, r), qx::fatal);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "error in smpi_cycsendrecv_0d_integer: buffer size > mpi%maxlen!"),
              std::string::npos);
    r.maxlen = 8;
    smpi::smpi_cycsendrecv_0d_integer(is.data(), 5, iv.data(), 5, 1, r);
    EXPECT_EQ(iv, is);
}

// The stage tags carry the rank and the shift times the process count, and a process whose own data are
// exhausted (nothing to send) still takes part in every stage, with 0 elements from its first element.
TEST(Smpi, RingShiftStagesOfAnEmptySenderAndTheirTags) {
    mpiparam r = world();
    r.maxlen = 4;
    // The record is changed by hand to look like process 1 of 3, though one process runs; the
    // first tag becomes 77 + 700 + 1 + 1 * 3 = 781.
    r.nprocs = 3;
    r.rank = 1;
    const std::vector<double> s = iota_vec(10);
    std::vector<double> v(10, -1.0);
    trace_guard t;
    // The 10 elements to receive set the number of stages, three at maxlen 4, although nothing is
    // sent.
    smpi::smpi_cycsendrecv_1d_real8(s.data(), 0, v.data(), 10, 1, r);
    std::vector<mpi::call_record> stages;
    for (const auto& c : t.calls)
        if (c.routine == "mpi_sendrecv") stages.push_back(c);
    ASSERT_EQ(stages.size(), 3u);
    const std::int64_t tag[] = {781, 1481, 2181}, recv_first[] = {0, 4, 8};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(stages[j].count, 0) << j;
        // The send pointer stays at the start while the receive pointer moves on by 4 a stage;
        // with nothing to send there is no later piece for it to point to.
        EXPECT_EQ(static_cast<const double*>(stages[j].send), s.data()) << j;
        EXPECT_EQ(static_cast<const double*>(stages[j].recv) - v.data(), recv_first[j]) << j;
        EXPECT_EQ(stages[j].tag, tag[j]) << j;
    }
    EXPECT_EQ(v, std::vector<double>(10, -1.0));
    // nothing on either side: no stage at all
    trace_guard none;
    smpi::smpi_cycsendrecv_1d_integer(nullptr, 0, nullptr, 0, 2, r);
    for (const auto& c : none.calls)
        EXPECT_NE(c.routine, "mpi_sendrecv");
}

} // namespace
