/*
 * Turns SCF matrices and occupations into energies, coupling factors and end-of-run reports. The
 * matrices are packed triangles laid one irrep after another, so the trace loops advance their
 * offset by n(n+1)/2 per irrep, and further density or G sets follow at multiples of ntri. newerg
 * runs once per iteration: it collects traces from esumcl and esumop and hands the parts to dfterg
 * along with the history. mkc1c2, virlap and warmo work from their arguments alone and share no
 * state with it.
 */
#include "orvexlib/scf_energy.hpp"

#include "utilib/durable_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/result_groups.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::scf {

i64 mkc1c2(std::vector<double>& c1, std::vector<double>& c2, const double* occ, i64 nshls,
           const sao_blocks& b, i64 ldocc, const i64* nopsym, const i64* shell_code) {
    i64 withopen = 0;
    for (i64 i = 0; i < b.nirrep(); ++i)
        if (nopsym[i] != 0) ++withopen;
    const i64 nsets = std::max({withopen, nshls - 1, i64(0)});
    // One element is allocated even when nsets is 0, so a closed-shell run gets vectors holding a
    // single 0 while the return value stays 0.
    c1.assign(zu(std::max<i64>(nsets, 1)), 0.0);
    c2.assign(zu(std::max<i64>(nsets, 1)), 0.0);
    i64 s = 0, off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        // An irrep with nopsym of 2 fills two sets from the same MOs, because off moves on only
        // after this loop. withopen counts such an irrep once, so with nshls = 2 and no other open
        // irrep nsets is 1 and the second set stops the run.
        for (i64 rep = 0; rep < nopsym[i]; ++rep) {
            ++s;
            if (s > nsets) quit(" error mkc1c2 ");
            double& a = c1[zu(s - 1)];
            double& e = c2[zu(s - 1)];
            a = 2.0;
            e = 0.0;
            bool seen = false;
            for (i64 m = off; m < off + n; ++m) {
                // A closed MO must hold 2 electrons or none, within 1e-10. Codes below 1 are
                // passed over.
                if (shell_code[m] == 1) {
                    const double g = occ[m];
                    if (std::abs(g) > 1e-10 && std::abs(std::abs(g) - a) > 1e-10)
                        quit(" <mkc1c2> different occ. numbers lead to error");
                } else if (shell_code[m] >= 2) {
                    const double g = occ[ldocc + m];
                    if (g > 1e-10) {
                        // The first non-zero open occupation becomes the reference for the irrep,
                        // and later ones must agree with it to 1e-10. Empty open MOs do not count.
                        if (!seen) {
                            e = g;
                            seen = true;
                        } else if (std::abs(g - e) > 1e-10) {
                            quit(" <mkc1c2> different occ. numbers lead to error");
                        }
                    }
                }
            }
            const double d = a;
            // With open occupation e the factors are 2/(2 - e) and e/(2 - e): e = 1 gives 2 and 1,
            // and no open electrons give 1 and 0. At e = 2 the divisor vanishes, so the pair stays
            // 2 and 2. a has to be computed first, since the next line overwrites the e it needs.
            if (std::abs(d - e) > 1e-10) {
                a = d / (d - e);
                e = e / (d - e);
            }
        }
        off += n;
    }
    return nsets;
}

// Both sums are added to what e1 and e2 already hold, so the caller must zero them. With uhf, dens
// and g must each hold two sets, the second starting at ntri.
void esumcl(const sao_blocks& b, const double* dens, const double* h, const double* g, double& e1, double& e2,
            bool uhf) {
    const i64 ntri = b.ntri();
    i64 off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        if (n == 0) continue;
        const double d = double(b.deg[zu(i)]);
        e1 += d * packed_trace(h + off, dens + off, n);
        if (!uhf) {
            e2 += d * packed_trace(g + off, dens + off, n);
        } else {
            // (D1 + D2) G1 + (D1 - D2) G2 = D1 (G1 + G2) + D2 (G1 - G2)
            const double t1 =
                packed_trace(dens + off, g + off, n) + packed_trace(dens + off, g + ntri + off, n);
            const double t2 = packed_trace(dens + ntri + off, g + off, n) -
                              packed_trace(dens + ntri + off, g + ntri + off, n);
            e2 += d * 0.5 * (t1 + t2);
        }
        off += n * (n + 1) / 2;
    }
}

// The selector is 1-based for a single irrep, which leaves 0 free to mean the sum. A sum needs acc
// initialised by the caller, while a selected irrep overwrites it.
void esumop(i64 selector, const sao_blocks& b, const double* d, const double* g, double& acc) {
    i64 off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        const double t = double(b.deg[zu(i)]) * packed_trace(d + off, g + off, n);
        if (selector == 0) acc += t;
        if (selector == i + 1) acc = t;
        off += n * (n + 1) / 2;
    }
}

void newerg(energy_history& h, double ediel, double econst, i64 firstorder, bool uhf, i64 nshls,
            const sao_blocks& b, const double* dens, const double* hmat, const double* g, double exc,
            double pe_setup) {
    double e1 = 0.0, e2 = 0.0, c = 0.0;
    esumcl(b, dens, hmat, g, e1, e2, uhf);
    const i64 ntri = b.ntri();
    // Only restricted open-shell cases need the correction c; with more than three sets it is
    // taken only when firstorder is 0. Set 1 is left out of the loop because esumcl has already
    // traced it.
    const bool open = (nshls == 2 && !uhf) || nshls == 3 || (nshls > 3 && firstorder == 0);
    if (open)
        for (i64 k = 2; k <= nshls; ++k)
            esumop(0, b, dens + (k - 1) * ntri, g + (k - 1) * ntri, c);
    dfterg_parts p;
    p.external = ediel;
    p.enuc = econst;
    p.h = e1;
    // The half counts each electron pair once, and the open-shell traces come off before halving:
    // e2 = 10 and c = 2 give 4.
    p.g = 0.5 * (e2 - c);
    p.exc = exc;
    p.pe_active = pe_setup != 0.0;
    p.pe_energy = pe_setup;
    dfterg(p, h);
}

