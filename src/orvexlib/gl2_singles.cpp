/*
 * Computes the singles part of the GL2 correlation energy from a density read off a work file,
 * then prints and stores the results. singl2_compute sums the density records, gets the exact and
 * semi-local exchange matrices from two callbacks, transforms their difference to the MO basis and
 * adds up squared occupied-virtual elements over energy differences. Irreps lie one after the
 * other in every array, so running offsets tie the blocks together. singl2 wraps this with
 * singl2_print and a text file holding the transformed matrix.
 */
#include "orvexlib/gl2_singles.hpp"

#include <cmath>
#include <ostream>
#include <span>

#include "algebralib/packed_products.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
constexpr const char* rule = " -----------------------------------------------    ";
}

gl2_result singl2_compute(const gl2_input& in, const gl2_operators& ops) {
    if (in.nd > 2 || (in.nd == 2 && !in.uhf)) quit(" Spin restricted  open shell GL2 not implemented");
    if (in.nd < 1) quit("singl2: no density set");
    const std::int64_t nd = in.nd, nt = in.nt, len = nd * nt;
    gl2_result r;

    // The converged density: the weighted records of the density work file, the last one with weight 1.
    std::vector<double> d(static_cast<std::size_t>(len), 0.0), buf(static_cast<std::size_t>(len));
    if (in.nrec > 1 && in.weights.size() < std::size_t(in.nrec - 1))
        quit("singl2: fewer weights than density records");
    fio::rewind(in.density_unit);
    for (std::int64_t k = 1; k <= in.nrec; ++k) {
        getvec(in.density_unit, buf, len);
        // With three records the sum is weights[0] times the first, plus weights[1] times the
        // second, plus the third unscaled.
        const double w = k < in.nrec ? in.weights[std::size_t(k - 1)] : 1.0;
        for (std::int64_t j = 0; j < len; ++j)
            d[std::size_t(j)] += w * buf[std::size_t(j)];
    }

    // both operators see the densities as the records hold them
    const std::vector<double> d0 = d;
    // The callbacks get the vector itself and could resize it, so its length is checked before it
    // is indexed.
    std::vector<double> op(static_cast<std::size_t>(len), 0.0);
    ops.exact_exchange(d0, op);
    if (op.size() != std::size_t(len)) quit("singl2: exact exchange of the wrong size");
    // two sets: total and spin density become the alpha and beta densities
    if (nd == 2)
        for (std::int64_t j = 0; j < nt; ++j) {
            // Both values are read before either is overwritten: total 3 and spin 1 give alpha 2
            // and beta 1. The semi-local callback still needs total and spin, which is why it gets
            // the copy d0.
            const double t = d[std::size_t(j)], s = d[std::size_t(nt + j)];
            d[std::size_t(j)] = 0.5 * (t + s);
            d[std::size_t(nt + j)] = 0.5 * (t - s);
        }
    std::int64_t off = 0;
    for (std::size_t i = 0; i < in.n.size(); ++i) {
        const std::int64_t n = in.n[i];
        // An empty irrep takes no storage, so skipping it without moving the offset is right.
        if (n <= 0) continue;
        const double g = double(in.deg[i]);
        for (std::int64_t s = 0; s < nd; ++s) {
            const double* ds = d.data() + s * nt + off;
            const double* ks = op.data() + s * nt + off;
            double e = 0;
            for (std::int64_t p = 1; p <= n; ++p)
                for (std::int64_t q = 1; q <= p; ++q) {
                    const std::size_t k = std::size_t(p * (p - 1) / 2 + q - 1);
                    // This is half the trace of density times exchange over a packed triangle: an
                    // off-diagonal element stands for two equal ones, so its factor is 1 instead
                    // of 0.5. For n = 2 the sum is 0.5 d11 k11 + d21 k21 + 0.5 d22 k22.
                    e += (p == q ? 0.5 : 1.0) * ds[k] * ks[k];
                }
            r.exact += g * e;
        }
        off += n * (n + 1) / 2;
    }
    // The sign may change only after the exact exchange energy has been summed from op.
    for (double& x : op)
        x = -x;

    std::vector<double> vx(static_cast<std::size_t>(len), 0.0);
    const gl2_semilocal sl = ops.semilocal_exchange(d0, vx);
    if (vx.size() != std::size_t(len)) quit("singl2: exchange potential of the wrong size");
    r.semilocal = sl.energy;
    r.electrons = sl.electrons;
    r.spin = sl.spin;
    for (std::int64_t j = 0; j < len; ++j)
        op[std::size_t(j)] += vx[std::size_t(j)]; // V_x - K

    // The singles sum; the MO-basis matrices take the density's place.
    const mpiparam one_process;
    off = 0;
    // off counts triangle elements, coff square coefficient blocks and ooff orbitals. After irreps
    // of 2 and 3 orbitals they stand at 9, 13 and 5.
    std::int64_t coff = 0, ooff = 0;
    for (std::size_t i = 0; i < in.n.size(); ++i) {
        const std::int64_t n = in.n[i];
        if (n <= 0) continue;
        double sum = 0;
        for (std::int64_t s = 0; s < nd; ++s) {
            const double* c = in.coef[s] + coff;
            const double* eps = in.eig[s] + ooff;
            const double* occ = in.occ[s] + ooff;
            // Only the number of occupied orbitals is kept, so the loops below rely on these
            // coming first within each irrep. If none or all are occupied, the irrep adds nothing.
            std::int64_t nocc = 0;
            for (std::int64_t k = 0; k < n; ++k)
                if (occ[k] > in.threshold) ++nocc;
            double* b = d.data() + s * nt + off;
            tritrn(n, n, b, op.data() + s * nt + off, c, -1, one_process);
            for (std::int64_t a = nocc + 1; a <= n; ++a)
                for (std::int64_t j = 1; j <= nocc; ++j) {
                    // Negative when the virtual orbital lies higher, so such a pair lowers the
                    // energy. The test below stops the run before a division by nearly zero, even
                    // if the matrix element itself vanishes.
                    const double de = eps[j - 1] - eps[a - 1];
                    if (std::fabs(de) < 1e-12) {
                        std::string msg = fstr("(a,i5,a,i5,a,i5,a)", " GL2 singles: occupied orbital", j,
                                               " and virtual orbital", a, " of irrep", std::int64_t(i) + 1,
                                               " have equal energies");
                        msg.pop_back();
                        quit(msg);
                    }
                    // Since a > j, the element lies in the stored lower triangle: a = 3, j = 1
                    // gives index 3. Being squared, it does not depend on the sign chosen for the
                    // difference.
                    const double bai = b[a * (a - 1) / 2 + j - 1];
                    sum += bai * bai / de;
                }
        }
        r.singles += double(in.deg[i]) * sum;
        off += n * (n + 1) / 2;
        coff += n * n;
        ooff += n;
    }
    // The sums above used V_x - K; the result is handed out with the opposite sign.
    for (double& x : d)
        x = -x; // C^T (K - V_x) C
    r.offdiag = std::move(d);
    return r;
}

