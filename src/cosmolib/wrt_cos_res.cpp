// The COSMO result block of the protocol: settings, cavity, screening charge, energies, the radius of
// every element with its atoms and, for density-based cavities, the segment distances per atom.
#include "cosmolib/cosmo_results.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

// The atom list of one radius group: runs of three or more become first-last; a line that would pass
// 75 characters is printed and continued under the prefix.
void print_group(const std::string& prefix, const std::vector<i64>& atoms, std::string& out) {
    // The list is first reduced to items and only then laid out in lines. Atoms 1, 2, 3, 5, 6 give
    // the items "1-3", "5" and "6".
    std::vector<std::string> items;
    for (std::size_t k = 0; k < atoms.size();) {
        std::size_t e = k;
        // A run is found only when the numbers ascend, so the caller has to pass the atoms in
        // rising order.
        while (e + 1 < atoms.size() && atoms[e + 1] == atoms[e] + 1)
            ++e;
        // e - k is one less than the length of the run. For the pair 5, 6 it is 1, so 5 goes out
        // alone and 6 starts the next search.
        if (e - k >= 2) {
            items.push_back(std::to_string(atoms[k]) + "-" + std::to_string(atoms[e]));
            k = e + 1;
        } else {
            items.push_back(std::to_string(atoms[k]));
            ++k;
        }
    }
    std::string buf = prefix;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The comma is part of the item, so it counts towards the width, a broken line ends with
        // it and the last item has none.
        const std::string item = items[k] + (k + 1 < items.size() ? "," : "");
        // The limit covers the prefix but not the four blanks put in front, so a line printed here
        // can be up to 79 characters long.
        if (buf.size() + item.size() > 75) {
            out += "    " + buf + "\n";
            // Blanks as wide as the prefix keep the continued atoms in the column of the first
            // ones.
            buf.assign(prefix.size(), ' ');
        }
        buf += item;
    }
    // The loop prints a line only when another item needs the room, so the last line is still
    // waiting here.
    out += "    " + buf + "\n";
}

} // namespace

namespace {
// The result block's line of the combinatorial contribution (Hartree); a value it cannot hold stops the run
// once the cavity is built (check_combinatorial_contribution).
const quantity combinatorial_field{
    .name = "combinatorial contribution", .domain = number_domain::finite(), .descriptor = "f17.10"};
} // namespace

// The volume and area of the cavity come in atomic units and are converted to angstrom units
// first, because sum_x_vol and sum_x_area are in A**3 and A**2. Both sums are divisors and the
// logarithms need positive arguments, so a zero sum gives no finite result.
double combinatorial_contribution(const cosmo_module::cosmo_data& s) {
    const double v = s.volume * cosmo_bohr3;
    const double q = s.area * cosmo_bohr2 / s.sum_x_area;
    const double r = v / s.sum_x_vol;
    // The terms in q and r have the form ln(x) + 1 - x, which is 0 at x = 1 and negative
    // elsewhere: x = 2 gives 0.693 + 1 - 2 = -0.307. A solute whose area and volume equal the sums
    // keeps only the ln(v) term.
    return 0.00198751954 * s.temperature *
           ((s.lambda_0 - s.lambda_1 - s.lambda_3) * std::log(v) + s.lambda_2 * (std::log(q) + 1.0 - q) +
            s.lambda_1 * (1.0 + std::log(r) - r)) /
           cosmo_kcal;
}

// Tests the number with the same function and field that wrt_cos_res uses to print it, so the two
// must change together. The area and volume of s have to be set before the call.
void check_combinatorial_contribution(const cosmo_module::cosmo_data& s) {
    if (!s.dcosmo_rs || !s.rs_comb) return;
    const double g = combinatorial_contribution(s);
    if (!combinatorial_field.writable(g))
        quit("COSMO: the combinatorial contribution of the solute," + std::string(trim_right(lstr(g))) +
             " Eh, is no value the results can carry: see lambda_3, sum_x_vol and sum_x_area of the pot. file " +
             std::string(trim_right(s.solvdat)));
}

