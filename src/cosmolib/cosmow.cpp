// After the last SCF iteration: the outlying-charge correction of the standard and of the density-based
// cavities, and the post-SCF step that stores the transfer data, runs the correction and the DCOSMO-RS
// energy and writes the result file.
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/cosmo_results.hpp"
#include "cosmolib/coschol2.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;
namespace cm = cosmo_module;

// With cont set, a failed open comes back as a negative unit instead of ending the run there, so
// the message can name the matrix. Callers get a usable unit or the run has stopped.
i64 open_matrix(std::string_view name, std::string_view what, std::ostream& out) {
    const i64 unit = file_utils::open_seq(cosmo::local_name(name), {.form = "unformatted", .status = "old", .cont = true});
    if (unit < 0) {
        out << fstr("(2a)", "cannot open cosmo file ", name);
        quit("COSMO: ERROR: cannot open " + std::string(what) + " " + std::string(name));
    }
    return unit;
}

// The outer block of a3mat.tmp (n records, record r holding A3(r, k), k = r .. n) packed at r + k(k-1)/2,
// factorised with the reciprocal diagonal that the charge solve expects. Empty when the block is not
// positive definite (outer_layer_unusable says why and the correction is skipped).
std::vector<double> outer_factor(i64 n, const type_mpiparam::mpiparam& mp, bool timing, std::ostream& out) {
    // The file is opened even for n = 0, so a missing a3mat.tmp stops the run in that case too.
    std::vector<double> f(static_cast<std::size_t>(n * (n + 1) / 2));
    i64 unit = open_matrix("a3mat.tmp", "file", out);
    std::vector<double> row(static_cast<std::size_t>(std::max<i64>(n, 1)));
    // The file runs along rows of the upper triangle, the packed array along its columns, so a
    // record is scattered. For n = 3, record 1 fills elements 0, 1 and 3, record 2 fills 2 and 4,
    // and record 3 fills 5.
    for (i64 r = 1; r <= n; ++r) {
        getvec(unit, row, n - r + 1);
        for (i64 k = r; k <= n; ++k)
            f[std::size_t(r + k * (k - 1) / 2 - 1)] = row[std::size_t(k - r)];
    }
    file_utils::releaseunit(unit, "keep");
    if (timing) timex("init", "cosmo usa");
    const bool sound = n == 0 || cosmo::factorise_amat_if_positive(f, n, mp);
    if (timing) timex("measure", "cosmo usa");
    // An empty result also occurs for n = 0, so callers have to test the number of points together
    // with emptiness.
    if (!sound) f.clear();
    return f;
}

// The outer layer is made of the atom spheres grown by routf*rsolv, each sphere's segments kept whole:
// where the grown spheres of neighbouring atoms overlap far enough, segments of two atoms nearly meet and
// the layer's A-matrix is no longer positive definite. The run's results stand without the correction, as
// with no_oc (rows cosmo_routf_overlapping_layer and cosmo_routf_far_layer).
void outer_layer_unusable(cm::cosmo_data& s) {
    // f10.5 has room for four digits before the point; a larger value would print as asterisks,
    // hence the exponent form.
    cm::out_of(s) << fstr(std::fabs(s.routf) < 9999.99999 ? "(a,f10.5,a)" : "(a,es11.3e3,a)",
                          " COSMO: WARNING: routf =", s.routf,
                          "  gives an outer cavity whose A-matrix is not positive definite:")
                  << "                 the outlying charge correction is skipped (as with no_oc)\n";
    // Besides standing for the keyword, the flag makes cosmow_wrap add ";NO OC" to the info line
    // of the result file.
    s.no_oc = true;
}

// pc = -A qc and e = -1/2 qc^T A qc from the lower triangle, row i (A(i, 1 .. i)) given by row(i).
template <class Row> double corrected_potential(i64 nps, std::span<const double> qc, std::span<double> pc, Row row) {
    // An off-diagonal element serves both A(i,k) and A(k,i), so it enters pc twice and e with full
    // weight, while the diagonal keeps the factor 1/2. For A = (2 1; 1 2) and qc = (1, 1), pc is
    // (-3, -3) and e is -3. Rows are requested once each in the order 1 to nps, and the pointer is
    // needed just until the next request, which lets row read a sequential file into one buffer.
    std::fill(pc.begin(), pc.end(), 0.0);
    double e = 0.0;
    for (i64 i = 1; i <= nps; ++i) {
        const double* r = row(i);
        const auto u = std::size_t(i - 1);
        for (i64 k = 1; k < i; ++k) {
            const auto v = std::size_t(k - 1);
            pc[u] -= r[v] * qc[v];
            pc[v] -= r[v] * qc[u];
            e -= qc[u] * qc[v] * r[v];
        }
        pc[u] -= r[u] * qc[u];
        e -= 0.5 * qc[u] * qc[u] * r[u];
    }
    return e;
}

