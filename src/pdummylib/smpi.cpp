/*
 * Wraps MPI calls behind a family of typed functions that take their communicator, root rank and
 * message size limit from an mpiparam. The public functions are thin: they choose a type handle
 * and message labels, then hand over to helpers in unnamed namespaces. Sections with gaps go
 * through packed, which copies them into one column-major sequence and writes them back after a
 * receive. Array broadcasts other than texts, array reductions and the staged ring shifts are cut
 * into messages of at most maxlen elements, while gathers, scatters, sends and receives use one
 * call each. Error codes from those transfers end up in check, which passes nonzero ones to
 * quitmpi.
 */
#include "pdummylib/smpi.hpp"

#include "utilib/error_stream.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

namespace qx::smpi {

// Callers use this as their whole reaction to a null communicator: they return its void result, so
// the transfer is skipped and the buffers stay as they were. Without rec.debug the skip leaves no
// trace in the output.
void null_comm_line(const mpiparam& rec, std::string_view name) {
    if (!rec.debug) return;
    // The format takes the rank in a four-column integer field, followed by exactly three texts,
    // so adding a text here means raising the 3 in 3a as well.
    fio::error_stream() << fstr("(i4,3a)", rec.rank, " passing MPI_COMM_NULL .. ignoring (", name, ")")
                        << std::flush;
}

namespace {

using i64 = std::int64_t;

template <class T> constexpr i64 type_of();
template <> [[maybe_unused]] constexpr i64 type_of<std::int64_t>() {
    return mpi::t_integer;
}
template <> [[maybe_unused]] constexpr i64 type_of<double>() {
    return mpi::t_double;
}
template <> [[maybe_unused]] constexpr i64 type_of<cmplx16>() {
    return mpi::t_complex16;
}

// Column-major walk over the elements of a section.
template <class T, int N, class F> void for_each_element(const section<T, N>& a, F f) {
    // A section with an extent of zero has no elements, and the early return keeps the loop from
    // touching a.p, which may then point at nothing usable.
    const i64 total = a.size();
    if (total <= 0) return;
    std::array<i64, N> idx{};
    for (i64 k = 0; k < total; ++k) {
        // The strides in a.s count elements, not bytes. With extents 2 and 3 and strides 1 and 5,
        // the offsets visited are 0, 1, 5, 6, 10, 11.
        i64 off = 0;
        for (int d = 0; d < N; ++d)
            off += idx[d] * a.s[d];
        f(a.p[off]);
        // The indices advance like an odometer: the first dimension runs fastest, and a dimension
        // that reaches its extent goes back to 0 and carries into the next. This order defines the
        // packed sequence, so packing and unpacking must both use this walk.
        for (int d = 0; d < N; ++d) {
            if (++idx[d] < a.n[d]) break;
            idx[d] = 0;
        }
    }
}

// One contiguous column-major sequence of a section: the section itself when it is contiguous,
// otherwise a temporary that is written back by unpack() (for arrays that receive).
template <class T, int N> class packed {
  public:
    using V = std::remove_const_t<T>;
    // The old contents are copied in even for arrays that are about to receive. In-place
    // operations need them as input, and elements that no message fills must get their own values
    // back in unpack().
    explicit packed(section<T, N> a) : a_(a) {
        if (a.contiguous()) {
            data_ = a.p;
        } else {
            // data_ is taken only after the copy is complete, because a growing vector may move
            // its storage. It points into this object's own tmp_, so a copied packed would still
            // refer to the buffer of the one it was copied from.
            tmp_.reserve(static_cast<std::size_t>(a.size()));
            for_each_element(a, [&](T& x) { tmp_.push_back(x); });
            data_ = tmp_.data();
        }
    }
    // The sequence may be the caller's own memory or the temporary, so the pointer is valid only
    // while both the packed object and the section's storage live.
    T* data() const { return data_; }
    void unpack() {
        // For const sections the body is compiled away, since their elements cannot be assigned.
        // An empty tmp_ means that the section was contiguous and already holds the result, or
        // that it has no elements.
        if constexpr (!std::is_const_v<T>) {
            if (tmp_.empty()) return;
            std::size_t k = 0;
            for_each_element(a_, [&](T& x) { x = tmp_[k++]; });
        }
    }

  private:
    // Kept as a view of the caller's array, so that unpack() can find the places the elements came
    // from.
    section<T, N> a_;
    std::vector<V> tmp_;
    T* data_ = nullptr;
};

// Messages of at most maxlen elements: f(offset, length) for each.
template <class F> void split(i64 n, i64 m, F f) {
    // Rounds n / m up. With n = 10 and m = 4, k is 13 / 4 = 3 and f gets (0, 4), (4, 4) and (8,
    // 2). With n = 0, k is 0 and f is not called. m must be positive, as it is the divisor.
    const i64 k = (m + n - 1) / m;
    for (i64 j = 1; j <= k; ++j) {
        const i64 off = (j - 1) * m;
        f(off, std::min(m, n - off));
    }
}

// err is the label that goes to quitmpi with the code, so it names the operation that failed. A
// code of 0 is MPI's success value and passes silently.
void check(i64 ierr, std::string_view err) {
    if (ierr != 0) quitmpi(ierr, err);
}

// ---- broadcasts
void bcast0(void* data, i64 count, i64 type, const mpiparam& rec, std::string_view line,
            std::string_view err) {
    // A communicator handle of 0 stands for the null communicator. line labels the debug message
    // for a skipped call and err labels a failure; the two differ for some public functions.
    if (rec.comm == 0) return null_comm_line(rec, line);
    i64 ierr = 0;
    // The whole count goes in one message here, whatever rec.maxlen says. The limit applies only
    // to the forms that pass through split.
    mpi::mpi_bcast(data, count, type, rec.root, rec.comm, ierr);
    check(ierr, err);
}

// Broadcasts a contiguous array in pieces of at most rec.maxlen elements. A broadcast is
// collective, so all ranks of the communicator need the same count and the same maxlen; otherwise
// they would make different numbers of calls, or calls of different lengths.
template <class T>
void bcast1(T* data, i64 count, i64 type, const mpiparam& rec, std::string_view line, std::string_view err) {
    if (rec.comm == 0) return null_comm_line(rec, line);
    split(count, rec.maxlen, [&](i64 off, i64 len) {
        i64 ierr = 0;
        // off counts elements of T, so the element size behind the type handle has to match
        // sizeof(T) for the pieces to join without gaps or overlap.
        mpi::mpi_bcast(data + off, len, type, rec.root, rec.comm, ierr);
        check(ierr, err);
    });
}

// Broadcasts a section of any rank by way of its packed sequence. count is counted in that
// sequence and must not exceed the number of elements in the section, since the temporary holds no
// more than that.
template <class T, int N>
void bcastn(section<T, N> a, i64 count, i64 type, const mpiparam& rec, std::string_view name) {
    // Tested before packing, so a skipped call costs no copy. bcast1 makes the same test again,
    // but by then it cannot succeed.
    if (rec.comm == 0) return null_comm_line(rec, name);
    packed<T, N> p(a);
    bcast1(p.data(), count, type, rec, name, name);
    // Must follow the last piece. On a section with gaps the received values sit only in the
    // temporary until this step puts them into the caller's array.
    p.unpack();
}

} // namespace

// Waits until all ranks of the communicator have made the call, so it must be reached by each of
// them. A null communicator has nobody to wait for and returns at once.
void smpi_barrier(const mpiparam& rec) {
    if (rec.comm == 0) return null_comm_line(rec, "smpi_barrier");
    i64 ierr = 0;
    mpi::mpi_barrier(rec.comm, ierr);
    check(ierr, "smpi_barrier");
}

// The transfer covers c elements starting at d. With c above 1, d therefore has to be the first
// element of an array at least that long.
void smpi_bcast_0d_integer(i64& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_integer, r, "smpi_bcast_0d_integer", "smpi_bcast_0d_integer");
}
// Differs from the form above only in the label of the skip message; the count is 64 bits wide in
// both.
void smpi_bcast_0d_integer_i4(i64& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_integer, r, "smpi_bcast_0d_integer_i4", "smpi_bcast_0d_integer");
}
void smpi_bcast_1d_integer(i64* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_integer, r, "smpi_bcast_1d_integer", "smpi_bcast_1d_integer");
}
void smpi_bcast_1d_integer_i4(i64* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_integer, r, "smpi_bcast_1d_integer", "smpi_bcast_1d_integer");
}
// The 2d and higher forms report under the 1d label, so a message in the log does not tell which
// rank of array was passed.
void smpi_bcast_2d_integer(array2<i64> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_integer, r, "smpi_bcast_1d_integer");
}
void smpi_bcast_2d_integer_i4(array2<i64> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_integer, r, "smpi_bcast_1d_integer");
}
void smpi_bcast_1d_i4_i8(std::int32_t* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_double, r, "smpi_bcast_1d_integer", "smpi_bcast_1d_integer");
}
// Holds the same C++ type as the integer form but announces it under the integer8 handle. Root and
// receivers must call the same form, because MPI requires matching type signatures.
void smpi_bcast_0d_integer8(i64& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_integer8, r, "smpi_bcast_0d_integer8", "smpi_bcast_0d_integer8");
}
void smpi_bcast_0d_integer8_i4(i64& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_integer8, r, "smpi_bcast_0d_integer8_i4", "smpi_bcast_0d_integer8_i4");
}
void smpi_bcast_1d_integer8(i64* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_integer8, r, "smpi_bcast_1d_integer8", "smpi_bcast_1d_integer8");
}
void smpi_bcast_1d_integer8_i4(i64* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_integer8, r, "smpi_bcast_1d_integer8", "smpi_bcast_1d_integer8");
}
void smpi_bcast_2d_integer8(array2<i64> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_integer8, r, "smpi_bcast_1d_integer8");
}
void smpi_bcast_2d_integer8_i4(array2<i64> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_integer8, r, "smpi_bcast_1d_integer8");
}
void smpi_bcast_0d_real8(double& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_double, r, "smpi_bcast_0d_real8", "smpi_bcast_0d_real8");
}
void smpi_bcast_0d_real8_i4(double& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_double, r, "smpi_bcast_0d_real8_i4", "smpi_bcast_0d_real8_i4");
}
void smpi_bcast_1d_real8(double* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_double, r, "smpi_bcast_1d_real8", "smpi_bcast_1d_real8");
}
void smpi_bcast_1d_real8_i4(double* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_double, r, "smpi_bcast_1d_real8", "smpi_bcast_1d_real8");
}
void smpi_bcast_2d_real8(array2<double> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_double, r, "smpi_bcast_1d_real8");
}
void smpi_bcast_2d_real8_i4(array2<double> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_double, r, "smpi_bcast_1d_real8");
}
// Only the rank of the section changes here; bcastn deduces it from the argument, and the elements
// travel in column-major order as for the 2d form.
void smpi_bcast_3d_real8(array3<double> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_double, r, "smpi_bcast_1d_real8");
}
void smpi_bcast_3d_real8_i4(array3<double> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_double, r, "smpi_bcast_1d_real8");
}
void smpi_bcast_4d_real8(array4<double> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_double, r, "smpi_bcast_1d_real8");
}
void smpi_bcast_1d_cmplx16(cmplx16* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_complex16, r, "smpi_bcast_1d_cmplx16", "smpi_bcast_1d_cmplx16");
}
void smpi_bcast_1d_cmplx16_i4(cmplx16* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_complex16, r, "smpi_bcast_1d_cmplx16", "smpi_bcast_1d_cmplx16");
}
void smpi_bcast_2d_cmplx16(array2<cmplx16> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_complex16, r, "smpi_bcast_1d_cmplx16");
}
void smpi_bcast_2d_cmplx16_i4(array2<cmplx16> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_complex16, r, "smpi_bcast_1d_cmplx16");
}
// Logicals travel as logical8 elements under their own type handle and not as integers.
void smpi_bcast_0d_logical(logical8& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_logical, r, "smpi_bcast_0d_logical", "smpi_bcast_0d_logical");
}
void smpi_bcast_0d_logical_i4(logical8& d, i64 c, const mpiparam& r) {
    bcast0(&d, c, mpi::t_logical, r, "smpi_bcast_0d_logical_i4", "smpi_bcast_0d_logical");
}
void smpi_bcast_1d_logical(logical8* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_logical, r, "smpi_bcast_1d_logical", "smpi_bcast_1d_logical");
}
void smpi_bcast_1d_logical_i4(logical8* d, i64 c, const mpiparam& r) {
    bcast1(d, c, mpi::t_logical, r, "smpi_bcast_1d_logical", "smpi_bcast_1d_logical");
}
void smpi_bcast_2d_logical(array2<logical8> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_logical, r, "smpi_bcast_1d_logical");
}
void smpi_bcast_2d_logical_i4(array2<logical8> d, i64 c, const mpiparam& r) {
    bcastn(d, c, mpi::t_logical, r, "smpi_bcast_1d_logical");
}

