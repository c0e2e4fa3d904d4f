// The isodensity and isorad cavity driver: surface, segments in a statistics and a real pass, the check
// for disjunct pieces, the A-matrix and its factor.
#include "cosmolib/iso_cavity.hpp"

#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/remencav.hpp"
#include "pdummylib/smpi.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <ostream>

namespace qx::cosmo {

namespace cm = cosmo_module;
using i64 = std::int64_t;


// Fills s with the surface data and a with the segments and the factorised matrix. The vertex and
// triangle counts from caviso size the first iso_consts pass, and its npsmax sizes the arrays for
// the second. The steps up to the factor depend on this order, as each takes its counts from the
// one before.
void iso_surfamat(bool write_amat, cm::cosmo_data& s, cm::cosmo_arrays& a, i64 natoms, const std::vector<double>& xyz,
                  const std::vector<std::string>& symbols, const density_at_point& rho, const mpiparam& mpinodes) {
    s.volume = 0.0;
    s.area = 0.0;
    const std::string name = "basis_points_itr.tmp";
    // Ranks other than the master keep -1, so the guard below has nothing to delete there.
    i64 unit = -1;
    if (mpinodes.master) {
        unit = file_utils::open_seq(name, {.form = "unformatted", .status = "replace", .cont = true});
        if (unit < 0) quit("COSMO: ERROR: cannot open temp. file for isodensity basis grid");
    }
    // The triangle file lives for this call only, also when a step below stops the run.
    struct remove_on_exit {
        // Held by reference, so the destructor tests the value that unit has on leaving the
        // function.
        i64& unit;
        ~remove_on_exit() {
            if (unit > 0) file_utils::releaseunit(unit, "delete");
        }
    } guard{unit};
    cavity_function_input f;
    // The input holds pointers to xyz and to vectors inside s, which must not be replaced while
    // caviso runs.
    f.xyz = &xyz;
    f.srad = &s.srad;
    f.rsolv = s.rsolv;
    f.deniso = &s.deniso;
    f.isorad = s.isorad;
    f.rho = rho;
    f.natoms = natoms;
    f.out = s.out;
    const caviso_result sr = caviso(f, s.isofac, s.dx, unit, s.refine, mpinodes);
    s.volume = sr.volume;
    s.area = sr.area;
    s.nbasgrd = sr.nvert;

    iso_consts_input in;
    in.natoms = natoms;
    in.xyz = &xyz;
    in.elem = &symbols;
    in.srad = &s.srad;
    in.rsolv = s.rsolv;
    in.nvert = sr.nvert;
    in.ntri = sr.ntri;
    in.iunit = unit;
    in.nspa = s.nspa;
    in.nsph = s.nsph;
    in.isorad = s.isorad;
    in.dx = s.dx;
    in.cosdat = s.cosdat;
    in.out = s.out;
    // The first pass supplies npsmax; its segments are not copied anywhere. Its capacity is twice
    // the larger of the two segment settings.
    in.stati = true;
    in.idim = 2 * std::max(s.nspa, s.nsph);
    // Both passes hold arrays over the surface vertices; a surface too fine for memory ends the run
    // with the pass named.
    const iso_consts_result st =
        or_stop([&] { return iso_consts(in, mpinodes); },
                [] { quit("COSMO: cannot alloc. mem. for stat. run in iso_surfamat"); });

    // The old arrays go first, and nps is set to the upper bound before the new ones are
    // requested. The true count replaces it after the second pass.
    cm::cosmo_arr_alloc("free", "all", s, a);
    a.npspher = 0;
    a.nps = st.npsmax;
    cm::cosmo_arr_alloc("alloc", "cosurf", s, a);
    cm::cosmo_arr_alloc("alloc", "ar", s, a);
    cm::cosmo_arr_alloc("alloc", "iatsp", s, a);
    in.stati = false;
    // the capacity is what was allocated (allocate_nps may size the arrays differently from npsmax)
    in.idim = std::min<i64>({st.npsmax, i64(a.ar.size()), i64(a.cosurf.size() / 3)});
    iso_consts_result r = or_stop([&] { return iso_consts(in, mpinodes); },
                                  [] { quit("COSMO: cannot alloc. mem. in iso_surfamat"); });
    // Both passes are done with the triangle file by now, so it need not stay on disk during the
    // matrix work.
    file_utils::releaseunit(unit, "delete");

    i64 nps = r.nps, npspher = 0;
    std::copy(r.cosurf.begin(), r.cosurf.begin() + 3 * nps, a.cosurf.begin());
    std::copy(r.ar.begin(), r.ar.begin() + nps, a.ar.begin());
    std::copy(r.iatsp.begin(), r.iatsp.begin() + nps, a.iatsp.begin());
    if (s.use_cavity_check && natoms >= 2) {
        if (s.cavity == 0) {
            cm::out_of(s) << fstr("(a,/)", " COSMO: disjunct cavity check cannot be done for open cavities");
        } else {
            cm::out_of(s) << fstr("(a,/)", " COSMO ISORAD CAVITY: check number of disjunct cavities:");
            i64 ncav = 0, nbig = 0;
            // Kept for the percentage in the message: 450 segments left of 500 print as 90 %.
            const i64 before = nps;
            // remencav gets copies, so the segments in a and r stay as they were unless the
            // reduced set is copied back below.
            std::vector<double> cosurf(r.cosurf.begin(), r.cosurf.begin() + 3 * nps), ar(r.ar.begin(), r.ar.begin() + nps);
            std::vector<i64> iatsp(r.iatsp.begin(), r.iatsp.begin() + nps), nar(r.nar.begin(), r.nar.begin() + nps),
                nsetf(r.nsetf.begin(), r.nsetf.begin() + nps);
            remencav(cosurf, iatsp, nar, ar, nsetf, nps, npspher, 3, ncav, nbig, !s.use_contcav);
            if (ncav <= 1) {
                cm::out_of(s) << fstr("(a)", "       ... OK contiguous isorad cavity found");
            } else {
                cm::out_of(s) << fstr("(a,i3,a,/)", " WARNING: COSMO ISORAD CAVITY detected", ncav,
                                      " disjunct cavities");
                if (s.use_contcav) {
                    cm::out_of(s) << fstr("(a,i4,a)", "  Using a reduced contiguous cavity with ", nps,
                                          " segments")
                                  << fstr("(a,f8.4,a,/)", "  (", 100.0 * double(nps) / double(before),
                                          "% of the initial cavity)");
                    // The five arrays must change together with nps, since the matrix set-up reads
                    // them side by side. r.cbas and r.nset are left whole.
                    std::copy(cosurf.begin(), cosurf.begin() + 3 * nps, a.cosurf.begin());
                    std::copy(ar.begin(), ar.begin() + nps, a.ar.begin());
                    std::copy(iatsp.begin(), iatsp.begin() + nps, a.iatsp.begin());
                    std::copy(nar.begin(), nar.begin() + nps, r.nar.begin());
                    std::copy(nsetf.begin(), nsetf.begin() + nps, r.nsetf.begin());
                } else {
                    cm::out_of(s) << "  Please use:\n\n  $cosmo\n\n    use_contcav\n\n"
                                  << "  if you would like to use the largest contiguous cavity only\n"
                                  << "  This makes sense if an unwanted inner cavity has been constructed\n"
                                  << "  e.g. in the case of fullerenes\n";
                }
            }
        }
    }
    // From here nps is the final count, after any reduction, and the matrix and charge arrays are
    // requested for it.
    a.nps = nps;
    a.npspher = 0;
    cm::cosmo_arr_alloc("alloc", "a1mat", s, a);
    cm::cosmo_arr_alloc("alloc", "phi", s, a);
    cm::cosmo_arr_alloc("alloc", "qcos", s, a);
    // The packed triangle needs nps * (nps + 1) / 2 elements, 6 for three segments. The resize can
    // only enlarge the array, so a bigger allocation keeps its size.
    a.a1mat.resize(std::size_t(std::max<i64>(i64(a.a1mat.size()), nps * (nps + 1) / 2)), 0.0);
    // the representative list of the potential: every segment its own
    if (i64(a.iatsp.size()) < 2 * nps) a.iatsp.resize(std::size_t(2 * nps), 0);
    // The second block of nps entries holds 1-based segment numbers: with nps = 3, elements 3, 4
    // and 5 become 1, 2 and 3.
    for (i64 k = 1; k <= nps; ++k) a.iatsp[std::size_t(nps + k - 1)] = k;
    if (mpinodes.master) {
        iso_setamat(nps, a.a1mat, a.cosurf, a.ar, r.cbas, r.nar, r.nset, r.nsetf, s.disex);
        // This must come before factorise_amat, which replaces the matrix in a1mat by its factor.
        if (write_amat) {
            i64 u = file_utils::open_seq(local_name("amat.tmp"),
                                         {.form = "unformatted", .status = "replace", .cont = true});
            if (u < 0) quit("COSMO: ERROR: cannot open amat.tmp file");
            putvec(u, a.a1mat, nps * (nps + 1) / 2);
            file_utils::releaseunit(u, "keep");
        }
    }
    factorise_amat(a.a1mat, nps, mpinodes, "in COSMO part: a1mat in iso_surfamat");
    // the master set the matrix up and factorised it alone; the others take its factor
    if (mpinodes.parallel) smpi::smpi_bcast_1d_real8(a.a1mat.data(), nps * (nps + 1) / 2, mpinodes);
    // Unlike amat.tmp, this file receives the factor, in the same packed length.
    if (mpinodes.master && s.keep_amat) {
        i64 u = file_utils::open_seq(local_name("a1mat.tmp"),
                                     {.form = "unformatted", .status = "replace", .cont = true});
        if (u < 0) quit("COSMO: ERROR: cannot open a1mat.tmp file");
        putvec(u, a.a1mat, nps * (nps + 1) / 2);
        file_utils::releaseunit(u, "keep");
    }
}

} // namespace qx::cosmo
