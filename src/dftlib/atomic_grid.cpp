/*
 * Turns the radial rule and spherical grids of a class into the weighted points of its
 * representative atom. atgrd fills a radial table with cheby and scale, then for each zone has
 * reduced_shell place a spherical grid at the atom and merge its symmetry images, and copies the
 * result to the buffer at each radius of the zone. Points travel as four doubles, x, y, z and
 * weight. The two scratch arrays in atgrd are static and shared by its calls, so calls must not
 * overlap.
 */
#include "dftlib/atomic_grid.hpp"

#include "algebralib/vector_kernels.hpp"
#include "dftlib/radial_grids.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx {

void shlloc(double* work, const double* grid, std::int64_t n, std::int64_t atom, const double* coordinates) {
    const double* r = coordinates + 3 * (atom - 1);
    for (std::int64_t p = 0; p < n; ++p) {
        for (int c = 0; c < 3; ++c) {
            work[4 * p + c] = grid[4 * p + c] + r[c];
        }
        work[4 * p + 3] = grid[4 * p + 3];
    }
}

void shlbig(double* work, std::int64_t index, std::int64_t atom, const spherical_grids& sg, std::int64_t& n,
            const double* coordinates) {
    if (index < 0 || index > 8) {
        quit("jsphe in shlbig");
    }
    const double* grid = nullptr;
    if (index == 8) {
        grid = sg.lobatto.data();
        n = sg.nlobatto;
    } else {
        // Size indices are shifted by one because entry 0 of the nominal sizes is the 26-point
        // grid, which reduced_shell handles itself: index 0 takes entry 1, index 7 takes entry 8.
        grid = sg.leb[static_cast<std::size_t>(index + 1)].data();
        n = lebedev::nominal_points[index + 1];
    }
    shlloc(work, grid, n, atom, coordinates);
}

// Each point is moved by the site operations in turn and dropped once an image lands on a later
// point, which inherits its weight. The sum of the weights is therefore kept: of three equivalent
// points of weight 0.1, one is written with weight 0.3. With nsite 0 nothing merges and n points
// come out.
void shlsym(const double* work, double* shell, std::int64_t& nshell, std::int64_t nsite, std::int64_t n,
            const std::int64_t* site, std::int64_t atom, const double* coordinates, const double* matrices) {
    // Weights move forward to the image with the highest index, so the work copy of the weights is
    // updated as points merge; positions are never changed.
    static thread_local std::vector<double> weight;
    weight.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::int64_t i = 0; i < n; ++i) {
        weight[static_cast<std::size_t>(i)] = work[4 * i + 3];
    }
    const double* r = coordinates + 3 * (atom - 1);
    nshell = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        bool merged = false;
        for (std::int64_t s = 0; s < nsite && !merged; ++s) {
            double v[3];
            // The matrices act about the origin of the coordinates, so the image has to be formed
            // from the absolute position; the atom's position is taken off only when a survivor is
            // written.
            mult3(v, matrices + 9 * (site[s] - 1), work + 4 * i, 1);
            // Searching from i + 1 keeps a point from matching itself or one already handled,
            // whose weight has been passed on or written out.
            for (std::int64_t l = i + 1; l < n; ++l) {
                if (dif(work + 4 * l, v, 3) < 1.0e-12) {
                    weight[static_cast<std::size_t>(l)] += weight[static_cast<std::size_t>(i)];
                    merged = true;
                    break;
                }
            }
        }
        if (!merged) {
            double* out = shell + 4 * nshell;
            for (int c = 0; c < 3; ++c) {
                out[c] = work[4 * i + c] - r[c];
            }
            out[3] = weight[static_cast<std::size_t>(i)];
            ++nshell;
        }
    }
}

std::vector<std::int64_t> site_operations(const type_symnuc::symnuc& sn, std::int64_t atom,
                                          std::int64_t ntrans) {
    std::vector<std::int64_t> site;
    for (std::int64_t k = 2; k <= ntrans; ++k) {
        if (sn.image(atom, k) == atom) {
            site.push_back(k);
        }
    }
    return site;
}

std::int64_t reduced_shell(std::int64_t index, std::int64_t atom, const std::vector<std::int64_t>& site,
                           const spherical_grids& sg, const grid_molecule& mol, double* placed,
                           double* reduced) {
    std::int64_t n = 0, nshell = 0;
    if (index < 0) {
        n = lebedev::nominal_points[0];
        shlloc(placed, sg.grid26(), n, atom, mol.xyz);
    } else {
        shlbig(placed, index, atom, sg, n, mol.xyz);
    }
    shlsym(placed, reduced, nshell, static_cast<std::int64_t>(site.size()), n, site.data(), atom, mol.xyz,
           mol.symop);
    return nshell;
}

bool shell_in_reach(double r, double w) {
    // Past this radius a point's squared distances overflow (and a coordinate 0 times an infinite radius
    // is NaN: the ordering then filed such points under atom "-1"); no basis function reaches there.
    constexpr double reach = 1.0e150;
    // A NaN radius fails the comparison and is out of reach too. At the bound the square is 1e300,
    // still below the double limit of about 1.8e308.
    return r < reach && std::isfinite(w);
}