// The whole block is collected in out and reaches the stream in one write at the end, so a stop on
// the way leaves no half-written block there. Lengths arrive in bohr and are converted as they are
// printed. The two switches drop the charge and energy sections, while the radii are written in
// either case.
void wrt_cos_res(double etot, double ediel, double oc_corr_energy, double oc_corr_energy_rs, double qsum,
                 double oc_corr_charge, std::span<const std::string> symbols, std::span<const double> coord,
                 std::string_view /*mode*/, bool charge_switch, bool energy_switch, const cosmo_module::cosmo_data& s,
                 const cosmo_module::cosmo_arrays& a) {
    std::string out;
    auto put = [&](const std::string& t) { out += t; };
    // No line end is added here because fstr closes its record itself; the lines put together by
    // hand from written() have to add their own.
    auto p4 = [&](std::string_view fmt, std::string_view label, auto v) { put(fstr(fmt, "    " + std::string(label), v)); };
    // Both density-based cavities show the grid spacing and the distances per atom; the isodensity
    // value itself is listed for isodens alone.
    const bool iso = s.isodens || s.isorad;
    const std::string bar = " " + std::string(78, '=') + "\n";
    put(bar);
    put(s.dcosmo_rs ? " DCOSMO-RS RESULTS\n" : std::string(34, ' ') + "COSMO RESULTS\n");
    put(bar);
    put("  PARAMETER:\n");
    if (iso) {
        p4("(a,f9.3)", "dx [A]:  ", s.dx * cosmo_bohr);
        // A negative count means there is no number to show, and the line is left out.
        if (s.nbasgrd >= 0) p4("(a,i7)", "bas. grd. points:", s.nbasgrd);
    } else {
        p4("(a,i6)", "nppa:    ", s.nppa);
    }
    p4("(a,i6)", "nspa:    ", s.nspa);
    p4("(a,i6)", "nsph:    ", s.nsph);
    p4("(a,i6)", "nps:     ", a.nps);
    p4("(a,i6)", "npspher: ", a.npspher);
    p4("(a,g12.6)", "disex:  ", s.disex);
    p4("(a,g12.6)", "disex2: ", s.disex2);
    put("    rsolv [A]:" + cosmo::rsolv_printed.written(s.rsolv * cosmo_bohr) + "\n");
    put("    routf:    " + cosmo::routf_printed.written(s.routf) + "\n");
    p4("(a,g9.2)", "phsran:  ", s.phsran);
    p4("(a,g9.2)", "ampran:  ", s.ampran);
    p4("(2a)", "cavity:  ", std::string(s.cavity != 0 ? "closed" : "open  "));
    // The screening the charges were solved with: a DCOSMO-RS run solves them as a conductor (fepsi 1)
    // whatever the solvent's permittivity, which its own lines give through fcrs.
    if (s.fepsi == 1.0) {
        put("    epsilon: infinity\n");
    } else {
        put("    epsilon: " + cosmo::epsilon.written(s.epsilon) + "\n");
    }
    p4("(a,f9.3)", "refind: ", s.refind);
    p4("(a,f14.7)", "fepsi: ", s.fepsi);
    if (s.dcosmo_rs) {
        p4("(2a)", "DCOSMO-RS pot. file: ", std::string(trim_right(s.solvdat)));
        p4("(a,f14.7)", "fcrs: ", s.fcrs);
        p4("(a,f14.7)", "c0 [kcal A**2/mol/e**2]: ", s.c0);
        p4("(a,f14.7)", "polscal: ", s.polscal);
        p4("(a,i3)", "number of splines per pot.: ", s.nspline);
        p4("(a,i3)", "data intervals per spline: ", s.nintv);
        if (s.rs_comb) {
            p4("(a,f14.7)", "sum_x_vol [A**3]: ", s.sum_x_vol);
            p4("(a,f14.7)", "sum_x_area [A**2]: ", s.sum_x_area);
            p4("(a,f14.7)", "lambda_3: ", s.lambda_3);
            p4("(a,f8.2)", "T[K]: ", s.temperature);
        }
    }
    if (s.freq_dist_step) {
        p4("(a,f6.3)", "refind: ", s.refind);
        p4("(a,f14.7)", "fn2: ", s.fn2);
    }
    put("  CAVITY VOLUME/AREA [a.u.]:\n");
    put("    surface: V1.0, A matrix: " + std::string(s.use_old_amat ? "Quivr 5.6 compatible" : "V1.0") + "\n");
    p4("(a,f8.2)", "area: ", s.area);
    p4("(a,f8.2)", "volume: ", s.volume);
    if (charge_switch) {
        put("  SCREENING CHARGE:\n");
        p4("(a,f10.6)", "cosmo      : ", qsum);
        p4("(a,f10.6)", "correction : ", oc_corr_charge);
        // qsum comes without the outlying charge correction, so the total is formed here.
        p4("(a,f10.6)", "total      : ", qsum + oc_corr_charge);
        if (s.dcosmo_rs) put(" (correction on the COSMO level)\n");
    }
    if (energy_switch) {
        put("  ENERGIES [a.u.]:\n");
        p4("(a,f19.13)", "Total energy            =   ", etot);
        // Corrected totals are printed for plain COSMO only. A DCOSMO-RS run lists its two
        // corrections separately and adds neither to the total energy.
        if (!s.dcosmo_rs) {
            p4("(a,f17.10)", "Total energy + OC corr. =   ", etot + oc_corr_energy);
            p4("(a,f17.10)", "Dielectric energy       =   ", ediel);
            p4("(a,f17.10)", "Diel. energy + OC corr. =   ", ediel + oc_corr_energy);
        } else {
            p4("(a,f19.13)", "Outlying charge corr. (COSMO)    =", oc_corr_energy);
            p4("(a,f19.13)", "Outlying charge corr. (DCOSMO-RS)=", oc_corr_energy_rs);
            if (s.rs_comb) {
                put("    Combinatorial contribution of the solute =" +
                    combinatorial_field.written(combinatorial_contribution(s)) + "\n");
                put("    (at inf. dil. in the mixture/pure solvent. Not included in the total energy above)\n");
            }
        }
    }

    // Radii per element: groups of equal symbol, radius (and isodensity value), in the order of their first atom.
    const i64 natoms = i64(symbols.size());
    // Padding and then cutting to two characters makes "h" and "h " the same element and fits the
    // a2 fields below.
    auto sym = [&](i64 i) { return pad_to(symbols[std::size_t(i)], 2).substr(0, 2); };
    // The tolerance of 1e-14 lets through little more than rounding, so radii that differ on
    // purpose stay in separate groups even where they print alike.
    auto same = [&](i64 i, i64 j) {
        return sym(i) == sym(j) && std::abs(s.srad[std::size_t(i)] - s.srad[std::size_t(j)]) < 1e-14 &&
               (!s.isodens || std::abs(s.deniso[std::size_t(i)] - s.deniso[std::size_t(j)]) < 1e-14);
    };
    // Holds the index of the first atom of each group, which stands for the group in every
    // comparison. For o, h, h with equal h radii it becomes 0, 1.
    std::vector<i64> first;
    for (i64 i = 0; i < natoms; ++i) {
        bool found = false;
        for (i64 g : first)
            if (same(g, i)) {
                found = true;
                break;
            }
        if (!found) first.push_back(i);
    }
    put(s.isodens ? "  ELEMENT RADIUS [A] ISODENSITY [a.u.]: ATOM LIST\n" : "  ELEMENT RADIUS [A]: ATOM LIST\n");
    for (i64 g : first) {
        // The scan over all atoms gives the rising order that print_group needs, and + 1 turns the
        // index into the printed atom number.
        std::vector<i64> atoms;
        for (i64 i = 0; i < natoms; ++i)
            if (same(g, i)) atoms.push_back(i + 1);
        // srad includes the solvent radius, which is taken off to show the radius of the element
        // itself.
        const double rad = (s.srad[std::size_t(g)] - s.rsolv) * cosmo_bohr;
        std::string prefix = s.isodens ? fstr("(a2,f5.2,1x,g7.2,a2)", sym(g), rad, s.deniso[std::size_t(g)], ": ")
                                       : fstr("(a2,f5.2,a2)", sym(g), rad, ": ");
        // Drops the line end that fstr put after the record; otherwise the atom list would start
        // on a line of its own.
        prefix.pop_back();
        print_group(prefix, atoms, out);
    }

    if (iso) {
        // The minimum starts far above a real distance, so that the first segment of an atom
        // replaces it.
        std::vector<double> sum(static_cast<std::size_t>(natoms), 0.0), big(static_cast<std::size_t>(natoms), 0.0),
            small(static_cast<std::size_t>(natoms), 999999.0);
        std::vector<i64> n(static_cast<std::size_t>(natoms), 0);
        for (i64 k = 0; k < a.nps; ++k) {
            // iatsp counts atoms from 1, the arrays here from 0.
            const auto at = std::size_t(a.iatsp[std::size_t(k)] - 1);
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = a.cosurf[std::size_t(3 * k + c)] - coord[3 * at + std::size_t(c)];
                d2 += d * d;
            }
            const double d = std::sqrt(d2);
            sum[at] += d;
            ++n[at];
            big[at] = std::max(big[at], d);
            small[at] = std::min(small[at], d);
        }
        put(s.isodens ? "   ATOM; AV. RADIUS; MAX. RADIUS; MIN. RADIUS - values in A\n"
                      : "   ATOM; AV. RADIUS; DEVIATION; MAX. RADIUS; MIN. RADIUS - values in A\n");
        for (i64 i = 0; i < natoms; ++i) {
            const auto u = std::size_t(i);
            // An atom without segments has no average: this avoids the division by zero and keeps
            // the starting 999999 out of the table.
            if (n[u] == 0) continue;
            const double av = sum[u] / double(n[u]);
            if (s.isodens) {
                put(fstr("(1x,i4,1x,a2,3f7.2)", i + 1, sym(i), av * cosmo_bohr, big[u] * cosmo_bohr,
                         small[u] * cosmo_bohr));
            } else {
                // The deviation is the average distance less the radius shown in the list above,
                // srad - rsolv. With srad 5.0, rsolv 2.5 and an average of 2.6 bohr it is 0.1 bohr
                // before conversion.
                put(fstr("(1x,i4,1x,a2,4f7.2)", i + 1, sym(i), av * cosmo_bohr, (av + s.rsolv - s.srad[u]) * cosmo_bohr,
                         big[u] * cosmo_bohr, small[u] * cosmo_bohr));
            }
        }
    }
    put(bar);
    cosmo_module::out_of(s) << out;
}

} // namespace qx
