/*
 * Works out how the operations of a point group act on nuclei, on free sites and on functions of
 * each angular momentum. nucex and site_exchange apply each matrix to the coordinates, find the
 * matching nucleus through a grid of cubes and store its number; setpl_symnuc then derives the
 * orbits from that table. pdfgtr builds the Cartesian representation matrices degree by degree, in
 * the layout that dfgrep takes as input. dfgrep turns them into matrices over real spherical
 * functions with the tables from sphtrn and takes their traces.
 */
#include "symlib/symrecords.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilmod/shells.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>

namespace qx {

using i64 = std::int64_t;

namespace type_symnuc {

// The entries start at -1, which is no valid nucleus number, so unset places can be told from real
// ones. The three other lists have room for one entry per nucleus, the case in which no two nuclei
// are equivalent.
void allocate_symnuc(symnuc& rec, i64 maxnat, i64 mxtrans) {
    rec.maxnat = maxnat;
    rec.mxtrans = mxtrans;
    rec.nat = rec.ntrans = 0;
    rec.nucimage.assign(static_cast<std::size_t>(std::max<i64>(maxnat * mxtrans, 0)), -1);
    rec.iuniq.assign(static_cast<std::size_t>(std::max<i64>(maxnat, 0)), -1);
    rec.norbit = rec.iuniq;
    rec.irepnuc = rec.iuniq;
}

void deallocate_symnuc(symnuc& rec) {
    rec.nucimage.clear();
    rec.iuniq.clear();
    rec.norbit.clear();
    rec.irepnuc.clear();
    // The zero capacities make nucex and site_exchange allocate again, as they compare maxnat and
    // mxtrans with what they need.
    rec.maxnat = rec.nat = rec.mxtrans = rec.ntrans = 0;
}

// image must already be allocated and may be larger than the original. It keeps its own capacity,
// so the table is copied entry by entry over the nat x ntrans part in use; the rest of image is
// left as it was.
void copy_symnuc(const symnuc& original, symnuc& image) {
    if (image.maxnat < original.maxnat) quit("image%maxnat < original%maxnat in copy_symnuc!");
    if (image.mxtrans < original.mxtrans) quit("image%mxtrans < original%mxtrans in copy_symnuc!");
    image.nat = original.nat;
    image.ntrans = original.ntrans;
    image.nuniq = original.nuniq;
    for (i64 k = 1; k <= original.ntrans; ++k)
        for (i64 a = 1; a <= original.nat; ++a)
            image.image(a, k) = original.image(a, k);
    for (i64 a = 0; a < original.nat; ++a) {
        image.iuniq[static_cast<std::size_t>(a)] = original.iuniq[static_cast<std::size_t>(a)];
        image.norbit[static_cast<std::size_t>(a)] = original.norbit[static_cast<std::size_t>(a)];
        image.irepnuc[static_cast<std::size_t>(a)] = original.irepnuc[static_cast<std::size_t>(a)];
    }
}

// The representative of an orbit is its highest-numbered nucleus, the one with no image above
// itself. If operation 2 exchanges nuclei 2 and 3 of three, the representatives are 1 and 3, the
// orbit sizes 1 and 2, and irepnuc is 1, 3, 3. norbit is indexed by orbit, irepnuc by nucleus.
void setpl_symnuc(symnuc& rec) {
    std::fill(rec.norbit.begin(), rec.norbit.end(), 0);
    rec.nuniq = 0;
    for (i64 a = 1; a <= rec.nat; ++a) {
        bool rep = true;
        for (i64 k = 1; k <= rec.ntrans; ++k)
            if (rec.image(a, k) > a) rep = false;
        if (rep) rec.iuniq[static_cast<std::size_t>(rec.nuniq++)] = a;
    }
    // The orbit of a representative is the set of its images: at most ntrans nuclei, so counting them
    // costs ntrans^2 per orbit, not a pass over all nuclei (which made a structure of many atoms
    // quadratic in C1).
    std::vector<i64> orbit;
    for (i64 u = 1; u <= rec.nuniq; ++u) {
        const i64 rep = rec.iuniq[static_cast<std::size_t>(u - 1)];
        orbit.clear();
        for (i64 k = 1; k <= rec.ntrans; ++k) {
            const i64 b = rec.image(rep, k);
            // An operation that leaves the representative in place, or sends it where another one
            // did, repeats a number, hence the search. The range test drops the 0 of a missing
            // image, since nucex calls this even after a failed match.
            if (b >= 1 && b <= rec.nat && std::find(orbit.begin(), orbit.end(), b) == orbit.end())
                orbit.push_back(b);
        }
        for (const i64 b : orbit)
            rec.irepnuc[static_cast<std::size_t>(b - 1)] = rep;
        rec.norbit[static_cast<std::size_t>(u - 1)] = static_cast<i64>(orbit.size());
    }
}

} // namespace type_symnuc

namespace type_symshell {

void deallocate_symshell(symshell& rec) {
    rec.iso.clear();
    rec.invop.clear();
    rec.ishrep.clear();
    rec.pairrep.clear();
    rec.maxorb = rec.ntrans = rec.itrig = rec.nshell = rec.npair = 0;
}

i64 sizeof_symshell(const symshell& rec) {
    return 5 + static_cast<i64>(rec.iso.size() + rec.invop.size() + rec.ishrep.size() + rec.pairrep.size());
}

} // namespace type_symshell

namespace type_redreps {

// rec is emptied first, so ndim must not point into rec.ndim. Each representation gets ntrans
// square matrices in a row: with 4 operations and dimensions 1, 3, 6 the offsets are 0, 4, 40 and
// nmat is 4 + 36 + 144 = 184.
void allocate_redreps(redreps& rec, i64 ntrans, const i64* ndim, i64 nrep) {
    deallocate_redreps(rec);
    rec.nrep = nrep;
    rec.ntrans = ntrans;
    rec.ndim.assign(ndim, ndim + nrep);
    rec.ioff.assign(static_cast<std::size_t>(nrep), 0);
    i64 s = 0;
    for (i64 v = 0; v < nrep; ++v) {
        rec.ioff[static_cast<std::size_t>(v)] = s;
        s += ntrans * ndim[v] * ndim[v];
    }
    rec.nmat = s;
    rec.rmat.assign(static_cast<std::size_t>(s), 0.0);
    rec.rchar.assign(static_cast<std::size_t>(ntrans * nrep), 0.0);
    rec.allocated = true;
}

void deallocate_redreps(redreps& rec) {
    rec.ndim.clear();
    rec.ioff.clear();
    rec.rmat.clear();
    rec.rchar.clear();
    rec.nrep = rec.nmat = rec.ntrans = 0;
    rec.allocated = false;
}

// Computed from the counts, not from the arrays: ntrans characters, one dimension and one offset
// per representation, plus the nmat matrix elements.
i64 sizeof_redreps(const redreps& rec) {
    return (rec.ntrans + 2) * rec.nrep + rec.nmat + 3;
}

} // namespace type_redreps

namespace {

// The first two characters decide: "H 1" gives "h" and "Cl2" gives "cl". A digit in second place
// counts as part of the result.
std::string element_of(const std::string& label) {
    std::string e = label.substr(0, std::min<std::size_t>(2, label.size()));
    for (char& c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!e.empty() && e.back() == ' ')
        e.pop_back();
    return e;
}

// The nuclei binned in cubes of edge h >= thr, the cubes listed in one sorted key array: every nucleus within
// thr of a point lies in one of the few cubes that the box of half-width thr about the point touches, so an
// image is matched against its neighbours instead of against every nucleus.
class nucleus_grid {
  public:
    // Finds the lowest corner and the widest extent, fixes the cube edge from them and lists each
    // nucleus under its cube. With no nuclei h_ stays 0 and usable() is false, so callers must
    // test that before near.
    nucleus_grid(const double* coord, i64 n, double thr) : thr_(thr) {
        if (n < 1) return;
        double hi[3];
        for (int c = 0; c < 3; ++c)
            lo_[c] = hi[c] = coord[c];
        for (i64 a = 1; a < n; ++a)
            for (int c = 0; c < 3; ++c) {
                lo_[c] = std::min(lo_[c], coord[3 * a + c]);
                hi[c] = std::max(hi[c], coord[3 * a + c]);
            }
        double extent = 0.0;
        for (int c = 0; c < 3; ++c)
            extent = std::max(extent, hi[c] - lo_[c]);
        // at most 2^20 cubes along an axis, so that three cube numbers pack into one key
        h_ = std::max({thr, extent / double(cells - 2), 1e-300});
        if (!std::isfinite(h_) || !std::isfinite(extent)) h_ = 0.0; // left to the plain search
        cubes_.reserve(static_cast<std::size_t>(n));
        for (i64 a = 1; a <= n && h_ > 0.0; ++a)
            cubes_.push_back({key_of(cell(coord + 3 * (a - 1), 0), cell(coord + 3 * (a - 1), 1),
                                     cell(coord + 3 * (a - 1), 2)),
                              a});
        // Sorting puts the nuclei of one cube side by side, so near can find them by bisection and
        // empty cubes take no storage.
        std::sort(cubes_.begin(), cubes_.end());
    }
    bool usable() const { return h_ > 0.0; }
    // Calls f(b) for every nucleus b of the cubes within thr of y (a superset of the nuclei within thr).
    template <class F> void near(const double* y, F&& f) const {
        i64 from[3], to[3];
        for (int c = 0; c < 3; ++c) {
            // the rounding of the differences below is covered by a margin of a few ulps
            const double m = thr_ + 8.0 * eps * (std::abs(y[c]) + std::abs(lo_[c]) + h_);
            const double a = std::floor((y[c] - m - lo_[c]) / h_), b = std::floor((y[c] + m - lo_[c]) / h_);
            // Leaves when the box misses the grid along this axis. The test is written as a
            // negation so that a NaN coordinate also ends here instead of reaching the casts
            // below.
            if (!(b >= 0.0 && a < double(cells))) return;
            // Clamping comes before the cast, because a double outside the integer range must not
            // be converted.
            from[c] = static_cast<i64>(std::max(a, 0.0));
            to[c] = static_cast<i64>(std::min(b, double(cells - 1)));
        }
        for (i64 i = from[0]; i <= to[0]; ++i)
            for (i64 j = from[1]; j <= to[1]; ++j)
                for (i64 k = from[2]; k <= to[2]; ++k) {
                    const std::uint64_t key = key_of(i, j, k);
                    // Nucleus numbers start at 1, so the pair (key, 0) sorts before each real
                    // entry of the cube and the search lands on its first nucleus.
                    auto it =
                        std::lower_bound(cubes_.begin(), cubes_.end(), std::pair<std::uint64_t, i64>(key, 0));
                    for (; it != cubes_.end() && it->first == key; ++it)
                        f(it->second);
                }
    }

