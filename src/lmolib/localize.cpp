/*
 * Localises the orbitals chosen by the $localize line with the Boys, Pipek-Mezey or intrinsic bond
 * orbital method, then writes and lists the result. orbital_localization has locop turn the line
 * into options and a selection, and for bond orbitals writes the IAO data that mkloca later reads
 * back. For each spin set mkloca expands the selected orbitals, finds the rotation u and derives
 * energies, centres and spreads; the orbital file and composition listing follow. Orbitals are
 * counted either once per irrep orbital or, in the expanded numbering, once per degenerate
 * partner, and arrays held per LMO must be reordered together.
 */
#include "lmolib/localize.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>
#include <span>
#include <type_traits>

#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/sorting.hpp"
#include "intlib/locint.hpp"
#include "lmolib/ibo.hpp"
#include "lmolib/isaos.hpp"
#include "lmolib/lmo_analysis.hpp"
#include "lmolib/lmo_files.hpp"
#include "lmolib/orbital_order.hpp"
#include "lmolib/pipek.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"
#include "utilmod/matrix_print_more.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using sz = std::size_t;

bool has(std::string_view t, std::string_view w) {
    return t.find(w) != std::string_view::npos;
}

// Where a number of the $localize line stands, for the refusals (the text is the line after the group name).
std::string localize_place(std::string_view text) {
    return number_place("$localize", "control", "$localize" + std::string(text));
}

// The number in the 11 characters from position w0 (from 0) of the option text, in the domain d; unreadable
// stops the run, and so does a number outside d (a non-finite word in the integer field too).
template <class T> T option_value(std::string_view text, sz w0, std::string_view word, const number_domain& d) {
    // substr throws when its start lies beyond the text, so the start is clamped; a keyword at the
    // very end then yields an empty field, which is refused below.
    const std::string field(text.substr(std::min(w0, text.size()), 11));
    const std::string value_word = list_words(field, 1)[0];
    const std::string where = localize_place(text);
    T value{};
    if (field.find_first_not_of(" ,=") == std::string::npos ||
        lread(field, fref::at(value, d, word, where)) != iostat_ok) {
        // An integer cannot hold a word for infinity or not-a-number, so a NaN is passed in its
        // place to have the refusal worded by the number domain; other unreadable text gets the
        // plain message.
        if (nonfinite_number(value_word)) checked_real(std::nan(""), value_word, d, word, where);
        quit("cannot read the value of " + std::string(word) + " in $localize");
    }
    // a null value (",5") leaves 0, which the read did not judge
    if constexpr (std::is_integral_v<T>)
        checked_count(value, value_word, d, word, where);
    else
        checked_real(value, value_word, d, word, where);
    return value;
}

} // namespace

// Gives the indices, from 0, of e in ascending order; e is taken by value because it is sorted
// along with them. Equal values can change places: 2, 2, 1 gives 2, 1, 0. A stable sort would
// therefore change which of two degenerate orbitals a number in the "mo" list selects.
std::vector<i64> exchange_order(std::vector<double> e) {
    const std::size_t n = e.size();
    std::vector<i64> order(n);
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (e[i] < e[j]) {
                std::swap(e[i], e[j]);
                std::swap(order[i], order[j]);
            }
    return order;
}