// Texts go in one message of count characters. With one process nothing moves, so the strings are
// handed on as they are; the count is the caller's.
void smpi_bcast_0d_character(std::string& d, i64 c, const mpiparam& r) {
    // The string is not resized, so it must already hold at least c characters on each rank before
    // the call.
    bcast0(d.data(), c, mpi::t_character, r, "smpi_bcast_0d_character", "smpi_bcast_0d_character");
}
void smpi_bcast_0d_character_i4(std::string& d, i64 c, const mpiparam& r) {
    bcast0(d.data(), c, mpi::t_character, r, "smpi_bcast_0d_character_i4", "smpi_bcast_0d_character");
}
void smpi_bcast_1d_character(std::span<std::string> d, i64 c, const mpiparam& r) {
    // An empty list has no first string, and d[0] would be undefined behaviour, so a null pointer
    // goes along instead.
    bcast0(d.empty() ? nullptr : d[0].data(), c, mpi::t_character, r, "smpi_bcast_1d_character",
           "smpi_bcast_1d_character");
}
void smpi_bcast_1d_character_i4(std::span<std::string> d, i64 c, const mpiparam& r) {
    bcast0(d.empty() ? nullptr : d[0].data(), c, mpi::t_character, r, "smpi_bcast_1d_character_i4",
           "smpi_bcast_1d_character");
}
void smpi_bcast_2d_character(array2<std::string> d, i64 c, const mpiparam& r) {
    // A section without storage gives a null pointer; otherwise the buffer of the section's first
    // string is passed.
    bcast0(d.p ? d.p->data() : nullptr, c, mpi::t_character, r, "smpi_bcast_2d_character",
           "smpi_bcast_2d_character");
}
void smpi_bcast_2d_character_i4(array2<std::string> d, i64 c, const mpiparam& r) {
    bcast0(d.p ? d.p->data() : nullptr, c, mpi::t_character, r, "smpi_bcast_2d_character_i4",
           "smpi_bcast_2d_character");
}

