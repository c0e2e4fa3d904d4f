/*
 * Builds natural orbitals by diagonalising the density in a symmetrically orthogonalised basis and
 * carries them to the printout, to data groups or to a scratch file. nomake does the linear
 * algebra; mknatu wraps it and takes either the analysis route, with printout and groups, or the
 * scratch route, with four unformatted records. read_naoscr is the counterpart of the scratch
 * route and depends on the same record order. The descending occupations set up in nomake are what
 * lets mknatu cut off the kept orbitals as leading columns.
 */
#include "lmolib/natural_orbitals.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <span>

#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"
#include "orvexlib/scf_print.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilmod/occupations_out.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
inline std::size_t sz(i64 v) {
    return static_cast<std::size_t>(v);
}

// Eigenvalues (ascending) and eigenvectors (in a, column-major) of the symmetric n x n matrix a.
std::vector<double> symmetric_eigen(std::vector<double>& a, i64 n, const char* what) {
    std::vector<double> w(sz(n));
    if (n == 0) return w;
    i64 info = 0;
    double q = 0.0;
    // The call with a work length of -1 only asks dsyev for its best workspace size, returned in
    // q; the matrix is not touched until the second call.
    dsyev('V', 'L', n, a.data(), n, w.data(), &q, -1, info);
    std::vector<double> work(sz(std::max<i64>(1, static_cast<i64>(q))));
    dsyev('V', 'L', n, a.data(), n, w.data(), work.data(), static_cast<i64>(work.size()), info);
    if (info != 0) quit(std::string("nomake: diagonalisation of ") + what + " failed");
    return w;
}

// U f(s) U^T for the eigen-decomposition (u, s).
std::vector<double> matrix_function(const std::vector<double>& u, const std::vector<double>& s, i64 n,
                                    double (*f)(double)) {
    // Column k of us becomes f(s_k) u_k, so one product with U^T gives the sum of f(s_k) u_k
    // u_k^T. The scaling needs a copy because u itself is the right factor.
    std::vector<double> us(u), r(sz(n * n), 0.0);
    for (i64 k = 0; k < n; ++k)
        dscal(n, f(s[sz(k)]), &us[sz(k * n)], 1);
    if (n > 0) dgemm('N', 'T', n, n, n, 1.0, us.data(), n, u.data(), n, 0.0, r.data(), n);
    return r;
}
} // namespace

natural_orbitals_result nomake(const std::vector<double>& s, const std::vector<double>& d, i64 n, bool print,
                               std::ostream& out) {
    if (print) out << "\n CONSTRUCTING NATURAL ORBITALS ...\n\n";
    if (print) fput(out, "(2a)", "    irrep  ", "a   ");
    natural_orbitals_result r;
    // With no functions the vectors stay empty and the sums zero; returning here keeps front() and
    // occ[0] below away from empty vectors.
    if (n == 0) return r;
    std::vector<double> u(s);
    const std::vector<double> sv = symmetric_eigen(u, n, "the overlap");
    // The eigenvalues ascend, so testing the first covers them all. The test has to precede the
    // inverse square root, which would otherwise divide by zero or take the root of a negative
    // number.
    if (sv.front() <= 0.0) quit("nomake: the overlap matrix is not positive definite");
    const auto half = matrix_function(u, sv, n, [](double x) { return std::sqrt(x); });
    const auto mhalf = matrix_function(u, sv, n, [](double x) { return 1.0 / std::sqrt(x); });
    std::vector<double> t(sz(n * n)), a(sz(n * n));
    dgemm('N', 'N', n, n, n, 1.0, d.data(), n, half.data(), n, 0.0, t.data(), n);
    dgemm('N', 'N', n, n, n, 1.0, half.data(), n, t.data(), n, 0.0, a.data(), n);
    // The trace has to be taken now, since the diagonalisation below replaces a by its
    // eigenvectors.
    for (i64 i = 0; i < n; ++i)
        r.trace += a[sz(i * n + i)];
    if (print) fput(out, "(a,f18.12)", "      tr[ S**1/2 D S**1/2 ] :", r.trace);
    std::vector<double> w = symmetric_eigen(a, n, "S**1/2 D S**1/2");
    std::vector<double> c(sz(n * n));
    dgemm('N', 'N', n, n, n, 1.0, mhalf.data(), n, a.data(), n, 0.0, c.data(), n);
    // descending occupations; a stable order keeps degenerate NOs as the diagonaliser returned them
    std::vector<i64> idx(sz(n));
    std::iota(idx.begin(), idx.end(), 0);
    // The eigenvalues come ascending, so w = (0.1, 0.9, 2.0) gives idx = (2, 1, 0). Occupations
    // and columns are then copied through the same idx, which keeps each orbital with its
    // occupation.
    std::stable_sort(idx.begin(), idx.end(), [&](i64 x, i64 y) { return w[sz(x)] > w[sz(y)]; });
    r.occ.resize(sz(n));
    r.cno.resize(sz(n * n));
    for (i64 k = 0; k < n; ++k) {
        r.occ[sz(k)] = w[sz(idx[sz(k)])];
        std::copy_n(&c[sz(idx[sz(k)] * n)], n, &r.cno[sz(k * n)]);
        r.sum_sq += r.occ[sz(k)] * r.occ[sz(k)];
    }
    if (print) {
        fput(out, "(a,f18.12)", "        occupation of NO's  :", r.occ[0]);
        for (i64 k = 1; k < n; ++k)
            fput(out, "(29x,f18.12)", r.occ[sz(k)]);
        fput(out, "(a,f18.12)",
             "    Sum(occupation of NO's) :", std::accumulate(r.occ.begin(), r.occ.end(), 0.0));
    }
    return r;
}

