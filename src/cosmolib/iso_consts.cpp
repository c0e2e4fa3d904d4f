// Segments of the isodensity and isorad cavities: the dual cell of every surface vertex as a basis point,
// the merge of tiny cells, the clustering of each atom's basis points around seed directions, the merge
// of small segments, and for the isorad cavity the surface data in the transfer file.
#include "cosmolib/basis_grids.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "cosmolib/setamat.hpp"
#include "cosmolib/thread_rows.hpp"

#include "pdummylib/smpi.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::cosmo {

namespace {

using i64 = std::int64_t;

// Splits the two ways a record can fail: a positive status stops with the read-error text, a
// negative one with the end-of-file text, so a file shorter than the expected counts is told apart
// from a failing read.
void read_or_stop(i64 unit, std::vector<std::byte>& rec, const char* what, const char* eof_what) {
    const int st = fio::read_record(unit, rec);
    if (st > 0) quit(std::string("COSMO: Error reading ") + what);
    if (st < 0) quit(std::string("COSMO: Error end of file reached ") + eof_what);
}

// One header record into v; a record too short for v is a read error, not a row of zeros.
template <class T>
void read_header(i64 unit, std::vector<std::byte>& rec, std::span<T> v, const char* what,
                 const char* eof_what) {
    read_or_stop(unit, rec, what, eof_what);
    if (!fio::record_reader(rec).get(v).ok()) quit(std::string("COSMO: Error reading ") + what);
}

// Row r of the frame of atom a: axes from the nearest atoms, or generated ones.
std::vector<double> atom_frames(i64 natoms, const std::vector<double>& xyz) {
    // The frame is tied to neighbouring atoms, not to the coordinate axes, so that seed directions
    // placed in it turn with the molecule. The result holds nine values per atom.
    std::vector<double> rot(std::size_t(9 * natoms), 0.0);
    for (i64 a = 0; a < natoms; ++a) {
        double q[3] = {1e20, 1e20, 1e20};
        i64 at[3] = {-1, -1, -1};
        for (i64 b = 0; b < natoms; ++b) {
            if (b == a) continue;
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) d2 += std::pow(xyz[std::size_t(3 * b + k)] - xyz[std::size_t(3 * a + k)], 2);
            // A newcomer must beat a held squared distance by more than 0.05 to displace it, so
            // near-equal neighbours keep atom order and rounding can't swap them. With 4.00 held
            // first, 3.97 climbs past the empty slots into the second place and stops there, since
            // 3.97 + 0.05 is not below 4.00.
            if (d2 + 0.05 - q[2] < 1e-15) {
                q[2] = d2;
                at[2] = b;
                if (q[2] + 0.05 - q[1] < 1e-15) {
                    std::swap(q[2], q[1]);
                    std::swap(at[2], at[1]);
                    if (q[1] + 0.05 - q[0] < 1e-15) {
                        std::swap(q[1], q[0]);
                        std::swap(at[1], at[0]);
                    }
                }
            }
        }
        // Divides by the distance, so atom b must sit at a different point from atom a.
        const auto unit_to = [&](i64 b, double* u) {
            double n = 0.0;
            for (int k = 0; k < 3; ++k) {
                u[k] = xyz[std::size_t(3 * b + k)] - xyz[std::size_t(3 * a + k)];
                n += u[k] * u[k];
            }
            n = std::sqrt(n);
            for (int k = 0; k < 3; ++k) u[k] /= n;
        };
        // A lone atom has no neighbour and keeps this x direction as its first axis.
        double e1[3] = {1.0, 0.0, 0.0};
        if (at[0] >= 0) unit_to(at[0], e1);
        double c[3] = {0, 0, 0};
        bool found = false;
        // Tries the second and then the third nearest atom as the direction that fixes the plane.
        // One nearly in line with the first axis is refused: a squared cosine above 0.99 means
        // less than about 6 degrees from that line, too close for a stable perpendicular.
        for (int cand = 1; cand <= 2 && !found; ++cand) {
            if (at[cand] < 0) continue;
            unit_to(at[cand], c);
            const double p = e1[0] * c[0] + e1[1] * c[1] + e1[2] * c[2];
            found = p * p - 0.99 <= 1e-15;
        }
        // Reached when no neighbour gives a usable second direction, as for one atom, two atoms or
        // a linear arrangement. Trial vectors built from the first axis change with k until one is
        // far enough from it. For the axis (1, 0, 0), k = 0 gives (0, 0, 2), which normalizes to
        // (0, 0, 1) and is accepted at once.
        for (i64 k = 0; !found; ++k) {
            c[0] = 3.0 * (e1[1] + double(k));
            c[1] = e1[2];
            c[2] = 2.0 * (e1[0] + double(k * k));
            const double n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            for (double& x : c) x /= n;
            const double p = e1[0] * c[0] + e1[1] * c[1] + e1[2] * c[2];
            found = p * p - 0.99 <= 1e-15;
        }
        const double p = e1[0] * c[0] + e1[1] * c[1] + e1[2] * c[2];
        double e2[3], e3[3];
        // Removes the part of c along e1. Both are unit vectors, so what remains has length sqrt(1
        // - p * p), which the 0.99 limit keeps at about 0.1 or more. The cross product that
        // follows completes a right-handed set.
        for (int k = 0; k < 3; ++k) e2[k] = (c[k] - p * e1[k]) / std::sqrt(1.0 - p * p);
        e3[0] = e1[1] * e2[2] - e1[2] * e2[1];
        e3[1] = e1[2] * e2[0] - e1[0] * e2[2];
        e3[2] = e1[0] * e2[1] - e1[1] * e2[0];
        // rotmat(r, c, a): row r is axis r, column-major (3, 3, natoms)
        for (int k = 0; k < 3; ++k) {
            rot[std::size_t(9 * a + 0 + 3 * k)] = e1[k];
            rot[std::size_t(9 * a + 1 + 3 * k)] = e2[k];
            rot[std::size_t(9 * a + 2 + 3 * k)] = e3[k];
        }
    }
    return rot;
}