// Works in two stages: the SAO map is compressed into term lists, with SAO s owning terms first[s]
// up to first[s + 1], and each requested column then sums over the SAOs of its irrep. The entries
// of columns count from 0 in an order that runs through the irreps, within them the partners, and
// within a partner the orbitals.
std::vector<double> cartesian_columns(const calculation& c, const mo_set& mo, const std::vector<i64>& columns) {
    if (mo.empty()) quit("cartesian_columns: no orbitals");
    const saoaotran& t = c.spherical ? c.sao.saocao : c.sao.saoao;
    const i64 rows = c.ncart(), nsao = c.sao.nsaotot;
    // Each SAO's functions and coefficients, a later entry for a function replacing an earlier one and zero
    // coefficients left out, as in the dense map; a function gets at most one term per SAO, so the order
    // of an SAO's entries leaves every sum as it is.
    std::vector<i64> first(static_cast<std::size_t>(nsao + 1), 0), fn, seen(static_cast<std::size_t>(rows), -1);
    std::vector<double> cf;
    for (i64 s = 0; s < nsao; ++s) {
        const i64 e0 = t.ioff[sz(s)], e1 = e0 + t.nent(s + 1);
        // Walking backwards lets the last entry for a function win. seen stores the number of the
        // SAO that met the function, so it needs no clearing between SAOs.
        for (i64 e = e1 - 1; e >= e0; --e) {
            const i64 f = t.ient[sz(e)];
            if (f < 1 || f > rows) quit("cartesian_columns: SAO entry outside the basis");
            if (seen[sz(f - 1)] == s) continue;
            seen[sz(f - 1)] = s;
            // Tested after the function is marked, so that a later zero entry still suppresses an
            // earlier non-zero one.
            if (t.coef[sz(e)] == 0.0) continue;
            fn.push_back(f - 1);
            cf.push_back(t.coef[sz(e)]);
        }
        first[sz(s + 1)] = i64(fn.size());
    }
    // expanded column -> its first SAO, its irrep's order and the offset of its coefficients
    std::vector<i64> sao0, order, coef0;
    for (i64 g = 0, col = 0, cb = 0; g < i64(c.nsao.size()); ++g) {
        const i64 n = c.nsao[sz(g)], d = c.group.irdim[sz(g)];
        for (i64 p = 0; p < d; ++p)
            for (i64 k = 0; k < n; ++k) {
                // Partners differ in their SAOs but share one block of coefficients, so p enters
                // the first SAO and not the coefficient offset. For an irrep with n = 3 and d = 2
                // that starts at column 6, column 11 (p = 1, k = 2) begins at SAO 9 and at
                // coefficient cb + 6.
                sao0.push_back(col + p * n);
                order.push_back(n);
                coef0.push_back(cb + k * n);
            }
        col += n * d;
        cb += n * n;
    }
    std::vector<double> out(sz(rows * i64(columns.size())), 0.0);
    for (std::size_t q = 0; q < columns.size(); ++q) {
        const std::size_t k = sz(columns[q]);
        // A negative column number turns into a huge unsigned one in the cast, so this test
        // catches it too.
        if (k >= sao0.size()) quit("cartesian_columns: no such orbital column");
        double* o = out.data() + q * sz(rows);
        for (i64 j = 0; j < order[k]; ++j) {
            const double x = mo.coef[sz(coef0[k] + j)];
            if (x == 0.0) continue;
            const i64 s = sao0[k] + j;
            for (i64 e = first[sz(s)]; e < first[sz(s + 1)]; ++e)
                o[fn[sz(e)]] += x * cf[sz(e)];
        }
    }
    return out;
}

