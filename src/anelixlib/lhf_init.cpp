/*
 * Finds the highest occupied orbitals of each spin, sizes the vector of correction elements that
 * leaves them out, and derives the charge centre and net charge of the molecule. lhfinit drives
 * the set-up and calls lhfasize once per spin; that runs findhomo, lets user-given HOMOs replace
 * the found ones, and then has getasize lay out the elements. The HOMO energies and the spin label
 * sit in one static state that the next spin overwrites, so they are printed before the search
 * moves on.
 */
#include "anelixlib/lhf_init.hpp"

#include <cmath>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// Converts the HOMO energies of the report; the printout fixes its own value.
constexpr double hartree_to_ev_lhf = 27.2116;

// Cuts or pads the label to the width of the a4 fields in the listing, so the columns stay
// aligned; irrep counts from 1.
std::string label4(std::span<const std::string> labels, i64 irrep) {
    std::string l = labels[std::size_t(irrep - 1)];
    l.resize(4, ' ');
    return l;
}

} // namespace

// The state is created on the first call, and each later call returns the same object.
lhf_homo_state& lhf_homos() {
    static lhf_homo_state s;
    return s;
}

bool ishomo(i64 iorb, i64 irrep, i64 n, std::span<const i64> orbs, std::span<const i64> irreps) {
    // The HOMO arrays of the record hold six entries, so a larger n would read past their end.
    if (n > 6) {
        quit(" Homo degeneration > 6");
    }
    for (i64 k = 0; k < n; ++k) {
        // Both numbers must match, because orbital numbers restart at 1 in each irrep.
        if (orbs[std::size_t(k)] == iorb && irreps[std::size_t(k)] == irrep) {
            return true;
        }
    }
    return false;
}

void findhomo(std::span<const double> eps, std::span<const i64> nmopi, std::span<const i64> nocc_s,
              type_lhfspin& rec) {
    lhf_homo_state& st = lhf_homos();
    // Entries left at -1 match no orbital, since orbitals and irreps count from 1.
    rec.homoirrep.fill(-1);
    rec.homoorb.fill(-1);
    double emax = -1.0e20;
    i64 hirr = -1, horb = -1, hoff = 0;
    i64 off = 0;
    for (std::size_t i = 0; i < nmopi.size(); ++i) {
        if (nmopi[i] == 0) {
            continue;
        }
        for (i64 k = 1; k <= nocc_s[i]; ++k) {
            // The strict comparison keeps the first of several exactly equal energies, so a tie
            // between irreps goes to the earlier one.
            if (eps[std::size_t(off + k - 1)] > emax) {
                emax = eps[std::size_t(off + k - 1)];
                hirr = i64(i) + 1;
                horb = k;
                hoff = off;
            }
        }
        // The offset steps over the virtual orbitals too, since eps holds all nmopi(i) energies of
        // an irrep.
        off += nmopi[i];
    }
    rec.homoirrep[0] = hirr;
    rec.homoorb[0] = horb;
    st.homoeng[0] = emax;
    // Without an occupied orbital the count is 0 and the first entries stay at -1, which lhfasize
    // reports as no HOMO found.
    rec.ihomomany = hirr > 0 ? 1 : 0;
    if (hirr < 0) {
        return;
    }
    for (i64 k = 1; k <= nocc_s[std::size_t(hirr - 1)]; ++k) {
        const double e = eps[std::size_t(hoff + k - 1)];
        // The orbital in slot 0 is skipped so that it is not entered twice. With a maximum of
        // -0.300000, an orbital at -0.300004 is a partner and one at -0.300020 is not.
        if (k == horb || std::abs(e - emax) >= 1.0e-5) {
            continue;
        }
        // Tested before the write, since a seventh partner would land outside the arrays.
        if (rec.ihomomany == 6) {
            quit("LHF error: HOMO degeneracy greater than 6");
        }
        rec.homoirrep[std::size_t(rec.ihomomany)] = hirr;
        rec.homoorb[std::size_t(rec.ihomomany)] = k;
        st.homoeng[std::size_t(rec.ihomomany)] = e;
        ++rec.ihomomany;
    }
}