void overflow(std::ostream& out, i64 reached, i64 idim, const char* message) {
    out << fstr("(2(a,i6))", "current nps:", reached, " max. numb. of seg.:", idim);
    quit(message);
}

} // namespace

// Collective call: in a parallel run each process must enter it, because the broadcasts below are
// matched one by one. The unit must hold four header records followed by three vertex records per
// triangle. Cell, segment and atom numbers in the result are 1-based. With stati set it only sizes
// the problem: segment arrays are reused for each atom, and nps and npsmax are the values to use.
iso_consts_result iso_consts(const iso_consts_input& in, const mpiparam& mpinodes) {
    iso_consts_result r;
    const i64 natoms = in.natoms, idim = in.idim, nvert = in.nvert, ntri = in.ntri;
    const std::vector<double>& xyz = *in.xyz;
    const std::vector<double>& srad = *in.srad;
    r.cosurf.assign(std::size_t(3 * idim), 0.0);
    r.ar.assign(std::size_t(idim), 0.0);
    r.iatsp.assign(std::size_t(idim), 0);
    r.nsetf.assign(std::size_t(idim), 0);
    r.nar.assign(std::size_t(idim), 0);
    // A cell enters at most one segment list, so nvert entries are enough for all lists together.
    r.nset.assign(std::size_t(std::max<i64>(nvert, 1)), 0);
    r.cbas.assign(std::size_t(4 * std::max<i64>(nvert, 1)), 0.0);
    const std::vector<double> sgrid = dvfill(in.nspa), sgridh = dvfill(in.nsph);
    const std::vector<double> rot = atom_frames(natoms, xyz);

    // header and triangles
    std::vector<std::byte> rec;
    double origin[3] = {0, 0, 0}, bvec[9] = {0};
    i64 ngrid[3] = {0, 0, 0};
    std::vector<double> dbvec(std::size_t(27 * natoms), 0.0);
    std::vector<i64> itriangle(std::size_t(3 * ntri), 0), icbas(std::size_t(3 * ntri), 0);
    if (mpinodes.master) {
        fio::rewind(in.iunit);
        read_header(in.iunit, rec, std::span<double>(origin, 3), "origin", "(while reading origin)");
        read_header(in.iunit, rec, std::span<i64>(ngrid, 3), "ngrid", "(while reading ngrid)");
        read_header(in.iunit, rec, std::span<double>(bvec, 9), "bvec", "(while reading bvec)");
    }
    // Only the master reads the triangle file; the other processes take every value from it, in the
    // order it is read.
    if (mpinodes.parallel) {
        smpi::smpi_bcast_1d_real8(origin, 3, mpinodes);
        smpi::smpi_bcast_1d_integer(ngrid, 3, mpinodes);
        smpi::smpi_bcast_1d_real8(bvec, 9, mpinodes);
    }
    if (mpinodes.master) {
        read_header(in.iunit, rec, std::span<double>(dbvec), "dbvec", "(while reading dbvec)");
    }
    if (mpinodes.parallel) smpi::smpi_bcast_1d_real8(dbvec.data(), 27 * natoms, mpinodes);
    std::vector<double>& cbas = r.cbas;
    for (i64 t = 0; t < ntri; ++t) {
        double P[3][3];
        i64 iv[3];
        for (int i = 0; i < 3; ++i) {
            i64 cube[6] = {0, 0, 0, 0, 0, 0};
            if (mpinodes.master) {
                read_or_stop(in.iunit, rec, "vertices", "(temp. file of vertices)");
                fio::record_reader rr(rec);
                rr >> iv[i] >> P[i][0] >> P[i][1] >> P[i][2];
                if (!rr.get(std::span<i64>(cube, 6)).ok()) quit("COSMO: Error reading vertices");
            }
            if (mpinodes.parallel) {
                smpi::smpi_bcast_0d_integer(iv[i], 1, mpinodes);
                smpi::smpi_bcast_1d_real8(P[i], 3, mpinodes);
                smpi::smpi_bcast_1d_integer(cube, 6, mpinodes);
            }
            // Vertex numbers in the file are 0-based. The range is checked here because they index
            // cbas directly below.
            if (iv[i] < 0 || iv[i] >= nvert) quit("COSMO: Error reading vertices");
            // Both tables start with the 1-based vertex number. itriangle keeps it, while icbas is
            // rewritten as cells are dropped and merged, so that it ends up naming the cell each
            // corner belongs to.
            itriangle[std::size_t(3 * t + i)] = icbas[std::size_t(3 * t + i)] = iv[i] + 1;
        }
        double c[3], u[3], v[3];
        for (int d = 0; d < 3; ++d) {
            c[d] = (P[0][d] + P[1][d] + P[2][d]) / 3.0;
            u[d] = P[1][d] - P[0][d];
            v[d] = P[2][d] - P[0][d];
        }
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double A = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // The floor gives even a degenerate triangle a positive area, so a vertex that occurs in a
        // triangle always keeps a cell and the division by cell area stays defined.
        if (std::fabs(A) <= 1e-10) A = 1e-10;
        for (int i = 0; i < 3; ++i) {
            double* cb = &cbas[std::size_t(4 * iv[i])];
            // Each corner receives the quadrilateral between itself, the two adjacent edge
            // midpoints and the triangle's centroid c. That piece has area A/3 and its own
            // centroid at (7c + 5P)/12, hence the factor 1/36 on the area-weighted sum. For A =
            // 0.6 each corner gains 0.2. The first three entries hold this weighted sum until they
            // are divided by the total area further down.
            for (int d = 0; d < 3; ++d) cb[d] += A * (7.0 * c[d] + 5.0 * P[i][d]) / 36.0;
            cb[3] += A / 3.0;
        }
    }
    // A vertex of no triangle has no cell: it is dropped before the centres are formed.
    std::vector<i64> renumber(std::size_t(nvert), 0);
    i64 nbas = 0;
    for (i64 k = 0; k < nvert; ++k) {
        if (cbas[std::size_t(4 * k + 3)] <= 0.0) continue;
        renumber[std::size_t(k)] = ++nbas;
        // Compacts in place. The target never lies beyond the source, so no cell is overwritten
        // before it is read.
        for (int d = 0; d < 4; ++d) cbas[std::size_t(4 * (nbas - 1) + d)] = cbas[std::size_t(4 * k + d)];
    }
    // Corners only refer to vertices with a positive area, so none of them picks up the 0 of a
    // dropped vertex.
    for (auto& x : icbas) x = renumber[std::size_t(x - 1)];
    double total = 0.0;
    for (i64 k = 0; k < nbas; ++k) {
        double* cb = &cbas[std::size_t(4 * k)];
        for (int d = 0; d < 3; ++d) cb[d] /= cb[3];
        total += cb[3];
    }
    // the tiny-cell merge below needs a cell to merge into
    if (total < 0.001) quit("COSMO: ERROR: isodensity surface smaller than 0.001 bohr**2 in iso_consts");
    // Takes a 1-based cell number and gives its three coordinates followed by its area.
    const auto centre = [&](i64 k) { return &cbas[std::size_t(4 * (k - 1))]; };
    std::vector<i64> iatbas(std::size_t(std::max<i64>(nbas, 1)), 0);
    for (i64 k = 1; k <= nbas; ++k) {
        double best = 1e10;
        for (i64 a = 0; a < natoms; ++a) {
            double d2 = 0.0;
            for (int d = 0; d < 3; ++d) d2 += std::pow(centre(k)[d] - xyz[std::size_t(3 * a + d)], 2);
            // The owner is the atom with the smallest distance relative to its radius without
            // rsolv, not the nearest one. A cell 2.0 from an atom of radius 2.5 scores 0.8 and
            // goes there, although an atom of radius 1.5 may be only 1.5 away and score 1.0. Equal
            // scores stay with the lower atom number.
            const double q = std::sqrt(d2) / (srad[std::size_t(a)] - in.rsolv);
            if (q < best) {
                best = q;
                iatbas[std::size_t(k - 1)] = a + 1;
            }
        }
    }
    // merge of tiny cells
    const auto highest_tiny = [&]() {
        for (i64 k = nbas; k >= 1; --k)
            if (centre(k)[3] < 0.001) return k;
        return i64(0);
    };
    for (i64 s = highest_tiny(); s > 0 && nbas > 1;) {
        double cs[4];
        std::copy(centre(s), centre(s) + 4, cs);
        // The tiny cell is taken out first, so the search below cannot find it as its own
        // neighbour, and t is already a number in the shortened list.
        for (i64 k = s; k < nbas; ++k) {
            std::copy(centre(k + 1), centre(k + 1) + 4, centre(k));
            iatbas[std::size_t(k - 1)] = iatbas[std::size_t(k)];
        }
        --nbas;
        i64 t = 0;
        double best = 1e10;
        for (i64 k = 1; k <= nbas; ++k) {
            double d2 = 0.0;
            for (int d = 0; d < 3; ++d) d2 += std::pow(centre(k)[d] - cs[d], 2);
            if (d2 < best) {
                best = d2;
                t = k;
            }
        }
        // Evaluated while t still has its old area, so a tiny t can come up next even if this
        // merge lifts it above the limit. Moving this line changes the resulting cells.
        const i64 next = highest_tiny();
        for (auto& x : icbas) {
            // Corner numbers still refer to the list before the removal. With s = 5 and t = 7, 5
            // becomes 7, 6 becomes 5 and 8 becomes 7, the last being the same cell as t. The
            // branches must stay exclusive, or a corner just set to t would be shifted too.
            if (x == s) {
                x = t;
            } else if (x > s) {
                --x;
            }
        }
        double* ct = centre(t);
        const double at = ct[3], as = cs[3];
        // The merged centre is the area-weighted mean, and the cell keeps the owner atom of t.
        for (int d = 0; d < 3; ++d) ct[d] = (as * cs[d] + at * ct[d]) / (as + at);
        ct[3] = as + at;
        s = next;
    }
    r.nbas = nbas;

    // segments, atom by atom
    std::vector<double> wsum(std::size_t(3 * idim), 0.0);
    double sprev = 0.0;
    i64 total_segments = 0, position = 1;
    std::vector<std::vector<i64>> lists;
    for (i64 a = 1; a <= natoms; ++a) {
        const bool h = trim_right((*in.elem)[std::size_t(a - 1)]) == "h";
        const std::vector<double>& seeds = h ? sgridh : sgrid;
        const i64 m = h ? in.nsph : in.nspa;
        // A cap holding 1/m of the sphere has an angular radius of about sqrt(4/m), and cells may
        // lie up to twice that from a segment's direction. For m = 92 the limit is 0.417 rad, or
        // 24 degrees, with a cosine of 0.914; for m = 32 it is about 40 degrees.
        const double cost = std::cos(2.0 * std::sqrt(4.0 / double(m)));
        // First segment of this atom. A sizing run starts each atom at 1 again, so its arrays need
        // room for one atom's segments only.
        const i64 f = in.stati ? 1 : r.nps + 1;
        const double* R = &xyz[std::size_t(3 * (a - 1))];
        const double* fr = &rot[std::size_t(9 * (a - 1))];
        i64 L = f - 1;
        for (i64 p = 0; p < m; ++p) {
            const i64 k = ++L;
            if (k > idim)
                overflow(cosmo_module::stream_or_unit6(in.out), k, idim,
                         "ERROR: (nps) .gt. max. numb. of segments");
            r.iatsp[std::size_t(k - 1)] = a;
            for (int d = 0; d < 3; ++d) {
                double v = R[d];
                // Turns the seed from the atom's frame into molecular coordinates. Only the
                // direction from R matters later, since segments are compared by angle.
                for (int ax = 0; ax < 3; ++ax) v += seeds[std::size_t(3 * p + ax)] * fr[ax + 3 * d];
                r.cosurf[std::size_t(3 * (k - 1) + d)] = v;
            }
        }
        // Finds the segment among f to last whose direction from the atom is closest to that of
        // cell b. The start value lies below -1 so that even an opposite direction counts, and a
        // tie stays with the earlier segment. It returns 0 when there is no candidate or no cosine
        // is defined, as for a cell exactly on the atom.
        const auto best_segment = [&](i64 b, i64 last, double& bestcos) {
            double d[3];
            for (int x = 0; x < 3; ++x) d[x] = centre(b)[x] - R[x];
            const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            bestcos = -1.0001;
            i64 best = 0;
            for (i64 k = f; k <= last; ++k) {
                const double* q0 = &r.cosurf[std::size_t(3 * (k - 1))];
                const double q[3] = {q0[0] - R[0], q0[1] - R[1], q0[2] - R[2]};
                const double qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
                const double cs = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / std::sqrt(dd * qq);
                if (cs >= bestcos + 1e-15) {
                    bestcos = cs;
                    best = k;
                }
            }
            return best;
        };
        // Repeated clustering: each pass assigns the cells to the current directions, drops empty
        // and small segments, and moves the others to the mean of their cells, until the measure S
        // stops changing or 70 passes are done.
        for (i64 j = 1;; ++j) {
            for (i64 k = f; k <= L; ++k) {
                r.ar[std::size_t(k - 1)] = 0.0;
                r.nar[std::size_t(k - 1)] = 0;
                for (int d = 0; d < 3; ++d) wsum[std::size_t(3 * (k - 1) + d)] = 0.0;
            }
            for (i64 b = 1; b <= nbas; ++b) {
                if (iatbas[std::size_t(b - 1)] != a) continue;
                double bc = 0.0;
                const i64 k = best_segment(b, L, bc);
                const double* cb = centre(b);
                // No segment lies within the angular limit, so the cell starts its own. The raised
                // L makes it a candidate for the cells that follow in the same pass, so the result
                // depends on the cell order.
                if (k == 0 || bc < cost + 1e-15) {
                    const i64 nk = ++L;
                    if (nk > idim)
                        overflow(cosmo_module::stream_or_unit6(in.out), nk, idim,
                                 "ERROR: (nps) .gt. max. numb. of segments II");
                    for (int d = 0; d < 3; ++d) {
                        r.cosurf[std::size_t(3 * (nk - 1) + d)] = cb[d];
                        wsum[std::size_t(3 * (nk - 1) + d)] = cb[3] * cb[d];
                    }
                    r.ar[std::size_t(nk - 1)] = cb[3];
                    r.iatsp[std::size_t(nk - 1)] = a;
                    r.nar[std::size_t(nk - 1)] = 1;
                } else {
                    ++r.nar[std::size_t(k - 1)];
                    r.ar[std::size_t(k - 1)] += cb[3];
                    for (int d = 0; d < 3; ++d) wsum[std::size_t(3 * (k - 1) + d)] += cb[3] * cb[d];
                }
            }
            // Peak count for this atom, seeds and newly opened segments included, taken before the
            // compaction lowers L.
            if (in.stati) r.npsmax = std::max(r.npsmax, L);
            double S = 0.0;
            i64 kept = f - 1;
            for (i64 k = f; k <= L; ++k) {
                const std::size_t kk = std::size_t(k - 1);
                if (r.nar[kk] == 0) continue;
                // Dropping a small segment frees its cells for others in the next pass. The pass
                // number added to S differs each time, so repeated drops don't look like
                // convergence. From pass 60 on small segments are kept, which ends a cycle of
                // dropping and reopening the same one.
                if (r.ar[kk] < 0.01 && j < 60) {
                    S += double(j);
                    continue;
                }
                const std::size_t to = std::size_t(kept);
                ++kept;
                r.nar[to] = r.nar[kk];
                r.ar[to] = r.ar[kk];
                r.iatsp[to] = a;
                // The compaction only moves entries down, so it can run in place. wsum is not
                // moved along because the next pass clears it.
                for (int d = 0; d < 3; ++d) r.cosurf[3 * to + std::size_t(d)] = wsum[3 * kk + std::size_t(d)] / r.ar[kk];
                S += std::sqrt(r.ar[to]);
                if (in.isorad) {
                    double v[3], D = 0.0;
                    for (int d = 0; d < 3; ++d) {
                        v[d] = r.cosurf[3 * to + std::size_t(d)] - R[d];
                        D += v[d] * v[d];
                    }
                    D = std::sqrt(D);
                    const double rad = srad[std::size_t(a - 1)] - in.rsolv;
                    // The mean of points on a curved patch falls inside the sphere, so it is
                    // pushed out along its direction to the atom's radius: at D = 2.4 and radius
                    // 2.5 the offset grows by 2.5/2.4. Centres already at or beyond the radius
                    // stay.
                    if (D < rad && D > 0.0)
                        for (int d = 0; d < 3; ++d) r.cosurf[3 * to + std::size_t(d)] = R[d] + v[d] * rad / D;
                }
            }
            L = kept;
            const bool done = std::fabs(S - sprev) <= 1e-14 || j >= 70;
            sprev = S;
            if (done) break;
        }
        r.nps = L;
        // final assignment; the offsets come from its counts, so no list runs into the next one
        std::vector<std::vector<i64>> own(std::size_t(std::max<i64>(L - f + 1, 0)));
        // The centres moved at the end of the last pass, so the lists are built afresh against
        // them. A cell outside the angular limit of every segment joins no list, and ar keeps the
        // area of the last pass.
        for (i64 b = 1; b <= nbas; ++b) {
            if (iatbas[std::size_t(b - 1)] != a) continue;
            double bc = 0.0;
            const i64 k = best_segment(b, L, bc);
            if (k > 0 && bc >= cost + 1e-15) own[std::size_t(k - f)].push_back(b);
        }
        for (i64 k = f; k <= L; ++k) {
            const auto& l = own[std::size_t(k - f)];
            // Lists are laid end to end in segment order, with 1-based starts. An empty list takes
            // no room and shares its start with the next one.
            r.nsetf[std::size_t(k - 1)] = position;
            r.nar[std::size_t(k - 1)] = i64(l.size());
            for (i64 b : l) r.nset[std::size_t(position++ - 1)] = b;
        }
        if (in.stati) {
            // Here L is this atom's own count because f is 1.
            total_segments += L;
            position = 1;
        }
    }
    if (in.stati) {
        r.nps = total_segments;
        // The kept segments of all atoms plus the largest peak of one atom bound what a full run
        // needs at any moment, so this sum serves as idim for it.
        r.npsmax += total_segments;
        return r;
    }
    // merge of small segments
    i64 nps = r.nps;
    // Each round joins the smallest segment, if below 0.01, to the nearest one that is large
    // enough, whatever atom that belongs to. It stops at the first round whose smallest area
    // reaches the limit.
    while (nps > 0) {
        i64 s = 1;
        for (i64 k = 2; k <= nps; ++k)
            if (r.ar[std::size_t(k - 1)] < r.ar[std::size_t(s - 1)]) s = k;
        if (r.ar[std::size_t(s - 1)] >= 0.01) break;
        i64 t = 0;
        double best = 0.0;
        for (i64 k = 1; k <= nps; ++k) {
            if (k == s || r.ar[std::size_t(k - 1)] < 0.01) continue;
            double d2 = 0.0;
            for (int d = 0; d < 3; ++d)
                d2 += std::pow(r.cosurf[std::size_t(3 * (k - 1) + d)] - r.cosurf[std::size_t(3 * (s - 1) + d)], 2);
            if (t == 0 || d2 < best) {
                best = d2;
                t = k;
            }
        }
        if (t == 0) quit("ERROR: cannot find neighbor segment in iso_consts");
        const i64 lo = std::min(s, t), hi = std::max(s, t);
        const std::size_t l0 = std::size_t(lo - 1), h0 = std::size_t(hi - 1);
        // hi's list moves to follow lo's; what lay between moves back
        const i64 endlo = r.nsetf[l0] + r.nar[l0], starthi = r.nsetf[h0], nh = r.nar[h0];
        std::vector<i64> moved(r.nset.begin() + (starthi - 1), r.nset.begin() + (starthi - 1 + nh));
        std::copy_backward(r.nset.begin() + (endlo - 1), r.nset.begin() + (starthi - 1),
                           r.nset.begin() + (starthi - 1 + nh));
        std::copy(moved.begin(), moved.end(), r.nset.begin() + (endlo - 1));
        for (i64 k = 1; k <= nps; ++k) {
            const i64 p = r.nsetf[std::size_t(k - 1)];
            if (k != lo && k != hi && p >= endlo && p < starthi) r.nsetf[std::size_t(k - 1)] += nh;
        }
        // Areas and centre are worked out before slot lo is written, because lo is itself either s
        // or t.
        const double as = r.ar[std::size_t(s - 1)], at = r.ar[std::size_t(t - 1)];
        double c[3];
        for (int d = 0; d < 3; ++d)
            c[d] = (as * r.cosurf[std::size_t(3 * (s - 1) + d)] + at * r.cosurf[std::size_t(3 * (t - 1) + d)]) / (as + at);
        r.nar[l0] += nh;
        // The joined segment takes the lower slot but the atom of t, the larger partner, even when
        // the small one held that slot.
        r.iatsp[l0] = r.iatsp[std::size_t(t - 1)];
        r.ar[l0] = as + at;
        for (int d = 0; d < 3; ++d) r.cosurf[3 * l0 + std::size_t(d)] = c[d];
        for (i64 k = hi; k < nps; ++k) {
            const std::size_t a0 = std::size_t(k - 1), a1 = std::size_t(k);
            for (int d = 0; d < 3; ++d) r.cosurf[3 * a0 + std::size_t(d)] = r.cosurf[3 * a1 + std::size_t(d)];
            r.iatsp[a0] = r.iatsp[a1];
            r.ar[a0] = r.ar[a1];
            r.nar[a0] = r.nar[a1];
            r.nsetf[a0] = r.nsetf[a1];
        }
        --nps;
    }
    r.nps = nps;
    for (i64 k = 1; k <= nps; ++k) {
        double s = 0.0;
        for (i64 q = 0; q < r.nar[std::size_t(k - 1)]; ++q)
            s += cbas[std::size_t(4 * (r.nset[std::size_t(r.nsetf[std::size_t(k - 1)] + q - 1)] - 1) + 3)];
        // Areas come from the last clustering pass and lists from the final assignment, so a cell
        // that changed segment or found none in between shows up here. It is reported and the run
        // goes on.
        if (std::fabs(s - r.ar[std::size_t(k - 1)]) > 1e-8)
            cosmo_module::stream_or_unit6(in.out) << fstr(
                "(a,i4,2f10.5)", "WARNING: inconsistent seg. area seg=", k, s, r.ar[std::size_t(k - 1)]);
    }
    if (in.isorad && mpinodes.master) {
        std::vector<double> info(19, 0.0);
        info[0] = double(ntri);
        info[1] = double(nvert);
        info[2] = double(nps);
        info[3] = in.dx;
        for (int d = 0; d < 3; ++d) {
            info[std::size_t(4 + d)] = origin[d];
            info[std::size_t(7 + d)] = double(ngrid[d]);
        }
        // Stores the matrix with the axis index j running fastest, the transpose of its order in
        // memory: bvec[3], the first component of the second axis, goes to info[11].
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) info[std::size_t(10 + 3 * i + j)] = bvec[i + 3 * j];
        namespace cm = cosmo_module;
        // the vertex file is opened before anything is written, so a missing one leaves the transfer file
        // as it was
        i64 unit = file_utils::open_seq("cube_vertices_for_derivative.tmp",
                                        {.form = "unformatted", .status = "old", .cont = true});
        if (unit < 0) quit("COSMO ERROR: cannot open file cube_vertices_for_derivative.tmp");
        cm::cosmo_file_io_dble("write", info, 19, "isogrdinfo", in.cosdat);
        cm::cosmo_file_io_int("write", r.nar, nps, "nar", in.cosdat);
        cm::cosmo_file_io_int("write", r.nsetf, nps, "nsetf", in.cosdat);
        cm::cosmo_file_io_int("write", r.nset, nvert, "nset", in.cosdat);
        cm::cosmo_file_io_dble("write", dbvec, 27 * natoms, "dbvec", in.cosdat);
        cm::cosmo_file_io_int("write", itriangle, 3 * ntri, "itriangle", in.cosdat);
        cm::cosmo_file_io_int("write", icbas, 3 * ntri, "icbas_of_triang", in.cosdat);
        // Six integers per vertex, one record each in vertex order. The count is the original
        // nvert, not the reduced number of cells, to match the numbering in itriangle.
        std::vector<i64> ip12(std::size_t(6 * nvert), 0);
        for (i64 v = 0; v < nvert; ++v) {
            const int st = fio::read_record(unit, rec);
            if (st > 0) quit("COSMO: Error reading number of triangle vertice info");
            if (st < 0) quit("COSMO: Error reading number of triangle vertice info, end of file reached");
            if (!fio::record_reader(rec).get(std::span<i64>(&ip12[std::size_t(6 * v)], 6)).ok())
                quit("COSMO: Error reading number of triangle vertice info");
        }
        cm::cosmo_file_io_int("write", ip12, 6 * nvert, "ip12", in.cosdat);
        file_utils::releaseunit(unit, "delete");
    }
    return r;
}