i64 electron_count(const std::vector<double>& occ) {
    return static_cast<i64>(std::llround(std::accumulate(occ.begin(), occ.end(), 0.0)));
}

// One electron of each spin in the same orbital has Q = 4 and gives 0 + 2 - 2 = 0; two alpha
// electrons in two orbitals have Q = 2 and give 1 + 2 - 1 = 2, the triplet value.
double natural_s_squared(i64 na, i64 nb, double sum_sq) {
    const double dn = static_cast<double>(na - nb);
    return 0.25 * dn * dn + static_cast<double>(na + nb) - 0.5 * sum_sq;
}

void print_natural_s_squared(i64 na, i64 nb, double sum_sq, std::ostream& out) {
    out << '\n' << lstr("<S*S>", natural_s_squared(na, nb, sum_sq));
}

namespace {

std::vector<double> packed_lower(const std::vector<double>& a, i64 n) {
    std::vector<double> p(sz(n * (n + 1) / 2));
    if (n > 0) sqtoh(n, a.data(), p.data());
    return p;
}

// Each call writes one record, also for a count of zero, so the number of records does not depend
// on how many NOs are kept.
void write_reals(i64 unit, const double* v, i64 count) {
    fio::record_writer w;
    w.put(std::span<const double>(v, sz(count)));
    if (fio::write_record(unit, w.bytes()) != 0) quit("mknatu: cannot write the scratch file naoscr");
}

// $natural orbital occupation in the file natural: the group replaced, the rest of the file kept.
void write_occupation_group(const std::string& natural, const std::vector<double>& occ, i64 n,
                            std::ostream& out) {
    i64 iunit = file_utils::getunit(natural), itmp = file_utils::getunit("tmp.output");
    i64 count = 0;
    plisch(iunit, itmp, 0, count, natural, "$natural orbital occupation");
    fio::write_text(itmp, "$natural orbital occupation\n");
    wrobdf({"a"}, {n}, occ.data(), 1.0e-12, 1, itmp, out);
    plumm(iunit, itmp);
    file_utils::releaseunit(iunit);
    file_utils::releaseunit(itmp);
}

} // namespace

