// Second moment of the locally averaged surface charge density, and atomic charges (then charges
// and dipoles) fitted to the COSMO surface potential by area-weighted least squares.
#include <cmath>
#include <limits>
#include <new>

#include "pxlib/cosmo.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

// Cholesky factorization in place, column by column, with the reciprocal of each diagonal element
// stored so that the solver multiplies instead of dividing. For the rows (4) and (2, 5) it leaves
// 0.5, then 2 * 0.5 = 1, then 1 / sqrt(5 - 1) = 0.5. The row r = i must come first, because the
// rows below it are scaled by the new diagonal.
void coscl1_px(std::vector<double>& a, const std::vector<long>& ind, int m, int& info) {
    info = 0;
    auto at = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(ind[r] + c)]; };
    for (int i = 1; i <= m; ++i) {
        const double input_diagonal = at(i, i);
        for (int r = i; r <= m; ++r) {
            double c = at(r, i);
            for (int k = 1; k < i; ++k)
                c -= at(r, k) * at(i, k);
            if (r == i) {
                // A negative pivot falls back on the input diagonal; a zero pivot stays as it is.
                if (c < 0) {
                    c = input_diagonal;
                    info = -1;
                }
                if (c != 0) at(i, i) = 1.0 / std::sqrt(c);
            } else {
                at(r, i) = c * at(i, i);
            }
        }
    }
}

// Solves with the factor from coscl1_px: forward into x, then backward in place. With the factor
// 0.5, 1, 0.5 and b = (8, 10) the forward pass gives (4, 3) and the backward pass (1.25, 1.5). A
// matrix that has not been factorized gives wrong results, since the diagonal is taken as a
// reciprocal.
void coscl2_px(const std::vector<double>& a, const std::vector<long>& ind, std::vector<double>& x,
               const std::vector<double>& b, int m) {
    auto at = [&](int r, int c) { return a[static_cast<std::size_t>(ind[r] + c)]; };
    for (int i = 1; i <= m; ++i) {
        double s = b[static_cast<std::size_t>(i)];
        for (int k = 1; k < i; ++k)
            s -= at(i, k) * x[static_cast<std::size_t>(k)];
        x[static_cast<std::size_t>(i)] = s * at(i, i);
    }
    for (int i = m; i >= 1; --i) {
        double s = x[static_cast<std::size_t>(i)];
        for (int k = i + 1; k <= m; ++k)
            s -= at(k, i) * x[static_cast<std::size_t>(k)];
        x[static_cast<std::size_t>(i)] = s * at(i, i);
    }
}