// Shared by both corrections, so that the corrected energy is scaled alike for either kind of
// cavity.
double energy_factor(const cm::cosmo_data& s, double fepsi) {
    return s.freq_dist_step ? s.fn2 : fepsi;
}

} // namespace

// Corrects the standard cavity in place. The potential of the solute and of the cavity charges on
// the outer layer gives the outer charges, these are added to the cavity charges, and potential
// and energy are recomputed from the sum. On return qcos and phi hold corrected values, so a
// caller that needs the uncorrected ones must store them first.
void cosmow(double& oc_corr_energy, double& oc_corr_charge, std::span<double> qcos, std::span<double> phi, double ediel,
            const solute_potential& potential, i64 nsym, bool timing, cm::cosmo_data& s, cm::cosmo_arrays& a, double fepsi,
            const type_mpiparam::mpiparam& mp, i64 nps, i64 npspher) {
    std::vector<double> w(static_cast<std::size_t>(npspher), 0.0), q(static_cast<std::size_t>(npspher)),
        qc(static_cast<std::size_t>(nps)), pc(static_cast<std::size_t>(nps)),
        row(static_cast<std::size_t>(std::max<i64>(nps, npspher) + 1));
    // The outer block first, so that a missing file stops before any potential is computed.
    const std::vector<double> a3 = outer_factor(npspher, mp, timing, cm::out_of(s));
    // Returning here leaves qcos and phi uncorrected, and the zeros make the sums formed later
    // with the correction harmless.
    if (npspher > 0 && a3.empty()) {
        outer_layer_unusable(s);
        oc_corr_energy = oc_corr_charge = 0.0;
        return;
    }
    if (timing) timex("init", "cosmo.calcphipa");
    if (npspher > 0) {
        // The outer points follow the nps cavity segments in cosurf. With nps = 100 and npspher =
        // 40, the coordinates start at element 300 and their atom indices at element 140 of iatsp.
        potential(std::span<const double>(a.cosurf).subspan(std::size_t(3 * nps), std::size_t(3 * npspher)), npspher,
                  std::span<const i64>(a.iatsp).subspan(std::size_t(nps + npspher), std::size_t(npspher)), nsym > 1, w);
    }
    if (timing) timex("measure", "cosmo.calcphipa");
    {
        // Adds the potential of the cavity charges to that of the solute already in w. One record
        // belongs to one cavity segment, so the records have to be read in the order of qcos.
        i64 unit = open_matrix("a2mat.tmp", "file", cm::out_of(s));
        for (i64 i = 0; i < nps; ++i) {
            getvec(unit, row, npspher);
            for (i64 j = 0; j < npspher; ++j)
                w[std::size_t(j)] += row[std::size_t(j)] * qcos[std::size_t(i)];
        }
        file_utils::releaseunit(unit, "keep");
    }
    // Solves for the outer charges whose own potential cancels w; the factor -1.0 supplies the
    // sign.
    if (npspher > 0) cosmo::coschol2(a3.data(), q.data(), w.data(), npspher, -1.0);
    oc_corr_charge = 0.0;
    // Outer charge k goes to cavity segment k, so the first npspher segments receive one each and
    // the rest keep their charge. This relies on npspher not exceeding nps.
    for (i64 k = 0; k < nps; ++k)
        qc[std::size_t(k)] = qcos[std::size_t(k)] + (k < npspher ? q[std::size_t(k)] : 0.0);
    for (double x : q)
        oc_corr_charge += x;
    // The callback ignores i except as the record length and just reads the next record. It is
    // right because corrected_potential asks for the rows in ascending order.
    i64 unit = open_matrix("amat.tmp", "amat file", cm::out_of(s));
    const double e = corrected_potential(nps, qc, pc, [&](i64 i) {
        getvec(unit, row, i);
        return row.data();
    });
    file_utils::releaseunit(unit, "keep");
    // The correction is a difference from the uncorrected energy: a scaled e of -0.0210 with ediel
    // = -0.0200 gives -0.0010.
    oc_corr_energy = energy_factor(s, fepsi) * e - ediel;
    std::copy(qc.begin(), qc.end(), qcos.begin());
    std::copy(pc.begin(), pc.end(), phi.begin());
}