// ---- reductions
namespace {

// Chooses between the result on all ranks (all) and the result on rec.root alone (root).
enum class red { all, root };

// In place: all-reduce forms when asked; root forms only on the master.
bool choose_in_place(red kind, bool inplace, const mpiparam& rec) {
    // MPI accepts the in-place marker as the send argument of a rooted reduction only at the root.
    // Other ranks still have to pass real data in send, even when the caller asked for in place.
    // This relies on rec.master being true exactly on rank rec.root.
    return kind == red::all ? inplace : (inplace && rec.master);
}

// Makes a single reduction call for both kinds, so the callers differ only in how they prepare
// buffers and lengths. rec.root matters only for the rooted kind.
void red_call(red kind, const void* send, void* recv, i64 count, i64 type, i64 op, const mpiparam& rec,
              std::string_view err) {
    i64 ierr = 0;
    if (kind == red::all)
        mpi::mpi_allreduce(send, recv, count, type, op, rec.comm, ierr);
    else
        mpi::mpi_reduce(send, recv, count, type, op, rec.root, rec.comm, ierr);
    check(ierr, err);
}

// Reduces count elements starting at send in one unsplit call. With in place, send is not read and
// the input comes from recv, which the result then overwrites.
template <class T>
void red0(red kind, const T& send, T& recv, i64 count, i64 type, i64 op, const mpiparam& rec, bool inplace,
          std::string_view name) {
    const bool ip = choose_in_place(kind, inplace, rec);
    if (rec.comm == 0) return null_comm_line(rec, name);
    red_call(kind, ip ? mpi::in_place() : &send, &recv, count, type, op, rec, name);
}

// Reduces a contiguous array piece by piece. A reduction works element by element, so cutting it
// does not change which values are combined. The caller has already dealt with the null
// communicator and with the in-place choice.
template <class T>
void red1_seq(red kind, const T* send, T* recv, i64 count, i64 type, i64 op, const mpiparam& rec, bool ip,
              std::string_view name) {
    split(count, rec.maxlen, [&](i64 off, i64 len) {
        // The marker must be passed unchanged for each piece, whereas a real send pointer moves on
        // by off. With ip set, send + off is not evaluated, which is why redn may pass a null
        // send.
        red_call(kind, ip ? mpi::in_place() : static_cast<const void*>(send + off), recv + off, len, type, op,
                 rec, name);
    });
}

template <class T>
void red1(red kind, const T* send, T* recv, i64 count, i64 type, i64 op, const mpiparam& rec, bool inplace,
          std::string_view name) {
    const bool ip = choose_in_place(kind, inplace, rec);
    if (rec.comm == 0) return null_comm_line(rec, name);
    red1_seq(kind, send, recv, count, type, op, rec, ip, name);
}

// Reduces sections of any rank through packed copies. count refers to the packed sequences, and
// both sections must hold at least that many elements.
template <class T, int N>
void redn(red kind, section<const T, N> send, section<T, N> recv, i64 count, i64 type, i64 op,
          const mpiparam& rec, bool inplace, std::string_view name) {
    const bool ip = choose_in_place(kind, inplace, rec);
    if (rec.comm == 0) return null_comm_line(rec, name);
    // recv is packed with its current contents. For an in-place call these are this rank's input;
    // on ranks that get no result they let unpack() restore the same values.
    packed<T, N> r(recv);
    if (ip) {
        red1_seq(kind, static_cast<const T*>(nullptr), r.data(), count, type, op, rec, true, name);
    } else {
        // The send section is packed only when it is read. s has to outlive the reduction, as its
        // data() may point into its own temporary.
        packed<const T, N> s(send);
        red1_seq(kind, s.data(), r.data(), count, type, op, rec, false, name);
    }
    r.unpack();
}

// Short forms of the type handles, used from here on in the function tables and the wrappers.
constexpr i64 TI = mpi::t_integer, TI8 = mpi::t_integer8, TD = mpi::t_double, TL = mpi::t_logical;

} // namespace

// Defines a public reduction of scalars passed by reference. The operation op comes from the
// caller, while kind, type handle and label are fixed by the table row.
#define QX_R0(fn, T, kind, type, name)                                                                       \
    void fn(const T& s, T& r, i64 c, i64 op, const mpiparam& rec, bool ip) {                                 \
        red0(kind, s, r, c, type, op, rec, ip, name);                                                        \
    }
// Same pattern for contiguous arrays, which red1 splits by rec.maxlen.
#define QX_R1(fn, T, kind, type, name)                                                                       \
    void fn(const T* s, T* r, i64 c, i64 op, const mpiparam& rec, bool ip) {                                 \
        red1(kind, s, r, c, type, op, rec, ip, name);                                                        \
    }
// Same pattern for N-dimensional sections. T and N are given explicitly to redn, so that the const
// send section and the writable receive section share one element type.
#define QX_RN(fn, T, N, kind, type, name)                                                                    \
    void fn(section<const T, N> s, section<T, N> r, i64 c, i64 op, const mpiparam& rec, bool ip) {           \
        redn<T, N>(kind, s, r, c, type, op, rec, ip, name);                                                  \
    }
