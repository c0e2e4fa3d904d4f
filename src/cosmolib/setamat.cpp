/*
 * Builds the symmetric matrix of Coulomb interactions between surface segments: the nps cavity
 * segments first, then nsp more on spheres widened by routf * rsolv. Its upper triangle is
 * computed row by row in threaded blocks. The cavity block goes to amat and at the end to
 * amat.tmp, the coupling of cavity to outer segments to a2mat.tmp, and the outer block to
 * a3mat.tmp. Distance and the kind of segment decide whether an element is a plain 1/R, an average
 * over basis points or a smoothed kernel.
 */
#include "cosmolib/setamat.hpp"

#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/thread_rows.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qx::cosmo {

namespace {

using i64 = std::int64_t;

} // namespace

// The arrays are held by pointer, so in and r must outlive the result. The counts and scalars are
// copied, so a later change of r.nps or r.npspher needs a fresh call.
amat_segments amat_segments_of(const consts_input& in, const consts_result& r) {
    amat_segments s;
    s.xyz = &r.xyz;
    s.iatsp = &r.iatsp;
    s.bgrid = &in.bgrid;
    s.nar = &r.nar;
    s.ar = &r.ar;
    s.nsetf = &r.nsetf;
    s.nset = &r.nset;
    s.cosurf = &r.cosurf;
    s.srad = &in.srad;
    s.rotmat = &r.rotmat;
    s.disex2 = r.disex2;
    s.rsolv = in.rsolv;
    s.routf = in.routf;
    s.nppa = in.nppa;
    s.nps = r.nps;
    s.npspher = r.npspher;
    return s;
}

