/*
 * Copies keyword records from the root process to the others of a communicator, one MPI broadcast
 * per field. Four helpers cover integer, real, logical and text fields; a function per keyword
 * type strings them together, and mpi_bcast_vcontrol applies these to each registered member. A
 * broadcast is collective, so the processes must make the same calls in the same order with the
 * same root. The first nonzero error code goes to quitmpi with a message naming the field.
 */
#include "pdummylib/keyword_bcast.hpp"

#include "pdummylib/mpi.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/text.hpp"

#include <variant>

namespace qx::type_keyword {

namespace {

using i64 = std::int64_t;

// v is input on the root and is overwritten on the other processes.
void bcast_int(i64& v, i64 root, i64 comm, const char* msg) {
    i64 ierr = 0;
    mpi::mpi_bcast(&v, 1, mpi::t_integer, root, comm, ierr);
    if (ierr != 0) quitmpi(ierr, msg);
}
void bcast_real(double& v, i64 root, i64 comm, const char* msg) {
    i64 ierr = 0;
    mpi::mpi_bcast(&v, 1, mpi::t_double, root, comm, ierr);
    if (ierr != 0) quitmpi(ierr, msg);
}
void bcast_log(bool& v, i64 root, i64 comm, const char* msg) {
    // The flag travels as a logical8 because the buffer must match the size of t_logical, which a
    // C++ bool need not do. The root converts its value back as well, which leaves it unchanged.
    mpi::logical8 l = mpi::lof(v);
    i64 ierr = 0;
    mpi::mpi_bcast(&l, 1, mpi::t_logical, root, comm, ierr);
    if (ierr != 0) quitmpi(ierr, msg);
    v = mpi::ltest(l);
}
void bcast_text(std::string& v, i64 root, i64 comm, const char* msg) {
    // The broadcast moves exactly text_width characters, so receivers need a buffer of that size
    // before the call, whatever their string held. The text stays padded afterwards, on the root
    // too, so readers must allow for trailing blanks.
    v = pad_to(v, text_width);
    i64 ierr = 0;
    mpi::mpi_bcast(v.data(), static_cast<i64>(text_width), mpi::t_character, root, comm, ierr);
    if (ierr != 0) quitmpi(ierr, msg);
}

} // namespace

// The value is sent whether or not isread is set, so defaults reach the other processes as well.
// The order of the fields is part of the exchange: swapping two calls must take effect on all
// processes at once.
void mpi_bcast_ikeyword(ikeyword& k, i64 root, i64 comm) {
    bcast_int(k.value, root, comm, "mpi_bcast of ikeyword%value in mpi_bcast_ikeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of ikeyword%isread in mpi_bcast_ikeyword.");
}
void mpi_bcast_rkeyword(rkeyword& k, i64 root, i64 comm) {
    bcast_real(k.value, root, comm, "mpi_bcast of rkeyword%value in mpi_bcast_rkeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of rkeyword%isread in mpi_bcast_rkeyword.");
}
void mpi_bcast_lkeyword(lkeyword& k, i64 root, i64 comm) {
    bcast_log(k.value, root, comm, "mpi_bcast of lkeyword%value in mpi_bcast_lkeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of lkeyword%isread in mpi_bcast_lkeyword.");
}
void mpi_bcast_ckeyword(ckeyword& k, i64 root, i64 comm) {
    bcast_text(k.value, root, comm, "mpi_bcast of ckeyword%value in mpi_bcast_ckeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of ckeyword%isread in mpi_bcast_ckeyword.");
}
// The types with isset send it last, as a third broadcast; leaving it out would let the flag
// differ between processes.
void mpi_bcast_likeyword(likeyword& k, i64 root, i64 comm) {
    bcast_int(k.value, root, comm, "mpi_bcast of likeyword%value in mpi_bcast_likeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of likeyword%isread in mpi_bcast_likeyword.");
    bcast_log(k.isset, root, comm, "mpi_bcast of likeyword%isset in mpi_bcast_likeyword.");
}
void mpi_bcast_lrkeyword(lrkeyword& k, i64 root, i64 comm) {
    bcast_real(k.value, root, comm, "mpi_bcast of lrkeyword%value in mpi_bcast_lrkeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of lrkeyword%isread in mpi_bcast_lrkeyword.");
    bcast_log(k.isset, root, comm, "mpi_bcast of lrkeyword%isset in mpi_bcast_lrkeyword.");
}
void mpi_bcast_lckeyword(lckeyword& k, i64 root, i64 comm) {
    bcast_text(k.value, root, comm, "mpi_bcast of lckeyword%value in mpi_bcast_lckeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of lckeyword%isread in mpi_bcast_lckeyword.");
    bcast_log(k.isset, root, comm, "mpi_bcast of lckeyword%isset in mpi_bcast_lckeyword.");
}
// Carries a text field beside the integer, so line comes back padded to text_width on each
// process.
void mpi_bcast_ickeyword(ickeyword& k, i64 root, i64 comm) {
    bcast_int(k.value, root, comm, "mpi_bcast of keyword%value in mpi_bcast_ickeyword.");
    bcast_log(k.isread, root, comm, "mpi_bcast of keyword%isread in mpi_bcast_ickeyword.");
    bcast_text(k.line, root, comm, "mpi_bcast of keyword%line in mpi_bcast_ickeyword.");
}

} // namespace qx::type_keyword

namespace qx::virtualcontrol {

namespace {

using i64 = std::int64_t;

// Merges several lambdas into one visitor whose call operator is picked by argument type; the
// deduction guide below lets the braces name no template arguments.
template <class... F> struct overload : F... { using F::operator()...; };
template <class... F> overload(F...) -> overload<F...>;

} // namespace

void mpi_bcast_vcontrol(vcontrol& v, i64 root, i64 comm) {
    using namespace type_keyword;
    // Neither names nor counts are sent, so registrations() must list the same members in the same
    // order on each process; otherwise one keyword's data would land in another or the calls would
    // not match.
    for (const auto& r : registrations()) {
        // Each record holds a pointer to a member of vcontrol, and its type selects the lambda;
        // v.*p is then the keyword itself. A new keyword type in the variant needs a lambda here,
        // or std::visit does not compile.
        std::visit(overload{
                       [&](ikeyword vcontrol::*p) { mpi_bcast_ikeyword(v.*p, root, comm); },
                       [&](rkeyword vcontrol::*p) { mpi_bcast_rkeyword(v.*p, root, comm); },
                       [&](lkeyword vcontrol::*p) { mpi_bcast_lkeyword(v.*p, root, comm); },
                       [&](ckeyword vcontrol::*p) { mpi_bcast_ckeyword(v.*p, root, comm); },
                       [&](likeyword vcontrol::*p) { mpi_bcast_likeyword(v.*p, root, comm); },
                       [&](lrkeyword vcontrol::*p) { mpi_bcast_lrkeyword(v.*p, root, comm); },
                       [&](lckeyword vcontrol::*p) { mpi_bcast_lckeyword(v.*p, root, comm); },
                       [&](ickeyword vcontrol::*p) { mpi_bcast_ickeyword(v.*p, root, comm); },
                   },
                   r.record);
    }
}

} // namespace qx::virtualcontrol
