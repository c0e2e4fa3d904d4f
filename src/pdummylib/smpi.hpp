/*
 * Describes array sections and declares the calls that move typed data between processes:
 * broadcasts, reductions, gathers, scatters, sends, receives and ring shifts. Vectors travel by
 * pointer, matrices and higher arrays as a section, a small descriptor that points into the
 * caller's storage. A caller builds a section with matrix or cube, or fills one in, then passes it
 * with a separate count and the process record. The communication calls return nothing, so results
 * come back through their non-const arguments. Broadcasts, reductions and scatters take no root
 * argument.
 */
#pragma once
// The typed message-passing wrappers the computational code is written against. Each takes the process
// record as its communicator description; with one process they leave in-place data as they are and
// copy not-in-place data into the receive buffer. Long vectors go in messages of at most maxlen
// elements; a record without communicator (comm 0) makes every wrapper but the point-to-point ones a
// no-op that, with debug set, says so on standard error.
#include "pdummylib/mpi.hpp"
#include "pdummylib/mpiparam.hpp"

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace qx::smpi {

using logical8 = mpi::logical8;
using cmplx16 = std::complex<double>;

// A multi-index array, possibly a strided section of a larger one: extents n and element strides s,
// first index fastest.
template <class T, int N> struct section {
    // Borrowed, not owned: a section frees nothing, and copying one copies the pointer, so the
    // caller's storage must outlive every copy.
    T* p = nullptr;
    // Value-initialised to zeros, so a default-made section with N of at least 1 has size 0 and a
    // null pointer.
    std::array<std::int64_t, N> n{};
    // Strides count elements, not bytes. With zero-based indices, element (i, j) of a two-index
    // section is p[i * s[0] + j * s[1]].
    std::array<std::int64_t, N> s{};
    // Multiplies the extents, so one zero extent gives 0. It counts elements, not the storage they
    // span: 3 x 4 with leading dimension 5 has size 12, yet its last element lies at offset 2 + 3
    // * 5 = 17. A buffer sized from it fits packed data, not the strided original.
    std::int64_t size() const {
        std::int64_t t = 1;
        for (auto e : n)
            t *= e;
        return t;
    }
    // Lets a writable section go where a read-only one is expected, viewing the same storage with
    // the same shape. The requires clause keeps it out of sections that are const already, where
    // it would be a conversion to the section's own type.
    operator section<const T, N>() const requires(!std::is_const_v<T>) { return {p, n, s}; }
    // Walks the dimensions from the fastest, keeping in want the stride a gap-free array would
    // have there. For 3 x 4 with leading dimension 5, want is 1 and then 3, but s[1] is 5, so the
    // answer is false; with leading dimension 3 it is true.
    bool contiguous() const {
        std::int64_t want = 1;
        for (int k = 0; k < N; ++k) {
            // An extent of 1 is never stepped along, so its stride does not matter: a single
            // column of 3 with leading dimension 5 still counts as contiguous. Without the n[k] >
            // 1 test such a column would be reported as strided.
            if (n[k] > 1 && s[k] != want) return false;
            // The next dimension must step over everything covered so far. After a zero extent
            // want stays 0, so an empty section can still answer false when a later extent exceeds
            // 1 and its stride is not 0.
            want *= n[k];
        }
        return true;
    }
};
// T may be const in these aliases as well, but the read-only parameters below are written out as
// section<const T, N>.
template <class T> using array2 = section<T, 2>;
template <class T> using array3 = section<T, 3>;
template <class T> using array4 = section<T, 4>;

// A column-major matrix of n1 x n2 in storage with leading dimension ld (default n1).
template <class T> array2<T> matrix(T* p, std::int64_t n1, std::int64_t n2, std::int64_t ld = 0) {
    // Zero or negative ld means packed columns: matrix(p, 3, 4) has strides {1, 3} and matrix(p,
    // 3, 4, 5) has {1, 5}. A positive ld is taken unchecked, and one below n1 makes neighbouring
    // columns overlap.
    return {p, {n1, n2}, {1, ld > 0 ? ld : n1}};
}
// Packed storage only, with no leading dimension to give. Extents 2, 3, 4 yield strides 1, 2, 6,
// so the last element sits at 1 + 2 * 2 + 3 * 6 = 23 of 24. A part of a larger cube needs a
// section filled in by hand with the larger cube's strides.
template <class T> array3<T> cube(T* p, std::int64_t n1, std::int64_t n2, std::int64_t n3) {
    return {p, {n1, n2, n3}, {1, n1, n1 * n2}};
}

// The null-communicator line: rank in four columns and the routine's name.
void null_comm_line(const mpiparam& rec, std::string_view name);

// ---- barrier and broadcasts
void smpi_barrier(const mpiparam& rec);

// The data argument is both input and output: it supplies the value on the sending process and is
// overwritten on the others. The _i4 name beside it takes the same 64-bit variable, so switching
// between the two names needs no change in the caller's storage.
void smpi_bcast_0d_integer(std::int64_t& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_integer_i4(std::int64_t& data, std::int64_t count, const mpiparam& rec);
// A bare pointer carries no length, so count must not exceed the elements the caller really has
// behind it.
void smpi_bcast_1d_integer(std::int64_t* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_integer_i4(std::int64_t* data, std::int64_t count, const mpiparam& rec);
// The section is passed by value, but that copies just the descriptor; received values still land
// in the caller's matrix, at its own strides.
void smpi_bcast_2d_integer(array2<std::int64_t> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_integer_i4(array2<std::int64_t> data, std::int64_t count, const mpiparam& rec);
// The one call in this header whose data is 32 bits wide. A 64-bit array does not convert to this
// pointer type, so mixing them up fails to compile.
void smpi_bcast_1d_i4_i8(std::int32_t* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_integer8(std::int64_t& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_integer8_i4(std::int64_t& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_integer8(std::int64_t* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_integer8_i4(std::int64_t* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_integer8(array2<std::int64_t> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_integer8_i4(array2<std::int64_t> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_real8(double& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_real8_i4(double& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_real8(double* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_real8_i4(double* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_real8(array2<double> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_real8_i4(array2<double> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_3d_real8(array3<double> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_3d_real8_i4(array3<double> data, std::int64_t count, const mpiparam& rec);
// The four-index broadcast exists for double alone and has no _i4 companion.
void smpi_bcast_4d_real8(array4<double> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_cmplx16(cmplx16* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_cmplx16_i4(cmplx16* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_cmplx16(array2<cmplx16> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_cmplx16_i4(array2<cmplx16> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_logical(logical8& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_logical_i4(logical8& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_logical(logical8* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_logical_i4(logical8* data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_logical(array2<logical8> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_logical_i4(array2<logical8> data, std::int64_t count, const mpiparam& rec);
// Texts: count is a number of characters (strings x string length for the vector and matrix forms).
void smpi_bcast_0d_character(std::string& data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_0d_character_i4(std::string& data, std::int64_t count, const mpiparam& rec);
// The span knows the number of strings, while count also includes their length: 5 strings of 8
// characters need count 40, not 5.
void smpi_bcast_1d_character(std::span<std::string> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_1d_character_i4(std::span<std::string> data, std::int64_t count, const mpiparam& rec);
// The strides step over std::string objects, not characters. Such an object may keep its text
// elsewhere in memory, so its raw bytes mean nothing to another process; the characters themselves
// have to travel. A 3 x 2 matrix of 10-character strings has count 60.
void smpi_bcast_2d_character(array2<std::string> data, std::int64_t count, const mpiparam& rec);
void smpi_bcast_2d_character_i4(array2<std::string> data, std::int64_t count, const mpiparam& rec);

// ---- sums and reductions: (send, receive, count, operation code, record, in place)
#define QX_SMPI_RED(name, T)                                                                                 \
    void name(const T& send, T& recv, std::int64_t count, std::int64_t op, const mpiparam& rec,              \
              bool inplace = false);
// Vector form. As inplace comes last and defaults to false, a call that leaves it out asks for the
// result in recv with send as separate input. The semicolon is part of the macro, which is why the
// list below has none.
#define QX_SMPI_RED1(name, T)                                                                                \
    void name(const T* send, T* recv, std::int64_t count, std::int64_t op, const mpiparam& rec,              \
              bool inplace = false);
// Section form for N indices. The generated functions are ordinary ones, not templates, so a
// writable section passed as send converts by itself through section's conversion operator;
// template deduction would not look at that conversion.
#define QX_SMPI_REDN(name, T, N)                                                                             \
    void name(section<const T, N> send, section<T, N> recv, std::int64_t count, std::int64_t op,             \
              const mpiparam& rec, bool inplace = false);
// Names with integer, integer8 and their _i4 variants all expand to std::int64_t here, so the
// compiler cannot tell a wrong choice among them. Allreduce leaves the result on all processes,
// reduce on the root. The macros are undefined after the list so that they do not leak into
// including files.
QX_SMPI_RED(smpi_allreduce_0d_integer, std::int64_t)
QX_SMPI_RED(smpi_allreduce_0d_integer_i4, std::int64_t)
QX_SMPI_RED1(smpi_allreduce_1d_integer, std::int64_t)
QX_SMPI_RED1(smpi_allreduce_1d_integer_i4, std::int64_t)
QX_SMPI_REDN(smpi_allreduce_2d_integer, std::int64_t, 2)
QX_SMPI_REDN(smpi_allreduce_2d_integer_i4, std::int64_t, 2)
QX_SMPI_RED(smpi_allreduce_0d_integer8, std::int64_t)
QX_SMPI_RED(smpi_allreduce_0d_integer8_i4, std::int64_t)
QX_SMPI_RED1(smpi_allreduce_1d_integer8, std::int64_t)
QX_SMPI_RED(smpi_allreduce_0d_real8, double)
QX_SMPI_RED(smpi_allreduce_0d_real8_i4, double)
QX_SMPI_RED1(smpi_allreduce_1d_real8, double)
QX_SMPI_RED1(smpi_allreduce_1d_real8_i4, double)
QX_SMPI_REDN(smpi_allreduce_2d_real8, double, 2)
QX_SMPI_REDN(smpi_allreduce_2d_real8_i4, double, 2)
QX_SMPI_RED(smpi_allreduce_0d_logical, logical8)
QX_SMPI_RED(smpi_allreduce_0d_logical_i4, logical8)
QX_SMPI_RED1(smpi_allreduce_1d_logical, logical8)
QX_SMPI_RED1(smpi_allreduce_1d_logical_i4, logical8)
QX_SMPI_REDN(smpi_allreduce_2d_logical, logical8, 2)
QX_SMPI_REDN(smpi_allreduce_2d_logical_i4, logical8, 2)
QX_SMPI_RED(smpi_reduce_0d_integer, std::int64_t)
QX_SMPI_RED(smpi_reduce_0d_integer_i4, std::int64_t)
QX_SMPI_RED1(smpi_reduce_1d_integer, std::int64_t)
QX_SMPI_RED1(smpi_reduce_1d_integer_i4, std::int64_t)
QX_SMPI_REDN(smpi_reduce_2d_integer, std::int64_t, 2)
QX_SMPI_REDN(smpi_reduce_2d_integer_i4, std::int64_t, 2)
QX_SMPI_RED(smpi_reduce_0d_integer8, std::int64_t)
QX_SMPI_RED(smpi_reduce_0d_integer8_i4, std::int64_t)
QX_SMPI_RED(smpi_reduce_0d_real8, double)
QX_SMPI_RED(smpi_reduce_0d_real8_i4, double)
QX_SMPI_RED1(smpi_reduce_1d_real8, double)
QX_SMPI_RED1(smpi_reduce_1d_real8_i4, double)
QX_SMPI_REDN(smpi_reduce_2d_real8, double, 2)
QX_SMPI_REDN(smpi_reduce_2d_real8_i4, double, 2)
QX_SMPI_REDN(smpi_reduce_3d_real8, double, 3)
QX_SMPI_REDN(smpi_reduce_3d_real8_i4, double, 3)
QX_SMPI_RED(smpi_reduce_0d_logical, logical8)
QX_SMPI_RED(smpi_reduce_0d_logical_i4, logical8)
#undef QX_SMPI_RED
#undef QX_SMPI_RED1
#undef QX_SMPI_REDN

// Counts of all processes and the offsets of their blocks.
void smpi_alldist_0d_integer(const std::int64_t& own, std::int64_t* counts, std::int64_t* offsets,
                             const mpiparam& rec);
// Both output arrays need room for one entry per process. With own values 3, 5 and 2 on three
// processes, blocks laid end to end start at 0, 3 and 8.
void smpi_alldist_0d_integer8(const std::int64_t& own, std::int64_t* counts, std::int64_t* offsets,
                              const mpiparam& rec);

// ---- gathers and scatters
void smpi_allgather_1d_integer(const std::int64_t* send, std::int64_t* recv, std::int64_t count,
                               const mpiparam& rec);
// Sends from a single variable but still receives into an array, which must hold count elements
// for each process: count 1 on 4 processes needs 4.
void smpi_allgather_0d_integer(const std::int64_t& send, std::int64_t* recv, std::int64_t count,
                               const mpiparam& rec);
void smpi_allgather_1d_integer8(const std::int64_t* send, std::int64_t* recv, std::int64_t count,
                                const mpiparam& rec);
void smpi_allgather_0d_integer8(const std::int64_t& send, std::int64_t* recv, std::int64_t count,
                                const mpiparam& rec);

// Both recvcounts and displs have one entry per process, and displs are offsets from the start of
// recv. With counts 3, 5, 2 and offsets 0, 3, 8, the second process fills recv[3] to recv[7] and
// must itself pass sendcount 5.
#define QX_SMPI_AGV(name, T)                                                                                 \
    void name(const T* send, std::int64_t sendcount, T* recv, const std::int64_t* recvcounts,                \
              const std::int64_t* displs, const mpiparam& rec, bool inplace = false);
// Here send is one variable, while recv stays an array, because it collects from all processes.
#define QX_SMPI_AGV0(name, T)                                                                                \
    void name(const T& send, std::int64_t sendcount, T* recv, const std::int64_t* recvcounts,                \
              const std::int64_t* displs, const mpiparam& rec, bool inplace = false);
// Send and receive sections have their own extents and strides, so a packed local matrix can be
// gathered into a strided part of a larger one.
#define QX_SMPI_AGV2(name, T)                                                                                \
    void name(section<const T, 2> send, std::int64_t sendcount, section<T, 2> recv,                          \
              const std::int64_t* recvcounts, const std::int64_t* displs, const mpiparam& rec,               \
              bool inplace = false);
// The _i8 names have the same parameter types as the plain ones. The gatherv at the end of the
// list shares the vector macro, so its arguments match allgatherv even though a gather delivers to
// one process.
QX_SMPI_AGV(smpi_allgatherv_1d_integer, std::int64_t)
QX_SMPI_AGV0(smpi_allgatherv_0d_integer, std::int64_t)
QX_SMPI_AGV2(smpi_allgatherv_2d_integer, std::int64_t)
QX_SMPI_AGV(smpi_allgatherv_1d_integer8, std::int64_t)
QX_SMPI_AGV2(smpi_allgatherv_2d_integer8, std::int64_t)
QX_SMPI_AGV(smpi_allgatherv_1d_real8, double)
QX_SMPI_AGV0(smpi_allgatherv_0d_real8, double)
QX_SMPI_AGV(smpi_allgatherv_1d_real8_i8, double)
QX_SMPI_AGV2(smpi_allgatherv_2d_real8, double)
QX_SMPI_AGV2(smpi_allgatherv_2d_real8_i8, double)
QX_SMPI_AGV2(smpi_allgatherv_2d_logical, logical8)
QX_SMPI_AGV(smpi_gatherv_1d_real8, double)
#undef QX_SMPI_AGV
#undef QX_SMPI_AGV0
#undef QX_SMPI_AGV2

void smpi_scatter_1d_integer(const std::int64_t* send, std::int64_t sendcount, std::int64_t* recv,
                             std::int64_t recvcount, const mpiparam& rec);
// The target is a single variable, so a recvcount above 1 would reach past it.
void smpi_scatter_0d_integer(const std::int64_t* send, std::int64_t sendcount, std::int64_t& recv,
                             std::int64_t recvcount, const mpiparam& rec);
// The counts and offsets follow send here, whereas in the gathers they follow recv, because they
// always describe the side that holds all blocks. With sendcounts 3, 5, 2 and displs 0, 3, 8, the
// second process gets send[3] to send[7] and passes recvcount 5.
void smpi_scatterv_1d_real8(const double* send, const std::int64_t* sendcounts, const std::int64_t* displs,
                            double* recv, std::int64_t recvcount, const mpiparam& rec, bool inplace = false);
void smpi_scatterv_1d_integer(const std::int64_t* send, const std::int64_t* sendcounts,
                              const std::int64_t* displs, std::int64_t* recv, std::int64_t recvcount,
                              const mpiparam& rec, bool inplace = false);
void smpi_scatterv_1d_integer8(const std::int64_t* send, const std::int64_t* sendcounts,
                               const std::int64_t* displs, std::int64_t* recv, std::int64_t recvcount,
                               const mpiparam& rec, bool inplace = false);
void smpi_scatterv_2d_integer(section<const std::int64_t, 2> send, const std::int64_t* sendcounts,
                              const std::int64_t* displs, section<std::int64_t, 2> recv,
                              std::int64_t recvcount, const mpiparam& rec, bool inplace = false);

// ---- point-to-point and ring shifts (no null-communicator test)
void smpi_send_0d_integer(const std::int64_t& data, std::int64_t count, std::int64_t dest, std::int64_t tag,
                          const mpiparam& rec);
// The arguments count, dest and tag are neighbours of the same type, so a swapped pair compiles
// without complaint; the order is amount, target rank, tag.
void smpi_send_1d_integer(const std::int64_t* data, std::int64_t count, std::int64_t dest, std::int64_t tag,
                          const mpiparam& rec);
void smpi_send_2d_integer(section<const std::int64_t, 2> data, std::int64_t count, std::int64_t dest,
                          std::int64_t tag, const mpiparam& rec);
void smpi_send_3d_integer(section<const std::int64_t, 3> data, std::int64_t count, std::int64_t dest,
                          std::int64_t tag, const mpiparam& rec);
void smpi_send_0d_real8(const double& data, std::int64_t count, std::int64_t dest, std::int64_t tag,
                        const mpiparam& rec);
void smpi_send_1d_real8(const double* data, std::int64_t count, std::int64_t dest, std::int64_t tag,
                        const mpiparam& rec);
void smpi_send_2d_real8(section<const double, 2> data, std::int64_t count, std::int64_t dest,
                        std::int64_t tag, const mpiparam& rec);
void smpi_send_0d_logical(const logical8& data, std::int64_t count, std::int64_t dest, std::int64_t tag,
                          const mpiparam& rec);

// Receives: without tag_out the received tag must equal itag.
void smpi_recv_0d_integer(std::int64_t& data, std::int64_t count, std::int64_t source, std::int64_t itag,
                          const mpiparam& rec, std::int64_t* tag_out = nullptr);
// Passing tag_out lifts the demand that the tag match and hands the caller the tag that came. A
// call with itag 7 and no tag_out insists on a message tagged 7.
void smpi_recv_1d_integer(std::int64_t* data, std::int64_t count, std::int64_t source, std::int64_t itag,
                          const mpiparam& rec, std::int64_t* tag_out = nullptr);
void smpi_recv_2d_integer(array2<std::int64_t> data, std::int64_t count, std::int64_t source,
                          std::int64_t itag, const mpiparam& rec, std::int64_t* tag_out = nullptr);
void smpi_recv_3d_integer(array3<std::int64_t> data, std::int64_t count, std::int64_t source,
                          std::int64_t itag, const mpiparam& rec, std::int64_t* tag_out = nullptr);
// Takes a double despite the shorter name, so it is the counterpart of smpi_send_0d_real8.
void smpi_recv_0d_real(double& data, std::int64_t count, std::int64_t source, std::int64_t itag,
                       const mpiparam& rec, std::int64_t* tag_out = nullptr);
void smpi_recv_1d_real8(double* data, std::int64_t count, std::int64_t source, std::int64_t itag,
                        const mpiparam& rec, std::int64_t* tag_out = nullptr);
void smpi_recv_2d_real8(array2<double> data, std::int64_t count, std::int64_t source, std::int64_t itag,
                        const mpiparam& rec, std::int64_t* tag_out = nullptr);
void smpi_recv_0d_logical(logical8& data, std::int64_t count, std::int64_t source, std::int64_t itag,
                          const mpiparam& rec, std::int64_t* tag_out = nullptr);

// Ring shifts: send nsend elements `shift` places up the ring, receive nrecv from `shift` places back.
void smpi_cycsendrecv_0d_integer(const std::int64_t* send, std::int64_t nsend, std::int64_t* recv,
                                 std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
// Even the 0d ring shifts take pointers, unlike the 0d broadcasts, reductions and sends, so the
// caller passes an address. On 4 processes with shift 1, rank 3 sends to rank 0 and receives from
// rank 2.
void smpi_cycsendrecv_0d_i4(const std::int64_t* send, std::int64_t nsend, std::int64_t* recv,
                            std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
void smpi_cycsendrecv_1d_integer(const std::int64_t* send, std::int64_t nsend, std::int64_t* recv,
                                 std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
void smpi_cycsendrecv_1d_i4(const std::int64_t* send, std::int64_t nsend, std::int64_t* recv,
                            std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
// Since nsend and nrecv are separate, blocks may differ in size around the ring, but nrecv must
// fit what the process shift places back sends. The const on send does not stop recv from
// overlapping it, so the caller has to keep the two storages apart.
void smpi_cycsendrecv_2d_integer(section<const std::int64_t, 2> send, std::int64_t nsend,
                                 array2<std::int64_t> recv, std::int64_t nrecv, std::int64_t shift,
                                 const mpiparam& rec);
void smpi_cycsendrecv_2d_i4(section<const std::int64_t, 2> send, std::int64_t nsend,
                            array2<std::int64_t> recv, std::int64_t nrecv, std::int64_t shift,
                            const mpiparam& rec);
void smpi_cycsendrecv_1d_real8(const double* send, std::int64_t nsend, double* recv, std::int64_t nrecv,
                               std::int64_t shift, const mpiparam& rec);
void smpi_cycsendrecv_2d_real8(section<const double, 2> send, std::int64_t nsend, array2<double> recv,
                               std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
void smpi_cycsendrecv_3d_real8(section<const double, 3> send, std::int64_t nsend, array3<double> recv,
                               std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
void smpi_cycsendrecv_1d_real8_i4(const double* send, std::int64_t nsend, double* recv, std::int64_t nrecv,
                                  std::int64_t shift, const mpiparam& rec);
void smpi_cycsendrecv_2d_real8_i4(section<const double, 2> send, std::int64_t nsend, array2<double> recv,
                                  std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);
// The _i4 suffix does not narrow the data or the counts: the elements remain double, and nsend,
// nrecv and shift remain 64-bit, as in the form without it.
void smpi_cycsendrecv_3d_real8_i4(section<const double, 3> send, std::int64_t nsend, array3<double> recv,
                                  std::int64_t nrecv, std::int64_t shift, const mpiparam& rec);

} // namespace qx::smpi