// Builds the options in a fixed order of tests, so the order of words on the line does not matter.
// The words are found as case-sensitive substrings. eig and occ hold nmo values per set, the alpha
// set first, and isel comes back in the same layout.
localize_options locop(i64 nmo, i64 nspin, bool luhf, const std::vector<double>& eig,
                       const std::vector<double>& occ, double throcc, bool forceibo, std::string_view line,
                       std::ostream& out) {
    if (nspin > 2) quit("Unfinished ROHF case in locop");
    localize_options o;
    std::string method;
    if (forceibo) {
        o.lboys = o.lpm = false;
        o.libo = true;
        method = "INTRINSIC BOND ORBITAL LOCALISATION ";
    } else {
        // Later tests override earlier ones: with both "pm" and "boys" on the line Boys is taken,
        // and "ibo" beats either. With none of the words the defaults of localize_options stand.
        if (has(line, "pipmez") || has(line, "pm") || has(line, "pipek-mezey")) o.lboys = false, o.lpm = true;
        if (has(line, "boys")) o.lboys = true, o.lpm = false;
        if (has(line, "ibo")) o.lboys = o.lpm = false, o.libo = true;
        method = o.lboys ? "BOYS ORBITAL LOCALISATION "
                 : o.lpm ? "PIPEK-MEZEY ORBITAL LOCALISATION "
                         : "INTRINSIC BOND ORBITAL LOCALISATION ";
        o.lcao = has(line, "CAO") || has(line, "cao");
    }
    const std::string rule = " " + std::string(78, '=');
    out << "\n\n" << rule << "\n" << std::string(25, ' ') << method << "\n" << rule << "\n\n";

    o.isel.assign(sz(nmo * nspin), 0);
    // With two sets that are not UHF the occupations of both are added and compared with s/2 +
    // throcc. For throcc = 0.001 a singly occupied orbital (1.0) passes the limit 0.501 of the
    // first set and fails 1.001 of the second, while a doubly occupied one passes both.
    const bool separate = nspin == 1 || luhf;
    const auto occupied = [&](i64 k, i64 s, double above) {
        const double n = separate ? occ[sz((s - 1) * nmo + k - 1)] : occ[sz(k - 1)] + occ[sz(nmo + k - 1)];
        return n > above;
    };
    if (const sz w = line.find("mo "); w != std::string_view::npos) {
        // the list runs from the blank after "mo" to the next lower-case letter, never past position 80
        const std::string_view head = line.substr(0, std::min<sz>(line.size(), 80));
        sz end = w + 2;
        // 97 is the code of 'a', so digits, signs, commas and blanks stay in the list: "mo 1-5
        // sweeps" gives " 1-5 ". The cast makes bytes above 127 end the list instead of comparing
        // as negative.
        while (end < head.size() && static_cast<unsigned char>(head[end]) < 97)
            ++end;
        std::string list(head.substr(std::min(w + 2, head.size()), end - std::min(w + 2, head.size())));
        std::vector<i64> rank(static_cast<std::size_t>(nmo * nspin), 0);
        i64 status = 0;
        double factor = 0.0;
        // A faulty item (an orbital beyond the last, a broken range) is reported by the list reader in its
        // own words; the orbitals it marked before that item are localised and the run goes on.
        rdlist(list, i64(list.size()), 0, status, factor, 1, nmo * nspin, rank);
        // rank r of the energy order over all sets -> orbital position
        const std::vector<i64> order =
            exchange_order(std::vector<double>(eig.begin(), eig.begin() + nmo * nspin));
        // The numbers in the list are energy ranks, not positions: for energies -0.5 and -1.2 the
        // order is 1, 0, so "mo 1" marks isel[1].
        for (sz r = 0; r < order.size(); ++r)
            o.isel[sz(order[r])] = rank[r];
        for (i64 s = 1; s <= nspin; ++s)
            for (i64 k = 1; k <= nmo; ++k) {
                i64& f = o.isel[sz((s - 1) * nmo + k - 1)];
                const double n =
                    separate ? occ[sz((s - 1) * nmo + k - 1)] : occ[sz(k - 1)] + occ[sz(nmo + k - 1)];
                const double floor = separate ? throcc : double(s) / 2.0 + throcc;
                // A named orbital whose occupation equals the limit is kept, whereas the default
                // selection below asks for more than the limit.
                if (f == 1 && n < floor) {
                    f = 0;
                    fput(out, "(a,i5,a,a)", "mo ", k, " is not occupied and thus",
                         " excluded from localization procedure");
                }
            }
        // modsel records how the selection arose, 3 for a list and 1 for the occupied orbitals,
        // and is passed on to locpr by mkloca.
        o.modsel = 3;
    } else {
        o.modsel = 1;
        for (i64 s = 1; s <= nspin; ++s)
            for (i64 k = 1; k <= nmo; ++k)
                if (occupied(k, s, separate ? throcc : double(s) / 2.0 + throcc))
                    o.isel[sz((s - 1) * nmo + k - 1)] = 1;
    }
    // The value field starts one character after the keyword, so that a blank or an equals sign
    // can separate them: 7 letters and 1 give 8 here, 6 and 1 give 7 for "sweeps".
    if (const sz w = line.find("thrcont"); w != std::string_view::npos)
        o.thrcont = option_value<double>(line, w + 8, lmo_contribution_threshold.name,
                                         lmo_contribution_threshold.accepted());
    if (const sz w = line.find("sweeps"); w != std::string_view::npos)
        o.sweeps = option_value<i64>(line, w + 7, "sweeps", number_domain::count(1));
    if (has(line, "fullfock")) o.locopt += loc_fullfock;
    if (has(line, "center")) o.locopt += loc_center;
    // Spreads are taken about the centres, so asking for them switches the centres on as well.
    if (has(line, "spread")) o.locopt |= loc_center | loc_spread;
    // Each sorting word clears the other's bit, because mkloca stops when both are set; with both
    // on the line the energy order, tested last, remains.
    if (has(line, "spatial_sorting")) o.locopt = (o.locopt | loc_spatial_sorting) & ~i64(loc_energy_sorting);
    if (has(line, "energy_sorting")) o.locopt = (o.locopt | loc_energy_sorting) & ~i64(loc_spatial_sorting);
    if (has(line, "print_diag")) o.locopt |= loc_print_diag;
    if (has(line, "timing")) o.locopt |= loc_timing;
    return o;
}

namespace {

// The IBOs of one orbital set: the IAO data read back from $isao_info and the covariant groups, then
// mkibo with the options of the localisation driver (populations in the orthonormal minimal basis,
// exponent 2, threshold 1e-7, Jacobi sweeps).
ibo_result localize_ibo(const calculation& c, const mo_set& mo, const std::vector<i64>& isel, i64 sweeps,
                        std::ostream& out) {
    const i64 nirrep = i64(c.nsao.size());
    // The dimensions are read first because they are copied into d before rdisaos reads the data
    // itself.
    const isao_dims dims = rdisaodim(c.control, nirrep);
    if (!dims.found) quit("Could not read $isao_info");
    iao_data d;
    d.nirrep = nirrep;
    d.natoms = c.mol.natoms;
    d.nsets = c.occ.uhf ? 2 : 1;
    d.nsao_orb = c.nsao;
    d.irreps = c.irreps;
    d.deg.assign(c.group.irdim.begin(), c.group.irdim.begin() + nirrep);
    d.nshell = dims.nshell;
    d.nsbf = dims.nsbf;
    d.ncoeff = dims.ncoeff;
    d.nmat = dims.nmat;
    bool info = true, iao = false, co = true;
    // The flags ask for the info and the covariant data but not for the iao data; the two
    // requested ones are tested after the call.
    rdisaos(c.control, d, info, iao, co);
    if (!info) quit("Error while reading ISAOs");
    if (!co) quit("Could not read coisaos");
    // The beta set is recognised by its address, so mo has to be the member of c itself; a copy
    // would be taken for alpha and read the first nmat block of the coefficients.
    const i64 set = &mo == &c.beta ? 1 : 0;
    trmopt opt;
    opt.method = 2;
    opt.exp = 2;
    opt.thrloc = 1.0e-7;
    opt.trust_region = false;
    i64 nlmo = 0;
    for (i64 i = 0, s = 0; i < nirrep; ++i)
        for (i64 k = 0; k < c.nsao[sz(i)]; ++k, ++s)
            if (isel[sz(s)] != 0) nlmo += d.deg[sz(i)];
    return mkibo(opt, d, mo.coef.data(), d.coiao.data() + set * d.nmat, isel, nlmo, sweeps, out);
}

} // namespace

