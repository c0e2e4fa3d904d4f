/*
 * Builds the segmented cavity surface around the solute and the factorised COSMO matrix on it, or
 * takes both from the files of an earlier run. On the normal path cosmo_stati counts the segments,
 * the caller allocates, and cosmo_surfamat uses those counts as capacity while it builds the
 * surface, checks its contiguity, finds symmetry-equivalent segments and sets up the matrix.
 * read_cosmo_data replaces that whole path. The results travel in cosmo_arrays: nps segments come
 * first in the coordinates, followed by npspher outer points, and the matrix is a packed triangle
 * whose factor has its diagonal stored as reciprocals.
 */
#include "cosmolib/cosmo_surfamat.hpp"

#include "algebralib/cholesky.hpp"
#include "cosmolib/basis_grids.hpp"
#include "cosmolib/consts.hpp"
#include "cosmolib/cosmo_results.hpp"
#include "cosmolib/remencav.hpp"
#include "cosmolib/setamat.hpp"
#include "pdummylib/smpi.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilib/tmpdirs.hpp"

#include <cmath>
#include <filesystem>
#include <ostream>

namespace qx::cosmo {

namespace {

using i64 = std::int64_t;
namespace cmod = cosmo_module;

// Marks the hydrogens, which get the grid of nsph points instead of nspa. Padding to two
// characters lets a bare "h" match while "he" or "hg" does not; the labels must be in lower case.
std::vector<i64> hydrogen_flags(const cavity_molecule& mol) {
    std::vector<i64> ish(std::size_t(mol.natoms), 0);
    for (i64 a = 0; a < mol.natoms; ++a)
        ish[std::size_t(a)] = pad_to(mol.symbols[std::size_t(a)], 2) == "h " ? 1 : 0;
    return ish;
}

// Gathers the input for consts, for the counting pass (stati true) as well as the building pass,
// so that both see the same grids, radii and symmetry. Only idim, the room for segments, and the
// flag differ between them.
consts_input cavity_input(const cmod::cosmo_data& c, const cavity_molecule& mol, const cavity_symmetry& sym,
                          bool stati, i64 idim) {
    consts_input in;
    in.stati = stati;
    in.xyz = mol.xyz;
    in.ish = hydrogen_flags(mol);
    in.srad.assign(c.srad.begin(), c.srad.begin() + std::ptrdiff_t(mol.natoms));
    in.sgrid = dvfill(c.nspa);
    in.sgridh = dvfill(c.nsph);
    in.bgrid = basis_grid(c.nppa);
    in.natoms = mol.natoms;
    in.idim = idim;
    in.nspa = c.nspa;
    in.nsph = c.nsph;
    in.nppa = c.nppa;
    in.disex = c.disex;
    in.rsolv = c.rsolv;
    in.routf = c.routf;
    in.phsran = c.phsran;
    in.ampran = c.ampran;
    in.cavity = c.cavity;
    in.symop = sym.symop;
    in.symnuc = sym.symnuc;
    in.nsymop = sym.nsymop;
    return in;
}

} // namespace

// The 80 blanks are the fixed-length buffer localfile fills; the trailing ones must go before the
// name can be used as a path.
std::string local_name(std::string_view name) {
    std::string out(80, ' ');
    tmpdirs::localfile(out, name);
    return std::string(trim_right(out));
}

// Sets a.nps and a.npspher, which cosmo_surfamat later adds up as its capacity; the final counts
// may differ. Both stay at -1 until a count is known.
void cosmo_stati(cmod::cosmo_data& cosmo, cmod::cosmo_arrays& a, const cavity_molecule& mol,
                 const cavity_symmetry& sym, const mpiparam&) {
    a.nps = -1;
    a.npspher = -1;
    // A count given by the user replaces the counting pass and stands for both kinds of points:
    // 500 leaves room for 1000 in cosmo_surfamat. Area and volume are not set on this path;
    // cosmo_surfamat fills them in.
    if (cosmo.allocate_nps >= 1) {
        cmod::out_of(cosmo) << lstr(" COSMO: using user given nps for alloc.:", cosmo.allocate_nps);
        a.nps = a.npspher = cosmo.allocate_nps;
        return;
    }
    // The larger of the two grids, so the dimension covers a hydrogen as well as any other atom.
    const i64 mx = std::max(cosmo.nspa, cosmo.nsph);
    // the counting's grids and copies of the molecule may not fit
    const consts_input in = or_stop([&] { return cavity_input(cosmo, mol, sym, true, mx); },
                                    [] { quit("error in mem. alloc. COSMO, cosmo_stati I"); });
    cmod::out_of(cosmo) << fstr("(a,i4,a,i4)", " COSMO stati: segments per atom: H ", cosmo.nsph,
                                " other atoms ", cosmo.nspa);
    const consts_result r = consts(in);
    if (r.ierr != 0) {
        cmod::out_of(cosmo) << trim_right(r.errmsg) << '\n';
        quit("error in cosmo_stati, consts");
    }
    a.nps = r.nps;
    a.npspher = r.npspher;
    cosmo.area = r.area;
    cosmo.volume = r.volume;
    cmod::out_of(cosmo) << fstr("(a,i6,a,i6)", " COSMO statistics: nps ", a.nps, " npspher: ", a.npspher);
}

namespace {
// Element i of the diagonal sits at i(i+1)/2 - 1 in the packed triangle, so i = 3 is index 5.
// After this, code that solves with the factor has to multiply by the diagonal where it would
// otherwise divide. A second call would undo the first.
void reciprocal_diagonal(std::vector<double>& a1mat, i64 nps) {
    for (i64 i = 1; i <= nps; ++i) {
        double& d = a1mat[std::size_t(i * (i + 1) / 2 - 1)];
        d = 1.0 / d;
    }
}
} // namespace

// Overwrites the packed matrix with its factor and then inverts the diagonal, the form in which
// a1mat is kept, broadcast and written to file. The context text is passed to cholesky padded to
// 80 characters.
void factorise_amat(std::vector<double>& a1mat, i64 nps, const mpiparam& mpinodes, std::string_view context) {
    cholesky(a1mat.data(), nps, 1, pad_to(context, 80), true, 2, mpinodes);
    reciprocal_diagonal(a1mat, nps);
}

// Variant for a matrix that may turn out not to be positive definite: the caller gets false
// instead of a factor. The factor is tested before the reciprocals are taken, since a zero on the
// diagonal would become infinite. After false, a1mat holds what the attempt left, so the matrix
// has to be set up again before another use.
bool factorise_amat_if_positive(std::vector<double>& a1mat, i64 nps, const mpiparam& mpinodes) {
    cholesky(a1mat.data(), nps, 3, pad_to("", 80), true, 2, mpinodes);
    if (!packed_factor_sound(a1mat.data(), nps)) return false;
    reciprocal_diagonal(a1mat, nps);
    return true;
}

// Needs the counts of cosmo_stati in a and the sizes set by the allocation. On return a holds the
// final counts, the surface and the matrix, which is factorised only for a standard cavity.
void cosmo_surfamat(cmod::cosmo_data& cosmo, cmod::cosmo_arrays& a, const cavity_molecule& mol,
                    const cavity_symmetry& sym, const mpiparam& mpinodes, bool timing) {
    const auto timer = [timing](const char* opt, const char* name) {
        if (timing) timex(opt, name);
    };
    // Capacity for the building pass, from the counting pass or the user's number; the actual
    // counts come back in r.
    i64 m = a.nps + a.npspher;
    const consts_input in = cavity_input(cosmo, mol, sym, false, m);
    timer("init", "cosmo.consts");
    consts_result r = consts(in);
    if (r.ierr != 0) {
        cmod::out_of(cosmo) << trim_right(r.errmsg) << '\n';
        quit("error in cosmo_surfamat, consts");
    }
    timer("measure", "cosmo.consts");
    // A closed cavity always hands its seam records on, an empty list included.
    if (mpinodes.master && cosmo.cavity != 0) {
        cmod::cosmo_file_io_dble("write", r.sude, 4 * r.nsude, "sude", cosmo.cosdat);
        cmod::cosmo_file_io_int("write", r.isude, 4 * r.nsude, "isude", cosmo.cosdat);
    }
    cosmo.area = r.area;
    cosmo.volume = r.volume;
    cosmo.disex2 = r.disex2;
    i64 nps = r.nps, npspher = r.npspher;
    cmod::out_of(cosmo) << fstr("(a)", " COSMO surface:") << fstr("(a,i5)", "   number of segments:", nps)
                        << fstr("(a,f14.6)", "   area (bohr**2):  ", cosmo.area)
                        << fstr("(a,f14.6)", "   volume (bohr**3):", cosmo.volume);
    i64 nsude = r.nsude;
    // A single atom has one sphere that cannot fall apart, so the check starts at two atoms.
    if (cosmo.use_cavity_check && mol.natoms > 1) {
        if (cosmo.cavity == 0) {
            cmod::out_of(cosmo) << fstr("(a)",
                                        " COSMO: disjunct cavity check cannot be done for open cavities")
                                << '\n';
        } else {
            cmod::out_of(cosmo) << fstr("(a)", " COSMO: check number of disjunct cavities:") << '\n';
            // Kept because remencav lowers nps when it drops segments; the percentage below needs
            // the old count. With 400 segments before and 300 after it prints 75.
            const i64 former = nps;
            i64 ncav = 0, nbig = 0;
            // The last argument is true when use_contcav is off: the cavities are then only
            // counted, and the surface stays whole.
            remencav(r.cosurf, r.iatsp, r.nar, r.ar, r.nsetf, nps, npspher, 3, ncav, nbig,
                     !cosmo.use_contcav);
            if (ncav == 1) {
                cmod::out_of(cosmo) << fstr("(a)", "       ... OK contiguous cavity found");
            } else if (ncav > 1) {
                cmod::out_of(cosmo) << fstr("(a,i3,a)", " WARNING: COSMO detected", ncav,
                                            " disjunct cavities")
                                    << '\n';
                if (!cosmo.use_contcav) {
                    cmod::out_of(cosmo)
                        << "  Please use:\n\n  $cosmo\n\n    use_contcav\n\n"
                        << "  if you would like to use the largest contiguous cavity only\n"
                        << "  This makes sense if an unwanted inner cavity has been constructed\n"
                        << "  e.g. in the case of fullerenes\n";
                } else {
                    cmod::out_of(cosmo)
                        << fstr("(a,i4,a)", "  Using a reduced contiguous cavity with ", nps, " segments")
                        << fstr("(a,f8.4,a)", "  (", 100.0 * double(nps) / double(former),
                                "% of the initial cavity)")
                        << '\n';
                    // Fewer segments move the place where the outer points start, so they are made
                    // anew directly behind the kept nps segments, one for each segment on a
                    // sphere. The sources have indices below npspher and the targets start at nps,
                    // so no source is overwritten before it is read.
                    for (i64 j = 1; j <= npspher; ++j) {
                        const i64 at = r.iatsp[std::size_t(j - 1)];
                        const double s = cosmo.srad[std::size_t(at - 1)];
                        // Ratio of the outer radius s + (routf - 1) * rsolv to the segment radius
                        // s - rsolv. With s = 3.0, rsolv = 1.0 and routf = 0.85 it is 2.85 / 2.0 =
                        // 1.425. The radius s has to exceed rsolv. Each point moves away from its
                        // atom's centre by this factor, and its area grows with the square, here
                        // about 2.03.
                        const double f = ((cosmo.routf - 1.0) * cosmo.rsolv + s) / (s - cosmo.rsolv);
                        const auto o = std::size_t(nps + j - 1), k = std::size_t(j - 1);
                        r.iatsp[o] = at;
                        for (int c = 0; c < 3; ++c)
                            r.cosurf[3 * o + std::size_t(c)] =
                                r.xyz[std::size_t(3 * (at - 1) + c)] +
                                f * (r.cosurf[3 * k + std::size_t(c)] - r.xyz[std::size_t(3 * (at - 1) + c)]);
                        r.ar[o] = f * f * r.ar[k];
                        r.nar[o] = r.nar[k];
                        r.nsetf[o] = r.nsetf[k];
                    }
                    m = nps + npspher;
                    // The seam records were made for the full surface, so none are counted for the
                    // reduced one.
                    nsude = 0;
                }
            }
        }
    }
    a.nps = nps;
    a.npspher = npspher;
    a.nsude = nsude;
    const i64 ncol = nps + npspher;
    // The arrays are cut to the columns in use and then filled up with zeros to at least their
    // allocated size, so a smaller final surface never shrinks them below what was reserved.
    a.cosurf.assign(r.cosurf.begin(), r.cosurf.begin() + std::ptrdiff_t(3 * ncol));
    a.cosurf.resize(std::size_t(std::max(a.cosurf_size, 3 * ncol)), 0.0);
    a.ar.assign(r.ar.begin(), r.ar.begin() + std::ptrdiff_t(ncol));
    a.ar.resize(std::size_t(std::max(a.ar_size, ncol)), 0.0);
    // Two lists in one array: first the atom of each of the ncol points, then, from index ncol,
    // nps entries for the symmetry representative of each segment. The second part stays zero
    // without symmetry.
    a.iatsp.assign(std::size_t(std::max(a.iatsp_size, ncol + nps)), 0);
    std::copy(r.iatsp.begin(), r.iatsp.begin() + std::ptrdiff_t(ncol), a.iatsp.begin());
    if (sym.nsymop > 1) {
        // Smallest squared distance between two segments, the yardstick for the matching below.
        // With fewer than two segments it keeps its start value.
        double dmin = 1e10;
        for (i64 i = 0; i < nps; ++i)
            for (i64 j = i + 1; j < nps; ++j) {
                double d = 0.0;
                for (int c = 0; c < 3; ++c)
                    d += std::pow(a.cosurf[std::size_t(3 * i + c)] - a.cosurf[std::size_t(3 * j + c)], 2);
                dmin = std::min(dmin, d);
            }
        // The operation that produces a segment from its representative; 1 means the segment
        // represents itself. Every segment starts out that way.
        std::vector<i64> iptr(std::size_t(nps), 1);
        for (i64 i = 1; i <= nps; ++i)
            a.iatsp[std::size_t(ncol + i - 1)] = i;
        double emax = 0.0;
        // Segment j is compared only with lower ones, and j ascends, so the state of every i is
        // final when it is tested. Skipping an i that already has a representative makes each
        // entry point directly to a segment that represents itself, never to a chain.
        for (i64 j = 2; j <= nps; ++j)
            for (i64 i = 1; i <= j - 1; ++i) {
                if (iptr[std::size_t(i - 1)] != 1) continue;
                // Operation 1 is taken as the identity and left out; it could only map a segment
                // onto itself.
                for (i64 k = 2; k <= sym.nsymop; ++k) {
                    const double* s = &sym.symop[std::size_t(9 * (k - 1))];
                    const double* ci = &a.cosurf[std::size_t(3 * (i - 1))];
                    const double* cj = &a.cosurf[std::size_t(3 * (j - 1))];
                    double d = 0.0;
                    for (int c = 0; c < 3; ++c) {
                        // The 3 by 3 matrix is stored by columns, hence the stride of 3 along a
                        // row.
                        const double v = s[c] * ci[0] + s[c + 3] * ci[1] + s[c + 6] * ci[2];
                        d += (v - cj[c]) * (v - cj[c]);
                    }
                    // Both sides are squares, so an image must hit within a hundredth of the
                    // smallest spacing. For a spacing of 0.5 bohr, dmin is 0.25 and the limit
                    // 2.5e-5, which is 0.005 bohr. This tolerates rounding in the projected points
                    // without merging neighbours.
                    if (d < dmin / 1e4) {
                        a.iatsp[std::size_t(ncol + j - 1)] = i;
                        iptr[std::size_t(j - 1)] = k;
                        emax = std::max(emax, d);
                    }
                }
            }
        // A segment counts as distinct when its entry names itself. Segments on spheres come first
        // in the list, so the index alone tells them apart.
        i64 distinct = 0, on_spheres = 0;
        for (i64 i = 1; i <= nps; ++i)
            if (a.iatsp[std::size_t(ncol + i - 1)] == i) {
                ++distinct;
                if (i <= npspher) ++on_spheres;
            }
        cmod::out_of(cosmo) << fstr("(a,i5)", "   sym. distinct segments:", distinct)
                            << fstr("(a,i5)", "   sym. dist. seg. on spheres:", on_spheres)
                            << fstr("(a,f14.6)", "   min. distance between points:", std::sqrt(dmin))
                            << fstr("(a,f14.6)", "   max. symmetrization distance error:", std::sqrt(emax))
                            << '\n'
                            << fstr("(2a)", " Surface grid was constructed by projection",
                                    " of gridpoints of symmetry distict atoms.")
                            << fstr("(a)", " This may lead to differences compared to C1 results.");
    }
    // An isodensity or isorad cavity is built in a later step from this standard one; here its
    // matrix is set up but left without factorisation, and nothing is broadcast or kept on file.
    const bool factorised = !cosmo.isodens && !cosmo.isorad;
    if (factorised) timer("init", "cosmo.setamat");
    if (mpinodes.master) {
        // the driver's arrays after the contiguity check, with the counts it kept
        amat_segments s = amat_segments_of(in, r);
        // Pointed at the driver's arrays, which hold the surface after a possible reduction;
        // a.a1mat must match these counts, not the ones consts returned.
        s.iatsp = &a.iatsp;
        s.ar = &a.ar;
        s.cosurf = &a.cosurf;
        s.srad = &cosmo.srad;
        s.nps = nps;
        s.npspher = npspher;
        s.use_old_amat = cosmo.use_old_amat;
        i64 ierr = 0;
        std::string msg;
        setamat(s, a.a1mat, ierr, msg);
        if (ierr != 0) {
            cmod::out_of(cosmo) << trim_right(msg) << '\n';
            quit("error in cosmo_surfamat, setamat");
        }
    }
    // Keeps the master's matrix and gives the other processes room to receive the factor. The
    // packed triangle of 1000 segments takes 500500 elements.
    a.a1mat.resize(std::size_t(std::max(a.a1mat_size, nps * (nps + 1) / 2)), 0.0);
    if (factorised) {
        timer("measure", "cosmo.setamat");
        timer("init", "cosmo.chol");
        factorise_amat(a.a1mat, nps, mpinodes, "in COSMO part: a1mat in cosmo_surfamat");
        // the master factorised alone; the others take its factor
        if (mpinodes.parallel) smpi::smpi_bcast_1d_real8(a.a1mat.data(), nps * (nps + 1) / 2, mpinodes);
        timer("measure", "cosmo.chol");
        // Written after the factorisation, reciprocal diagonal included, so read_kept_factor can
        // load it and use it without further work.
        if (mpinodes.master && cosmo.keep_amat) {
            const std::string name = local_name("a1mat.tmp");
            i64 unit = file_utils::getunit(name);
            fio::open_spec spec;
            spec.file = name;
            spec.status = fio::file_status::replace;
            spec.form = fio::file_form::unformatted;
            if (fio::open(unit, spec) > 0) {
                // The unit is given back before the stop because the open failed and nothing is
                // connected to it.
                file_utils::releaseunit(unit);
                cmod::out_of(cosmo) << "Cannot open file a1mat.tmp\n";
                quit("error in cosmo part");
            }
            putvec(unit, a.a1mat, nps * (nps + 1) / 2);
            file_utils::releaseunit(unit, "keep");
        }
    }
    // the cavity's area and volume are final here, before the SCF
    check_combinatorial_contribution(cosmo);
}

namespace {
// The factor a run with keep_amat left: in the working directory, else in the run's temporary directory.
void read_kept_factor(const cmod::cosmo_data& cosmo, cmod::cosmo_arrays& a) {
    const i64 nps = a.nps;
    std::error_code ec;
    std::string name = "a1mat.tmp";
    if (!std::filesystem::exists(name, ec)) {
        name = local_name("a1mat.tmp");
        if (!std::filesystem::exists(name, ec)) quit("COSMO: ERROR: cannot open a1mat.tmp, file not found.");
    }
    // The factor file carries no count of its own: a file of another cavity must not be taken for this one.
    const auto want = std::uintmax_t(nps * (nps + 1) / 2) * 8;
    // The triangle is one unformatted record, which adds a 4-byte length mark at each end. For
    // 1000 segments the file must have 4004000 + 8 bytes. When the size cannot be read, ec is set
    // and the run stops as well.
    const auto bytes = std::filesystem::file_size(name, ec);
    if (ec || bytes != want + 8)
        quit("COSMO: ERROR: a1mat.tmp does not hold the factor of the " + std::to_string(nps) +
             " segments of " + std::string(trim_right(cosmo.cosdat)));
    i64 unit = file_utils::open_seq(name, {.form = "unformatted", .status = "old", .cont = true});
    if (unit < 0) quit("COSMO: ERROR: cannot open a1mat.tmp, I/O error");
    // Fills a.a1mat in place, so the array must already have its full size; read_cosmo_data
    // allocates before it calls this.
    getvec(unit, a.a1mat, nps * (nps + 1) / 2);
    file_utils::releaseunit(unit, "keep");
}
} // namespace

// Restores a finished surface, charges, potential and factor in place of cosmo_stati and
// cosmo_surfamat; without the read_cosmo_data flag it does nothing.
void read_cosmo_data(cmod::cosmo_data& cosmo, cmod::cosmo_arrays& a, const mpiparam& mpinodes) {
    if (!cosmo.read_cosmo_data) return;
    cmod::out_of(cosmo) << fstr("(a)", " COSMO: skip init. and read data from file");
    double energy = 0.0;
    // Has to come first: it supplies nps and npspher, from which the allocation and every length
    // below follow. The energy it also delivers is not used here.
    cmod::dump_cosdat("read", cosmo, a, energy, "cosdat", cosmo.cosdat);
    cmod::cosmo_mem_alloc("standard_scf", cosmo, a);
    const i64 nps = a.nps, npspher = a.npspher;
    // only the master reads; the other processes get the cavity and its factor from it
    const bool share = mpinodes.nprocs > 1;
    if (mpinodes.master) {
        cmod::cosmo_file_io_dble("read", a.cosurf, 3 * (nps + npspher), "cosurf", cosmo.cosdat);
        cmod::cosmo_file_io_dble("read", a.qcos, nps, "qcos", cosmo.cosdat);
        cmod::cosmo_file_io_dble("read", a.phi, nps, "phi", cosmo.cosdat);
        cmod::cosmo_file_io_dble("read", a.ar, nps, "ar", cosmo.cosdat);
        // Covers both lists of the array, atoms and symmetry representatives: 300 segments and 250
        // outer points make 850 entries. The broadcast below uses the same length.
        cmod::cosmo_file_io_int("read", a.iatsp, nps + (nps + npspher), "iatsp", cosmo.cosdat);
    }
    if (share) {
        smpi::smpi_bcast_2d_real8(smpi::matrix(a.cosurf.data(), 3, nps + npspher), 3 * (nps + npspher),
                                  mpinodes);
        smpi::smpi_bcast_1d_real8(a.qcos.data(), nps, mpinodes);
        smpi::smpi_bcast_1d_real8(a.phi.data(), nps, mpinodes);
        smpi::smpi_bcast_1d_real8(a.ar.data(), nps, mpinodes);
        smpi::smpi_bcast_1d_integer(a.iatsp.data(), 2 * nps + npspher, mpinodes);
    }
    // The factor is read after the surface and then shared in its final form, so no process
    // factorises again.
    if (mpinodes.master) read_kept_factor(cosmo, a);
    if (share) smpi::smpi_bcast_1d_real8(a.a1mat.data(), nps * (nps + 1) / 2, mpinodes);
}

} // namespace qx::cosmo