// Counts the elements twice, by walking them and by a closed formula, and stops if the two differ.
// The walk takes, for each b, the off-diagonal elements a < b and then the diagonal one;
// vectama2xocc reads the vector in this same order, so the two must change together.
void getasize(std::span<const i64> nmopi, std::span<const std::string> labels, std::span<const i64> nocc_s,
              type_lhfspin& rec, bool offdiag, i64 print, std::ostream& out) {
    const std::span<const i64> horb(rec.homoorb), hirr(rec.homoirrep);
    i64 icount = 0;
    rec.needama = 0;
    for (std::size_t i = 0; i < nmopi.size(); ++i) {
        const i64 irrep = i64(i) + 1, f = nocc_s[i];
        // Set before the skip, so an irrep without elements also gets a valid offset, equal to
        // that of the next block.
        rec.irrepoff[i] = icount;
        if (nmopi[i] == 0 || f == 0) {
            continue;
        }
        const std::string lab = label4(labels, irrep);
        for (i64 b = 1; b <= f; ++b) {
            const bool bhomo = ishomo(b, irrep, rec.ihomomany, horb, hirr);
            if (offdiag) {
                for (i64 a = 1; a < b; ++a) {
                    // An off-diagonal element is dropped only if both orbitals are HOMOs; a HOMO
                    // paired with another occupied orbital keeps its element.
                    if (bhomo && ishomo(a, irrep, rec.ihomomany, horb, hirr)) {
                        continue;
                    }
                    ++icount;
                    if (print >= 2) {
                        out << fstr("(a,i4,a,i3,a4,a,i3,a4,a)", "OFF", icount, ":<", b, lab, "|V|", a, lab,
                                    ">=");
                    }
                }
            }
            if (!bhomo) {
                ++icount;
                if (print >= 2) {
                    out << fstr("(a,i4,a,i3,a4,a,i3,a4,a)", "DIA", icount, ":<", b, lab, "|V|", b, lab, ">=");
                }
            }
        }
        rec.needama += offdiag ? f * (f + 1) / 2 : f;
        if (print >= 2) {
            out << fstr("(a,4i5)", "sym:", irrep, nmopi[i], f, rec.irrepoff[i]);
        }
    }
    const i64 d = rec.ihomomany;
    // Removes the HOMO-HOMO triangle as if all HOMOs lay in one irrep, which is how findhomo picks
    // them. Three occupied orbitals with one HOMO give 6 - 1 = 5 elements with off-diagonals, or 3
    // - 1 = 2 without.
    rec.needama -= offdiag ? d * (d + 1) / 2 : d;
    out << lstr("Size of the A matrix", icount, rec.needama);
    if (icount != rec.needama) {
        quit("GETASIZE:icount<>needama");
    }
}

void lhfasize(bool offdiag, std::span<const double> eps, std::span<const i64> nocc_s, i64 spincode,
              const type_lhf& lhf, i64 print, type_lhfspin& rec, std::span<const std::string> labels,
              std::span<const i64> nmopi, std::ostream& out) {
    lhf_homo_state& st = lhf_homos();
    st.spinlabel = spincode == 0 ? "       " : spincode == 1 ? " Alpha " : " Beta  ";
    // Closed shell and alpha share the first column of the user's HOMO table; beta has the second.
    const std::size_t col = spincode == 2 ? 1 : 0;
    // Must come before the user's entries are applied, because findhomo resets the whole HOMO
    // list.
    findhomo(eps, nmopi, nocc_s, rec);
    if (print >= 0) {
        for (i64 k = 0; k < rec.ihomomany; ++k) {
            if (rec.homoorb[std::size_t(k)] > 0) {
                out << fstr("(1x,a,a,i3,a6,f12.8,a)", "FOUND HOMO ", st.spinlabel,
                            rec.homoorb[std::size_t(k)],
                            std::string(trim_right(labels[std::size_t(rec.homoirrep[std::size_t(k)] - 1)])),
                            st.homoeng[std::size_t(k)] * hartree_to_ev_lhf, "eV");
            }
        }
        if (rec.ihomomany == 0) {
            out << lstr("No Homo Found!");
        }
    }
    i64 slots = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const i64 uorb = lhf.userhomoorb[k][col], uirr = lhf.userhomoirrep[k][col];
        // A slot counts only if both the orbital and the irrep are given. The replacement changes
        // the entry but not ihomomany, hence the warning below when the numbers differ.
        if (uorb != 0 && uirr != 0) {
            rec.homoirrep[k] = uirr;
            rec.homoorb[k] = uorb;
            ++slots;
            if (print >= 0) {
                out << lstr("using user defined Homo", i64(k) + 1, st.spinlabel, uorb,
                            std::string(trim_right(labels[std::size_t(uirr - 1)])));
            }
        }
    }
    if (slots > 0 && slots != rec.ihomomany) {
        out << lstr("WARINING!!!") << lstr("HOMO readed ", slots) << lstr("HOMO degeneracy", rec.ihomomany);
    }
    // Runs last, since the layout depends on the final HOMO list.
    getasize(nmopi, labels, nocc_s, rec, offdiag, print, out);
}