// Corrects a density-based cavity. The outer layer is either a second isodensity surface or the
// saved layer of the standard cavity, and its points do not pair up with the cavity segments. The
// coupling therefore uses plain distances, and the outer charges are spread over nearby segments.
// On success a.qcos and a.phi are overwritten and a.a1mat ends as the factor again.
void iso_cosmow(const solute_potential& potential, bool timing, cm::cosmo_data& s, cm::cosmo_arrays& a,
                const type_mpiparam::mpiparam& mp, const outer_surface_density* density) {
    s.keep_amat = true;
    const i64 nps = a.nps;
    std::vector<double> qcosc, phic;
    or_stop(
        [&] {
            qcosc.resize(static_cast<std::size_t>(nps));
            phic.resize(static_cast<std::size_t>(nps));
        },
        [] { quit("COSMO: ERROR: cannot alloc. phic and qcosc in iso_cosmow"); });
    cm::cosmo_data ls;
    cm::cosmo_arrays la;
    std::vector<double> fac;
    std::span<const double> outer;
    i64 m = 0;
    if (s.dens_oc) {
        if (density == nullptr || !density->rho) quit("COSMO: ERROR: no density for the isodensity outer cavity");
        const i64 natoms = density->natoms;
        // A lower density lies farther out, so the outer value may not exceed that of any atom.
        // With atomic values of 0.001, 0.0005 is accepted and 0.002 stops the run; equal values
        // pass.
        for (i64 i = 0; i < natoms; ++i)
            if (s.dens_oc_val > s.deniso[std::size_t(i)]) {
                cm::out_of(s) << fstr("(a,g9.2)",
                                      " COSMO: ERROR: dens. val. for the outlying charge correction ",
                                      s.dens_oc_val)
                              << fstr("(a,g9.2,a,i5)", " smaller than atomic cavity value ",
                                      s.deniso[std::size_t(i)], " of atom ", i + 1);
                quit("COSMO: ERROR: density value of inner cavity bigger than value of outer cavity");
            }
        cm::out_of(s) << fstr("(a,g9.2)", " isodensity outlying charge correction val: ", s.dens_oc_val);
        // A second isodensity surface at the lower density, built on settings of its own: only the grids,
        // radii, near-field distance and grid step come from the run, so that the run's cavity switches
        // (segment count, contiguity, refinement, kept matrix files) neither change the outer surface nor
        // let it overwrite the cavity's own files.
        ls.out = s.out;
        ls.nppa = s.nppa;
        ls.nspa = s.nspa;
        ls.nsph = s.nsph;
        ls.disex = s.disex;
        ls.rsolv = s.rsolv;
        ls.dx = s.dx;
        ls.natoms = natoms;
        ls.srad.assign(s.srad.begin(), s.srad.begin() + std::ptrdiff_t(natoms));
        ls.srad_allocated = true;
        ls.deniso.assign(static_cast<std::size_t>(natoms), s.dens_oc_val);
        ls.deniso_allocated = true;
        ls.isofac = 1.4;
        cosmo::iso_surfamat(false, ls, la, natoms, density->xyz, density->symbols, density->rho, mp);
        // All segments of the second surface form the outer layer, so m is la.nps here, not
        // la.npspher as in the other branch. The span outer points into la.cosurf, so la must not
        // be cleaned before its last use.
        m = la.nps;
        fac = la.a1mat;
        outer = std::span<const double>(la.cosurf).first(std::size_t(3 * m));
    } else {
        // The outer layer of the standard cavity saved before the first density-based cavity.
        ls = s;
        // The read supplies nps and npspher, which the allocation and the lengths of the next two
        // reads depend on, so it has to come first. The energy read into e0 is not used.
        double e0 = 0.0;
        cm::dump_cosdat("read", ls, la, e0, "origcosdat", s.origcosdat);
        for (const char* n : {"cosurf", "iatsp", "phi", "qcos"})
            cm::cosmo_arr_alloc("alloc", n, ls, la);
        cm::cosmo_file_io_dble("read", la.cosurf, 3 * (la.nps + la.npspher), "origcosurf", s.origcosdat);
        cm::cosmo_file_io_int("read", la.iatsp, la.npspher + 2 * la.nps, "origiatsp", s.origcosdat);
        m = la.npspher;
        fac = outer_factor(m, mp, timing, cm::out_of(s));
        // The cavity charges, potential and factor are still untouched at this point, so dropping
        // the saved layer is all the tidying needed.
        if (m > 0 && fac.empty()) {
            outer_layer_unusable(s);
            cm::cosmo_clean(ls, la);
            cm::cosmo_file_io("dele", s, s.origcosdat);
            return;
        }
        outer = std::span<const double>(la.cosurf).subspan(std::size_t(3 * la.nps), std::size_t(3 * m));
    }

    std::vector<double> phio(static_cast<std::size_t>(m), 0.0), qo(static_cast<std::size_t>(m));
    if (timing) timex("init", "cosmo.calcphipa");
    if (m > 0) potential(outer, m, {}, false, phio);
    if (timing) timex("measure", "cosmo.calcphipa");
    // The distances are kept because the spreading below needs them twice more. The array grows
    // with both layers: 2000 outer points and 3000 segments take 48 MB.
    std::vector<double> d(static_cast<std::size_t>(m * nps));
    double dmin = 1.0e10;
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < nps; ++i) {
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double x = outer[std::size_t(3 * j + c)] - a.cosurf[std::size_t(3 * i + c)];
                d2 += x * x;
            }
            const double dij = std::sqrt(d2);
            d[std::size_t(j * nps + i)] = dij;
            // The cavity charges act as point charges here, in place of the a2mat.tmp coupling
            // that cosmow uses.
            phio[std::size_t(j)] += a.qcos[std::size_t(i)] / dij;
            dmin = std::min(dmin, dij);
        }
    // For rsolv = 2.5 the closest pair must be at least 1.25 apart. With no outer points dmin
    // keeps its large start value and the test passes.
    if (!s.dens_oc && 0.5 * s.rsolv > dmin) {
        cm::out_of(s) << " COSMO ERROR: min. dist. between inner and outer cavity smaller than 0.5*rsolv\n"
                      << " You have three choices:\n"
                      << " 1: (first choice): use a slightly bigger routf value ($cosmo section)\n"
                      << " 2: skip OC: no_oc keyword in $cosmo section\n"
                      << " 3: use a density based OC: dens_oc keyword in $cosmo_isodens section\n";
        quit("COSMO ERROR: min. dist. between inner and outer cavity smaller than 0.5*rsolv");
    }
    if (m > 0) cosmo::coschol2(fac.data(), qo.data(), phio.data(), m, -1.0);
    std::copy(a.qcos.begin(), a.qcos.begin() + nps, qcosc.begin());
    s.screening_charge_corr = 0.0;
    const double r2 = s.rsolv * s.rsolv;
    // Outer charge j is shared out with weights exp(-(d/rsolv)^4). A segment at distance rsolv has
    // weight 0.37 and one at twice that about 1e-7, so the charge stays local. Dividing by sum
    // makes the shares add up to 1 and conserves the charge: two segments at equal distance, with
    // the others far off, get half each.
    for (i64 j = 0; j < m; ++j) {
        double sum = 0.0;
        for (i64 i = 0; i < nps; ++i) {
            const double x = d[std::size_t(j * nps + i)] * d[std::size_t(j * nps + i)] / r2;
            sum += std::exp(-x * x);
        }
        for (i64 i = 0; i < nps; ++i) {
            const double x = d[std::size_t(j * nps + i)] * d[std::size_t(j * nps + i)] / r2;
            qcosc[std::size_t(i)] += qo[std::size_t(j)] * std::exp(-x * x) / sum;
        }
        s.screening_charge_corr += qo[std::size_t(j)];
    }
    // The last use of outer and fac is behind us, so la can go. The saved standard cavity is
    // deleted too, also when the density-based layer was used.
    cm::cosmo_clean(ls, la);
    cm::cosmo_file_io("dele", s, s.origcosdat);

    // The A-matrix of the cavity itself, held where its factor was.
    {
        i64 unit = open_matrix("amat.tmp", "amat file", cm::out_of(s));
        // One read fetches the whole packed triangle, whereas cosmow takes amat.tmp row by row.
        getvec(unit, a.a1mat, nps * (nps + 1) / 2);
        file_utils::releaseunit(unit, "keep");
    }
    // Row i starts at element i(i-1)/2 of the packed triangle, so row 3 is elements 3 to 5. This
    // must precede the factorisation below, which overwrites the matrix.
    const double e = corrected_potential(nps, qcosc, phic, [&](i64 i) { return a.a1mat.data() + i * (i - 1) / 2; });
    s.oc_energy = energy_factor(s, s.fepsi) * e - s.ediel;
    std::copy(qcosc.begin(), qcosc.end(), a.qcos.begin());
    std::copy(phic.begin(), phic.end(), a.phi.begin());
    // Every later charge solve expects the factor again.
    cosmo::factorise_amat(a.a1mat, nps, mp, "in COSMO part: a1mat in iso_surfamat");
}