std::int64_t small_grid_drop(std::int64_t g, bool light) {
    if (g <= 2) {
        return 10;
    }
    if (g == 3) {
        return light ? 20 : 10;
    }
    if (g == 4) {
        return light ? 25 : 20;
    }
    if (g == 5) {
        return light ? 0 : 25;
    }
    return 0;
}

void atgrd(const type_symnuc::symnuc& sn, double* buffer, std::int64_t capacity, std::int64_t iclass,
           std::int64_t atom, const spherical_grids& sg, std::int64_t& npoints, std::int64_t igrid,
           std::int64_t izone, std::int64_t ishell1, std::int64_t ishell2, std::int64_t nexpected,
           std::int64_t debug, const grid_molecule& mol, grid_sizes& sizes, bool oneclass,
           std::ostream& out) {
    static std::vector<double> placed(4 * max_shell_points), reduced(4 * max_shell_points);
    const std::vector<std::int64_t> site = site_operations(sn, atom, mol.ntrans);
    const std::size_t ic = static_cast<std::size_t>(iclass - 1);
    std::int64_t nrad = sizes.nrad[ic], g = sizes.isph[ic];
    if (igrid == 0) {
        const double z = mol.charge[sn.iuniq[ic] - 1];
        // The drop is looked up with the size index before it is lowered: an atom of charge 6 with
        // 100 shells and index 5 goes to 75 shells and index 3.
        nrad -= small_grid_drop(g, z < 1.1);
        g = std::max<std::int64_t>(g - 2, 0);
    }
    // Has to precede scale, which reads rscal[ic]. The value is written into the caller's sizes
    // and stays there after the call.
    if (sizes.rscal_override && iclass == 1) {
        sizes.rscal[0] = sizes.rscal_value;
    }
    // The drop can push nrad to 0 or below; the tables then still get a valid size, scale is
    // skipped and emit writes nothing.
    std::vector<double> table(static_cast<std::size_t>(3 * std::max<std::int64_t>(nrad, 1)));
    std::vector<double> radial(static_cast<std::size_t>(2 * std::max<std::int64_t>(nrad, 1)));
    cheby(nrad, sizes.radtyp, table.data());
    if (nrad > 0) {
        scale(nrad, sizes.radpar, table.data(), radial.data(), sizes.rscal[ic]);
    }

    npoints = 0;
    std::int64_t nshell = 0;
    // One spherical shell placed at the atom and reduced by its site symmetry; index -1 is the 26 grid.
    auto make_shell = [&](std::int64_t index) {
        nshell = reduced_shell(index, atom, site, sg, mol, placed.data(), reduced.data());
    };
    // Appends shells first to last, 1-based and inclusive, clamped to 1 .. nrad. It copies
    // whatever make_shell last left in reduced and nshell, so make_shell must run before it.
    auto emit = [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t s = std::max<std::int64_t>(first, 1); s <= std::min(last, nrad); ++s) {
            if (npoints + nshell > capacity) {
                quit("atomic point buffer too small in atgrd");
            }
            // a shell out of reach keeps its points, at the atom with weight 0, so that every count of
            // the grid's points stays; the molecular grid drops them with the other zero weights
            const bool reach = shell_in_reach(radial[static_cast<std::size_t>(2 * (s - 1))],
                                              radial[static_cast<std::size_t>(2 * (s - 1) + 1)]);
            const double r = reach ? radial[static_cast<std::size_t>(2 * (s - 1))] : 0.0;
            const double w = reach ? radial[static_cast<std::size_t>(2 * (s - 1) + 1)] : 0.0;
            for (std::int64_t p = 0; p < nshell; ++p) {
                const double* u = reduced.data() + 4 * p;
                double* pt = buffer + 4 * npoints;
                pt[0] = u[0] * r;
                pt[1] = u[1] * r;
                pt[2] = u[2] * r;
                pt[3] = u[3] * w;
                ++npoints;
            }
        }
    };
    auto check = [&](std::string_view closing) {
        if (npoints != nexpected) {
            out << "number of atomic grid-points wrong in routine\n"
                << "ATGRD\n";
            quit(closing);
        }
    };
    // The middle zone uses size index 1, but 0 when the full grid is itself 0 or 1, so it is never
    // finer than the outer zone.
    const std::int64_t middle = g >= 2 ? 1 : 0;
    if (sizes.fullgrid) {
        if (oneclass && izone != 3) {
            quit("for full grids izone must be 3");
        }
        make_shell(g);
        if (oneclass) {
            emit(ishell1 + 1, ishell2);
            check("fatal error in subroutine atgrd.");
        } else {
            emit(1, nrad);
        }
    } else if (oneclass) {
        if (izone >= 1 && izone <= 3) {
            // An izone outside 1 to 3 builds no shell, and check then passes only if nexpected is
            // 0.
            make_shell(izone == 1 ? -1 : izone == 2 ? middle : g);
            emit(ishell1 + 1, ishell2);
        }
        check("fatal error in routine atgrd.");
    } else {
        // Integer division makes the zones meet without gap or overlap: 50 shells split into 1-16,
        // 17-25 and 26-50, while 2 shells leave the first zone empty.
        make_shell(-1);
        emit(1, nrad / 3);
        make_shell(middle);
        emit(nrad / 3 + 1, nrad / 2);
        make_shell(g);
        emit(nrad / 2 + 1, nrad);
    }
    if (debug > 1) {
        out << lstr("no.", atom, "# atomic grid points", npoints);
    }
}

} // namespace qx
