/*
 * Derives from the basis, the geometry and the element radii the tables of a dft_data: distances
 * and their inverses, lookups per shell and per basis function, size radii and the pair parameters
 * of the size adjustment. The size radii must be ready before the pair parameters, which read
 * them. The spherical grids go through gitter before select_representatives receives them. Shell
 * arrays of the basis are read from index 1, while the tables written here start at 0.
 */
#include "dftlib/dft_data.hpp"

#include "dftlib/becke.hpp"
#include "dftlib/molecular_grid.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

void dftdat(spherical_grids& sg, std::int64_t ntheta, std::int64_t nphi, std::string_view symbol,
            const basis& bas, const grid_molecule& mol, type_symnuc::symnuc& sn, const double* bsradii,
            const grid_sizes& sizes, dft_data& out, std::ostream& os) {
    const std::int64_t nat = mol.nat;
    const std::size_t n = std::size_t(nat);
    out.nat = nat;
    out.rdist.assign(n * n, 0.0);
    out.rinv.assign(n * n, 0.0);
    for (std::int64_t i = 1; i <= nat; ++i) {
        // Each pair is computed once and mirrored. The case i = j is left out, so the diagonal
        // stays 0 in both tables and no 1 / 0 enters rinv.
        for (std::int64_t j = 1; j < i; ++j) {
            const double* a = mol.xyz + 3 * (i - 1);
            const double* b = mol.xyz + 3 * (j - 1);
            const double r = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                       (a[2] - b[2]) * (a[2] - b[2]));
            out.rdist[std::size_t(i - 1) * n + std::size_t(j - 1)] = r;
            out.rdist[std::size_t(j - 1) * n + std::size_t(i - 1)] = r;
            out.rinv[std::size_t(i - 1) * n + std::size_t(j - 1)] = 1.0 / r;
            out.rinv[std::size_t(j - 1) * n + std::size_t(i - 1)] = 1.0 / r;
        }
    }

    const std::size_t ns = std::size_t(bas.nshell);
    out.lastprim.assign(ns, 0);
    // A shell without primitives keeps this start value, and its lastprim becomes first - 1.
    out.minexp.assign(ns, 1e101);
    out.shx.assign(ns, 0.0), out.shy.assign(ns, 0.0), out.shz.assign(ns, 0.0);
    out.bfatom.assign(std::size_t(std::max<std::int64_t>(bas.nbfao, 0)), 0);
    for (std::int64_t s = 1; s <= bas.nshell; ++s) {
        const std::size_t k = std::size_t(s);
        const std::int64_t first = bas.iptsh[k], count = bas.nprsh[k], atom = bas.iatsh[k];
        // The index is inclusive: first 5 and count 3 give 7.
        out.lastprim[k - 1] = first + count - 1;
        for (std::int64_t p = first; p < first + count; ++p)
            out.minexp[k - 1] = std::min(out.minexp[k - 1], bas.ex[std::size_t(p)]);
        out.shx[k - 1] = mol.xyz[3 * (atom - 1)];
        out.shy[k - 1] = mol.xyz[3 * (atom - 1) + 1];
        out.shz[k - 1] = mol.xyz[3 * (atom - 1) + 2];
        // ibfsh[k + 1] is read for the last shell too, so ibfsh needs an entry past nshell.
        for (std::int64_t f = bas.ibfsh[k]; f < bas.ibfsh[k + 1]; ++f)
            out.bfatom[std::size_t(f - 1)] = atom;
    }

    // The bound handed over is the one atgrd sizes its scratch arrays with.
    gitter(sg, max_shell_points, ntheta, nphi, symbol, os);

    // The square root softens the size ratio: radii 4 and 1 become 2 and 1, for which
    // size_adjustment yields -0.375 instead of the clamped -0.5.
    for (std::size_t z = 0; z < out.sizeradii.size(); ++z)
        out.sizeradii[z] = std::sqrt(bsradii[z]);

    // Size adjustment. With dummy atoms the element comes from the basis label, and a dummy without a
    // basis takes no part (its entries are never read).
    out.amat.assign(n * n, 0.0);
    bool dummies = false;
    for (std::int64_t i = 1; i <= nat; ++i)
        dummies = dummies || mol.charge[i - 1] < 0.1;
    std::vector<double> radius(n, 0.0);
    std::vector<bool> part(n, true);
    for (std::int64_t i = 1; i <= nat; ++i) {
        std::int64_t z = std::llround(mol.charge[i - 1]);
        if (dummies) {
            // Once a charge below 0.1 is present, the label decides the element of each atom,
            // charged ones included. A basis number of 0 or less counts as an empty label.
            const std::int64_t t = bas.iatbas[std::size_t(i)];
            std::string label = t > 0 ? std::string(trim_right(bas.basnam[std::size_t(t)])) : std::string();
            adjust_left(label);
            if (mol.charge[i - 1] < 0.1 && blank_or_none(label)) {
                part[std::size_t(i - 1)] = false;
                continue;
            }
            std::string sym = pad_to(label, 2).substr(0, 2);
            z = nuchar(sym);
        }
        // a label that names no element has no size radius; its pairs stay 0 (no partition reads them
        // before the partition itself refuses the label)
        if (z < 1 || z > 103) {
            part[std::size_t(i - 1)] = false;
            continue;
        }
        radius[std::size_t(i - 1)] = out.sizeradii[std::size_t(z - 1)];
    }
    for (std::int64_t i = 1; i <= nat; ++i)
        for (std::int64_t j = 1; j <= nat; ++j)
            if (part[std::size_t(i - 1)] && part[std::size_t(j - 1)])
                out.amat[std::size_t(i - 1) * n + std::size_t(j - 1)] =
                    size_adjustment(radius[std::size_t(i - 1)], radius[std::size_t(j - 1)]);

    select_representatives(sn, sg, 1000000000, 1, mol, sizes, false, os);
}

} // namespace qx