// Runs the steps after the SCF in an order that matters: uncorrected charges and potential are
// stored first, then the correction overwrites them in the arrays, and the result file is written
// last from the corrected values. s.ediel is changed for the correction in a DCOSMO-RS run and put
// back afterwards.
void cosmow_wrap(double etot, const solute_potential& potential, i64 nsym, std::span<const std::string> labels_in,
                 std::span<const double> coord, std::string_view progname, std::string_view control, bool timing,
                 cm::cosmo_data& s, cm::cosmo_arrays& a, const type_mpiparam::mpiparam& mp,
                 const outer_surface_density* density) {
    const double e0 = s.ediel;
    const i64 nps = a.nps, natoms = i64(labels_in.size());
    // a.qcos first serves as the buffer for qrsgrad, which has to be written before the copy
    // replaces it. From there on the values of a.phi are taken as the charges, and the correction
    // is measured against ediel_old.
    if (s.dcosmo_rs) {
        s.ediel = s.ediel_old;
        for (i64 i = 0; i < nps; ++i)
            a.qcos[std::size_t(i)] -= 0.5 * s.fcrs * a.phi[std::size_t(i)];
        cm::cosmo_file_io_dble("write", a.qcos, nps, "qrsgrad", s.cosdat);
        std::copy(a.phi.begin(), a.phi.begin() + nps, a.qcos.begin());
        cm::cosmo_file_io_dble("write", a.qcos, nps, "qcos", s.cosdat);
    }
    // Summed before the correction replaces a.qcos, so this is the uncorrected screening charge.
    s.screening_charge = 0.0;
    for (i64 i = 0; i < nps; ++i)
        s.screening_charge += a.qcos[std::size_t(i)];
    // dump_cosdat takes the energy by reference and also serves for reading, so it gets a copy
    // that may be modified.
    double energy = etot;
    const i64 ncol = nps + a.npspher;
    // The transfer file and the frozen-charge file hold the same four blocks and differ in the
    // keys, which the caller passes in.
    auto store_state = [&](const std::string& file, const char* cd, const char* cs, const char* q, const char* p) {
        cm::dump_cosdat("write", s, a, energy, cd, file);
        cm::cosmo_file_io_dble("write", a.cosurf, 3 * ncol, cs, file);
        cm::cosmo_file_io_dble("write", a.qcos, nps, q, file);
        cm::cosmo_file_io_dble("write", a.phi, nps, p, file);
    };
    if (!s.no_transfer) {
        store_state(s.cosdat, "cosdat", "cosurf", "qcos", "phi");
        cm::cosmo_file_io_dble("write", a.ar, nps, "ar", s.cosdat);
        cm::cosmo_file_io_int("write", a.iatsp, a.npspher + 2 * nps, "iatsp", s.cosdat);
    }
    if (s.write_fix_charge) {
        std::string method = pad_to("unspecified", 24);
        cm::cosmo_file_io("init", s, s.fixcosq, &method);
        store_state(s.fixcosq, "fixcosdat", "fixcosurf", "fixqcos", "fixphi");
        cm::out_of(s) << fstr("(2a)", " COSMO: write frozen charges/pot. to file ",
                              std::string(trim_right(s.fixcosq)));
    }
    const bool standard = !s.isodens && !s.isorad;
    // The flag is tested again for the info line, because the correction itself can set it when
    // the outer layer turns out unusable.
    if (s.no_oc) {
        cm::out_of(s) << fstr("(a)", "COSMO INFO: skip outlying charge correction");
    } else if (!standard) {
        iso_cosmow(potential, timing, s, a, mp, density);
    } else {
        cosmow(s.oc_energy, s.screening_charge_corr, a.qcos, a.phi, s.ediel, potential, nsym, timing, s, a, s.fepsi, mp,
               nps, a.npspher);
    }
    // The scalars are written again because the correction has changed s since the first dump.
    // Corrected charges and potential get keys of their own, so the uncorrected qcos and phi
    // stored above survive.
    if (standard && !s.no_transfer) {
        cm::dump_cosdat("write", s, a, energy, "cosdat", s.cosdat);
        if (s.transfer_oc_qos) {
            cm::cosmo_file_io_dble("write", a.qcos, nps, "qcosc", s.cosdat);
            cm::cosmo_file_io_dble("write", a.phi, nps, "phic", s.cosdat);
            cm::out_of(s) << fstr("(2a)", " COSMO: write corrected data to file ",
                                  std::string(trim_right(s.cosdat)));
        }
    }
    // Has to follow the correction, which subtracts s.ediel, and precede the printout and the
    // result file, which report the original value.
    s.ediel = e0;
    if (s.dcosmo_rs) {
        double ers = 0.0;
        cosmo_rs({}, a.ar, a.qcos, false, s.ediel_old + s.oc_energy, ers, true, s.polscal, nps, s.fcrs,
                 s.spotc, s.iatpot, s.nspline, a.iatsp, s.c0, cm::out_of(s));
        // The difference is taken from the original dielectric energy e0, although the call itself
        // started from ediel_old plus the correction.
        s.oc_energy_rs = ers - e0;
        cm::out_of(s) << fstr("(2(a,f14.7))", " ediel: ", s.ediel, " ediel RS: ", ers);
    }

    // Result file.
    ccf_too_large(nps, natoms, s);
    // Working copies, because short labels are padded to two characters here while the caller's
    // labels must stay as they are.
    std::vector<std::string> labels(labels_in.begin(), labels_in.end());
    std::vector<i64> nuc(static_cast<std::size_t>(natoms));
    for (i64 i = 0; i < natoms; ++i) {
        std::string& l = labels[std::size_t(i)];
        if (l.size() < 2) l = pad_to(l, 2);
        nugrep(l, nuc[std::size_t(i)]);
        // An unknown label gives a warning and no stop; the file is still written with the value
        // that was found.
        if (nuc[std::size_t(i)] <= 0) {
            const std::string bang(43, '!');
            cm::out_of(s) << bang << '\n'
                          << fstr("(2a)", " COSMO WARNING : Cannot get nuc. charge of", pad_to(l, 8))
                          << "  The cosmo/ccf file may be invalid\n"
                          << bang << '\n';
        }
    }
    // The cavity type is tested first, so the note on the old A-matrix appears for the standard
    // cavity alone.
    std::string amat_version = "1.0", cav_version = "1.0";
    if (s.isodens) {
        cav_version = "isocav 1.0";
    } else if (s.isorad) {
        cav_version = "fine 1.0";
    } else if (s.use_old_amat) {
        amat_version = "5.6 compatible";
    }
    std::string name(trim_right(progname));
    if (!name.empty() && name.back() == '\0') name.pop_back();
    std::string info = "prog.: " + name + ";A-mat. vers.:" + amat_version + ";" + "cav. vers.:" + cav_version + ";";
    info = pad_to(info, 400);
    // pos counts from 1 and names the first free column of the 400-character line.
    i64 pos = i64(trim_right(info).size()) + 1;
    set_info(control, type_mpiparam::mpiparam{}, info, pos, cm::out_of(s));
    // The text takes six columns, so with pos at most 394 it ends by column 399 and the line keeps
    // its length of 400.
    if (s.no_oc && pos <= 394) {
        info.replace(std::size_t(pos - 1), 6, ";NO OC");
        pos += 6;
    }
    const std::string file(trim_right(s.basename));
    if (file.size() > 200) quit("COSMO ERROR: cannot open " + file);
    // An existing file of that name is replaced.
    i64 unit = file_utils::open_seq(file, {.form = "formatted", .status = "replace", .cont = true});
    if (unit < 0) quit("COSMO ERROR: cannot open " + file);
    // The first writer gets the total energy and the correction separately, the second gets their
    // sum. Both receive the charges and potential as the correction left them.
    if (s.plaincosmo) {
        writecosmo(unit, s.screening_charge, s.screening_charge_corr, etot, s.ediel, s.oc_energy, labels, coord, nuc,
                   natoms, a.iatsp, a.qcos, a.phi, a.ar, a.cosurf, info, 400, s, a);
    } else {
        wrt_ccf(unit, info, natoms, nps, s.volume, etot + s.oc_energy, a.iatsp, a.cosurf, a.qcos, a.ar, a.phi,
                nuc, coord, cm::out_of(s));
    }
    file_utils::releaseunit(unit, "keep");
}

} // namespace qx