// mo must be c.alpha or c.beta itself, since the spin set is told from its address, and isel holds
// one mark per orbital of that set, not per partner. v, u and e describe the same LMOs column by
// column from the localisation onward, so a step that reorders one has to reorder the others.
localization_result mkloca(const calculation& c, const mo_set& mo, const std::vector<i64>& isel,
                           const localize_options& opt, std::string_view lmofile, std::ostream& out) {
    modtrace("init", "mkloca");
    const i64 locopt = opt.locopt;
    const bool fullfock = locopt & loc_fullfock, center = locopt & loc_center, spread = locopt & loc_spread,
               spatial = locopt & loc_spatial_sorting, esort = locopt & loc_energy_sorting,
               pdiag = locopt & loc_print_diag, timing = locopt & loc_timing;
    // locop never sets both bits; the test covers options put together elsewhere.
    if (spatial && esort) quit("can not do energy + spatial sorting!");
    double t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;

    // irreps, their degeneracies and the expanded numbering
    const i64 nirrep = i64(c.nsao.size());
    std::vector<i64> deg(static_cast<std::size_t>(nirrep)), nocc(static_cast<std::size_t>(nirrep), 0);
    // the occupations of this spin set: the beta call of a UHF run counts the beta electrons
    const std::vector<double>& own = c.occ.uhf && &mo == &c.beta ? c.occ.beta : c.occ.alpha;
    const auto occupation = [&](i64 k) {
        if (c.occ.uhf) return own[sz(k)];
        return c.occ.alpha[sz(k)] + (sz(k) < c.occ.beta.size() ? c.occ.beta[sz(k)] : 0.0);
    };
    // slot advances by one per irrep orbital and nmoao by one per partner: 3 orbitals of a twofold
    // degenerate irrep add 3 and 6.
    i64 slot = 0, nmoao = 0;
    for (i64 r = 0; r < nirrep; ++r) {
        deg[sz(r)] = c.occ.degeneracy.empty() ? 1 : c.occ.degeneracy[sz(slot)];
        for (i64 j = 0; j < c.nsao[sz(r)]; ++j)
            if (occupation(slot + j) > 0.001) ++nocc[sz(r)];
        slot += c.nsao[sz(r)];
        nmoao += deg[sz(r)] * c.nsao[sz(r)];
    }
    {
        // locpr takes modifiable arrays, so it works on copies; isel is needed unchanged below.
        std::vector<i64> marks(isel), print(nocc);
        locpr(lmofile, opt.sweeps, c.nsao, print, marks.data(), opt.modsel, 0.0, true, false, false, c.irreps,
              out);
    }

    // The selected orbitals over the Cartesian functions, in expanded numbering and moved to the front; the
    // others are never read, so they are not expanded.
    const i64 nbf = c.ncart();
    // perm leads from the expanded number of an orbital to its position, and invperm back; both
    // count from 1, and the selected orbitals take positions 1 to nlmos.
    const selection_permutation sel = locus2(deg, c.nsao, isel);
    const i64 nlmos = sel.nsel(), nnmo = nlmos * (nlmos + 1) / 2, nncbf = nbf * (nbf + 1) / 2;
    std::vector<i64> at_position(static_cast<std::size_t>(nlmos)); // expanded column of the orbital at each position
    std::vector<double> e(static_cast<std::size_t>(nmoao));
    {
        i64 col = 0, exp = 0, s0 = 0;
        for (i64 r = 0; r < nirrep; ++r) {
            const i64 n = c.nsao[sz(r)], g = deg[sz(r)];
            // Here the partners of an orbital are neighbours, while the columns of
            // cartesian_columns keep the orbitals of one partner together. In a first irrep with n
            // = 3 and g = 2, orbital j = 1 with p = 1 has expanded number 3 but column 4.
            for (i64 j = 0; j < n; ++j)
                for (i64 p = 0; p < g; ++p, ++exp) {
                    const i64 at = sel.perm[sz(exp)] - 1;
                    if (at < nlmos) at_position[sz(at)] = col + p * n + j;
                    e[sz(exp)] = mo.energy[sz(s0 + j)];
                }
            col += g * n;
            s0 += n;
        }
    }
    std::vector<double> v = cartesian_columns(c, mo, at_position);
    std::vector<i64> perm = sel.perm;
    // Moves the energies by the same permutation as the columns of v, so that the first nlmos of
    // them belong to the selected orbitals.
    mkperm(1, nmoao, e.data(), perm.data());

    // the integral and total times start here: the set-up and the expansion are not counted
    cputim(t0);
    // The spreads and the spatial order both rest on the centres, so they need the dipole
    // integrals whichever method is chosen.
    const bool need_dip = opt.lboys || spread || center || spatial;
    // the overlap, square, serves the Pipek-Mezey populations and, handed on, the Mulliken listing of the LMOs
    locint_matrices ints = locint(c.view, {.novl = 1, .ndip = need_dip ? 3 : 0, .nsec = spread ? 3 : 0});
    std::vector<double> overlap(static_cast<std::size_t>(nbf * nbf));
    htosq(nbf, overlap.data(), ints.ovl.data());
    // The square copy serves from here on, so the memory of the packed triangle is given back.
    ints.ovl = {};
    cputim(t1);
    if (timing)
        fput(out, "(/,2x,a,f9.2,a)", "elapsed time for calculation of integrals    ", t1 - t0, " sec");

    localization_result res;
    res.nlmos = nlmos;
    res.mo_index.assign(sel.invperm.begin(), sel.invperm.begin() + nlmos);
    std::vector<double> u, r(static_cast<std::size_t>(3 * nlmos)), b, sv;
    bool centres_known = false;
    if (opt.libo) {
        // intrinsic bond orbitals from the IAO data the analysis driver wrote for this set
        const ibo_result ibo = localize_ibo(c, mo, isel, opt.sweeps, out);
        // Both counts include the partners of degenerate orbitals. A mismatch would make the sizes
        // of u and v disagree in the products below.
        if (ibo.nlmo != nlmos) quit("Inconsistent nlmos in mkibo!");
        // the selected orbitals in the IBOs' order: irrep by irrep, each followed by its partners, the order
        // of the selection, so that the "mo index" of each is its number in the expanded numbering as for
        // the other methods
        std::vector<i64> columns;
        i64 col = 0, slot0 = 0, pos = 0;
        for (i64 rr = 0; rr < nirrep; ++rr) {
            const i64 n = c.nsao[sz(rr)], g = deg[sz(rr)];
            for (i64 j = 0; j < n; ++j)
                if (isel[sz(slot0 + j)] != 0)
                    for (i64 p = 0; p < g; ++p, ++pos) {
                        columns.push_back(col + p * n + j);
                        // pos runs over the front of e in step with columns, so energy and column
                        // still match once v has been rebuilt in this order.
                        e[sz(pos)] = mo.energy[sz(slot0 + j)];
                    }
            col += g * n;
            slot0 += n;
        }
        v = cartesian_columns(c, mo, columns);
        u = ibo.u;
        res.solver.converged = ibo.converged;
        res.solver.skipped = nlmos < 2;
        res.functional = ibo.functional;
    } else if (opt.lboys) {
        if (opt.nopxyz == 0) quit(" nopxyz = 0 in <local> ");
        std::vector<double> x(static_cast<std::size_t>(nnmo * opt.nopxyz));
        // x holds one packed triangle over the selected orbitals per operator, nnmo numbers each.
        // comp counts from 1 and picks the matching triangle of nncbf numbers over the basis.
        for (i64 k = 0; k < opt.nopxyz; ++k) {
            const i64 comp = opt.ipxyz[sz(k)];
            if (comp < 1 || comp > 3) quit("Illegal dipole component for Foster-Boys localization");
            tritrn(nbf, nlmos, x.data() + k * nnmo, ints.dip.data() + (comp - 1) * nncbf, v.data(), 0,
                   mpiparam{});
            if (opt.iprtop != 0) {
                fput(out, "(/,1x,a,i5,/)", " operator no. ", comp);
                for (i64 p = 0; p < nnmo; p += 4)
                    fput(out, "(4f20.14)",
                         std::vector<double>(x.begin() + k * nnmo + p,
                                             x.begin() + k * nnmo + std::min(p + 4, nnmo)));
            }
        }
        cputim(t2);
        if (timing)
            fput(out, "(2x,a,f9.2,a)", "elapsed time for transformation of integrals ", t2 - t1, " sec");
        res.solver = boys(nlmos, opt.nopxyz, x, 1e-12, u, opt.sweeps, out);
        // Taken after boys has run, from the operators in x: diagonal element i of a packed
        // triangle lies at i(i + 1)/2 + i, so i = 2 reads element 5.
        b.assign(sz(opt.nopxyz * nlmos), 0.0);
        for (i64 k = 0; k < opt.nopxyz; ++k)
            for (i64 i = 0; i < nlmos; ++i)
                b[sz(i * opt.nopxyz + k)] = x[sz(k * nnmo + i * (i + 1) / 2 + i)];
        // These diagonals can serve as centres only when the operators are exactly x, y, z in that
        // order; for another choice lmocenter computes the centres later.
        if (opt.nopxyz == 3 && opt.ipxyz == std::vector<i64>{1, 2, 3}) {
            r = b;
            centres_known = true;
        }
        for (i64 i = 0; i < nlmos; ++i)
            for (i64 k = 0; k < opt.nopxyz; ++k)
                res.functional += b[sz(i * opt.nopxyz + k)] * b[sz(i * opt.nopxyz + k)];
    } else {
        pipek_input pin;
        pin.nbf = nbf;
        pin.s_square = overlap.data();
        pin.last = nlmos;
        pin.natom = c.view.natoms;
        pin.maxsweeps = opt.sweeps;
        // Each block ties a run of Cartesian functions to its atom: first function, number of
        // functions, atom. The shells of the view count from 1, its index vectors from 0.
        for (i64 k = 1; k <= c.view.nshell(); ++k)
            pin.blocks.push_back(
                {c.view.shell2cart[sz(k - 1)], c.view[k].cartesian_size(), c.view.shell2atom[sz(k - 1)]});
        pin.sv_out = &sv;
        res.solver = pipekmezey(pin, v, u, &out);
        // A skipped run leaves no functional to take over, so it is evaluated here from the
        // orbitals as they are.
        res.functional = res.solver.skipped ? pipek_functional(pin, v) : res.solver.functional;
    }
    cputim(t3);
    // t2 is set in the Boys branch alone, where the integral transformation is timed apart; the
    // other methods count from t1.
    if (timing)
        fput(out, "(2x,a,f9.2,a)", "elapsed time for localization procedure      ",
             t3 - (opt.lboys ? t2 : t1), " sec");
    // Pipek-Mezey is left out because pipekmezey has already rotated v; a second product with u
    // would apply the rotation twice.
    if (!opt.lpm && nlmos > 0) {
        locomo(nbf, nlmos, v.data(), u);
        sv.clear(); // the LMOs are rebuilt from u
    }

    // post-processing: diagonal Fock elements from the canonical energies, centres, order, spreads
    const std::vector<double> eps(e.begin(), e.begin() + nlmos);
    // The Fock matrix is diagonal over the canonical orbitals, so each LMO's element is the sum of
    // its squared coefficients times the energies: an equal mixture of -1.0 and -0.5 gives -0.75.
    for (i64 i = 0; i < nlmos; ++i) {
        double f = 0.0;
        for (i64 m = 0; m < nlmos; ++m)
            f += u[sz(i * nlmos + m)] * u[sz(i * nlmos + m)] * eps[sz(m)];
        e[sz(i)] = f;
    }
    if (spread || center || spatial) {
        // Uses v after the rotation, so it cannot move above locomo.
        if (!centres_known) r = lmocenter(ints.dip, v.data(), nbf, nlmos);
        centres_known = true;
    }
    // Leaves the centres r to the callers: lmosort has already permuted them, and the energy
    // branch does so itself. In u only the columns move; its rows still follow the canonical
    // orbitals, so eps keeps its order.
    const auto reorder = [&](std::vector<i64> pos) {
        mkperm(nlmos, nlmos, u.data(), pos.data());
        mkperm(nbf, nlmos, v.data(), pos.data());
        if (!sv.empty()) mkperm(nbf, nlmos, sv.data(), pos.data());
        mkperm(1, nlmos, e.data(), pos.data());
        if (opt.lboys) mkperm(opt.nopxyz, nlmos, b.data(), pos.data());
    };
    if (spatial && nlmos > 0) reorder(lmosort(r, nlmos, false, out));
    if (esort && nlmos > 0) {
        std::vector<i64> idx(static_cast<std::size_t>(nlmos));
        std::iota(idx.begin(), idx.end(), 1);
        for (i64 k = 1; k < nlmos; ++k)
            for (i64 j = 0; j < k; ++j)
                if (e[sz(k)] < e[sz(j)]) std::swap(e[sz(k)], e[sz(j)]), std::swap(idx[sz(k)], idx[sz(j)]);
        // idx names the LMO at each position, and mkperm is given the new position of each LMO,
        // which is the inverse: idx = 3, 1, 2 gives pos = 2, 3, 1.
        std::vector<i64> pos(static_cast<std::size_t>(nlmos));
        for (i64 p = 0; p < nlmos; ++p)
            pos[sz(idx[sz(p)] - 1)] = p + 1;
        if (centres_known) mkperm(3, nlmos, r.data(), pos.data());
        // The sort has already put e in order, and reorder would permute it once more, so the
        // sorted values are kept and restored afterwards.
        std::vector<double> keep(e.begin(), e.begin() + nlmos);
        reorder(pos);
        std::copy(keep.begin(), keep.end(), e.begin());
    }
    // Off-diagonal elements come from the same sum over canonical energies. u is already in the
    // final order, so the rows and columns printed match the numbering of the LMOs.
    if (fullfock) {
        std::vector<double> f(static_cast<std::size_t>(nnmo));
        for (i64 i = 0; i < nlmos; ++i)
            for (i64 j = 0; j <= i; ++j) {
                double s = 0.0;
                for (i64 m = 0; m < nlmos; ++m)
                    s += u[sz(i * nlmos + m)] * eps[sz(m)] * u[sz(j * nlmos + m)];
                f[sz(i * (i + 1) / 2 + j)] = s;
            }
        out << "\n fockmatrix in LMO basis\n\n";
        outpak(f.data(), nlmos, 1, "lmo ", out);
    }
    std::vector<double> sp;
    if (spread) {
        // Adds the three triangles of ints.sec into the one r^2 operator that lmospread expects; r
        // and v have gone through the same reordering by now.
        std::vector<double> r2(ints.sec.begin(), ints.sec.begin() + nncbf);
        for (i64 p = 0; p < nncbf; ++p)
            r2[sz(p)] += ints.sec[sz(nncbf + p)] + ints.sec[sz(2 * nncbf + p)];
        sp = lmospread(r2.data(), r, v.data(), nbf, nlmos);
    }
    cputim(t4);
    if (timing) fput(out, "(2x,a,f9.2,a)", "elapsed time for post-processing procedures  ", t4 - t3, " sec");
    static const char* labels[] = {"<x> ", "<y> ", "<z> "};
    if (opt.lboys && pdiag) {
        out << "\n\n diagonal elements of the operators in the LMO basis :\n\n";
        std::vector<std::string> ops;
        for (i64 k = 0; k < opt.nopxyz; ++k)
            ops.push_back(labels[opt.ipxyz[sz(k)] - 1]);
        fput(out, "(1x,a,3(1x,7x,a4,3x))", " lmo index    mo index ", ops);
        for (i64 i = 0; i < nlmos; ++i)
            fput(out, "(2x,i5,7x,i5,5x,3(1x,f14.8))", i + 1, res.mo_index[sz(i)],
                 std::span<const double>(b.data() + i * opt.nopxyz, sz(opt.nopxyz)));
    }
    if (center || spread) {
        // The spread column is a blank and an f14.8 field, 15 characters, which is the difference
        // between 98 and 83.
        const std::string rule(spread ? 98 : 83, '-');
        out << "\n\n " << rule << "\n LMO centers and diagonal Fock elements:\n " << rule << "\n";
        // the header's closing blanks stand only where "spread" follows on the same line
        std::string head = fstr("(1x,a,3(1x,7x,a4,3x))", " lmo index    mo index      <Fock> ",
                                std::vector<std::string>(labels, labels + 3));
        // fstr ends its text with a newline; it is taken off so that the spread heading can join
        // the line, and a newline is written afterwards.
        head.pop_back();
        if (spread) head += "   " + std::string(8, ' ') + "spread";
        out << head << "\n " << rule << "\n";
        for (i64 i = 0; i < nlmos; ++i) {
            std::string row = fstr("(2x,i5,7x,i5,5x,4(1x,f14.8))", i + 1, res.mo_index[sz(i)], e[sz(i)],
                                   r[sz(3 * i)], r[sz(3 * i + 1)], r[sz(3 * i + 2)]);
            // The row's own newline goes first, because the appended field brings one again.
            if (spread) row.pop_back(), row += fstr("(1x,f14.8)", sp[sz(i)]);
            out << row;
        }
        out << " " << rule << "\n\n\n";
    }
    // what the composition of the LMOs names each selected canonical orbital by
    {
        std::vector<i64> mono, irrep, partner;
        std::vector<double> energy;
        // Lists the labels with the partners running fastest, the numbering that invperm refers
        // to; mono counts orbitals within their irrep, from 1.
        for (i64 rr = 0, s0 = 0; rr < nirrep; s0 += c.nsao[sz(rr)], ++rr)
            for (i64 j = 0; j < c.nsao[sz(rr)]; ++j)
                for (i64 p = 0; p < deg[sz(rr)]; ++p) {
                    mono.push_back(j + 1);
                    irrep.push_back(rr + 1);
                    partner.push_back(p + 1);
                    energy.push_back(mo.energy[sz(s0 + j)]);
                }
        canonical_labels& lab = res.labels;
        lab.irlab = c.irreps;
        for (i64 k = 0; k < nlmos; ++k) {
            // Position k belongs to the canonical orbitals before localisation, the rows of u, and
            // is not affected by the sorting of the LMOs.
            const std::size_t o = sz(sel.invperm[sz(k)] - 1);
            lab.mono.push_back(mono[o]);
            lab.irrep.push_back(irrep[o]);
            lab.partner.push_back(partner[o]);
            lab.energy.push_back(energy[o]);
        }
    }
    // v may hold no column when nothing was selected; the copy is then empty, as are the energies.
    res.lmo.assign(v.begin(), v.begin() + nbf * nlmos);
    res.overlap = std::move(overlap);
    if (!sv.empty()) res.sv.assign(sv.begin(), sv.begin() + nbf * nlmos);
    res.u = std::move(u);
    res.fock.assign(e.begin(), e.begin() + nlmos);
    if (centres_known) res.centres = r;
    res.spreads = sp;
    // Handed back so that the caller can time the run up to the end of its own output.
    res.cpu_start = t0;
    modtrace("exit", "mkloca");
    return res;
}