// One row per public function: name, element type, rank for sections, kind, type handle and
// message label. An _i4 row does the same work as its plain twin, since both take 64-bit counts;
// at most the label differs. Labels need not equal the function name, so search for both when
// tracing a message.
QX_R0(smpi_allreduce_0d_integer, i64, red::all, TI, "smpi_allreduce_0d_integer")
QX_R0(smpi_allreduce_0d_integer_i4, i64, red::all, TI, "smpi_allreduce_0d_integer")
QX_R1(smpi_allreduce_1d_integer, i64, red::all, TI, "smpi_allreduce_integer")
QX_R1(smpi_allreduce_1d_integer_i4, i64, red::all, TI, "smpi_allreduce_integer")
QX_RN(smpi_allreduce_2d_integer, i64, 2, red::all, TI, "smpi_allreduce_integer")
QX_RN(smpi_allreduce_2d_integer_i4, i64, 2, red::all, TI, "smpi_allreduce_integer")
QX_R0(smpi_allreduce_0d_integer8, i64, red::all, TI8, "smpi_allreduce_0d_integer8")
QX_R0(smpi_allreduce_0d_integer8_i4, i64, red::all, TI8, "smpi_allreduce_0d_integer8")
QX_R1(smpi_allreduce_1d_integer8, i64, red::all, TI8, "smpi_allreduce_1d_integer8")
QX_R0(smpi_allreduce_0d_real8, double, red::all, TD, "smpi_allreduce_0d_real8")
QX_R0(smpi_allreduce_0d_real8_i4, double, red::all, TD, "smpi_allreduce_0d_real8")
QX_R1(smpi_allreduce_1d_real8, double, red::all, TD, "smpi_allreduce_1d_real8")
QX_R1(smpi_allreduce_1d_real8_i4, double, red::all, TD, "smpi_allreduce_1d_real8")
QX_RN(smpi_allreduce_2d_real8, double, 2, red::all, TD, "smpi_allreduce_1d_real8")
QX_RN(smpi_allreduce_2d_real8_i4, double, 2, red::all, TD, "smpi_allreduce_1d_real8")
QX_R0(smpi_allreduce_0d_logical, logical8, red::all, TL, "smpi_allreduce_0d_logical")
QX_R0(smpi_allreduce_0d_logical_i4, logical8, red::all, TL, "smpi_allreduce_0d_logical_i4")
QX_R1(smpi_allreduce_1d_logical, logical8, red::all, TL, "smpi_allreduce_logical")
QX_R1(smpi_allreduce_1d_logical_i4, logical8, red::all, TL, "smpi_allreduce_logical")
QX_RN(smpi_allreduce_2d_logical, logical8, 2, red::all, TL, "smpi_allreduce_logical")
QX_RN(smpi_allreduce_2d_logical_i4, logical8, 2, red::all, TL, "smpi_allreduce_logical")
QX_R0(smpi_reduce_0d_integer, i64, red::root, TI, "smpi_reduce_0d_integer")
QX_R0(smpi_reduce_0d_integer_i4, i64, red::root, TI, "smpi_reduce_0d_integer_4")
QX_R1(smpi_reduce_1d_integer, i64, red::root, TI, "smpi_reduce_1d_integer")
QX_R1(smpi_reduce_1d_integer_i4, i64, red::root, TI, "smpi_reduce_1d_integer")
QX_RN(smpi_reduce_2d_integer, i64, 2, red::root, TI, "smpi_reduce_1d_integer")
QX_RN(smpi_reduce_2d_integer_i4, i64, 2, red::root, TI, "smpi_reduce_1d_integer")
QX_R0(smpi_reduce_0d_integer8, i64, red::root, TI8, "smpi_reduce_0d_integer8")
QX_R0(smpi_reduce_0d_integer8_i4, i64, red::root, TI8, "smpi_reduce_0d_integer8")
QX_R0(smpi_reduce_0d_real8, double, red::root, TD, "smpi_reduce_0d_real8")
QX_R0(smpi_reduce_0d_real8_i4, double, red::root, TD, "smpi_reduce_0d_real8_i4")
QX_R1(smpi_reduce_1d_real8, double, red::root, TD, "smpi_reduce_1d_real8")
QX_R1(smpi_reduce_1d_real8_i4, double, red::root, TD, "smpi_reduce_1d_real8")
QX_RN(smpi_reduce_2d_real8, double, 2, red::root, TD, "smpi_reduce_1d_real8")
QX_RN(smpi_reduce_2d_real8_i4, double, 2, red::root, TD, "smpi_reduce_1d_real8")
QX_RN(smpi_reduce_3d_real8, double, 3, red::root, TD, "smpi_reduce_1d_real8")
QX_RN(smpi_reduce_3d_real8_i4, double, 3, red::root, TD, "smpi_reduce_1d_real8")
QX_R0(smpi_reduce_0d_logical, logical8, red::root, TL, "smpi_reduce_0d_logical")
QX_R0(smpi_reduce_0d_logical_i4, logical8, red::root, TL, "smpi_reduce_0d_logical_4")
#undef QX_R0
#undef QX_R1
#undef QX_RN

namespace {
// Tells each rank how the others' shares are laid out: gathers one number per rank into counts,
// then forms the start offset of each share. Both output arrays need room for rec.nprocs entries.
void alldist(const i64& own, i64* counts, i64* offsets, const mpiparam& rec, i64 type,
             std::string_view name) {
    i64 ierr = 0;
    const i64 one = 1;
    // The receive count is the amount per rank and not the total, hence one on both sides. After
    // the call, counts[q] holds the number given by rank q. MPI does not allow own to lie inside
    // counts.
    mpi::mpi_allgather(&own, one, type, counts, one, type, rec.comm, ierr);
    check(ierr, name);
    const i64 p = rec.nprocs;
    if (p < 1) return;
    for (i64 r = 0; r < p; ++r) {
        // The offset is the sum of the counts of all lower ranks, so the first rank starts at 0.
        // Counts 3, 5, 2 give offsets 0, 3, 8. These are zero-based and can serve directly as
        // displacements in the gatherv and scatterv forms.
        offsets[r] = 0;
        for (i64 q = 0; q < r; ++q)
            offsets[r] += counts[q];
    }
}
} // namespace

void smpi_alldist_0d_integer(const i64& own, i64* counts, i64* offsets, const mpiparam& rec) {
    alldist(own, counts, offsets, rec, TI, "smpi_alldist_0d_integer");
}
void smpi_alldist_0d_integer8(const i64& own, i64* counts, i64* offsets, const mpiparam& rec) {
    alldist(own, counts, offsets, rec, TI8, "smpi_alldist_0d_integer8");
}

