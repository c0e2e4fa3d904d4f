// The zero surface of the cavity function by marching tetrahedra on a box grid that follows the
// molecule: a vertex on every grid edge where the function changes sign, triangles from the five
// tetrahedra of every cube, the box grown and the construction restarted while the surface reaches the
// box faces.
#include "cosmolib/iso_cavity.hpp"

#include "pdummylib/smpi.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>

namespace qx::cosmo {

namespace {

using i64 = std::int64_t;

// Ends of the six edge types owned by a grid point, as offsets: [parity][type][end][component].
constexpr int edge_ends[2][6][2][3] = {
    {{{0, 0, 0}, {1, 0, 0}},
     {{0, 0, 0}, {0, 1, 0}},
     {{0, 0, 0}, {0, 0, 1}},
     {{0, 0, 0}, {0, 1, 1}},
     {{0, 0, 0}, {1, 0, 1}},
     {{0, 0, 0}, {1, 1, 0}}},
    {{{0, 0, 0}, {1, 0, 0}},
     {{0, 0, 0}, {0, 1, 0}},
     {{0, 0, 0}, {0, 0, 1}},
     {{0, 1, 0}, {0, 0, 1}},
     {{1, 0, 0}, {0, 0, 1}},
     {{1, 0, 0}, {0, 1, 0}}},
};

// The five tetrahedra of a cube by its parity: per edge the edge type and the offset of its owner.
struct tet_edge {
    // The type counts from 1 to 6, so it needs minus one to index the edge slots. The offsets o1
    // to o3, each 0 or 1, lead from the cube's lowest corner to the corner that owns the edge.
    int type, o1, o2, o3;
};
// The order of the six entries carries meaning: entry e and entry e + 3 are opposite edges,
// sharing no corner. For the second tetrahedron of parity 0 (corners 000, 100, 110, 101), entry 1
// is 000-100 and entry 4 is 110-101. The splitting of quadrilaterals in caviso relies on this, so
// entries must not be reordered freely.
constexpr tet_edge tetrahedra[2][5][6] = {
    {{{6, 0, 0, 0}, {5, 0, 0, 0}, {4, 0, 0, 0}, {6, 0, 0, 1}, {5, 0, 1, 0}, {4, 1, 0, 0}},
     {{1, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}},
     {{1, 0, 1, 0}, {2, 0, 0, 0}, {3, 0, 1, 0}, {4, 0, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 0}},
     {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 1}},
     {{1, 0, 1, 1}, {2, 1, 0, 1}, {3, 1, 1, 0}, {4, 1, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 1}}},
    {{{4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}, {4, 1, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 1}},
     {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}},
     {{1, 0, 1, 0}, {2, 1, 0, 0}, {3, 1, 1, 0}, {4, 1, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 0}},
     {{1, 0, 0, 1}, {2, 1, 0, 1}, {3, 1, 0, 0}, {4, 1, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 1}},
     {{1, 0, 1, 1}, {2, 0, 0, 1}, {3, 0, 1, 0}, {4, 0, 0, 0}, {5, 0, 1, 0}, {6, 0, 0, 1}}},
};

// A surface vertex: position, unit direction in which the function falls (used to orient
// triangles), and the grid indices, from 1, of the two ends of the edge it lies on.
struct vertex {
    double pos[3], dir[3];
    i64 e1[3], e2[3];
};

// Geometry of one box set-up. bvec is borrowed from the caller and must outlive the grid; it holds
// three axis vectors one after another, three components each.
struct grid {
    i64 n[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0};
    const std::vector<double>* bvec = nullptr;
    double dx = 0.0;
    // Two planes of axis 1 are held, plane i1 in slot i1 mod 2: the edges of a plane and the cubes of a
    // slab reach one plane further only, and the grid of a large box would not fit whole.
    i64 node(i64 i1, i64 i2, i64 i3) const { return ((i1 % 2) * n[1] + (i2 - 1)) * n[2] + (i3 - 1); }
    // Indices start at 1, so the origin itself is not a node: node (1, 1, 1) lies one step along
    // every axis from it.
    void point(i64 i1, i64 i2, i64 i3, double* p) const {
        const std::vector<double>& b = *bvec;
        for (int d = 0; d < 3; ++d)
            p[d] = origin[d] + dx * (double(i1) * b[std::size_t(d)] + double(i2) * b[std::size_t(3 + d)] +
                                     double(i3) * b[std::size_t(6 + d)]);
    }
};