  private:
    static constexpr i64 cells = i64(1) << 20;
    static constexpr double eps = 2.220446049250313e-16;
    i64 cell(const double* x, int c) const {
        // Clamping keeps rounding at the edges from giving a cube number that would spill into the
        // neighbouring field of the key.
        return std::clamp(static_cast<i64>(std::floor((x[c] - lo_[c]) / h_)), i64(0), cells - 1);
    }
    static std::uint64_t key_of(i64 i, i64 j, i64 k) {
        // Each cube number is below 2^20 and gets a field of 21 bits, so different cubes have
        // different keys: (1, 2, 3) gives 2^42 + 2 * 2^21 + 3.
        return (std::uint64_t(i) << 42) | (std::uint64_t(j) << 21) | std::uint64_t(k);
    }
    double thr_, h_ = 0.0, lo_[3] = {0.0, 0.0, 0.0};
    std::vector<std::pair<std::uint64_t, i64>> cubes_;
};

} // namespace

std::string operation_table_header(i64 ntrans) {
    std::vector<fitem> head{fitem("it")}, rest;
    for (i64 k = 1; k <= ntrans; ++k)
        (k <= 24 ? head : rest).emplace_back(k);
    // the format's reversion would hand the numbers after the 24th to the a2 of "it"
    std::string text;
    fortran_format::cached("(1x,a2,2x,24i3)").write(text, head);
    if (!rest.empty()) fortran_format::cached("(5x,24i3)").write(text, rest);
    return text;
}

// Only builds the text; the callers write it out before they quit. The matrices lie one after
// another, nine numbers each.
std::string nucex_report(const double* symop, i64 ntrans, const double* coord, i64 n) {
    std::string text = fstr("(2x,a,/,2x,a)", "error in nuclear exchange group determination", "coordinates:");
    for (i64 a = 1; a <= n; ++a)
        text +=
            fstr("(1x,i5,5x,3f14.8)", a, coord[3 * (a - 1)], coord[3 * (a - 1) + 1], coord[3 * (a - 1) + 2]);
    text += fstr("(2x,a)", "transformation matrices:");
    for (i64 k = 1; k <= ntrans; ++k) {
        text += fstr("(1x,i5)", k);
        text += fstr("(1x,9f8.4)", std::span<const double>(symop + 9 * (k - 1), 9));
    }
    return text;
}

// ierr is input as well as output. If it is -1 on entry the call is a quiet question: a failed
// match comes back as ierr = 1 and nothing quits. With another value a missing or ambiguous image
// ends the program with an explanation.
void nucex(type_symnuc::symnuc& rec, const double* symop, i64 ntrans, double thr, const double* coord, i64 n,
           i64& ierr, bool print, std::ostream& out, const double* charges, const std::string* labels,
           nucex_miss* miss) {
    const bool quiet = ierr == -1;
    // Allocates when either dimension is too small and does not shrink the other, so a record can
    // be reused for smaller structures.
    if (rec.mxtrans < ntrans || rec.maxnat < n)
        type_symnuc::allocate_symnuc(rec, std::max(n, rec.maxnat), std::max(ntrans, rec.mxtrans));
    rec.nat = n;
    rec.ntrans = ntrans;
    ierr = 0;
    // Operation 1 is taken to be the identity; its matrix is not looked at, and the searches start
    // at operation 2.
    for (i64 a = 1; a <= n; ++a)
        rec.image(a, 1) = a;
    // Atoms of different elements must never be exchanged, however close their images lie.
    auto same_kind = [&](i64 a, i64 b) {
        if (charges && charges[a - 1] != charges[b - 1]) return false;
        if (labels && element_of(labels[a - 1]) != element_of(labels[b - 1])) return false;
        return true;
    };
    // the first nucleus without an image: the operation, and the nearest nucleus of its kind to the image
    i64 lost = 0, lost_op = 0, nearest = 0;
    double nearest_distance = 0.0;
    // With one operation there are no images to look for, so an empty grid is made.
    const nucleus_grid grid(coord, ntrans > 1 ? n : 0, thr);
    for (i64 a = 1; a <= n && ierr == 0; ++a) {
        for (i64 k = 2; k <= ntrans; ++k) {
            rec.image(a, k) = 0;
            double y[3];
            mult3(y, symop + 9 * (k - 1), coord + 3 * (a - 1), 1);
            // the first nucleus in number order that matches; a second one means that the threshold
            // spans two nuclei of one kind, and the table would pair a nucleus with the wrong image
            auto match = [&](i64 b) { return dif(y, coord + 3 * (b - 1), 3) <= thr && same_kind(a, b); };
            i64 first = 0, second = 0;
            // The grid delivers nuclei in cube order, not in number order, so the two lowest
            // numbers are tracked. Hits 7, 3, 5 leave first = 3 and second = 5, as the plain
            // search would.
            const auto take = [&](i64 b) {
                if (!match(b)) return;
                if (first == 0 || b < first) second = first, first = b;
                else if (second == 0 || b < second) second = b;
            };
            if (grid.usable()) grid.near(y, take);
            else
                for (i64 b = 1; b <= n; ++b) take(b);
            rec.image(a, k) = first;
            // a caller that only asks whether the structure has the symmetry hears no
            if (second != 0 && quiet) rec.image(a, k) = 0;
            else if (second != 0) {
                quit("fatal error in nucex." +
                     fstr("(a,i0,a,i0,a,i0,a,i0,a,es9.2,a)", "\n the image of nucleus ", a, " under operation ", k,
                          " lies as near as nuclei ", first, " and ", second, " do within thrsym = ", thr, ";") +
                     "\n the threshold must be smaller than the distance between two nuclei of one kind.");
            }
            // A quiet call with two candidates arrives here too, since its image was set to 0
            // above. The first miss ends both loops, so later images are not determined.
            if (rec.image(a, k) == 0) {
                ierr = 1;
                lost = a;
                lost_op = k;
                // Goes over all nuclei instead of the grid, because the nearest one may lie far
                // outside the cubes around the image.
                for (i64 b = 1; b <= n; ++b) {
                    const double d = dif(y, coord + 3 * (b - 1), 3);
                    if (same_kind(a, b) && (nearest == 0 || d < nearest_distance))
                        nearest = b, nearest_distance = d;
                }
                break;
            }
        }
    }
    // Runs after a failure as well, so the orbit lists of an incomplete table exist but must not
    // be relied on when ierr is 1.
    type_symnuc::setpl_symnuc(rec);
    // Filled before the quit below. After a full match the numbers and the distance in it are
    // zero.
    if (miss) *miss = {lost, lost_op, nearest, nearest_distance};
    if (print) {
        std::string text = fstr("(/,10x,a,/)", "nuclear exchange table :");
        text += operation_table_header(ntrans);
        for (i64 a = 1; a <= n; ++a) {
            std::vector<fitem> row;
            for (i64 k = 1; k <= ntrans; ++k)
                row.emplace_back(rec.image(a, k));
            // Beyond 24 operations the format starts over, so a row continues on the next line
            // under the second line of the header.
            fortran_format::cached("(5x,24i3)").write(text, row);
        }
        out << text;
    }
    if (ierr != 0 && !quiet) {
        out << nucex_report(symop, ntrans, coord, n);
        // The threshold stays as the user set it; the message says what failed and what would pass, so that
        // coordinates given to too few digits can be run (and a structure that is not symmetric is seen).
        const auto line = [](std::string t) {
            // The formatted text ends in a newline; it is moved to the front so that the pieces
            // join into one message.
            while (!t.empty() && t.back() == '\n')
                t.pop_back();
            return "\n" + t;
        };
        std::string why =
            line(fstr("(a,i0,a,i0,a,es7.1,a)", " nucleus ", lost, " has no image under operation ", lost_op,
                      " within the symmetry threshold thrsym = ", thr, ";"));
        if (nearest > 0) {
            // a threshold a little above the distance found: its power of ten, times 10
            const double loose = std::pow(10.0, std::ceil(std::log10(nearest_distance)) + 1.0);
            why += line(fstr("(a,i0,a,es7.1,a)", " the nearest nucleus of its kind, ", nearest, ", lies ",
                             nearest_distance, " bohr from the image."));
            why += "\n Give the coordinates more digits, or loosen the threshold on the $symmetry line";
            why += line(fstr("(a,es7.1,a)", " (for example \"thrsym ", loose,
                             "\" after the symbol of the group) if that much asymmetry is meant."));
        } else {
            why += "\n no other nucleus of its kind exists, so the structure does not have this symmetry.";
        }
        quit("fatal error in nucex." + why);
    }
}

// Like nucex, but for sites without charge or label: positions alone decide, the lowest number
// wins when several sites match, and a missing image always quits. The tolerance grows with the
// distance from the origin, since the rounding error of a rotated coordinate does so too.
void site_exchange(type_symnuc::symnuc& rec, const double* symop, i64 ntrans, double thr, const double* coord,
                   i64 n, std::ostream& out) {
    if (rec.mxtrans < ntrans || rec.maxnat < n)
        type_symnuc::allocate_symnuc(rec, std::max(n, rec.maxnat), std::max(ntrans, rec.mxtrans));
    rec.nat = n;
    rec.ntrans = ntrans;
    double far = 0.0;
    for (i64 a = 1; a <= n; ++a) {
        rec.image(a, 1) = a;
        far = std::max(far, std::hypot(coord[3 * a - 3], coord[3 * a - 2], coord[3 * a - 1]));
    }
    // the grid is searched with the widest tolerance of all sites, each image matched with its own
    const nucleus_grid grid(coord, ntrans > 1 ? n : 0, thr + site_rounding * far);
    for (i64 a = 1; a <= n; ++a) {
        for (i64 k = 2; k <= ntrans; ++k) {
            double y[3];
            mult3(y, symop + 9 * (k - 1), coord + 3 * (a - 1), 1);
            const double tol = thr + site_rounding * std::hypot(y[0], y[1], y[2]);
            i64 first = 0;
            const auto take = [&](i64 b) {
                // The number is compared first, so the distance is computed just for sites that
                // could still replace the current choice.
                if ((first == 0 || b < first) && dif(y, coord + 3 * (b - 1), 3) <= tol) first = b;
            };
            if (grid.usable())
                grid.near(y, take);
            else
                for (i64 b = 1; b <= n; ++b)
                    take(b);
            rec.image(a, k) = first;
            if (first != 0) continue;
            i64 nearest = 0;
            double distance = 0.0;
            // The plain search is affordable here because it runs once, just before the program
            // ends.
            for (i64 b = 1; b <= n; ++b) {
                const double d = dif(y, coord + 3 * (b - 1), 3);
                if (nearest == 0 || d < distance) nearest = b, distance = d;
            }
            out << nucex_report(symop, ntrans, coord, n);
            std::string why = fstr("(a,i0,a,i0,a,es7.1,a)", "\n site ", a, " has no image under operation ",
                                   k, " within ", tol, " bohr;");
            why.pop_back(); // the format's own line end
            why += fstr("(a,i0,a,es9.2,a)", "\n the nearest site, ", nearest, ", lies ", distance,
                        " bohr from the image.");
            why.pop_back();
            quit("fatal error in nucex." + why +
                 "\n The sites do not have the symmetry of the point group: give every image of a site, or "
                 "run in "
                 "a subgroup the sites keep ($symmetry c1 always does).");
        }
    }
    type_symnuc::setpl_symnuc(rec);
}

// Writes the matrices of degree 2 up to ltmax - 1 for each operation. Index v is the degree plus
// 1, and the blocks of v = 1 and 2 in rmat are not touched; for degree 1 the operation matrix
// itself is used. ltmax above 10 is refused.
void pdfgtr(i64 ntrans, const double* symop, double* rmat, const i64* ioff, i64 ltmax, i64 iprint, i64 nmat,
            std::ostream& out) {
    (void)nmat;
    if (ltmax > 10) quit("ltmax out of range in pdfgtr!");
    std::vector<std::vector<std::array<int, 3>>> mono(static_cast<std::size_t>(std::max<i64>(ltmax, 1)));
    std::vector<std::map<std::array<int, 3>, i64>> pos(mono.size());
    for (i64 l = 0; l < ltmax; ++l) {
        mono[static_cast<std::size_t>(l)] = cartesian_monomials(static_cast<int>(l));
        for (std::size_t i = 0; i < mono[static_cast<std::size_t>(l)].size(); ++i)
            pos[static_cast<std::size_t>(l)][mono[static_cast<std::size_t>(l)][i]] = static_cast<i64>(i);
    }
    // The degrees must be done in ascending order, as each reads the finished matrices of the one
    // below.
    for (i64 v = 3; v <= ltmax; ++v) {
        const i64 l = v - 1, n = v * (v + 1) / 2, nlow = (v - 1) * v / 2;
        for (i64 k = 1; k <= ntrans; ++k) {
            const double* R = symop + 9 * (k - 1);
            const double* low = v == 3 ? nullptr : rmat + ioff[v - 2] + nlow * nlow * (k - 1);
            auto Dlow = [&](i64 r, i64 c) { // 0-based rows and columns of degree l-1
                return v == 3 ? R[c * 3 + r] : low[c * nlow + r];
            };
            double* D = rmat + ioff[v - 1] + n * n * (k - 1);
            for (i64 i = 0; i < n; ++i) {
                const auto ei = mono[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)];
                // Splits monomial i into one coordinate K and a rest of degree l-1. Which of its
                // axes is split off does not change the product; z is preferred, then y.
                const int K = ei[2] > 0 ? 2 : (ei[1] > 0 ? 1 : 0);
                auto ej = ei;
                ej[static_cast<std::size_t>(K)] -= 1;
                const i64 im = pos[static_cast<std::size_t>(l - 1)].at(ej);
                for (i64 d = 0; d < n; ++d) {
                    const auto ed = mono[static_cast<std::size_t>(l)][static_cast<std::size_t>(d)];
                    double s = 0.0;
                    for (int c = 0; c < 3; ++c) {
                        // Without this axis in the target the lowered exponent would be -1, and
                        // the lookup would throw.
                        if (ed[static_cast<std::size_t>(c)] == 0) continue;
                        auto ec = ed;
                        ec[static_cast<std::size_t>(c)] -= 1;
                        // The image of a product is the product of the images. Column K of R holds
                        // the image of coordinate K, column im of Dlow that of the rest, and s
                        // collects the ways to reach monomial d. For the quarter turn x to y, y to
                        // -x, the column of xy has K = y and rest x: the image y times -x gives -1
                        // at xy.
                        s += Dlow(pos[static_cast<std::size_t>(l - 1)].at(ec), im) * R[K * 3 + c];
                    }
                    D[i * n + d] = s;
                }
            }
        }
    }
    if (iprint > 3) {
        auto label = [&](i64 l, i64 i) {
            const auto e = mono[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)];
            std::array<int, 3> ord{0, 1, 2};
            std::stable_sort(ord.begin(), ord.end(), [&](int a, int b) { return e[a] > e[b]; });
            std::string s;
            for (int c : ord)
                s.append(static_cast<std::size_t>(e[static_cast<std::size_t>(c)]), "xyz"[c]);
            // Pads on the left to nine characters, the width of the label field; the highest
            // degree allowed, 9, just fits.
            return std::string(9 - std::min<std::size_t>(9, s.size()), ' ') + s;
        };
        std::string text = fstr("(/,' transformation of the cartesian functions',/)");
        for (i64 k = 1; k <= ntrans; ++k) {
            text += lstr("     symmetry operation ", k);
            for (i64 l = 1; l < ltmax; ++l) {
                const i64 n = ncart(l);
                // Degree 1 has no block in rmat from this routine, so the operation matrix is
                // printed in its place.
                const double* D = l == 1 ? symop + 9 * (k - 1) : rmat + ioff[l] + n * n * (k - 1);
                // The d functions go six to a line so that they fit in one panel; the other
                // degrees go five to a line.
                const i64 width = n == 6 ? 6 : 5;
                for (i64 c0 = 0; c0 < n; c0 += width) {
                    const i64 c1 = std::min(n, c0 + width);
                    std::vector<std::string> labs;
                    for (i64 c = c0; c < c1; ++c)
                        labs.push_back(label(l, c));
                    std::vector<fitem> head(labs.begin(), labs.end());
                    fortran_format::cached("(/,8x,6(a9,1x))").write(text, head);
                    for (i64 r = 0; r < n; ++r) {
                        const std::string rl = label(l, r);
                        std::vector<fitem> row{fitem(rl)};
                        for (i64 c = c0; c < c1; ++c)
                            row.emplace_back(D[c * n + r]);
                        fortran_format::cached("(a9,1x,6f10.6)").write(text, row);
                    }
                }
            }
        }
        out << text;
    }
}