// ---- gathers and scatters: one message-passing call each, never split.
namespace {

// Collects the same number of elements from each rank. count is the share of one rank, so recv
// must have room for count times the number of ranks, and the shares arrive in rank order.
void allgather(const void* send, void* recv, i64 count, i64 type, const mpiparam& rec, std::string_view line,
               std::string_view err) {
    if (rec.comm == 0) return null_comm_line(rec, line);
    i64 ierr = 0;
    mpi::mpi_allgather(send, count, type, recv, count, type, rec.comm, ierr);
    check(ierr, err);
}

// Chooses between gathering on all ranks and gathering on rec.root alone.
enum class gv { allgather, gather };

// Gathers shares of differing lengths. The share of rank q goes to recv + displs[q] and has
// counts[q] elements; sendcount on that rank must equal counts[q].
void gatherv_call(gv kind, const void* send, i64 sendcount, i64 type, void* recv, const i64* counts,
                  const i64* displs, const mpiparam& rec, std::string_view err) {
    i64 ierr = 0;
    if (kind == gv::allgather)
        mpi::mpi_allgatherv(send, sendcount, type, recv, counts, displs, type, rec.comm, ierr);
    else
        mpi::mpi_gatherv(send, sendcount, type, recv, counts, displs, type, rec.root, rec.comm, ierr);
    check(ierr, err);
}

// The _I8 forms hand on 64-bit copies of the count lists.
struct count_lists {
    std::vector<i64> counts, displs;
    count_lists(const i64* c, const i64* d, i64 n) {
        // A negative process count is treated as 0, because the cast to an unsigned size would
        // otherwise ask for an enormous list.
        const auto m = static_cast<std::size_t>(std::max<i64>(n, 0));
        counts.assign(c, c + m);
        displs.assign(d, d + m);
    }
};

// Handles contiguous buffers for both gather kinds. i8 decides whether the count lists are copied
// first or passed on directly; the values are the same either way.
template <class T>
void allgatherv1(gv kind, const T* send, i64 sendcount, T* recv, const i64* counts, const i64* displs,
                 const mpiparam& rec, bool inplace, i64 type, bool i8, std::string_view line,
                 std::string_view err) {
    if (rec.comm == 0) return null_comm_line(rec, line);
    // The same rule as in choose_in_place: in a rooted gather only the root may use the marker.
    // Its own share must then already lie in recv at its displacement.
    const bool ip = kind == gv::allgather ? inplace : (inplace && rec.master);
    const void* s = ip ? mpi::in_place() : static_cast<const void*>(send);
    if (i8) {
        // l stays alive until gatherv_call returns, which is needed because the call receives
        // pointers into its vectors. The caller's lists must have rec.nprocs entries each.
        count_lists l(counts, displs, rec.nprocs);
        gatherv_call(kind, s, sendcount, type, recv, l.counts.data(), l.displs.data(), rec, err);
    } else {
        gatherv_call(kind, s, sendcount, type, recv, counts, displs, rec, err);
    }
}

// Gathers 2d sections on all ranks. counts and displs refer to positions in the packed
// column-major sequence and not in memory: with 2 rows and a column stride of 5, displacement 4
// means the start of the third column, which lies at memory offset 10.
template <class T>
void allgatherv2(section<const T, 2> send, i64 sendcount, section<T, 2> recv, const i64* counts,
                 const i64* displs, const mpiparam& rec, bool inplace, i64 type, bool i8,
                 std::string_view line, std::string_view err) {
    if (rec.comm == 0) return null_comm_line(rec, line);
    packed<T, 2> r(recv);
    // In place, the section in send is ignored. This rank's share is already inside recv, and the
    // packing of recv carries it into the buffer that the call works on.
    if (inplace) {
        allgatherv1<T>(gv::allgather, nullptr, sendcount, r.data(), counts, displs, rec, true, type, i8, line,
                       err);
    } else {
        packed<const T, 2> s(send);
        allgatherv1<T>(gv::allgather, s.data(), sendcount, r.data(), counts, displs, rec, false, type, i8,
                       line, err);
    }
    r.unpack();
}

// Hands out shares of differing lengths from rec.root. send, counts and displs are read only at
// the root, while recv and recvcount matter on each rank.
void scatterv_call(const void* send, const i64* counts, const i64* displs, i64 type, void* recv,
                   i64 recvcount, const mpiparam& rec, std::string_view err) {
    i64 ierr = 0;
    mpi::mpi_scatterv(send, counts, displs, type, recv, recvcount, type, rec.root, rec.comm, ierr);
    check(ierr, err);
}

template <class T>
void scatterv1(const T* send, const i64* counts, const i64* displs, T* recv, i64 recvcount,
               const mpiparam& rec, bool inplace, i64 type, std::string_view line, std::string_view err) {
    if (rec.comm == 0) return null_comm_line(rec, line);
    // With a scatter the marker replaces the receive buffer, the reverse of a gather: the root's
    // share stays where it is in send, and recv is not written there. Other ranks receive
    // normally.
    const bool ip = inplace && rec.master;
    // The const_cast only fits the marker to the non-const receive parameter; it is a special
    // address that MPI recognises and not a buffer.
    scatterv_call(send, counts, displs, type,
                  ip ? const_cast<void*>(mpi::in_place()) : static_cast<void*>(recv), recvcount, rec, err);
}

} // namespace

void smpi_allgather_1d_integer(const i64* s, i64* r, i64 c, const mpiparam& rec) {
    allgather(s, r, c, TI, rec, "smpi_allgather_integer", "smpi_allgather_1d_integer");
}
// Each rank contributes c elements starting at s, normally one, while the result is still an array
// with an entry for each rank.
void smpi_allgather_0d_integer(const i64& s, i64* r, i64 c, const mpiparam& rec) {
    allgather(&s, r, c, TI, rec, "smpi_allgather_0d_integer", "smpi_allgather_0d_integer");
}
void smpi_allgather_1d_integer8(const i64* s, i64* r, i64 c, const mpiparam& rec) {
    allgather(s, r, c, TI8, rec, "smpi_allgather_1d_integer8", "smpi_allgather_1d_integer8");
}
void smpi_allgather_0d_integer8(const i64& s, i64* r, i64 c, const mpiparam& rec) {
    allgather(&s, r, c, TI8, rec, "smpi_allgather_0d_integer8", "smpi_allgather_0d_integer8");
}

// Defines a public gatherv on all ranks for contiguous arrays. The two labels are separate because
// the skip message and the error message use different names.
#define QX_AGV(fn, T, type, i8, line, err)                                                                   \
    void fn(const T* s, i64 sc, T* r, const i64* rc, const i64* d, const mpiparam& rec, bool ip) {           \
        allgatherv1<T>(gv::allgather, s, sc, r, rc, d, rec, ip, type, i8, line, err);                        \
    }
// Scalar variant: the address of the single value becomes the send buffer, and the count lists are
// passed on without a copy.
#define QX_AGV0(fn, T, type, line, err)                                                                      \
    void fn(const T& s, i64 sc, T* r, const i64* rc, const i64* d, const mpiparam& rec, bool ip) {           \
        allgatherv1<T>(gv::allgather, &s, sc, r, rc, d, rec, ip, type, false, line, err);                    \
    }
// Section variant, which goes through allgatherv2 and its packed copies.
#define QX_AGV2(fn, T, type, i8, line, err)                                                                  \
    void fn(section<const T, 2> s, i64 sc, section<T, 2> r, const i64* rc, const i64* d,                     \
            const mpiparam& rec, bool ip) {                                                                  \
        allgatherv2<T>(s, sc, r, rc, d, rec, ip, type, i8, line, err);                                       \
    }
// One row per public function. The true or false after the type handle selects copied or direct
// count lists and has no effect on the result.
QX_AGV(smpi_allgatherv_1d_integer, i64, TI, false, "smpi_allgatherv_1d_integer", "smpi_allgather_1d_integer")
QX_AGV0(smpi_allgatherv_0d_integer, i64, TI, "smpi_allgatherv_0d_integer", "smpi_allgather_0d_integer")
QX_AGV2(smpi_allgatherv_2d_integer, i64, TI, false, "smpi_allgatherv_2d_integer", "smpi_allgather_2d_integer")
QX_AGV(smpi_allgatherv_1d_integer8, i64, TI8, false, "smpi_allgatherv_1d_integer8",
       "smpi_allgather_1d_integer8")
