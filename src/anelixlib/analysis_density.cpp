/*
 * Orbital coefficients and occupations become packed densities over Cartesian functions in two
 * steps: mkdmat builds the per-irrep triangles, and densao carries them to the Cartesian triangle.
 * The entry point runs this chain once for a restricted calculation and once per spin otherwise,
 * then combines the spins into total and difference. Two independent helpers read packed triangles
 * from a unit and apply a sparse transformation to the columns of a matrix.
 */
#include "anelixlib/analysis_density.hpp"

#include "calculation/density_matrices.hpp"
#include "symlib/transfers.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace qx {

namespace {
using i64 = std::int64_t;
// Turns a signed index into a container index; it must not be negative, since it would wrap to a
// huge value.
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}
} // namespace

std::vector<double> sao_density(const calculation& c, const mo_set& mo, const std::vector<double>& electrons) {
    if (mo.empty()) quit("analysis densities: no orbitals to analyse");
    const i64 nirrep = i64(c.nsao.size());
    std::vector<double> d(z(c.nsao_packed), 0.0);
    mkdmat(mo.coef.data(), d.data(), electrons.data(), c.nsao.data(), c.nsao_packed, nirrep, c.nsao_total,
           nullptr, 1, 0);
    return d;
}

std::vector<double> sao_to_cartesian_density(const calculation& c, std::vector<double> sao) {
    // A spherical basis keeps its SAOs over the Cartesian functions in saocao, a Cartesian one in saoao.
    const saoaotran& t = c.spherical ? c.sao.saocao : c.sao.saoao;
    const i64 n = c.ncart();
    // Offset of each packed row counted from 0, with one extra entry that is the length of the
    // whole triangle: n = 3 gives 0, 1, 3, 6.
    std::vector<i64> rowoff(z(n + 1));
    for (i64 k = 0; k <= n; ++k)
        rowoff[z(k)] = k * (k + 1) / 2;
    std::vector<i64> shellsize(z(c.view.nshell()));
    // Shells are numbered from 1 in the view, their sizes stored from 0.
    for (i64 s = 1; s <= c.view.nshell(); ++s)
        shellsize[z(s - 1)] = c.view[s].cartesian_size();
    std::vector<double> ao(z(rowoff[z(n)]), 0.0);
    // the analyses ask for their densities without a stream; a symmetry warning goes to unit 6's
    densao(sao.data(), ao.data(), t, c.nsao.data(), c.irreps, c.group.irdim.data(), rowoff.data(),
           shellsize.data(), i64(c.nsao.size()), n, rowoff[z(n)], c.view.nshell(), 0, 1.0,
           fio::output_stream());
    return ao;
}

density_sets analysis_densities(const calculation& c) {
    density_sets r;
    r.n = c.ncart();
    r.ntri = r.n * (r.n + 1) / 2;
    if (!c.occ.uhf) {
        // Both spins share one orbital set, so their occupations are added per slot before a
        // single density is built. A slot past the end of beta counts as empty there: alpha {1, 1,
        // 1} and beta {1, 1} give {2, 2, 1}.
        std::vector<double> both(c.occ.alpha.size());
        for (std::size_t k = 0; k < both.size(); ++k)
            both[k] = c.occ.alpha[k] + (k < c.occ.beta.size() ? c.occ.beta[k] : 0.0);
        r.nsets = 1;
        r.d = sao_to_cartesian_density(c, sao_density(c, c.alpha, both));
        return r;
    }
    // total alpha + beta, then (alpha + beta) - 2 beta = alpha - beta, as the SCF forms them
    const auto a = sao_to_cartesian_density(c, sao_density(c, c.alpha, c.occ.alpha));
    // Without a separate beta set, the beta electrons are placed in the alpha orbitals.
    const auto b = sao_to_cartesian_density(c, sao_density(c, c.beta.empty() ? c.alpha : c.beta, c.occ.beta));
    r.nsets = 2;
    r.d.resize(z(2 * r.ntri));
    for (i64 k = 0; k < r.ntri; ++k) {
        // The total must be stored first, because the spin element is derived from it.
        r.d[z(k)] = a[z(k)] + b[z(k)];
        r.d[z(r.ntri + k)] = r.d[z(k)] - 2.0 * b[z(k)];
    }
    return r;
}

void rddens(double* dens, i64 n, i64 unit, i64 k, double factor) {
    const i64 ntri = n * (n + 1) / 2, len = k * ntri;
    std::vector<std::byte> rec;
    // The record is read before the length is looked at, so a call with k = 0 still consumes one.
    const int st = fio::read_record(unit, rec);
    // Only a record that is too short is refused; surplus bytes at its end are ignored.
    if (st != 0 || rec.size() < std::size_t(std::max<i64>(len, 0)) * sizeof(double)) {
        const std::string why = fio::failure_text(unit);
        quit("rddens: cannot read " + std::to_string(std::max<i64>(k, 0)) + " density matrices of order " +
             std::to_string(n) + " from unit " + std::to_string(unit) + (why.empty() ? "" : " (" + why + ")"));
    }
    if (len <= 0) return;
    std::memcpy(dens, rec.data(), std::size_t(len) * sizeof(double));
    for (i64 t = 0; t < k; ++t) {
        double* d = dens + t * ntri;
        // The loop runs over j < i and so skips the diagonal: for n = 2 only element 1 of 0..2 is
        // scaled.
        for (i64 i = 2; i <= n; ++i)
            for (i64 j = 1; j < i; ++j) d[i * (i - 1) / 2 + j - 1] *= factor;
    }
}

void tranmo(const double* source, double* target, double* work, i64 n, const i64* index, const i64* count,
            const double* coefficient, i64 ld) {
    for (i64 c = 0; c < n; ++c) {
        std::copy(source + c * n, source + (c + 1) * n, work);
        double* col = target + c * ld;
        // e runs through index and coefficient across all rows and restarts for every column, as
        // the same transformation applies to each. With count {1, 2}, row 0 uses entry 0 and row 1
        // entries 1 and 2.
        i64 e = 0;
        for (i64 j = 0; j < n; ++j)
            for (i64 m = 0; m < count[j]; ++m, ++e) col[index[e] - 1] += coefficient[e] * work[j];
    }
}

} // namespace qx