mknatu_result mknatu(const mknatu_input& in, std::ostream& out) {
    mknatu_result r;
    // The refusal comes before the scratch file is opened, so a refused run does not replace
    // naoscr and returns an empty result.
    if (in.nsets >= 3) {
        fput(out, "(1x,2a)", "Computation of NOs not implemented ", "for this restricted open shell case");
        r.refused = true;
        return r;
    }
    const i64 n = in.n;
    i64 unit = -1;
    if (in.scratch) {
        unit = file_utils::open_seq(in.naoscr, {.form = "unformatted", .status = "replace"});
        write_reals(unit, packed_lower(in.s, n).data(), n * (n + 1) / 2);
        write_reals(unit, packed_lower(in.d, n).data(), n * (n + 1) / 2);
    }
    r.no = nomake(in.s, in.d, n, in.print, out);
    if (in.print) print_natural_s_squared(in.na, in.nb, r.no.sum_sq, out);
    if (in.scratch) {
        // descending occupations: the kept NOs are the leading columns
        i64 k = 0;
        // With occupations (2.0, 1.0, 1e-9) and the threshold 1e-7, k stops at 2, and the records
        // hold 2 occupations and 2n coefficients. r.no still returns all n NOs.
        while (k < n && r.no.occ[sz(k)] > in.threshold)
            ++k;
        write_reals(unit, r.no.occ.data(), k);
        write_reals(unit, r.no.cno.data(), k * n);
        file_utils::releaseunit(unit);
        r.count = k;
        return r;
    }
    if (n == 0) return r;
    // the NOs in the SAO layout of the orbital printout: one irrep "a", every coefficient shown
    scf::sao_blocks blocks;
    blocks.n = {n};
    blocks.deg = {1};
    blocks.labels = {"a"};
    scf::mosao_input p;
    p.blocks = &blocks;
    // No orbital energies exist for the NOs here, so the occupations fill the energy slot as well.
    p.eig = r.no.occ.data();
    p.occ = r.no.occ.data();
    p.coef = r.no.cno.data();
    // Half the electron count, rounded up: 3 alpha and 2 beta electrons give 3.
    p.nocc = {(in.na + in.nb + 1) / 2};
    p.ldocc = n;
    p.title = 3;
    p.full = true;
    p.lplus1 = in.lplus1.size() == sz(n) ? in.lplus1.data() : nullptr;
    out << scf::mosao(p);
    write_occupation_group(in.natural, r.no.occ, n, out);
    moout_args a;
    a.icntrl = 1;
    a.control = in.control;
    a.nwomo = n;
    a.nwosu = n * n;
    a.nmos = {n};
    a.format = in.format;
    a.kind = 6;
    a.group = "$natural orbitals ";
    mo_lists lists;
    moout(a, mo_irreps{{"a"}, {n}}, lists, r.no.occ, r.no.cno, out);
    return r;
}

naoscr_records read_naoscr(const std::string& file, i64 n) {
    naoscr_records r;
    i64 unit = file_utils::open_seq(file, {.form = "unformatted", .status = "old"});
    std::vector<std::byte> rec;
    const auto fail = [&](const char* message) {
        file_utils::releaseunit(unit);
        quit(message);
    };
    const auto next = [&](std::vector<double>& v, bool whole_columns) {
        if (fio::read_record(unit, rec) != 0) fail("naoscr: the scratch file of the natural orbitals is short");
        const std::size_t m = rec.size() / sizeof(double);
        // The test n > 0 guards the remainder against division by zero. The number of kept NOs is
        // not known beforehand; it follows from the length of the occupation record.
        if (rec.size() % sizeof(double) != 0 || (whole_columns && n > 0 && m % sz(n) != 0))
            fail("naoscr: a record of the scratch file of the natural orbitals has a wrong length");
        v.resize(m);
        fio::record_reader(rec).get(std::span<double>(v));
    };
    next(r.s, false);
    next(r.d, false);
    next(r.occ, false);
    next(r.coef, true);
    file_utils::releaseunit(unit, "delete");
    const std::size_t tri = sz(n * (n + 1) / 2);
    // For n = 2 and one kept NO the lengths must be 3, 3, 1 and 2. The file is already deleted at
    // this point, also when the lengths do not fit.
    if (r.s.size() != tri || r.d.size() != tri || r.coef.size() != r.occ.size() * sz(n))
        quit("naoscr: the records of the scratch file of the natural orbitals do not fit together");
    return r;
}

} // namespace qx
