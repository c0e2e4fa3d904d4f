/*
 * Builds the closed-shell density from the orbitals, obtains its exchange matrix through the
 * caller's callback and writes the transformed orbitals to a file. The data are stored irrep by
 * irrep, with packed triangles for density and exchange and square blocks for coefficients, so the
 * running offsets must advance in the same irrep order in each loop. sorek changes the caller's
 * coef and density in place.
 */
#include "orvexlib/sore.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilmod/mo_vectors.hpp"

namespace qx {

void mkuxk(std::int64_t n, const double* u, const double* k, double* x) {
    if (n <= 0) return;
    std::vector<double> full(static_cast<std::size_t>(n * n));
    htosq(n, full.data(), k);
    // The factor 0.0 makes dgemm ignore the old contents of x; x must not overlap u.
    dgemm('N', 'N', n, n, n, -1.0, u, n, full.data(), n, 0.0, x, n);
}

void sorek(const sorek_input& in, std::ostream& out) {
    if (in.nd != 1) quit("sorek only for closed-shell");
    if (in.parallel) quit("sorek not parallelized!");
    // The signs have to be settled before the transformation: the density is quadratic in each
    // orbital and does not notice a flip, but a column of X changes sign with its orbital.
    rotmo(in.coef, in.n, in.reducible_pairs, in.labels);

    // Lengths over all irreps: for n = {2, 3}, nt = 3 + 6 = 9, nsq = 4 + 9 = 13 and nmo = 5.
    std::int64_t nt = 0, nsq = 0, nmo = 0;
    for (std::int64_t n : in.n) {
        nt += n * (n + 1) / 2;
        nsq += n * n;
        nmo += n;
    }
    // the density of the orbitals, per irrep
    std::int64_t toff = 0, coff = 0, ooff = 0;
    for (std::int64_t n : in.n) {
        double* d = in.density + toff;
        const double* c = in.coef + coff;
        for (std::int64_t p = 1; p <= n; ++p)
            for (std::int64_t q = 1; q <= p; ++q) {
                double s = 0;
                // Orbital k is column k of the block, so c[k * n + p - 1] is its coefficient at
                // SAO p. Off-diagonal elements are stored once and not doubled.
                for (std::int64_t k = 0; k < n; ++k)
                    s += in.occ[ooff + k] * c[k * n + p - 1] * c[k * n + q - 1];
                d[p * (p - 1) / 2 + q - 1] = s;
            }
        toff += n * (n + 1) / 2;
        coff += n * n;
        ooff += n;
    }
    const std::vector<double> density(in.density, in.density + nt);
    std::vector<double> k(static_cast<std::size_t>(nt), 0.0);
    in.exchange(density, k);
    // The callback gets k by reference and may resize it; the offsets below rely on nt words.
    if (k.size() != std::size_t(nt)) quit("sorek: exchange matrix of the wrong size");

    const mpiparam one_process;
    std::vector<double> kmo(static_cast<std::size_t>(nt), 0.0), x(static_cast<std::size_t>(nsq), 0.0);
    toff = coff = 0;
    for (std::int64_t n : in.n) {
        if (n <= 0) continue;
        // Leaves C^T K C of this irrep in kmo, which mkuxk multiplies by -C from the left.
        tritrn(n, n, kmo.data() + toff, k.data() + toff, in.coef + coff, -1, one_process);
        mkuxk(n, in.coef + coff, kmo.data() + toff, x.data() + coff);
        toff += n * (n + 1) / 2;
        coff += n * n;
    }

    // a fresh file holding only the group
    {
        std::int64_t u = file_utils::open_seq(in.file, {.form = "formatted", .status = "replace"});
        fio::write_text(u, "$end\n");
        // The unit is given back before moout receives the same file by name.
        file_utils::releaseunit(u);
    }
    moout_args a;
    a.control = in.file;
    a.nwomo = nmo;
    a.nwosu = nsq;
    a.nmos = in.n;
    a.format = in.format;
    a.kind = 6;
    a.group = "$MOs_intermediate ";
    mo_irreps irr{in.labels, in.n};
    mo_lists lists;
    moout(a, irr, lists, std::vector<double>(static_cast<std::size_t>(nmo), 0.0), x, out);
}

} // namespace qx