// Forms T D U for each operation, where U expands the real functions in monomials and T takes the
// coefficients back. As T U is the unit matrix, the identity maps to the identity. The s and p
// blocks of rmat are left as they are found, though the printout for iprint >= 3 reads the p
// block.
void dfgrep(i64 ntrans, const double* symop, i64 nsets, const i64* ndim, i64 iprint, const double* crmat,
            const i64* cioff, i64 cnmat, double* rmat, const i64* ioff, i64 nmat, double* rchar,
            std::ostream& out) {
    (void)cnmat;
    (void)nmat;
    // Cartesian-to-real tables T = C^T S and back transformations U = C per set
    std::vector<i64> offa(static_cast<std::size_t>(std::max<i64>(nsets, 1))), offf(offa.size());
    i64 lena = 0, lenf = 0;
    // Just the rectangular tables are requested, so offf and lenf are passed along but not filled.
    sphtrninit(offa.data(), lena, true, offf.data(), lenf, false, nsets);
    std::vector<double> taba(static_cast<std::size_t>(lena)), mtaba(static_cast<std::size_t>(lena));
    sphtrn(nsets, true, false, true, false, taba.data(), mtaba.data(), offa.data(), lena, nullptr, nullptr,
           nullptr, 0);
    // The s function does not change under any operation, so its character is 1; for p it is the
    // trace of the operation matrix.
    for (i64 k = 1; k <= ntrans; ++k) {
        rchar[k - 1] = 1.0;
        if (nsets >= 2) {
            const double* R = symop + 9 * (k - 1);
            rchar[ntrans + k - 1] = R[0] + R[4] + R[8];
        }
    }
    for (i64 v = 3; v <= nsets; ++v) {
        const i64 l = v - 1, n = v * (v + 1) / 2, m = ndim[v - 1];
        for (i64 k = 1; k <= ntrans; ++k) {
            const double* D = crmat + cioff[v - 1] + n * n * (k - 1);
            double* text = rmat + ioff[v - 1] + m * m * (k - 1);
            // From degree 2 on the Cartesian count n exceeds 2l+1 (6 against 5 for d), so the
            // dimension alone tells the two cases apart.
            if (m == n) { // the calculation keeps Cartesian functions of this l
                std::copy(D, D + n * n, text);
            } else {
                if (m != 2 * l + 1)
                    quit("fatal error in dfgrep: function count does not fit the angular momentum");
                std::vector<double> du(static_cast<std::size_t>(n * m));
                // du = D U is n x m, and T du then gives the m x m result. Both steps use
                // column-major blocks, which is why the leading dimensions are n for D, U and du
                // but m for T and the result.
                dgemm('N', 'N', n, m, n, 1.0, D, n, taba.data() + offa[l], n, 0.0, du.data(), n);
                dgemm('N', 'N', m, m, n, 1.0, mtaba.data() + offa[l], m, du.data(), n, 0.0, text, m);
            }
            // For a quarter turn about z, the five d functions give -1. Six Cartesian ones give 0,
            // because they also contain the invariant r^2, which adds 1.
            double tr = 0.0;
            for (i64 a = 0; a < m; ++a)
                tr += text[a * m + a];
            // The characters are stored with the operation running fastest, ntrans values per
            // representation, as allocate_redreps sizes them.
            rchar[(v - 1) * ntrans + k - 1] = tr;
        }
    }
    if (iprint >= 2) {
        std::string text = fstr("(/,a,/)", " characters of P-,D-,F-,G-,H-,I- representations : ");
        for (i64 k = 1; k <= ntrans; ++k) {
            text += lstr("symmetry operation:", k);
            std::vector<double> c;
            for (i64 v = 1; v <= nsets; ++v)
                c.push_back(rchar[(v - 1) * ntrans + k - 1]);
            text += fstr("(5f9.6)", c);
        }
        out << text;
    }
    if (iprint >= 3) {
        std::string text = fstr("(/,a,/)", " representation matrices of real angular momentum functions : ");
        for (i64 k = 1; k <= ntrans; ++k) {
            text += fstr("(a,i3,a)", " symmetry operation ", k, " : ");
            const double* R = symop + 9 * (k - 1);
            // The operation is printed row by row, whereas the loop below prints one column of M
            // per line.
            for (int r = 0; r < 3; ++r)
                text += fstr("(1x,9f8.4)", R[r], R[3 + r], R[6 + r]);
            for (i64 v = 2; v <= nsets; ++v) {
                const i64 m = ndim[v - 1];
                const double* M = rmat + ioff[v - 1] + m * m * (k - 1);
                for (i64 c = 0; c < m; ++c)
                    text +=
                        fstr("(1x,9f8.4)", std::span<const double>(M + c * m, static_cast<std::size_t>(m)));
            }
        }
        out << text;
    }
}

} // namespace qx