std::string singl2_print(const gl2_result& r, bool uhf) {
    std::string out = fstr("(/,/,1x,a)", rule);
    out += fstr("(1x,a)", "    GL2 Single Excitations Correlation Energy       ");
    out += fstr("(1x,a)", rule);
    out += fstr("(/,a,f17.10)", " Exact exchange energy       : ", r.exact);
    out += fstr("(a,f17.10)", " Semi-local exchange energy  : ", r.semilocal);
    out += fstr("(1x,a)", rule);
    if (uhf)
        out += fstr("(a,g17.11,a,g17.11)", "  Na =", 0.5 * (r.electrons + r.spin),
                    "        Nb =", 0.5 * (r.electrons - r.spin));
    else
        out += fstr("(a,g17.11)", " N =", r.electrons);
    out += fstr("(/,a,f17.10)", " Singles contribution to GL2 correlation energy:", r.singles);
    out += fstr("(1x,a)", rule);
    return out;
}

void singl2(const gl2_input& in, const gl2_operators& ops, std::ostream& out, const std::string& file) {
    const gl2_result r = singl2_compute(in, ops);
    out << singl2_print(r, in.uhf);
    // The file is opened only after the computation, so a stop in singl2_compute leaves an
    // existing file as it was.
    std::int64_t unit = file_utils::open_seq(file, {.form = "formatted", .status = "replace"});
    std::vector<fitem> items;
    for (std::int64_t s = 0; s < in.nd; ++s) {
        // Clearing the list for each set gives every set a record of its own.
        items.clear();
        for (std::int64_t j = 0; j < in.nt; ++j)
            items.emplace_back(r.offdiag[std::size_t(s * in.nt + j)]);
        fio::write_text(unit, list_write(items));
    }
    file_utils::releaseunit(unit, "keep");
}

} // namespace qx