void setamat(const amat_segments& s, std::vector<double>& amat, i64& ierr, std::string& errmsg) {
    ierr = 0;
    const i64 nps = s.nps, nsp = s.npspher, n = nps + nsp;
    const auto& cs = *s.cosurf;
    const auto& iat = *s.iatsp;
    const auto& nar = *s.nar;
    const auto& nsetf = *s.nsetf;
    const auto& nset = *s.nset;
    const auto& bg = *s.bgrid;
    const auto& xyz = *s.xyz;
    const auto& rot = *s.rotmat;
    const auto& ar = *s.ar;
    const double pi = std::numbers::pi;
    // Stands for the interaction of a basis point with itself on the unit sphere, where 1/distance
    // would diverge.
    const double fdiag = 1.05 * std::sqrt(double(s.nppa));
    // Packed lower triangle by rows: element (j, i) with i <= j, from 1, sits at j(j-1)/2 + i - 1,
    // so (4, 2) is at 7.
    amat.assign(std::size_t(nps * (nps + 1) / 2), 0.0);
    // Segments past nps reuse their atom's sphere, widened: with srad 4, rsolv 1 and routf 0.5 the
    // radius is 3 up to nps and 3.5 beyond.
    auto radius = [&](i64 i) {
        const double r = (*s.srad)[std::size_t(iat[std::size_t(i - 1)] - 1)] - s.rsolv;
        return i > nps ? r + s.routf * s.rsolv : r;
    };
    // Segments nsp + 1 .. nps are described only by centre and area; the others are sets of grid
    // points on an atom's sphere.
    auto has_points = [&](i64 i) { return i <= nsp || i > nps; };
    // the basis points of segment i: unit vectors as stored, and lab positions
    auto points = [&](i64 i, std::vector<double>& u, std::vector<double>& lab) {
        const i64 a = iat[std::size_t(i - 1)];
        const double r = radius(i);
        const i64 m = nar[std::size_t(i - 1)];
        u.resize(std::size_t(3 * m));
        lab.resize(std::size_t(3 * m));
        const double* e = &rot[std::size_t(9 * (a - 1))];
        for (i64 k = 0; k < m; ++k) {
            // nsetf gives the start of the segment's list in nset, and nset the grid point; both
            // count from 1.
            const i64 p = nset[std::size_t(nsetf[std::size_t(i - 1)] + k - 1)];
            const double* b = &bg[std::size_t(3 * (p - 1))];
            for (int c = 0; c < 3; ++c) {
                u[std::size_t(3 * k + c)] = b[c];
                // Coordinate c is the dot product of column c of the atom's column-major matrix
                // with the grid vector, scaled by the radius and shifted to the atom.
                lab[std::size_t(3 * k + c)] =
                    xyz[std::size_t(3 * (a - 1) + c)] + r * (e[0 + 3 * c] * b[0] + e[1 + 3 * c] * b[1] + e[2 + 3 * c] * b[2]);
            }
        }
    };
    auto d3 = [](const double* p, const double* q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    };

    // Rows are computed a block at a time over the run's threads, each row on one thread as in a serial
    // loop, and written in row order. A buffer that does not fit is reported to the driver, which stops.
    const i64 block = std::max<i64>(64, 16 * run_threads());
    std::vector<double> rows;
    // The buffer holds full rows of n values and is reused by each block; the last block may fill
    // only part of it.
    if (!fits_memory([&] { rows.assign(std::size_t(std::min(block, n) * n), 0.0); })) {
        ierr = -1;
        errmsg = " COSMO: Cannot alloc. a23mat in setamat";
        return;
    }
    i64 u2 = file_utils::open_seq(local_name("a2mat.tmp"), {.form = "unformatted", .status = "unknown", .cont = true});
    if (u2 < 0) {
        ierr = -1;
        errmsg = "subroutine setamat: could not open file a2mat.tmp";
        return;
    }
    i64 u3 = file_utils::open_seq(local_name("a3mat.tmp"), {.form = "unformatted", .status = "unknown", .cont = true});
    if (u3 < 0) {
        file_utils::releaseunit(u2);
        ierr = -1;
        errmsg = "subroutine setamat: could not open file a3mat.tmp";
        return;
    }
    // Row i (its elements j >= i) of the whole matrix: the cavity block goes into amat, the rest into the
    // row buffer the files are written from.
    auto compute_row = [&](i64 i, double* row) {
        // Scratch vectors are local to the call, so rows running on different threads share none.
        std::vector<double> unit_i, lab_i, unit_j, lab_j;
        const i64 ni = nar[std::size_t(i - 1)];
        const i64 a = iat[std::size_t(i - 1)];
        const double ri = radius(i);
        double aii;
        if (has_points(i)) {
            points(i, unit_i, lab_i);
            double sum = 0.0;
            for (i64 k = 0; k < ni; ++k) {
                double t = fdiag;
                // Each pair is visited once and counted twice. Distances are on the unit sphere,
                // hence the division by ri below; a single point gives fdiag / ri.
                for (i64 l = 0; l < k; ++l)
                    t += 2.0 / d3(&unit_i[std::size_t(3 * k)], &unit_i[std::size_t(3 * l)]);
                sum += t;
            }
            aii = sum / (ri * double(ni) * double(ni));
        } else {
            aii = 3.7221530869015833 / std::sqrt(ar[std::size_t(i - 1)]); // 2.1 sqrt(pi)
        }
        // Entries left of the diagonal are not set and may hold values from an earlier block; the
        // writes below never read them.
        row[i - 1] = aii;
        if (i <= nps) amat[std::size_t(i * (i + 1) / 2 - 1)] = aii;
        const double* ci = &cs[std::size_t(3 * (i - 1))];
        for (i64 j = i + 1; j <= n; ++j) {
            const double* cj = &cs[std::size_t(3 * (j - 1))];
            const double dd = (ci[0] - cj[0]) * (ci[0] - cj[0]) + (ci[1] - cj[1]) * (ci[1] - cj[1]) +
                              (ci[2] - cj[2]) * (ci[2] - cj[2]);
            double e;
            // From this distance on both segments count as unit point charges at their centres,
            // whatever their kind.
            if (dd >= s.disex2) {
                e = 1.0 / std::sqrt(dd);
            } else if (has_points(i) && has_points(j)) {
                points(j, unit_j, lab_j);
                const i64 nj = nar[std::size_t(j - 1)];
                const bool same = iat[std::size_t(j - 1)] == a;
                const double rj = radius(j);
                double sum = 0.0;
                for (i64 k = 0; k < ni; ++k)
                    for (i64 l = 0; l < nj; ++l) {
                        // Both segments share one centre and one rotation, which leave distances
                        // unchanged, so the unrotated unit vectors scaled by each radius suffice.
                        if (same) {
                            const double* uk = &unit_i[std::size_t(3 * k)];
                            const double* ul = &unit_j[std::size_t(3 * l)];
                            const double dx = rj * ul[0] - ri * uk[0], dy = rj * ul[1] - ri * uk[1],
                                         dz = rj * ul[2] - ri * uk[2];
                            sum += 1.0 / std::sqrt(dx * dx + dy * dy + dz * dz);
                        } else {
                            sum += 1.0 / d3(&lab_j[std::size_t(3 * l)], &lab_i[std::size_t(3 * k)]);
                        }
                    }
                e = sum / double(ni) / double(nj);
            } else if (i <= nsp && j > nsp && j <= nps && !s.use_old_amat) {
                // The smoothing length is the mean of two disc radii: for i, a disc of 1/nppa of
                // its sphere's area (ri 3 and nppa 900 give 0.2); for j, a disc of the segment's
                // own area.
                const double sr = (std::sqrt(4.0 * ri * ri / double(s.nppa)) + std::sqrt(ar[std::size_t(j - 1)] / pi)) / 2.0;
                double sum = 0.0;
                for (i64 k = 0; k < ni; ++k)
                    sum += smoothed_coulomb(d3(cj, &lab_i[std::size_t(3 * k)]), sr, 2.1);
                e = sum / double(ni);
            } else {
                // This also takes a cavity segment without points against an outer one, so ar must
                // cover the segments past nps too.
                const double sr =
                    (std::sqrt(ar[std::size_t(i - 1)] / pi) + std::sqrt(ar[std::size_t(j - 1)] / pi)) / 2.0;
                e = smoothed_coulomb(std::sqrt(dd), sr, 2.1);
            }
            row[j - 1] = e;
            // Only row i writes element (j, i), as i < j, so the threads need no lock on amat.
            if (j <= nps) amat[std::size_t(j * (j - 1) / 2 + i - 1)] = e;
        }
    };
    for (i64 first = 1; first <= n; first += block) {
        const i64 last = std::min(n, first + block - 1);
        // The upper bound is exclusive, hence last + 1. Writing starts once the block is done,
        // which keeps the records in row order.
        rows_over_threads(first, last + 1,
                          [&](i64 i) { compute_row(i, &rows[std::size_t((i - first) * n)]); });
        for (i64 i = first; i <= last; ++i) {
            const double* row = &rows[std::size_t((i - first) * n)];
            if (i <= nps) {
                // One record per cavity segment, holding its elements with the nsp outer segments.
                putvec(u2, std::span<const double>(row + nps, std::size_t(nsp)), nsp);
            } else {
                // Outer rows start at their diagonal, so the records shrink from nsp values to 1.
                putvec(u3, std::span<const double>(row + (i - 1), std::size_t(n - i + 1)), n - i + 1);
            }
        }
    }
    file_utils::releaseunit(u2, "keep");
    file_utils::releaseunit(u3, "keep");
    i64 ua = file_utils::open_seq(local_name("amat.tmp"), {.form = "unformatted", .status = "unknown", .cont = true});
    if (ua < 0) {
        ierr = -1;
        errmsg = "COSMO setamat: could not open amat file amat.tmp";
        return;
    }
    // Record l holds the l elements of lower-triangle row l, diagonal last.
    for (i64 l = 1; l <= nps; ++l)
        putvec(ua, std::span<const double>(amat.data() + l * (l - 1) / 2, std::size_t(l)), l);
    file_utils::releaseunit(ua, "keep");
}

} // namespace qx::cosmo