std::string calculation_file(const calculation& c, const std::string& name) {
    // Without a directory the bare name is used, which the system resolves against the working
    // directory.
    return c.directory.empty() ? name : (std::filesystem::path(c.directory) / name).string();
}

// The order of steps matters: the options fix the method, the IAO data must be in the control file
// before mkloca looks for it, and each set's file is written before its composition is listed.
void orbital_localization(const calculation& c, const lmo_populations& populations, std::ostream& out) {
    std::string text;
    {
        std::ifstream in(c.control);
        for (std::string l; std::getline(in, l);) {
            const sz p = l.find_first_not_of(' ');
            // Leading blanks are skipped and the first matching line ends the search. 9 is the
            // length of "$localize"; without such a line text stays blank and locop falls back on
            // its defaults.
            if (p != std::string::npos && l.compare(p, 9, "$localize") == 0) {
                text = l.substr(p + 9);
                break;
            }
        }
    }
    // The padding lets "mo " be found even when "mo" ends the line, and gives the fixed-width
    // value fields blanks to read; text beyond 512 characters is cut.
    text.resize(512, ' ');
    const bool uhf = c.occ.uhf;
    const i64 nmo = c.nsao_total, nspin = uhf ? 2 : 1;
    // For UHF the beta values are appended to the alpha ones, nmo each; otherwise the one set
    // carries the summed occupation, 2.0 for a doubly occupied orbital.
    std::vector<double> eig(c.alpha.energy), occ(c.occ.alpha);
    if (uhf) {
        eig.insert(eig.end(), c.beta.energy.begin(), c.beta.energy.end());
        occ.insert(occ.end(), c.occ.beta.begin(), c.occ.beta.end());
    } else {
        for (i64 k = 0; k < nmo; ++k)
            occ[sz(k)] += c.occ.beta.empty() ? 0.0 : c.occ.beta[sz(k)];
    }
    const localize_options opt = locop(nmo, nspin, uhf, eig, occ, 0.001, false, text, out);
    if (opt.libo) {
        // the IAOs of every orbital set, handed to the localisation through the isaos file
        const i64 nirrep = i64(c.nsao.size());
        std::vector<i64> nocc(sz(nirrep * nspin), 0);
        // The loop's own step sets slot0 back to 0, because each spin set counts its orbitals
        // afresh; the counts land at s * nirrep + i.
        for (i64 s = 0, slot0 = 0; s < nspin; ++s, slot0 = 0)
            for (i64 i = 0; i < nirrep; ++i)
                for (i64 k = 0; k < c.nsao[sz(i)]; ++k, ++slot0) {
                    const double o = uhf ? (s == 0 ? c.occ.alpha : c.occ.beta)[sz(slot0)]
                                         : c.occ.alpha[sz(slot0)] + c.occ.beta[sz(slot0)];
                    if (o > 0.001) ++nocc[sz(s * nirrep + i)];
                }
        std::vector<const mo_set*> sets{&c.alpha};
        if (uhf) sets.push_back(&c.beta);
        const iao_data d = mkiao(c, sets, nocc, true, "", console_dialogue(out));
        wrisaos(c.control, d, true);
    }
    const std::vector<double> t = cartesian_to_ao(c);
    // The LMOs with their diagonal Fock elements go to the orbital file of their spin set; the LMO numbers
    // of the beta set's composition follow those of the alpha set.
    i64 nlmoprev = 0;
    // Carries one spin set from localisation to listing. mo is taken by reference so that its
    // address still identifies the set inside mkloca.
    const auto run = [&](const mo_set& mo, std::vector<i64> isel, const char* file, const char* group) {
        const localization_result r = mkloca(c, mo, isel, opt, file, out);
        wlmo(calculation_file(c, file), group, "localised orbitals", r.nlmos, c.nbf(), c.ncart(), r.fock,
             r.lmo, t, {.cartesian = opt.lcao});
        mulloc(r.lmo.data(), c.ncart(), r.nlmos, r.u, r.fock, r.labels, opt.thrcont, nlmoprev, nspin, true,
               populations, out, r.overlap.data(), r.sv.empty() ? nullptr : r.sv.data());
        // the total counts the LMO file and the composition listing as well
        if (opt.locopt & loc_timing) {
            double t5 = 0;
            cputim(t5);
            fput(out, "(2x,a,f9.2,a)", "total elapsed time for localization          ", t5 - r.cpu_start,
                 " sec");
        }
        // The next set's numbering starts after this one; plain assignment is enough because at
        // most two sets are run.
        nlmoprev = r.nlmos;
    };
    if (!uhf) {
        run(c.alpha, opt.isel, "lmos", "lmo");
        return;
    }
    out << "\n ALPHA SHELLS:\n\n";
    // opt.isel holds both sets end to end, so the first nmo marks go to alpha and the rest to
    // beta.
    run(c.alpha, std::vector<i64>(opt.isel.begin(), opt.isel.begin() + nmo), "lalp", "lmo_alpha");
    out << "\n BETA SHELLS:\n\n";
    run(c.beta, std::vector<i64>(opt.isel.begin() + nmo, opt.isel.end()), "lbet", "lmo_beta");
}

} // namespace qx
