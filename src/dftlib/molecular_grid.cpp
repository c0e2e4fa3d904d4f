/*
 * Builds the molecular integration grid from atomic grids placed on one representative atom per
 * symmetry class. numini checks the arrays, allocates the work buffer and calls mgrid, which first
 * lets select_representatives pick the atom with the fewest points in each class. It then appends
 * the atomic grids class by class, has becke partition the weights, removes points whose weight is
 * not positive and may reorder the rest. With oneatom set, only one class is handled, at a given
 * offset in the grid. Symmetry information in sn is changed on the way, so later steps must use
 * the new representatives.
 */
#include "dftlib/molecular_grid.hpp"

#include "dftlib/grid_ordering.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx {

// Counts the points class i would need if atom j represented it, without building the grid. The
// count depends on j through its site operations, which is why atoms of one class are worth
// comparing. The scratch arrays are static and shared by all calls, so calls must not run at the
// same time.
void attest(const type_symnuc::symnuc& sn, std::int64_t j, std::int64_t i, const spherical_grids& sg,
            std::int64_t& count, std::int64_t igrid, const grid_molecule& mol, const grid_sizes& sizes) {
    static std::vector<double> placed(4 * max_shell_points), reduced(4 * max_shell_points);
    const std::vector<std::int64_t> site = site_operations(sn, j, mol.ntrans);
    const std::size_t ic = static_cast<std::size_t>(i - 1);
    std::int64_t nrad = sizes.nrad[ic], g = sizes.isph[ic];
    // The small grid lowers the sphere index by 2, not below 0, and then shortens the radial grid
    // by the lowered index. With index 4 and 50 radial points, carbon gets index 2 and 30 points;
    // hydrogen, with e = 1, gets 20.
    if (igrid == 0) {
        g = std::max<std::int64_t>(g - 2, 0);
        const std::int64_t e = mol.charge[sn.iuniq[ic] - 1] < 2.1 ? 1 : 0;
        nrad -= 10 * (g + e);
    }
    auto reduced_count = [&](std::int64_t index) {
        return reduced_shell(index, j, site, sg, mol, placed.data(), reduced.data());
    };
    if (sizes.fullgrid) {
        count = reduced_count(g) * nrad;
        return;
    }
    // The middle and outer parts are differences, so the three add up to nrad despite integer
    // division: 50 radial points split into 16, 9 and 25. Each part has its own sphere index.
    const std::int64_t inner = nrad / 3, middle = nrad / 2 - nrad / 3, outer = nrad - nrad / 2;
    count = reduced_count(-1) * inner + reduced_count(g >= 2 ? 1 : 0) * middle + reduced_count(g) * outer;
}

// Gives a starting value above any count attest can return, provided no reduced shell holds more
// points than the larger of the two limits. The 1 matters because the search accepts only strictly
// smaller counts.
std::int64_t representative_start(const grid_sizes& sizes, const spherical_grids& sg) {
    std::int64_t nrad = 0;
    for (auto n : sizes.nrad) {
        nrad = std::max(nrad, n);
    }
    return 1 + std::max<std::int64_t>(nrad, 1) * std::max(max_shell_points, sg.nlobatto);
}

void select_representatives(type_symnuc::symnuc& sn, const spherical_grids& sg, std::int64_t start,
                            std::int64_t igrid, const grid_molecule& mol, const grid_sizes& sizes,
                            bool verbose, std::ostream& out) {
    if (verbose) {
        out << lstr("atomic grids ");
    }
    for (std::int64_t i = 1; i <= sn.nuniq; ++i) {
        const std::int64_t old = sn.iuniq[static_cast<std::size_t>(i - 1)];
        std::int64_t best = start, winner = old;
        for (std::int64_t j = 1; j <= mol.nat; ++j) {
            if (sn.irepnuc[static_cast<std::size_t>(j - 1)] != old) {
                continue;
            }
            std::int64_t count = 0;
            attest(sn, j, i, sg, count, igrid, mol, sizes);
            // On equal counts the atom with the lowest number wins. If no atom gets below start,
            // the old representative stays.
            if (count < best) {
                best = count;
                winner = j;
            }
        }
        // The whole class is relabelled together with iuniq, since members are found by comparing
        // irepnuc with the representative. The winner comes from the same class, so labels of
        // different classes cannot merge.
        for (std::int64_t j = 1; j <= mol.nat; ++j) {
            if (sn.irepnuc[static_cast<std::size_t>(j - 1)] == old) {
                sn.irepnuc[static_cast<std::size_t>(j - 1)] = winner;
            }
        }
        sn.iuniq[static_cast<std::size_t>(i - 1)] = winner;
        if (verbose) {
            out << lstr(winner, best);
        }
    }
}