QX_AGV2(smpi_allgatherv_2d_integer8, i64, TI8, false, "smpi_allgatherv_2d_integer8",
        "smpi_allgather_2d_integer8")
QX_AGV(smpi_allgatherv_1d_real8, double, TD, false, "smpi_allgatherv_1d_real8", "smpi_allgather_1d_real8")
QX_AGV0(smpi_allgatherv_0d_real8, double, TD, "smpi_allgatherv_0d_real8", "smpi_allgather_0d_real8")
QX_AGV(smpi_allgatherv_1d_real8_i8, double, TD, true, "smpi_allgatherv_2d_readl8_i8",
       "smpi_allgather_1d_real8_i8")
QX_AGV2(smpi_allgatherv_2d_real8, double, TD, false, "smpi_allgatherv_2d_real8", "smpi_allgather_2d_real8")
QX_AGV2(smpi_allgatherv_2d_real8_i8, double, TD, true, "smpi_allgatherv_2d_real8_i8",
        "smpi_allgather_2d_real8_i8")
QX_AGV2(smpi_allgatherv_2d_logical, logical8, TL, false, "smpi_allgatherv_2d_logical",
        "smpi_allgather_2d_logical")
#undef QX_AGV
#undef QX_AGV0
#undef QX_AGV2

void smpi_gatherv_1d_real8(const double* s, i64 sc, double* r, const i64* rc, const i64* d,
                           const mpiparam& rec, bool ip) {
    // The only user of the rooted kind. Ranks other than the root get nothing in r, and with ip
    // set they still have to supply their share in s.
    allgatherv1<double>(gv::gather, s, sc, r, rc, d, rec, ip, TD, false, "smpi_gatherv_1d_real8",
                        "smpi_gatherv_1d_real8");
}

namespace {
// Hands out equal shares from the root. sendcount is the length of one share and not of the whole
// send buffer, so it has to equal recvcount.
void scatter(const void* send, i64 sendcount, void* recv, i64 recvcount, i64 type, const mpiparam& rec,
             std::string_view line, std::string_view err) {
    if (rec.comm == 0) return null_comm_line(rec, line);
    i64 ierr = 0;
    mpi::mpi_scatter(send, sendcount, type, recv, recvcount, type, rec.root, rec.comm, ierr);
    check(ierr, err);
}
} // namespace

void smpi_scatter_1d_integer(const i64* s, i64 sc, i64* r, i64 rc, const mpiparam& rec) {
    scatter(s, sc, r, rc, TI, rec, "smpi_scatter_1d_integer", "smpi_scatter_1d_integer");
}
// r is the place for the first of rc elements, so an rc of 1 fits a plain scalar.
void smpi_scatter_0d_integer(const i64* s, i64 sc, i64& r, i64 rc, const mpiparam& rec) {
    scatter(s, sc, &r, rc, TI, rec, "smpi_scatter_0d_integer", "smpi_scatter_1d_integer");
}
void smpi_scatterv_1d_real8(const double* s, const i64* c, const i64* d, double* r, i64 rc,
                            const mpiparam& rec, bool ip) {
    scatterv1(s, c, d, r, rc, rec, ip, TD, "smpi_scatterv_1d_real8", "smpi_scatterv_1d_real8");
}
void smpi_scatterv_1d_integer(const i64* s, const i64* c, const i64* d, i64* r, i64 rc, const mpiparam& rec,
                              bool ip) {
    scatterv1(s, c, d, r, rc, rec, ip, TI, "smpi_scatterv_1d_integer", "smpi_scatterv_1d_integer");
}
void smpi_scatterv_1d_integer8(const i64* s, const i64* c, const i64* d, i64* r, i64 rc, const mpiparam& rec,
                               bool ip) {
    scatterv1(s, c, d, r, rc, rec, ip, TI8, "smpi_scatterv_1d_integer8", "smpi_scatterv_1d_integer8");
}

void smpi_scatterv_2d_integer(section<const i64, 2> send, const i64* c, const i64* d, section<i64, 2> recv,
                              i64 rc, const mpiparam& rec, bool inplace) {
    if (rec.comm == 0) return null_comm_line(rec, "smpi_scatterv_2d_integer");
    const bool ip = inplace && rec.master;
    // The send section is packed on all ranks, although MPI reads it only at the root. Other ranks
    // must therefore pass a section that can be walked, or one without elements.
    packed<const i64, 2> s(send);
    if (ip) {
        // In place, recv is neither packed nor written, because the root's share stays in the send
        // section.
        scatterv_call(s.data(), c, d, TI, const_cast<void*>(mpi::in_place()), rc, rec,
                      "smpi_scatterv_1d_integer");
    } else {
        packed<i64, 2> r(recv);
        scatterv_call(s.data(), c, d, TI, r.data(), rc, rec, "smpi_scatterv_1d_integer");
        // Needed after the call for a receive section with gaps, where the share has so far
        // reached only the temporary.
        r.unpack();
    }
}

// ---- point-to-point
namespace {

// Sends count elements in a single message without regard to rec.maxlen. The receiver has to allow
// for the full count.
void send_call(const void* data, i64 count, i64 type, i64 dest, i64 tag, const mpiparam& rec,
               std::string_view err) {
    i64 ierr = 0;
    mpi::mpi_send(data, count, type, dest, tag, rec.comm, ierr);
    check(ierr, err);
}

// Each receive member keeps its own status block for the whole run.
void recv_call(std::int64_t* status, void* data, i64 count, i64 type, i64 source, i64 itag,
               const mpiparam& rec, i64* tag_out, std::string_view err, std::string_view mismatch) {
    i64 ierr = 0;
    mpi::mpi_recv(data, count, type, source, itag, rec.comm, status, ierr);
    check(ierr, err);
    // A caller that passes tag_out gets the tag that actually arrived, which is what makes a
    // wildcard itag useful. Without tag_out nobody would see a different tag, so it must equal
    // itag or the call goes to quitmpi with the mismatch text.
    if (tag_out) {
        *tag_out = status[1];
    } else if (status[1] != itag) {
        quitmpi(ierr, mismatch);
    }
}

} // namespace

// Declares a zeroed array that belongs to the function it stands in and keeps its contents between
// calls. Being static, it is shared by all threads that enter that function, so concurrent calls
// would overwrite each other's status.
#define QX_STATUS static std::int64_t status[mpi::status_size] = {}
void smpi_send_0d_integer(const i64& d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    send_call(&d, c, TI, dest, tag, rec, "smpi_send_0d_integer");
}
void smpi_send_1d_integer(const i64* d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    send_call(d, c, TI, dest, tag, rec, "smpi_send_1d_integer");
}
void smpi_send_2d_integer(section<const i64, 2> d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    // mpi_send may return only when the buffer can be reused, so it is enough for the temporary to
    // live until the end of this function.
    packed<const i64, 2> p(d);
    send_call(p.data(), c, TI, dest, tag, rec, "smpi_send_2d_integer");
}
void smpi_send_3d_integer(section<const i64, 3> d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    packed<const i64, 3> p(d);
    send_call(p.data(), c, TI, dest, tag, rec, "smpi_send_3d_integer");
}
void smpi_send_0d_real8(const double& d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    send_call(&d, c, TD, dest, tag, rec, "smpi_send_0d_real8");
}
void smpi_send_1d_real8(const double* d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    send_call(d, c, TD, dest, tag, rec, "smpi_send_1d_real8");
}
void smpi_send_2d_real8(section<const double, 2> d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    packed<const double, 2> p(d);
    send_call(p.data(), c, TD, dest, tag, rec, "smpi_send_2d_real8");
}
void smpi_send_0d_logical(const logical8& d, i64 c, i64 dest, i64 tag, const mpiparam& rec) {
    send_call(&d, c, TL, dest, tag, rec, "smpi_send_0d_logical");
}

