/*
 * Brings the starting orbitals of a run into a moget_result, for one set or for separate alpha and
 * beta sets. moget takes them from a parallel restart dump or the MO data groups, and falls back
 * to hcore for each set whose group says none. Sets that were read are checked against the overlap
 * by check_normalised and then completed by virgin, which is told by given_per_irrep how many
 * leading MOs to keep. Reading, guess and orthonormalisation happen on the master; other nodes
 * leave with zero-filled arrays.
 */
#include "utilmod/start_orbitals.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/modgrm.hpp"
#include "utilmod/start_guess.hpp"

namespace qx {

namespace {

// Leading MOs of each irrep that the reader found (want flag 1 after the read).
std::vector<std::int64_t> given_per_irrep(const mo_irreps& irr, const mo_lists& l) {
    // Counting stops at the first MO not found, because the completion keeps leading MOs only:
    // flags 1 1 0 1 give 2. Flags missing from a short iwelch count as not found.
    std::vector<std::int64_t> m(irr.nsao.size(), 0);
    std::int64_t base = 0;
    for (std::size_t i = 0; i < irr.nsao.size(); ++i) {
        std::int64_t k = 0;
        while (k < irr.nsao[i] && std::size_t(base + k) < l.iwelch.size() &&
               l.iwelch[std::size_t(base + k)] == 1)
            ++k;
        m[i] = k;
        // Advances by the full size of the irrep, not by the number found, since iwelch has a slot
        // for each MO.
        base += irr.nsao[i];
    }
    return m;
}

// Every orbital read must be normalised in the SAO metric. A coefficient whose exponent letter was lost
// (0.99033012013377+300 reads as 0.99e300) makes an orbital that the orthonormalisation cannot repair,
// only turn into garbage. The tolerance is wide on purpose: orbitals of a neighbouring geometry, which a
// run starts from and orthonormalises, are off by up to 0.22 (water def2-SVP, one hydrogen moved by 0.3
// bohr: psi4 1.3.2 orbitals against psi4's overlap at the moved geometry).
void check_normalised(const double* s, const std::vector<double>& coef, const mo_irreps& irr,
                      const mo_lists& l, std::string_view group) {
    // A squared norm from 0.5 to 1.5 passes.
    constexpr double tolerance = 0.5;
    std::int64_t base = 0, soff = 0;
    std::vector<double> square, c, sc;
    std::vector<std::int64_t> read;
    for (std::size_t i = 0; i < irr.nsao.size(); ++i) {
        const std::int64_t n = irr.nsao[i];
        // the orbitals read in this irrep, side by side, and S times them in one product: a loop over
        // the packed triangle per orbital costs n^3 in scalar steps, as long as the rest of a large run
        read.clear();
        // Collects each MO that was read, also one behind a gap, so an orbital that
        // given_per_irrep will not count is checked as well.
        for (std::int64_t k = 0; k < n; ++k) {
            const auto slot = std::size_t(base + k);
            if (slot < l.iwelch.size() && l.iwelch[slot] == 1) read.push_back(k);
        }
        const auto m = static_cast<std::int64_t>(read.size());
        if (m > 0) {
            square.resize(std::size_t(n * n));
            // dsymm needs a full square array, while s stores only the packed triangle of the
            // irrep.
            htosq(n, square.data(), s + soff);
            c.resize(std::size_t(n * m));
            sc.resize(std::size_t(n * m));
            for (std::int64_t j = 0; j < m; ++j) {
                // iwosu gives the position of each MO's coefficients in coef, counted over all
                // irreps like iwelch.
                const double* cj = coef.data() + l.iwosu[std::size_t(base + read[std::size_t(j)])];
                std::copy(cj, cj + n, c.begin() + j * n);
            }
            dsymm('L', 'U', n, m, 1.0, square.data(), n, c.data(), n, 0.0, sc.data(), n);
        }
        for (std::int64_t j = 0; j < m; ++j) {
            double norm = 0.0;
            // The norm of orbital j is its column of c times the same column of S c.
            for (std::int64_t p = 0; p < n; ++p)
                norm += c[std::size_t(j * n + p)] * sc[std::size_t(j * n + p)];
            if (std::isfinite(norm) && std::abs(norm - 1.0) <= tolerance) continue;
            const std::int64_t k = read[std::size_t(j)];
            const std::string lab(trim_right(i < irr.labels.size() ? irr.labels[i] : std::string()));
            quit(fstr("(a,i0,5a,es12.4)", " <moget> : mo ", k + 1, " ", lab, " of ", trim_right(group),
                      " is not normalised: <mo|S|mo> =", norm));
        }
        // Both offsets move on even when nothing was read here; for n = 3 the MO slots advance by
        // 3 and the packed overlap by 6.
        base += n;
        soff += n * (n + 1) / 2;
    }
}

} // namespace

// Expects nwosu coefficients and nwomo energies per spin, consistent with a.irr. Failures stop the
// run instead of returning a status. r may be reused, as the vectors and the none flags are set
// anew here.
void moget(const mpiparam& mpinodes, const moget_args& a, moget_result& r, std::ostream& out) {
    modtrace("init", "moget");
    if (a.profile) timex("init", "prepare.moinput");
    r.inone = r.inone_a = r.inone_b = 0;
    r.format = a.default_format;
    // A serial run counts as master whatever its flag says, so that somebody does the reading.
    const bool master = mpinodes.master || !mpinodes.parallel;
    bool from_dump = false;
    // Sized on every node, although only the master fills them below.
    r.coef_a.assign(std::size_t(a.nwosu), 0.0);
    r.eig_a.assign(std::size_t(a.nwomo), 0.0);
    if (a.uhf) {
        r.coef_b.assign(std::size_t(a.nwosu), 0.0);
        r.eig_b.assign(std::size_t(a.nwomo), 0.0);
    }

    if (mpinodes.parallel && a.restart == -1) {
        r.icompl = 0;
        from_dump = true;
        if (master) {
            std::int64_t u = file_utils::open_seq("mo_dump", {.form = "unformatted"});
            fio::rewind(u);
            // The dump is sequential, so the order of the reads is fixed: coefficients of both
            // spins first, then energies of both.
            getvec(u, r.coef_a, a.nwosu);
            if (a.uhf) getvec(u, r.coef_b, a.nwosu);
            getvec(u, r.eig_a, a.nwomo);
            if (a.uhf) getvec(u, r.eig_b, a.nwomo);
            file_utils::releaseunit(u, "keep");
        }
    } else if (master) {
        // First-order input takes precedence over a restart: 0 for first order, 1 for a restart
        // from dumped orbitals, -1 otherwise. moinp gets the value through r.icompl, which also
        // carries its answer back.
        std::int64_t mode = a.firstorder ? 0 : a.restart == 1 ? 1 : -1;
        moinp_result res;
        if (!a.uhf) {
            r.icompl = mode;
            moinp(a.unit, a.control, mpinodes, a.irr, a.nwomo, a.nwosu, a.nocc, r.lists_a, r.format, r.eig_a,
                  r.coef_a, r.icompl, 0, false, res, a.companion ? "$scfcomo " : "$scfmo ", a.unform, out);
            if (res.istat != 0) quit(" faulty scf start orbitals ");
            r.inone_a = res.inone;
        } else {
            // Each spin keeps its own "none": a core guess for one set does not discard the other.
            r.icompl = mode;
            moinp(a.unit, a.control, mpinodes, a.irr, a.nwomo, a.nwosu, a.nocc, r.lists_a, r.format, r.eig_a,
                  r.coef_a, r.icompl, 0, false, res, a.companion ? "$uhfcomo_alpha " : "$uhfmo_alpha ",
                  a.unform, out);
            // res is reused for the beta read, so the alpha status and none flag are saved before
            // it.
            const std::int64_t st_a = res.istat;
            r.inone_a = res.inone;
            std::int64_t icompl_b = mode;
            moinp(a.unit, a.control, mpinodes, a.irr, a.nwomo, a.nwosu, a.nocc, r.lists_b, r.format, r.eig_b,
                  r.coef_b, icompl_b, 0, false, res, a.companion ? "$uhfcomo_beta " : "$uhfmo_beta ",
                  a.unform, out);
            r.inone_b = res.inone;
            if (st_a != 0 || res.istat != 0) quit(" STOP you did not provide proper UHF-start orbitals !");
            // For an ordinary read the two spins share one completion flag, and the lower value
            // wins.
            if (mode == -1) r.icompl = std::min(r.icompl, icompl_b);
        }
        r.inone = (r.inone_a != 0 || r.inone_b != 0) ? 1 : 0;
        if (a.restart == 1 && (res.kind != 2 || r.inone != 0)) {
            out << fstr("(a,/,a)", " restart only if MO data block has keyword scfdump",
                        " and only if all mos (occ. & virt.) are given ! ");
            quit("fatal error.");
        }
        if (a.firstorder && res.kind != 4) quit(" mo-input and first order flag are inconsistent ! ");
    }
    if (a.profile) timex("measure", "prepare.moinput");
    // Whatever format the read left here, the result goes out with the default one.
    r.format = a.default_format;
    r.avail = 1;
    r.stop = 0;
    if (r.inone == 0 && master) {
        // modgrm gets a copy of the occupation numbers, because those in a are constant. It is
        // skipped when a set has to be guessed, as that set has no energies read yet.
        std::vector<std::int64_t> rcount = a.nocc;
        modgrm(a.irr.labels, a.irr.nsao, rcount, r.eig_a.data(), a.occ, a.ntot, r.avail, a.uhf, a.control,
               out);
    }
    if (r.stop == 0 && master) {
        if (r.inone != 0) {
            if (a.profile) timex("init", "prepare.hcore");
            out << fstr("(/,a,/)", " start vectors will be provided from a core hamilton guess");
            r.icompl = 0;
            motz(a.nwomo, 150, a.motz_override, out);
            // A matrix handed over wins; make_h is called only here, so a run that reads its
            // orbitals never pays for building h.
            const double* h = a.h ? a.h : a.make_h ? a.make_h() : nullptr;
            if (!a.s || !h) quit(" <moget> : no overlap or one-electron matrix for the core guess ");
            // Only the spin without orbitals is guessed. With alpha none and beta read, hcore
            // fills alpha while beta is checked and orthonormalised below.
            const bool guess_a = !a.uhf || r.inone_a != 0;
            if (guess_a)
                hcore(1, a.irr.labels, a.irr.nsao, r.coef_a.data(), r.eig_a.data(), a.s, h, -1, mpinodes, out);
            if (a.uhf && r.inone_b != 0)
                hcore(1, a.irr.labels, a.irr.nsao, r.coef_b.data(), r.eig_b.data(), a.s, h, -1, mpinodes, out);
            if (a.profile) timex("measure", "prepare.hcore");
        }
        // A set made by hcore is already orthonormal and is left out; only sets that were read go
        // on.
        const bool ortho_a = r.inone == 0 || (a.uhf && r.inone_a == 0);
        const bool ortho_b = a.uhf && r.inone_b == 0;
        // First-order orbitals are no normalised vectors; a dump holds what a run of its own made.
        if (a.s && !a.firstorder && !from_dump) {
            if (ortho_a)
                check_normalised(a.s, r.coef_a, a.irr, r.lists_a,
                                 a.uhf ? (a.companion ? "$uhfcomo_alpha" : "$uhfmo_alpha")
                                       : (a.companion ? "$scfcomo" : "$scfmo"));
            if (ortho_b) check_normalised(a.s, r.coef_b, a.irr, r.lists_b, a.companion ? "$uhfcomo_beta" : "$uhfmo_beta");
        }
        if (ortho_a || ortho_b) {
            if (a.skiportho || a.firstorder || from_dump) {
                out << lstr("Skipping initial MOs orthogonalization...");
            } else {
                if (!a.s) quit(" <moget> : no overlap matrix for the orthonormalisation ");
                if (a.profile) timex("init", "moinput_orthmos");
                // Mode 0 keeps the leading MOs found and fills each irrep up to nsao; the added
                // ones get the energy that eiganz sets.
                if (ortho_a)
                    virgin(a.s, r.coef_a.data(), r.eig_a.data(), given_per_irrep(a.irr, r.lists_a),
                           a.irr.nsao, a.deg, a.irr.labels, 0, a.reducible_pairs, out);
                if (ortho_b)
                    virgin(a.s, r.coef_b.data(), r.eig_b.data(), given_per_irrep(a.irr, r.lists_b),
                           a.irr.nsao, a.deg, a.irr.labels, 0, a.reducible_pairs, out);
                if (a.profile) timex("measure", "moinput_orthmos");
            }
        }
    }
    modtrace("exit", "moget");
}

} // namespace qx