namespace {

// Appends the buffer points of positive weight at the representative, multiplicity folded in; returns
// how many were appended from position at on.
std::int64_t append_points(dftgrid& grid, std::int64_t at, const double* buffer, std::int64_t n,
                           const double* origin, double multiplicity) {
    std::int64_t added = 0;
    for (std::int64_t p = 0; p < n; ++p) {
        const double* b = buffer + 4 * p;
        if (b[3] <= 0.0) {
            continue;
        }
        // Tested before each write, for the weights and the coordinates separately, because their
        // arrays have their own sizes.
        if (at + added >= grid.capacity() ||
            3 * (at + added + 1) > static_cast<std::int64_t>(grid.xyz.size())) {
            quit("molecular grid arrays too small in mgrid");
        }
        const std::int64_t k = at + added;
        for (int c = 0; c < 3; ++c) {
            grid.xyz[static_cast<std::size_t>(3 * k + c)] = origin[c] + b[c];
        }
        grid.w[static_cast<std::size_t>(k)] = b[3] * multiplicity;
        ++added;
    }
    return added;
}

// Moves the points of weight above zero among the n points from position from to the front of position
// to; returns how many were kept.
std::int64_t compact(dftgrid& grid, std::int64_t from, std::int64_t n, std::int64_t to) {
    std::int64_t kept = 0;
    for (std::int64_t p = from; p < from + n; ++p) {
        if (grid.w[static_cast<std::size_t>(p)] <= 0.0) {
            continue;
        }
        // The move works in place because k never passes p as long as to is not beyond from, so no
        // unread point is overwritten.
        const std::int64_t k = to + kept;
        for (int c = 0; c < 3; ++c) {
            grid.xyz[static_cast<std::size_t>(3 * k + c)] = grid.xyz[static_cast<std::size_t>(3 * p + c)];
        }
        grid.w[static_cast<std::size_t>(k)] = grid.w[static_cast<std::size_t>(p)];
        ++kept;
    }
    return kept;
}

} // namespace