virial_result virlap(const virlap_input& in, std::ostream& out) {
    const sao_blocks& b = *in.blocks;
    virial_result r;
    double ns = 0.0;
    i64 off = 0;
    for (i64 i = 0; i < b.nirrep(); ++i) {
        const i64 n = b.n[zu(i)];
        r.kinetic += double(b.deg[zu(i)]) * packed_trace(in.kinetic + off, in.density + off, n);
        // Unlike the kinetic energy, this trace takes no degeneracy factor, matching the plain
        // occupation sum ne below. The norm is therefore a ratio of like quantities, and 1 means
        // that density, overlap and occupations agree.
        ns += packed_trace(in.overlap + off, in.density + off, n);
        off += n * (n + 1) / 2;
    }
    double ne = 0.0;
    for (i64 k = 0; k < b.nmo() * in.ncol; ++k)
        ne += in.occ[k];
    r.norm = ne != 0.0 ? ns / ne : 0.0;
    // The potential energy is what remains of the total after the kinetic part: E = -76 and T = 76
    // give -152 and a ratio of 2, the ideal virial value.
    r.potential = in.energy - r.kinetic;
    // E = 0 does not come out of a real SCF; the ratio is then shown as 0 rather than as a division fault
    r.virial = in.energy != 0.0 ? r.potential / in.energy : 0.0;
    out << fstr("(/,17x,\" ------------------------------------------ \",/,17x,\"|  total energy      =\","
                "f19.11,\"  |\",/,17x,\" ------------------------------------------ \",/,17x,"
                "\":  kinetic energy    =\",f19.11,\"  :\",/,17x,\":  potential energy  =\",f19.11,\"  :\",/,"
                "17x,\":  virial theorem    =\",f19.11,\"  :\",/,17x,\":  wavefunction norm =\",f19.11,"
                "\"  :\",/,17x,\" .......................................... \",/)",
                in.energy, r.kinetic, r.potential, r.virial, r.norm);
    // Only the value 1 counts as converged; anything else takes the failure route, which leaves
    // $energy alone.
    if (in.converged == 1) {
        double e = in.energy;
        i64 istat = 0;
        ergwrt(e, r.kinetic, r.potential, 0.0, 0, istat, "", in.control, in.lenergy, out);
        return r;
    }
    const std::string reasons = fstr("(\" A POSSIBLE REASON MAY BE THAT ...\",/,"
                                     "\" - THE GEOMETRY IS FAR FROM BEING REASONABLE\")");
    // These texts are built once because both the output and the problem file carry them; the
    // open-shell hint is empty for a single shell set.
    const std::string open = in.nshls > 1 ? fstr("(\" - THIS IS AN OPEN SHELL CALCULATION (GOSH)\",/)") : "";
    out << fstr("(/,\" ATTENTION : $energy will not be updated since \",/,"
                "\" this calculation did not converge (sob) \",/)")
        << reasons << open;
    // written whole, as a result file is: a run killed during the write leaves the notice of the run before
    replace_file_or_stop(in.problem_file,
                         fstr("(/,\" THE TITLE OF THIS CALCULATION IS ... \",/,a,/,/,"
                              "\" THE DIRECT SCF CALCULATION FAILED TO CONVERGE\",/)",
                              trim_right(in.title)) +
                             reasons + open,
                         "virlap");
    return r;
}

void warmo(const sao_blocks& b, i64 ncol, const double* occ, i64 ldocc, const double* eig, double theta,
           std::ostream& out) {
    if (b.nirrep() < 1) return;
    std::string lines;
    // k runs through all irreps without a reset, since occ and eig are indexed over the whole MO
    // list, while m restarts at 1 so that the message numbers MOs within their irrep.
    i64 k = 0;
    for (i64 i = 0; i < b.nirrep(); ++i)
        for (i64 m = 1; m <= b.n[zu(i)]; ++m, ++k) {
            double o = 0.0;
            // Summing the columns makes an orbital count as occupied whichever shell set or spin
            // holds its electrons.
            for (i64 c = 0; c < ncol; ++c)
                o += occ[c * ldocc + k];
            if (o > theta && eig[k] > 0.0)
                lines += fstr("(4x,a,f10.5,a,i3,2a)", "!      orbital energy (", eig[k], ") of occupied MO ",
                              m, pad_to(b.labels[zu(i)], 4), " is > 0      !");
        }
    // The lines are gathered before anything is printed, so a run without offending orbitals shows
    // no empty frame. The frame is 71 characters wide: two marks and 69 blanks between them.
    if (lines.empty()) return;
    const std::string bang(71, '!');
    out << fstr("(/,4x,a)", bang)
        << fstr("(4x,\"!\",69x,\"!\",/,4x,\"! WARNING : ORBITAL ENERGIES SHOULD BE NEGATIVE FOR\","
                "\" OCCUPIED ORBITALS !\",/,4x,\"!\",69x,\"!\")")
        << lines << fstr("(4x,a,/)", bang);
}

} // namespace qx::scf