// Needs the atoms and the grouped segments of molecule k in the record. ierr is written only on
// failure, so the caller has to set it beforehand.
void espd(double& sigm2, int iout, int& ierr, int k) {
    auto& c = cosmo;
    const int first = k <= 1 ? 1 : c.lastat[k - 1] + 1;
    const int last = c.lastat[k];
    const int n = last - first + 1;
    if (n > 1000) {
        write_line(iout, "ERROR: Too many atoms for ESPd-fit");
        throw stop_error("ERROR: Too many atoms for ESPd-fit");
    }
    // Segments are grouped by atom, so one molecule owns a contiguous range. If its atoms are 6 to
    // 8, nsegat[5] = 400 and nsegat[8] = 700, the segments are 401 to 700.
    const int s_first = first < 2 ? 1 : c.nsegat[first - 1] + 1;
    const int s_last = n >= 1 ? c.nsegat[last] : s_first - 1;
    const int nseg = s_last - s_first + 1;
    // Cleared before the early return, so a molecule without atoms or segments reports zeros and
    // not the values of an earlier call.
    sigm2 = 0.0;
    anamop2.qesp = 0.0;
    if (n < 1 || nseg < 1) return;

    std::vector<double> design;
    const std::size_t cols = 4 * static_cast<std::size_t>(n);
    // Tests by division, because the byte count of the matrix could itself overflow. The four
    // columns per atom are those of the larger fit; the charge fit uses the same storage and fills
    // the first n entries of each row.
    if (static_cast<std::size_t>(nseg) > std::numeric_limits<std::size_t>::max() / sizeof(double) / cols) {
        ierr = 95;
        return;
    }
    try {
        design.resize(static_cast<std::size_t>(nseg) * cols);
    } catch (const std::bad_alloc&) {
        ierr = 95;
        return;
    }
    auto seg = [&](int i) -> const std::array<double, 9>& { return c.cosseg[static_cast<std::size_t>(i)]; };

    // Averaged density of each segment: a Gaussian-weighted mean over all segments with a width
    // from the segment's own radius (r^2 = a/pi) plus 0.25.
    std::vector<double> cj(static_cast<std::size_t>(nseg));
    for (int j = 0; j < nseg; ++j)
        cj[static_cast<std::size_t>(j)] = 1.0 / (seg(s_first + j)[5] * 0.31830988614222805 + 0.25);
    for (int i = 0; i < nseg; ++i) {
        const auto& si = seg(s_first + i);
        double num = 0.0, den = 0.0;
        for (int j = 0; j < nseg; ++j) {
            const auto& sj = seg(s_first + j);
            const double dx = si[1] - sj[1], dy = si[2] - sj[2], dz = si[3] - sj[3];
            // The width belongs to the contributing segment j, not to i. Weighted charge over
            // weighted area is again a density: a lone segment with charge 0.02 and area 0.5 has s
            // = 0.04 and adds 0.5 * 0.0016 = 0.0008.
            const double cw = cj[static_cast<std::size_t>(j)];
            const double w = cw * std::exp(-(dx * dx + dy * dy + dz * dz) * cw);
            num += sj[4] * w;
            den += sj[5] * w;
        }
        const double s = num / den;
        sigm2 += si[5] * s * s;
    }

    const bool print = pxdb.has("ESPFIT_P");
    // The charge fit goes first: it supplies qesp and column 1, which the printout of the second
    // pass shows beside the charge and dipole fit.
    for (int p : {1, 4}) {
        const int np = p * n;
        // Design rows per segment, parameters atom by atom.
        for (int s = 0; s < nseg; ++s) {
            const auto& sg = seg(s_first + s);
            double* row = &design[static_cast<std::size_t>(s) * cols];
            for (int i = 0; i < n; ++i) {
                const auto& r = c.cosxyz[first + i];
                const double d[3] = {sg[1] - r[1], sg[2] - r[2], sg[3] - r[3]};
                const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // Potential at the segment of a unit charge, 1/D, and below it that of a unit
                // dipole along each axis, d/D^3.
                row[p * i] = 1.0 / D;
                if (p == 4)
                    for (int q = 0; q < 3; ++q)
                        row[p * i + 1 + q] = d[q] / (D * D * D);
            }
        }
        std::vector<long> ind(static_cast<std::size_t>(np) + 1);
        for (int i = 1; i <= np; ++i)
            ind[static_cast<std::size_t>(i)] = static_cast<long>(i) * (i - 1) / 2;
        std::vector<double> a(static_cast<std::size_t>(np) * (np + 1) / 2 + 1, 0.0);
        std::vector<double> rhs(static_cast<std::size_t>(np) + 1, 0.0),
            x(static_cast<std::size_t>(np) + 1, 0.0);
        for (int s = 0; s < nseg; ++s) {
            const auto& sg = seg(s_first + s);
            const double area = sg[5];
            const double* row = &design[static_cast<std::size_t>(s) * cols];
            // Adds each segment to the normal equations, weighted by its area. The pointer runs
            // through the lower triangle row by row from a[1], the same order that ind describes:
            // row 3 starts after ind[3] = 3 and takes slots 4 to 6.
            double* packed = &a[1];
            for (int i = 0; i < np; ++i) {
                const double wi = area * row[i];
                rhs[static_cast<std::size_t>(i) + 1] += wi * sg[7];
                for (int j = 0; j <= i; ++j)
                    *packed++ += wi * row[j];
            }
        }
        int info = 0;
        coscl1_px(a, ind, np, info);
        coscl2_px(a, ind, x, rhs, np);
        if (print) write_line(iout, "ESPFIT results:");
        for (int i = 0; i < n; ++i) {
            auto& e = c.espfit[first + i];
            if (p == 1) {
                e[1] = x[static_cast<std::size_t>(i) + 1];
                anamop2.qesp += e[1];
            } else {
                // Slot 2 receives the charge and slots 3 to 5 the dipole; estmcdc reads them at
                // these positions.
                for (int q = 0; q < 4; ++q)
                    e[2 + q] = x[static_cast<std::size_t>(4 * i + q) + 1];
                if (print) {
                    std::string l = iw(i + 1, 4) + iw(first + i, 4) + iw(c.cosian[first + i], 4);
                    for (int q = 1; q <= 5; ++q)
                        l += fw(e[q], 10, 5);
                    write_line(iout, l);
                }
            }
        }
    }
}

} // namespace qx::px