// Fills the upper triangle column by column, so amat must already have its full size. Elements
// near each other are averages over pairs of cells, distant ones the inverse distance of the
// segment centres. With nps below 1 amat is left untouched.
void iso_setamat(i64 nps, std::vector<double>& amat, const std::vector<double>& cosurf, const std::vector<double>& ar,
                 const std::vector<double>& cbas, const std::vector<i64>& nar, const std::vector<i64>& nset,
                 const std::vector<i64>& nsetf, double disex) {
    if (nps < 1) return;
    const auto K = [](double x, double a) { return smoothed_coulomb(x, a, 2.2); };
    const double rpi = 1.0 / std::acos(-1.0);
    // Cell q of segment seg, both counted from 0, looked up through the 1-based nsetf and nset.
    const auto pt = [&](i64 seg, i64 q) { return &cbas[std::size_t(4 * (nset[std::size_t(nsetf[std::size_t(seg)] + q - 1)] - 1))]; };
    const auto dist = [](const double* x, const double* y) {
        return std::sqrt(std::pow(x[0] - y[0], 2) + std::pow(x[1] - y[1], 2) + std::pow(x[2] - y[2], 2));
    };
    const auto pair_sum = [&](i64 i, i64 j) {
        double o = 0.0;
        for (i64 k = 0; k < nar[std::size_t(i)]; ++k)
            for (i64 l = 0; l < nar[std::size_t(j)]; ++l) {
                const double *xk = pt(i, k), *xl = pt(j, l);
                // Smoothing length of a pair: the mean radius of two flat discs with the areas of
                // the cells.
                const double ah = 0.5 * (std::sqrt(xk[3] * rpi) + std::sqrt(xl[3] * rpi));
                o += xk[3] * xl[3] * K(dist(xk, xl), ah);
            }
        return o;
    };
    // Row i writes only its diagonal and the elements (i, j) with j > i, so no two rows touch the
    // same value and they can run on different threads.
    rows_over_threads(0, nps, [&](i64 i) {
        double dsum = 0.0;
        for (i64 k = 0; k < nar[std::size_t(i)]; ++k) {
            const double* xk = pt(i, k);
            // Self term of a cell, growing with area to the power 1.5. A segment of one cell with
            // area 0.25 gets 3.8994 * 0.125 / 0.0625, about 7.80 on the diagonal.
            dsum += 3.8993984719921353 * xk[3] * std::sqrt(xk[3]);
            for (i64 l = 0; l < k; ++l) {
                const double* xl = pt(i, l);
                const double ah = 0.5 * (std::sqrt(xk[3] * rpi) + std::sqrt(xl[3] * rpi));
                // Only pairs with l < k are visited, so each counts twice.
                dsum += 2.0 * xk[3] * xl[3] * K(dist(xk, xl), ah);
            }
        }
        amat[std::size_t((i + 1) * (i + 2) / 2 - 1)] = dsum / (ar[std::size_t(i)] * ar[std::size_t(i)]);
        for (i64 j = i + 1; j < nps; ++j) {
            const double d = dist(&cosurf[std::size_t(3 * i)], &cosurf[std::size_t(3 * j)]);
            double v = 1.0 / d;
            if (d < disex) {
                // Fades linearly from the cell average to 1/d over the last bohr before disex,
                // which avoids a jump when a distance crosses the limit. With disex = 10, d = 9.6
                // gives 0.4 of the cell average and 0.6 of 1/d; at 9 or less only the average
                // counts.
                const double t = std::max(0.0, std::min(1.0, disex - d));
                v = t * pair_sum(i, j) / (ar[std::size_t(i)] * ar[std::size_t(j)]) + (1.0 - t) / d;
            }
            // Position of (i, j) with i < j in the packed triangle: (0, 2) goes to 3, just after
            // the diagonal element (1, 1) at 2.
            amat[std::size_t((j + 1) * j / 2 + i)] = v;
        }
    });
}

} // namespace qx::cosmo