// Pass a null t to insist on the tag itag, or a pointer to learn which tag arrived.
void smpi_recv_0d_integer(i64& d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    recv_call(status, &d, c, TI, src, itag, rec, t, "smpi_recv_0d_integer",
              "smp_recv_0d_integer: itag mismatch");
}
void smpi_recv_1d_integer(i64* d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    recv_call(status, d, c, TI, src, itag, rec, t, "smpi_recv_1d_integer",
              "smp_recv_1d_integer: itag mismatch");
}
void smpi_recv_2d_integer(array2<i64> d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    // Packing before the receive keeps the current values in the temporary. If the message is
    // shorter than the section, unpack() then leaves the remaining elements unchanged.
    packed<i64, 2> p(d);
    recv_call(status, p.data(), c, TI, src, itag, rec, t, "smpi_recv_2d_integer",
              "smp_recv_2d_integer: itag mismatch");
    p.unpack();
}
void smpi_recv_3d_integer(array3<i64> d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    packed<i64, 3> p(d);
    recv_call(status, p.data(), c, TI, src, itag, rec, t, "smpi_recv_3d_integer",
              "smp_recv_3d_integer: itag mismatch");
    // Runs only after the tag test in recv_call, so the caller's array is filled as the last step.
    p.unpack();
}
void smpi_recv_0d_real(double& d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    recv_call(status, &d, c, TD, src, itag, rec, t, "smpi_recv_0d_real", "smp_recv_0d_real: itag mismatch");
}
void smpi_recv_1d_real8(double* d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    recv_call(status, d, c, TD, src, itag, rec, t, "smpi_recv_1d_real8", "smp_recv_1d_real8: itag mismatch");
}
void smpi_recv_2d_real8(array2<double> d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    packed<double, 2> p(d);
    recv_call(status, p.data(), c, TD, src, itag, rec, t, "smpi_recv_2d_real8",
              "smp_recv_2d_real8: itag mismatch");
    p.unpack();
}
void smpi_recv_0d_logical(logical8& d, i64 c, i64 src, i64 itag, const mpiparam& rec, i64* t) {
    QX_STATUS;
    recv_call(status, &d, c, TL, src, itag, rec, t, "smpi_recv_0d_logical",
              "smp_recv_0d_logical: itag mismatch");
}

// ---- ring shifts
namespace {

// A shift by 0 is a local copy of equal counts (8-byte elements copied bit for bit).
template <class T>
void shift_zero(const T* send, i64 nsend, T* recv, i64 nrecv, std::string_view incompatible) {
    // The rank is its own partner here, so whatever it sends it must also receive in full; unequal
    // counts are treated as a caller's error and reported with the text given.
    if (nsend != nrecv) quit(incompatible);
    if (nsend <= 0) return;
    // memmove allows the two buffers to overlap or to be the same array, which memcpy would not.
    // The length is in bytes, hence the factor sizeof(T).
    std::memmove(recv, send, static_cast<std::size_t>(nsend) * sizeof(T));
}

// In C++ the remainder takes the sign of a, so callers add n first to stay out of the negative
// range. With 4 ranks, rank 0 and shift 1, the source is (0 - 1 + 4) % 4 = 3. The test for 0
// avoids a division by zero.
i64 ring_mod(i64 a, i64 n) {
    return n == 0 ? 0 : a % n;
}

// Sends an array to the rank shift places up the ring and receives from the rank as far down, in
// stages of at most rec.maxlen elements. It is collective: all ranks must call it with the same
// shift, since a shift of 0 returns before the reductions that the others would wait for.
template <class T>
void cyc_stages(std::int64_t* status, const T* send, i64 nsend, T* recv, i64 nrecv, i64 shift,
                const mpiparam& rec, i64 type, std::string_view err, std::string_view incompatible) {
    if (shift == 0) return shift_zero(send, nsend, recv, nrecv, incompatible);
    const i64 p = rec.nprocs;
    // Adding p once keeps the argument from going negative as long as the shift is no larger in
    // size than p.
    const i64 dest = ring_mod(rec.rank + shift + p, p);
    const i64 source = ring_mod(rec.rank - shift + p, p);
    i64 ierr = 0, maxsend = 0, maxrecv = 0;
    const i64 one = 1;
    // Ranks may have different counts, but each stage pairs a send with a receive around the whole
    // ring. Taking the largest count over all ranks makes everyone run the same number of stages,
    // even a rank with nothing left to move.
    mpi::mpi_allreduce(&nsend, &maxsend, one, mpi::t_integer8, mpi::op_max, rec.comm, ierr);
    mpi::mpi_allreduce(&nrecv, &maxrecv, one, mpi::t_integer8, mpi::op_max, rec.comm, ierr);
    const i64 m = std::max(maxsend, maxrecv);
    if (m == 0) return;
    const i64 ml = rec.maxlen;
    // Rounds up, so that a partly filled last stage is counted; ml must be positive.
    const i64 stages = (m + ml - 1) / ml;
    for (i64 j = 1; j <= stages; ++j) {
        const i64 o = (j - 1) * ml;
        // A rank whose data has run out takes part with length 0. With ml = 4 and nsend = 6, the
        // sends of three stages have lengths 4, 2 and 0; without the lower bound the third would
        // be -2.
        const i64 ns = std::max<i64>(0, std::min(ml, nsend - o));
        const i64 nr = std::max<i64>(0, std::min(ml, nrecv - o));
        // Keeps the one-based start inside the array once the data has run out. With ml = 4 and
        // nsend = 6, stage 3 has o = 8 and would start at 9, so it is held at 6. An empty array
        // gives 1, which is the base pointer itself.
        const i64 sfirst = std::min(o + 1, std::max<i64>(nsend, 1));
        const i64 rfirst = std::min(o + 1, std::max<i64>(nrecv, 1));
        // The tag carries the stage and the sender's rank, so the receiver must build it from
        // source. With p = 4 and shift 1, rank 1 sends stage 1 with 77 + 700 + 1 + 4 = 782, and
        // rank 2, whose source is 1, expects the same 782. Change both formulas together.
        const i64 stag = 77 + 700 * j + rec.rank + shift * p;
        const i64 rtag = 77 + 700 * j + source + shift * p;
        // Send and receive are one combined call. With separate blocking calls, all ranks of the
        // ring could wait in their sends at the same time.
        mpi::mpi_sendrecv(send + (sfirst - 1), ns, type, dest, stag, recv + (rfirst - 1), nr, type, source,
                          rtag, rec.comm, status, ierr);
        check(ierr, err);
    }
}

// Shifts in a single message, without stages and without first comparing counts over the ranks.
// Each nrecv must therefore be large enough for what the source sends.
void cyc_one(std::int64_t* status, const i64* send, i64 nsend, i64* recv, i64 nrecv, i64 shift,
             const mpiparam& rec) {
    // Tested before the size limit, so a local copy may be longer than rec.maxlen.
    if (shift == 0)
        return shift_zero(send, nsend, recv, nrecv,
                          "smpi_cycsendrecv_0d_integer: nsend incompatible with nrecv");
    const i64 p = rec.nprocs;
    const i64 dest = ring_mod(rec.rank + shift + p, p);
    const i64 source = ring_mod(rec.rank - shift + p, p);
    if (std::max(nsend, nrecv) > rec.maxlen)
        quit("error in smpi_cycsendrecv_0d_integer: buffer size > mpi%maxlen!");
    i64 ierr = 0;
    // As in cyc_stages, the send tag uses the own rank and the receive tag uses source. The values
    // equal those of its stage 1, because 77 + 700 is 777.
    mpi::mpi_sendrecv(send, nsend, TI, dest, 777 + rec.rank + shift * p, recv, nrecv, TI, source,
                      777 + source + shift * p, rec.comm, status, ierr);
    check(ierr, "smpi_cycsendrecv_0d_integer");
}

// Ring shift for sections of any rank: both sides are packed, shifted as flat sequences and the
// receiving side is written back. nsend and nrecv count packed elements and may not exceed the
// sizes of the sections.
template <class T, int N>
void cyc_n(std::int64_t* status, section<const T, N> send, i64 nsend, section<T, N> recv, i64 nrecv,
           i64 shift, const mpiparam& rec, i64 type, std::string_view err, std::string_view incompatible) {
    packed<const T, N> s(send);
    packed<T, N> r(recv);
    cyc_stages(status, s.data(), nsend, r.data(), nrecv, shift, rec, type, err, incompatible);
    // Also runs after a shift by 0 or an empty one. If nothing was received, it writes back the
    // values that were packed before.
    r.unpack();
}

// Labels shared by the array forms below. The names ending in _x hold the text used when a shift
// by 0 meets unequal counts.
constexpr std::string_view cyc_int = "smpi_cycsendrecv_1d_integer";
constexpr std::string_view cyc_int_x = "smpi_cycsendrecv_1d_integer: nsend incompatible with nrecv";
constexpr std::string_view cyc_r8 = "smpi_cycsendrecv_1d_real8";
constexpr std::string_view cyc_r8_x = "smpi_cycsendrecv_1d_real8: nsend incompatible with nrecv";
constexpr std::string_view cyc_r4 = "smpi_cycsendrecv_1d_real8_i4";
constexpr std::string_view cyc_r4_x = "smpi_cycsendrecv_1d_real8_i4: nsend incompatible with nrecv";

} // namespace