void lhfinit(type_lhf& lhf, const lhf_orbitals& orb, const lhf_atoms& atoms, std::span<type_lhfspin> spins,
             i64 print, std::ostream& out) {
    const bool open = orb.nspin == 2;
    const std::size_t nirrep = orb.nmopi.size();
    if (print >= 0) {
        const char* m = lhf.reiter ? (lhf.offdiag ? "Method selected:  TLHF  " : "Method selected:  TKLI  ")
                                   : (lhf.offdiag ? "Method selected:   LHF  " : "Method selected:   KLI  ");
        out << lstr(m);
    }
    // Cuts the occupied counts of one spin out of the column-major (nirrep, nspin) table.
    const auto column = [&](i64 s) { return orb.nocc.subspan(nirrep * std::size_t(s), nirrep); };
    spins[0].ihomomany = 1;
    lhfasize(lhf.offdiag, orb.eps_alpha, column(0), open ? 1 : 0, lhf, print, spins[0], orb.labels, orb.nmopi,
             out);
    if (open) {
        spins[1].ihomomany = 1;
        lhfasize(lhf.offdiag, orb.eps_beta, column(1), 2, lhf, print, spins[1], orb.labels, orb.nmopi, out);
    }
    if (print >= 0) {
        out << "\n";
    }
    double z = 0.0, c[3] = {0.0, 0.0, 0.0};
    for (std::size_t a = 0; a < atoms.charges.size(); ++a) {
        z += atoms.charges[a];
        for (std::size_t x = 0; x < 3; ++x) {
            c[x] += atoms.charges[a] * atoms.coords[3 * a + x];
        }
    }
    for (double& v : c) {
        // A total charge of zero would divide by zero, so the centre falls back to the origin.
        v = z != 0.0 ? v / z : 0.0;
    }
    // A centre close to the origin is moved onto it: (0.1, 0.1, 0) has length 0.141 and becomes
    // zero, while (0.1, 0.1, 0.1) with 0.173 stays.
    if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < 0.15) {
        c[0] = c[1] = c[2] = 0.0;
    }
    lhf.chargecentre = {c[0], c[1], c[2]};
    const i64 nmo = [&] {
        i64 n = 0;
        for (const i64 k : orb.nmopi) {
            n += k;
        }
        return n;
    }();
    // Starts from the nuclear charge and takes off the occupation of each orbital once per
    // degenerate partner. A charge of 10 with five nondegenerate orbitals of occupation 2 gives 0.
    double q = z;
    for (i64 s = 0; s < (open ? 2 : 1); ++s) {
        i64 off = 0;
        for (std::size_t i = 0; i < nirrep; ++i) {
            if (orb.ndeg[i] > 0) {
                for (i64 p = 0; p < orb.ndeg[i]; ++p) {
                    for (i64 k = 0; k < orb.nocc[nirrep * std::size_t(s) + i]; ++k) {
                        q -= orb.occ[std::size_t(s * nmo + off + k)];
                    }
                }
            }
            // Advances also for irreps with ndeg of 0 or less, whose orbitals are not counted but
            // still hold places in occ.
            off += orb.nmopi[i];
        }
    }
    lhf.netcharge = q;
    if (print >= 0) {
        out << fstr("(a,f10.5)", " Molecular Net Charge ", q)
            << fstr("(a,3f10.5)", " Center of Charges ", c[0], c[1], c[2]);
    }
    i64 total = 0;
    for (i64 s = 0; s < orb.nspin; ++s) {
        spins[std::size_t(s)].nocc = 0;
        for (std::size_t i = 0; i < nirrep; ++i) {
            if (orb.ndeg[i] > 0) {
                spins[std::size_t(s)].nocc += orb.ndeg[i] * orb.nocc[nirrep * std::size_t(s) + i];
            }
        }
    }
    // Irreps enter with their degeneracy here as well, so the printed total can exceed nmo.
    for (std::size_t i = 0; i < nirrep; ++i) {
        if (orb.ndeg[i] > 0) {
            total += orb.ndeg[i] * orb.nmopi[i];
        }
    }
    if (print >= 0) {
        out << lstr("Number Tot. Orbitals ", total) << "\n";
    }
}

} // namespace qx