// Neighbouring points and cubes alternate in parity. The diagonals of edge_ends and the tetrahedra
// alternate with it, so two cubes sharing a face cut that face along the same diagonal and their
// triangles meet.
inline int parity(i64 i1, i64 i2, i64 i3) {
    return (i1 + i2 + i3) % 2 == 0 ? 0 : 1;
}

// Corner numbers go to disk counted from 0, while caviso counts them from 1. Each corner is a full
// record of its own, so a vertex shared by several triangles is written again for each; dir is not
// written.
void write_corner(i64 unit, i64 number, const vertex& v) {
    fio::record_writer w;
    w << number - 1 << v.pos[0] << v.pos[1] << v.pos[2];
    for (int k = 0; k < 3; ++k)
        w << v.e1[k];
    for (int k = 0; k < 3; ++k)
        w << v.e2[k];
    fio::write_record(unit, w.bytes());
}

} // namespace

// Every process runs the whole construction and returns the same kind of result, but only the
// master touches the files. iunit receives four header records and then three corner records per
// triangle; isofac scales the atomic radii that size the first box.
caviso_result caviso(const cavity_function_input& f, double isofac, double dx, i64 iunit, bool refine,
                     const mpiparam& mpinodes) {
    const i64 natoms = f.natoms;
    const std::vector<double>& srad = *f.srad;
    std::vector<double> dpos(std::size_t(3 * natoms));
    const bool master = mpinodes.master;
    // Stays -1 unless this is the master and f.isorad is set; later steps test for a positive unit
    // before writing.
    i64 cube_unit = -1;
    if (f.isorad && master) {
        cube_unit = file_utils::open_seq("cube_vertices_for_derivative.tmp",
                                         {.form = "unformatted", .status = "replace", .cont = true});
        if (cube_unit < 0) quit("COSMO: cannot open file cube_vertices_for_derivative.tmp in caviso");
    }
    const bvec_result bv = get_bvec(*f.xyz, natoms, f.out);
    // Starting from 0 keeps the fallback radius from going negative when every radius less rsolv
    // is below zero.
    double maxrad = 0.0;
    for (i64 a = 0; a < natoms; ++a)
        maxrad = std::max(maxrad, srad[std::size_t(a)] - f.rsolv);
    double ext_lo[3], ext_hi[3];
    for (int k = 0; k < 3; ++k) {
        // The atom indices count from 1, and a value not above 0 selects the largest radius
        // instead. With distance 3.0, srad 2.5, rsolv 0.5 and isofac 1.5 the extent is 3.0 + 2.0 *
        // 1.5 = 6.0.
        ext_lo[k] = bv.idx_lo[k] > 0
                        ? bv.dist_lo[k] + (srad[std::size_t(bv.idx_lo[k] - 1)] - f.rsolv) * isofac
                        : maxrad * isofac;
        ext_hi[k] = bv.idx_hi[k] > 0
                        ? bv.dist_hi[k] + (srad[std::size_t(bv.idx_hi[k] - 1)] - f.rsolv) * isofac
                        : maxrad * isofac;
    }
    // Mode 2 is evaluated for the sign of the function and the position of the zero, mode 1 for
    // the vertex directions. dpos is one work array handed to every call.
    const auto value = [&](const double* p, i64 mode) { return calc_pseudodens(f, p, mode, dpos); };
    caviso_result res;
    for (int retry = 0;; ++retry) {
        if (master) {
            // A restart writes from the beginning again, so records of an abandoned box do not
            // precede the new header.
            fio::rewind(iunit);
            if (cube_unit > 0) fio::rewind(cube_unit);
        }
        // Counts, area and volume gathered before a failed set-up was abandoned must not enter the
        // next one.
        res = caviso_result{};
        grid g;
        g.bvec = &bv.bvec;
        g.dx = dx;
        i64 ngrid[3];
        // ngrid is the index of the node at the box centre, not the number of nodes. With ext_lo
        // 1.0 and dx 0.5 it is 3, which puts node 1 at -1.0, exactly at the lower extent.
        for (int k = 0; k < 3; ++k)
            ngrid[k] = i64(std::ceil(ext_lo[k] / dx)) + 1;
        for (int d = 0; d < 3; ++d) {
            g.origin[d] = bv.centre[d];
            for (int k = 0; k < 3; ++k)
                g.origin[d] -= dx * double(ngrid[k]) * bv.bvec[std::size_t(3 * k + d)];
        }
        // The header order is origin, ngrid, bvec, dbvec, one record each; a reader of iunit has
        // to follow it.
        if (master) {
            fio::record_writer w;
            w.put(std::span<const double>(g.origin, 3));
            fio::write_record(iunit, w.bytes());
            w.clear();
            w.put(std::span<const i64>(ngrid, 3));
            fio::write_record(iunit, w.bytes());
            w.clear();
            w.put(std::span<const double>(bv.bvec));
            fio::write_record(iunit, w.bytes());
            w.clear();
            w.put(std::span<const double>(bv.dbvec));
            fio::write_record(iunit, w.bytes());
        }
        // the others wait until the master has the header of this set-up on disk
        if (mpinodes.parallel) smpi::smpi_barrier(mpinodes);
        // The two extra nodes guarantee that the last node lies beyond ext_hi despite the rounding
        // of ngrid. For extents 1.0 and 1.25 with dx 0.5 there are 5 + 2 = 7 nodes, reaching from
        // -1.0 to 2.0.
        for (int k = 0; k < 3; ++k)
            g.n[k] = i64(std::ceil((ext_lo[k] + ext_hi[k]) / dx)) + 2;
        const i64 N1 = g.n[0], N2 = g.n[1], N3 = g.n[2];
        // A fine step on a large box can ask for more than the machine holds: say so and name the remedy.
        const auto no_memory = [&] {
            cosmo_module::stream_or_unit6(f.out)
                << fstr("(a)", "COSMO:ERROR cannot alloc. mem. for basis grid")
                << fstr("(a)", "Use a machine with more mem. or try a bigger dx value in $cosmo_isodens");
            quit("COSMO: ERROR: not enough mem. for basis grid construction in caviso.f");
        };
        // the size in floating point first, as the node count of such a grid overflows an integer
        if (!(12.0 * double(N2) * double(N3) < double(std::vector<i64>().max_size()))) no_memory();
        // Two planes of nodes; six edge entries for each give 12 * N2 * N3, the product bounded
        // just above, so these integer products stay in range.
        const i64 nnodes = 2 * N2 * N3;
        std::vector<double> fv;
        std::vector<i64> emap;
        try {
            fv.assign(std::size_t(nnodes), 0.0);
            emap.assign(std::size_t(6 * nnodes), 0);
        } catch (const std::bad_alloc&) {
            no_memory();
        }
        // Unlike the grid values, vertices are kept for the whole surface, since triangles refer
        // to them by number.
        std::vector<vertex> verts;
        bool failed = false;
        i64 bad[3] = {0, 0, 0};
        // Planes are taken downwards because edges and cubes reach from i1 to i1 + 1, which is
        // then still in the other slot. In each pass the function values of the whole plane come
        // first, then its edges, then the cubes; plane i1 overwrites plane i1 + 2.
        for (i64 i1 = N1; i1 >= 1 && !failed; --i1) {
            for (i64 i2 = 1; i2 <= N2 && !failed; ++i2)
                for (i64 i3 = 1; i3 <= N3; ++i3) {
                    double p[3];
                    g.point(i1, i2, i3, p);
                    const double v = value(p, 2);
                    fv[std::size_t(g.node(i1, i2, i3))] = v;
                    const bool face = i1 == 1 || i1 == N1 || i2 == 1 || i2 == N2 || i3 == 1 || i3 == N3;
                    // A positive value is inside, so on a box face it means the surface would be
                    // cut open there. The first such node ends this set-up, and its indices tell
                    // which sides to grow.
                    if (face && v > 0.0) {
                        failed = true;
                        bad[0] = i1, bad[1] = i2, bad[2] = i3;
                        break;
                    }
                }
            if (failed) break;
            for (i64 i2 = 1; i2 <= N2; ++i2)
                for (i64 i3 = 1; i3 <= N3; ++i3) {
                    const int par = parity(i1, i2, i3);
                    const i64 own = g.node(i1, i2, i3);
                    for (int t = 0; t < 6; ++t) {
                        // The slot still holds vertex numbers of plane i1 + 2. Clearing must come
                        // before the skips below, or a cube would pick up an old vertex on an
                        // uncut edge.
                        emap[std::size_t(6 * own + t)] = 0;
                        i64 E1[3] = {i1 + edge_ends[par][t][0][0], i2 + edge_ends[par][t][0][1],
                                     i3 + edge_ends[par][t][0][2]};
                        i64 E2[3] = {i1 + edge_ends[par][t][1][0], i2 + edge_ends[par][t][1][1],
                                     i3 + edge_ends[par][t][1][2]};
                        // Offsets are never negative, so only the upper limits need testing. For
                        // i1 = N1 this also prevents reading a plane that was never filled.
                        if (E1[0] > N1 || E1[1] > N2 || E1[2] > N3 || E2[0] > N1 || E2[1] > N2 || E2[2] > N3)
                            continue;
                        const double f1 = fv[std::size_t(g.node(E1[0], E1[1], E1[2]))];
                        const double f2 = fv[std::size_t(g.node(E2[0], E2[1], E2[2]))];
                        // A grid point where the function is exactly zero counts as outside, as on the box
                        // faces: every tetrahedron then sees its corners split into inside and outside and
                        // is cut by 0, 3 or 4 vertices, so the surface stays closed (counting such a point
                        // on both sides would cut tetrahedra by 5 or 6 vertices and leave holes).
                        if ((f1 > 0.0) == (f2 > 0.0)) continue;
                        double P1[3], P2[3];
                        g.point(E1[0], E1[1], E1[2], P1);
                        g.point(E2[0], E2[1], E2[2], P2);
                        // both ends exactly on the surface: the middle of the edge
                        double w = f1 == f2 ? 0.5 : std::fabs(f1 / (f2 - f1));
                        // Replaces the linear zero by that of a parabola a t^2 + b t + f1 through
                        // both ends and the point at w. For f1 = 2, f2 = -1, w is 2/3; if the
                        // function there is 0.2, then a = -0.9, b = -2.1 and the zero moves to
                        // about 0.726.
                        if (refine && f1 != f2) {
                            double q[3];
                            for (int d = 0; d < 3; ++d)
                                q[d] = (1.0 - w) * P1[d] + w * P2[d];
                            const double gq = value(q, 2);
                            // Below this relative size the linear zero is kept. That also guards
                            // the divisions: an end value of exactly zero gives w = 0 or 1 and gq
                            // = 0, and a vanishing gq would make a zero.
                            if (std::fabs(gq / (f1 - f2)) > 1.0e-5) {
                                const double a = (gq - f1 - (f2 - f1) * w) / (-w * (1.0 - w)),
                                             b = (f2 - f1) - a;
                                // The ends differ in sign, so a real root exists and only rounding
                                // can make the discriminant negative; the clamp absorbs that.
                                const double disc = std::sqrt(std::max(0.0, b * b - 4.0 * a * f1));
                                double s = (-b + disc) / (2.0 * a);
                                if (s > 1.0 || s < 0.0) s = (-b - disc) / (2.0 * a);
                                // The finiteness test is needed because a NaN passes both range
                                // comparisons.
                                if (s > 1.0 || s < 0.0 || !std::isfinite(s))
                                    quit("COSMO: iso rad surface out of range");
                                w = s;
                            }
                        }
                        vertex vx;
                        for (int d = 0; d < 3; ++d) {
                            vx.pos[d] = (1.0 - w) * P1[d] + w * P2[d];
                            vx.e1[d] = E1[d];
                            vx.e2[d] = E2[d];
                        }
                        // Forward differences along x, y and z, taken as value here minus value
                        // ahead, so dir points where the function falls. The step length is not
                        // divided out, as normalising removes it; a vanishing difference leaves a
                        // zero vector.
                        const double h0 = value(vx.pos, 1);
                        double dn = 0.0;
                        for (int d = 0; d < 3; ++d) {
                            double q[3] = {vx.pos[0], vx.pos[1], vx.pos[2]};
                            q[d] += 0.05 * dx;
                            vx.dir[d] = h0 - value(q, 1);
                            dn += vx.dir[d] * vx.dir[d];
                        }
                        dn = std::sqrt(dn);
                        for (int d = 0; d < 3; ++d)
                            vx.dir[d] = dn > 0.0 ? vx.dir[d] / dn : 0.0;
                        verts.push_back(vx);
                        // Read after push_back, so numbers start at 1 and 0 is left to mean no
                        // vertex.
                        emap[std::size_t(6 * own + t)] = i64(verts.size());
                        ++res.nvert;
                        // One record per vertex in the order of numbering, so the record position
                        // identifies the vertex.
                        if (cube_unit > 0) {
                            fio::record_writer rw;
                            rw.put(std::span<const i64>(E1, 3)).put(std::span<const i64>(E2, 3));
                            fio::write_record(cube_unit, rw.bytes());
                        }
                    }
                }
            // The topmost plane has no plane above it to form cubes with.
            if (i1 == N1) continue;
            // These are the cubes between planes i1 and i1 + 1; the edge entries of both planes
            // are complete by now.
            for (i64 i2 = 1; i2 < N2; ++i2)
                for (i64 i3 = 1; i3 < N3; ++i3) {
                    const int par = parity(i1, i2, i3);
                    for (int tt = 0; tt < 5; ++tt) {
                        i64 vnum[6];
                        int vedge[6];
                        int nv = 0;
                        for (int e = 0; e < 6; ++e) {
                            const tet_edge& te = tetrahedra[par][tt][e];
                            const i64 own = g.node(i1 + te.o1, i2 + te.o2, i3 + te.o3);
                            const i64 num = emap[std::size_t(6 * own + te.type - 1)];
                            if (num != 0) {
                                vnum[nv] = num;
                                vedge[nv] = e + 1;
                                ++nv;
                            }
                        }
                        // Fewer than three vertices (a corner exactly on the surface) make no triangle.
                        if (nv < 3) continue;
                        i64 tri[2][3];
                        int ntr = 1;
                        // Four cut edges separate two corners from the other two, and the two
                        // uncut edges are opposite each other. The partner of the first cut edge
                        // is therefore cut as well and lies across the quadrilateral. With edges
                        // 1, 2, 4, 5 cut, q1 is on 1, q3 on 4, and q2 and q4 on 2 and 5.
                        if (nv == 4) {
                            const i64 q1 = vnum[0];
                            i64 q3 = 0, others[2];
                            int no = 0;
                            for (int k = 1; k < 4; ++k) {
                                if (vedge[k] == vedge[0] + 3) {
                                    q3 = vnum[k];
                                } else if (no < 2) {
                                    others[no++] = vnum[k];
                                }
                            }
                            if (q3 == 0 || no != 2) {
                                // no opposite edge: not a quadrilateral cut, one triangle as below
                                tri[0][0] = vnum[0], tri[0][1] = vnum[1], tri[0][2] = vnum[2];
                            } else {
                                const i64 q2 = others[0], q4 = others[1];
                                const auto d2 = [&](i64 x, i64 y) {
                                    double s = 0.0;
                                    for (int d = 0; d < 3; ++d)
                                        s += std::pow(verts[std::size_t(x - 1)].pos[d] -
                                                          verts[std::size_t(y - 1)].pos[d],
                                                      2);
                                    return s;
                                };
                                ntr = 2;
                                // Splits along the shorter diagonal, which avoids needlessly thin
                                // triangles. Squared lengths suffice for the comparison.
                                if (d2(q2, q4) > d2(q1, q3)) {
                                    tri[0][0] = q1, tri[0][1] = q2, tri[0][2] = q3;
                                    tri[1][0] = q4, tri[1][1] = q1, tri[1][2] = q3;
                                } else {
                                    tri[0][0] = q1, tri[0][1] = q2, tri[0][2] = q4;
                                    tri[1][0] = q4, tri[1][1] = q2, tri[1][2] = q3;
                                }
                            }
                        } else {
                            tri[0][0] = vnum[0], tri[0][1] = vnum[1], tri[0][2] = vnum[2];
                        }
                        for (int k = 0; k < ntr; ++k) {
                            i64 x1 = tri[k][0], x2 = tri[k][1], x3 = tri[k][2];
                            const auto P = [&](i64 x) { return verts[std::size_t(x - 1)].pos; };
                            double a[3], b[3], nrm[3];
                            for (int d = 0; d < 3; ++d) {
                                a[d] = P(x2)[d] - P(x1)[d];
                                b[d] = P(x3)[d] - P(x2)[d];
                            }
                            // The cross product of two sides is normal to the triangle and twice
                            // its area long; the final factors for area and volume depend on that.
                            nrm[0] = a[1] * b[2] - a[2] * b[1];
                            nrm[1] = a[2] * b[0] - a[0] * b[2];
                            nrm[2] = a[0] * b[1] - a[1] * b[0];
                            double od = 0.0;
                            for (i64 x : {x1, x2, x3})
                                for (int d = 0; d < 3; ++d)
                                    od += verts[std::size_t(x - 1)].dir[d] * nrm[d];
                            // The table order says nothing about orientation, so the normal is
                            // compared with the summed vertex directions. Swapping two corners and
                            // negating the normal go together, keeping the written corner order
                            // consistent with the sign of the volume term.
                            if (od < 0.0) {
                                std::swap(x1, x2);
                                for (double& c : nrm)
                                    c = -c;
                            }
                            // Each corner contributes six times the signed volume of the
                            // tetrahedron spanned with the coordinate origin, so a triangle adds
                            // eighteen times it. For corners (1,0,0), (0,1,0), (0,0,1) the normal
                            // is (1,1,1), the sum 3, and 3 / 18 = 1/6.
                            for (i64 x : {x1, x2, x3})
                                for (int d = 0; d < 3; ++d)
                                    res.volume += P(x)[d] * nrm[d];
                            res.area += std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                            if (master)
                                for (i64 x : {x1, x2, x3})
                                    write_corner(iunit, x, verts[std::size_t(x - 1)]);
                            ++res.ntri;
                        }
                    }
                }
        }
        if (!failed) break;
        for (int k = 0; k < 3; ++k) {
            // Only the sides touched by the recorded node grow, by one step each; a node on a box
            // edge or corner moves two or three sides at once.
            if (bad[k] == 1) ext_lo[k] += dx;
            if (bad[k] == g.n[k]) ext_hi[k] += dx;
        }
        cosmo_module::stream_or_unit6(f.out) << fstr("(a)", "COSMO: try next box setup!");
        // retry counts from 0, so thirty restarts are allowed and the run ends when the
        // thirty-first set-up fails too.
        if (retry + 1 > 30) quit("COSMO: ERROR: isodens cavity not closed");
    }
    // Holds the other processes until the master has written its last triangle.
    if (mpinodes.parallel) smpi::smpi_barrier(mpinodes);
    if (cube_unit > 0) file_utils::releaseunit(cube_unit, "keep");
    res.volume /= 18.0;
    res.area *= 0.5;
    return res;
}

} // namespace qx::cosmo