void smpi_cycsendrecv_0d_integer(const i64* s, i64 ns, i64* r, i64 nr, i64 sh, const mpiparam& rec) {
    QX_STATUS;
    cyc_one(status, s, ns, r, nr, sh, rec);
}
// Does the same work as the form above; it differs only in owning a separate status array.
void smpi_cycsendrecv_0d_i4(const i64* s, i64 ns, i64* r, i64 nr, i64 sh, const mpiparam& rec) {
    QX_STATUS;
    cyc_one(status, s, ns, r, nr, sh, rec);
}
void smpi_cycsendrecv_1d_integer(const i64* s, i64 ns, i64* r, i64 nr, i64 sh, const mpiparam& rec) {
    QX_STATUS;
    cyc_stages(status, s, ns, r, nr, sh, rec, TI, cyc_int, cyc_int_x);
}
void smpi_cycsendrecv_1d_i4(const i64* s, i64 ns, i64* r, i64 nr, i64 sh, const mpiparam& rec) {
    QX_STATUS;
    cyc_stages(status, s, ns, r, nr, sh, rec, TI, cyc_int, cyc_int_x);
}
// The const send section and the writable receive section may have different strides, since each
// is packed by itself.
void smpi_cycsendrecv_2d_integer(section<const i64, 2> s, i64 ns, array2<i64> r, i64 nr, i64 sh,
                                 const mpiparam& rec) {
    QX_STATUS;
    cyc_n(status, s, ns, r, nr, sh, rec, TI, cyc_int, cyc_int_x);
}
void smpi_cycsendrecv_2d_i4(section<const i64, 2> s, i64 ns, array2<i64> r, i64 nr, i64 sh,
                            const mpiparam& rec) {
    QX_STATUS;
    cyc_n(status, s, ns, r, nr, sh, rec, TI, cyc_int, cyc_int_x);
}
void smpi_cycsendrecv_1d_real8(const double* s, i64 ns, double* r, i64 nr, i64 sh, const mpiparam& rec) {
    QX_STATUS;
    cyc_stages(status, s, ns, r, nr, sh, rec, TD, cyc_r8, cyc_r8_x);
}
void smpi_cycsendrecv_2d_real8(section<const double, 2> s, i64 ns, array2<double> r, i64 nr, i64 sh,
                               const mpiparam& rec) {
    QX_STATUS;
    cyc_n(status, s, ns, r, nr, sh, rec, TD, cyc_r8, cyc_r8_x);
}
// Even for 3d sections the stages cut the flat column-major sequence, so a message may end in the
// middle of a column.
void smpi_cycsendrecv_3d_real8(section<const double, 3> s, i64 ns, array3<double> r, i64 nr, i64 sh,
                               const mpiparam& rec) {
    QX_STATUS;
    cyc_n(status, s, ns, r, nr, sh, rec, TD, cyc_r8, cyc_r8_x);
}
// The elements are doubles as in the plain form; only the labels differ, so errors can be told
// apart in the output.
void smpi_cycsendrecv_1d_real8_i4(const double* s, i64 ns, double* r, i64 nr, i64 sh, const mpiparam& rec) {
    QX_STATUS;
    cyc_stages(status, s, ns, r, nr, sh, rec, TD, cyc_r4, cyc_r4_x);
}
void smpi_cycsendrecv_2d_real8_i4(section<const double, 2> s, i64 ns, array2<double> r, i64 nr, i64 sh,
                                  const mpiparam& rec) {
    QX_STATUS;
    cyc_n(status, s, ns, r, nr, sh, rec, TD, cyc_r4, cyc_r4_x);
}
void smpi_cycsendrecv_3d_real8_i4(section<const double, 3> s, i64 ns, array3<double> r, i64 nr, i64 sh,
                                  const mpiparam& rec) {
    QX_STATUS;
    cyc_n(status, s, ns, r, nr, sh, rec, TD, cyc_r4, cyc_r4_x);
}
#undef QX_STATUS

} // namespace qx::smpi