void mgrid(const type_grdatoms::grdatom& ga, const mgrid_options& opt, dftgrid& grid, std::int64_t start,
           double* buffer, std::int64_t capacity, std::int64_t& nexpected, const spherical_grids& sg,
           const grid_molecule& mol, grid_sizes& sizes, double* amat, const becke_molecule& bmol,
           type_symnuc::symnuc& sn, std::ostream& out) {
    const bool verbose = opt.print >= 5 || opt.debug >= 2;
    // Must come before the atomic grids, which are centred on the representatives chosen here.
    select_representatives(sn, sg, start, grid.igrid, mol, sizes, verbose, out);
    if (static_cast<std::int64_t>(grid.nptcls.size()) < std::max(sn.nuniq, mol.nat)) {
        grid.nptcls.resize(static_cast<std::size_t>(std::max(sn.nuniq, mol.nat)), 0);
    }

    if (opt.oneatom) {
        const std::int64_t c = opt.iclass;
        const std::int64_t rep = sn.iuniq[static_cast<std::size_t>(c - 1)];
        std::int64_t n = 0;
        atgrd(sn, buffer, capacity, c, rep, sg, n, grid.igrid, opt.izone, opt.ishell1, opt.ishell2, nexpected,
              opt.debug, mol, sizes, true, out);
        const double mult = static_cast<double>(sn.norbit[static_cast<std::size_t>(c - 1)]);
        // nexpected changes meaning here: it enters as the number of buffer points to scan,
        // becomes the number appended, and leaves as the number that survive partitioning. Points
        // before opt.offset are not touched by the appending or the compaction, and npts ends just
        // after the survivors.
        nexpected = append_points(grid, opt.offset, buffer, nexpected, mol.xyz + 3 * (rep - 1), mult);
        becke(ga, opt.partition_threshold, grid.xyz.data(), grid.w.data(), sn.iuniq.data(), sn.nuniq, c,
              opt.offset, nexpected, amat, bmol, grid.nptcls.data(), opt.nkk, true);
        nexpected = compact(grid, opt.offset, nexpected, opt.offset);
        grid.npts = opt.offset + nexpected;
        // Added to, not set, so repeated calls for one class accumulate; the caller's starting
        // value counts.
        grid.nptcls[static_cast<std::size_t>(c - 1)] += nexpected;
        return;
    }

    grid.npts = 0;
    for (std::int64_t i = 1; i <= sn.nuniq; ++i) {
        const std::int64_t rep = sn.iuniq[static_cast<std::size_t>(i - 1)];
        std::int64_t n = 0;
        atgrd(sn, buffer, capacity, i, rep, sg, n, grid.igrid, 0, 0, 0, 0, opt.debug, mol, sizes, false, out);
        const double mult = static_cast<double>(sn.norbit[static_cast<std::size_t>(i - 1)]);
        const std::int64_t added = append_points(grid, grid.npts, buffer, n, mol.xyz + 3 * (rep - 1), mult);
        // The classes lie end to end in the grid, and these lengths are what locates each stretch,
        // both for becke and for the compaction below.
        grid.nptcls[static_cast<std::size_t>(i - 1)] = added;
        grid.npts += added;
    }
    if (opt.print >= 5 || opt.debug >= 1) {
        if (grid.igrid == 0) {
            out << lstr("small grid constructed with");
        } else if (grid.igrid == 1) {
            out << lstr("big grid constructed with");
        }
        out << lstr("overall gridpoints (symmetry used)  :", grid.npts);
    }
    if (opt.timing) {
        timex("init", "becke...");
    }
    becke(ga, opt.partition_threshold, grid.xyz.data(), grid.w.data(), sn.iuniq.data(), sn.nuniq, 0, 0, 0,
          amat, bmol, grid.nptcls.data(), opt.nkk, false);
    if (opt.timing) {
        timex("measure", "becke...");
    }
    // from follows the old layout and total the new one. If the first class shrinks from 100 to 90
    // points, the second is read from 100 and written from 90. The old length must be read before
    // nptcls is overwritten.
    std::int64_t from = 0, total = 0;
    for (std::int64_t i = 1; i <= sn.nuniq; ++i) {
        const std::int64_t n = grid.nptcls[static_cast<std::size_t>(i - 1)];
        const std::int64_t kept = compact(grid, from, n, total);
        from += n;
        total += kept;
        grid.nptcls[static_cast<std::size_t>(i - 1)] = kept;
    }
    grid.npts = total;
    if (opt.print < 5) {
        out << fstr("(10x,a,i13)", "Overall gridpoints after grid construction = ", grid.npts);
    } else {
        out << lstr("screened for near zeros of becke partitioning");
        out << lstr("overall gridpoints (final): ", grid.npts);
        out << '\n';
    }
    if (!opt.gridorder) {
        out << lstr("Ordering of quadrature gridpoints disabled.");
        if (!opt.nohint && mol.nat > 1) {
            out << lstr("Caution, gridordering can improve performance!");
        }
    } else if (mol.nat > 1 || (mol.nat == 1 && opt.gridordset)) {
        // Ordering runs after the compaction, so it sees only the final points. At least one key
        // is allocated even for an empty grid. A single atom is ordered only when gridordset is
        // set.
        std::vector<double> keys(static_cast<std::size_t>(std::max<std::int64_t>(grid.npts, 1)));
        std::vector<double> safe(static_cast<std::size_t>(mol.nat));
        ordgrd(grid.npts, opt.maxpts_sub, grid.xyz.data(), grid.w.data(), keys.data(), mol.xyz, mol.nat,
               opt.thresdist, safe.data(), opt.debug, grid.nptcls.data(), out);
    } else if (mol.nat == 1) {
        out << lstr("Number of atoms=1; ordering of quadrature gridpoints disabled.");
    } else {
        out << lstr("Number of atoms<1 ?");
    }
}

void numini(const type_grdatoms::grdatom& ga, const mgrid_options& opt, dftgrid& grid, std::int64_t maxatpts,
            std::int64_t& nexpected, const spherical_grids& sg, const grid_molecule& mol, grid_sizes& sizes,
            double* amat, const becke_molecule& bmol, type_symnuc::symnuc& sn, std::int64_t final,
            std::ostream& out) {
    if (grid.capacity() < 1 || static_cast<std::int64_t>(grid.xyz.size()) < 3 * grid.capacity()) {
        quit("molecular grid arrays too small in numini");
    }
    // Four values per point, the offset from the nucleus and the weight; the buffer is needed only
    // during this call.
    std::vector<double> buffer(static_cast<std::size_t>(4 * std::max<std::int64_t>(maxatpts, 1)));
    mgrid(ga, opt, grid, representative_start(sizes, sg), buffer.data(), maxatpts, nexpected, sg, mol, sizes,
          amat, bmol, sn, out);
    if (opt.oneatom) {
        return;
    }
    if (opt.debug >= 1) {
        // The distance is measured from the coordinate origin, not from the nearest nucleus.
        double far = 0.0;
        for (std::int64_t p = 0; p < grid.npts; ++p) {
            const double* r = grid.xyz.data() + 3 * p;
            far = std::max(far, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
        }
        out << fstr("(10x,a,f12.6)", "max grid distance ", far);
    }
    if (final == -1) {
        out << fstr("(10x,a)", "FINAL ITERATION WILL BE DONE WITH BIG GRID");
    }
}

} // namespace qx
