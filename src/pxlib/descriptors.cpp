// Alkyl atoms and the descriptor invariant, rotatable bonds and the other counting and additive
// descriptors, and the descriptor line.
#include <algorithm>
#include <cmath>

#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// Caps the neighbour count at maxnb, so a loop over icon and ibcon stays within that limit even
// when ncon is larger.
int nn(const molecule& m, int a) {
    return std::min(m.ncon[a], maxnb);
}
// Serves as a hybridization test: a methyl carbon with one connection and three folded hydrogens
// gives 4, a carbonyl oxygen gives 1.
int tot(const molecule& m, int a) {
    return m.ncon[a] + m.nhyd[a];
}

// Indexed by atomic number. A 0 entry means that there is no parameter, and molar_refraction then
// uses its default; refraction_of reads the table up to 17 and takes heavier elements from its
// switch.
const double refraction[54] = {0,          0.708068123, 0,          0,           0,          3.61156038,
                               3.21504329, 2.18228339,  1.07914084, 0.802365285, 0,          0,
                               0,          0,           7.20073575, 7.09183557,  7.27584417, 5.41968907};
double refraction_of(int z) {
    switch (z) {
    case 33:
        return 10.2539757;
    case 34:
        return 11.5878238;
    case 35:
        return 7.8405811;
    case 53:
        return 13.420435;
    default:
        return z >= 1 && z <= 17 ? refraction[z] : 0.0;
    }
}
// The 0.0 of the default case is a marker, not a volume: volume_estimate replaces it by 20.0 and
// counts the atom in ndefault.
double volume_of(int z) {
    switch (z) {
    case 1:
        return 2.8274;
    case 5:
        return 14.5269;
    case 6:
        return 11.117;
    case 7:
        return 9.2092;
    case 8:
        return 7.8164;
    case 9:
        return 9.512994455;
    case 14:
        return 31.6827;
    case 15:
        return 23.2179;
    case 16:
        return 15.9689;
    case 17:
        return 15.2877;
    case 33:
        return 21.4103;
    case 34:
        return 17.2419;
    case 35:
        return 18.1902;
    case 53:
        return 22.8911;
    default:
        return 0.0;
    }
}

} // namespace

// First spreads alkyl marks outward from the methyl carbons and fills the counts in d, then
// refines a number per heavy atom until st.atinv slot 8 reflects its surroundings. rotatable_bonds
// and count_iv_tmult read slot 8, so they depend on this having run for the same molecule.
void c_sdef(const molecule& m, descriptor_values& d) {
    const int nat = m.nat;
    auto& al = st.ialkyl;
    d.nalkylat = d.nalkylgr = 0;
    int nmethyl = 0, last_heavy = 0;
    for (int i = 1; i <= nat; ++i) {
        al[i] = (m.ian[i] == 6 && m.nhyd[i] >= 3) ? 1 : 0;
        if (al[i]) ++nmethyl;
        if (m.ian[i] > 1) last_heavy = i;
    }
    d.nalkylat = nmethyl;
    // A carbon joins when its hydrogens and already marked neighbours make at least three. The CH2
    // of an ethyl group has 2 + 1 = 3 and is marked; an aromatic carbon bearing a methyl has 0 + 1
    // and is not. Marks are never removed here, so the sweeps end and the atom order does not
    // change the outcome.
    for (bool marked = true; marked;) {
        marked = false;
        for (int i = 1; i <= last_heavy; ++i) {
            if (m.ian[i] != 6 || al[i]) continue;
            int c = m.nhyd[i];
            for (int s = 1; s <= nn(m, i); ++s)
                c += al[m.icon[i][s]];
            if (c > 2) {
                al[i] = 1;
                ++d.nalkylat;
                marked = true;
            }
        }
    }
    // Counts the borders between alkyl and other atoms, not the groups themselves: toluene gives
    // 1, and butane, where every carbon is marked, gives 0.
    for (int k = 1; k <= m.nbo; ++k) {
        int a = m.ibond[k][1], b = m.ibond[k][2];
        if (m.ian[b] != 1 && al[a] != al[b]) ++d.nalkylgr;
    }
    // The option replaces just the atom count; nalkylgr keeps the value found with the full
    // marking.
    if (pxdb.has("MECOUNT")) d.nalkylat = nmethyl;
    if (last_heavy == 0) return;

    // Rebuilds iringsys as the number of listed rings an atom belongs to, so an atom shared by two
    // fused rings ends at 2.
    for (int i = 1; i <= last_heavy; ++i)
        if (m.ian[i] > 1) rt.iringsys[i] = 0;
    for (int k = 1; k <= rt.nring; ++k)
        for (int p = 1; p <= rt.nrsize[k]; ++p)
            ++rt.iringsys[rt.iringat[k][p]];

    auto& s = st.atinv;
    auto heavy = [&](int i) { return m.ian[i] > 1; };
    for (int a = 1; a <= last_heavy; ++a) {
        if (!heavy(a)) continue;
        // Seed value in slot 2, from hybridization, charge code and atomic number. A neutral
        // carbon with ihyb 3 gets 3/11 + 0.6, about 0.873. A positive code counts half as much as
        // a negative one of the same size, and the lower limit of 1 on nKekule prevents a division
        // by zero.
        double y = general.ntotcharge != 0 ? general.hybf[a] : m.ihyb[a];
        double u = 0.0;
        int k = general.chgcode[a];
        int nk = std::max(general.nKekule, 1);
        if (k > 0)
            u = 0.5 * std::cbrt(static_cast<double>(k) / nk) / 9.0;
        else if (k < 0)
            u = -std::cbrt(static_cast<double>(-k) / nk) / 9.0;
        s[a][2] = u + y / 11.0 + 0.1 * m.ian[a];
    }
    // Each pass reads a slot that the previous pass has finished and writes another one. Updating
    // in place would make the values depend on the atom numbering.
    for (int a = 1; a <= last_heavy; ++a) {
        if (!heavy(a)) continue;
        double base = 13.0 / 11.0 * s[a][2];
        double x = base;
        for (int t = 1; t <= nn(m, a); ++t) {
            int bd = m.ibcon[a][t];
            if (rt.ibtype[bd] > 1)
                x += rt.ibtype[bd] * s[m.icon[a][t]][2] / (3.0 * tot(m, a) + 1.0) *
                     std::log10(std::fabs(base));
        }
        s[a][3] = x;
    }
    // Slot 1 becomes the starting point of the rounds below; round 1 then overwrites the seed in
    // slot 2.
    for (int a = 1; a <= last_heavy; ++a) {
        if (!heavy(a)) continue;
        double x = 15.0 / 13.0 * s[a][3];
        for (int t = 1; t <= nn(m, a); ++t) {
            int bd = m.ibcon[a][t];
            if (rt.ibtype[bd] > 1) x += rt.ibtype[bd] * s[m.icon[a][t]][3] / (3.0 * tot(m, a) + 1.0);
        }
        s[a][1] = x;
    }
    // Ring size limits per round. An atom whose smallest ring has six members passes the limits 9,
    // 15 and 22 and gains 1.1/9, 1.1/15 and 1.1/22 in rounds 5 to 7; the test against 0 keeps
    // round 3 from dividing by zero.
    static const int T[8] = {0, -5, -3, 0, 4, 9, 15, 22};
    for (int i = 1; i <= 7; ++i) {
        for (int a = 1; a <= last_heavy; ++a) {
            if (!heavy(a)) continue;
            double x = std::fabs((2.0 * i + 15.0) * s[a][i] / (2.0 * i + 13.0));
            // Taken before the ring terms are added, so they do not change the factor on the
            // neighbour sum; the absolute value above keeps the logarithm defined for a negative
            // entry.
            double L = std::log10(x);
            if (rt.minring[a] <= T[i] && T[i] != 0) x += 1.1 / T[i];
            if (i > 2 && rt.minring[a] < 100) x += 0.1;
            for (int t = 1; t <= nn(m, a); ++t)
                x += rt.ibtype[m.ibcon[a][t]] * s[m.icon[a][t]][i] * L;
            s[a][i + 1] = x;
        }
        // The stereo step reads slot i - 1, which round 1 does not have. It must follow the atom
        // loop, which assigns slot i + 1 and would wipe out anything added earlier.
        if (i < 2) continue;
        for (int b = 1; b <= m.nbo; ++b) {
            if (rt.ibtype[b] <= 1 || (m.ibster[b] != 1 && m.ibster[b] != 2)) continue;
            int a1 = m.ibond[b][1], a2 = m.ibond[b][2];
            if (!heavy(a1) || !heavy(a2)) continue;
            // Collects up to two neighbours of a other than the partner, in icon order; 0 stands
            // for a missing one.
            auto subst = [&](int a, int partner, int& x1, int& x2) {
                x1 = x2 = 0;
                for (int t = 1; t <= nn(m, a); ++t) {
                    int c = m.icon[a][t];
                    if (c == partner) continue;
                    if (x1 == 0)
                        x1 = c;
                    else if (x2 == 0 && m.ncon[a] > 2)
                        x2 = c;
                }
            };
            int X1, X2, Y1, Y2;
            subst(a1, a2, X1, X2);
            subst(a2, a1, Y1, Y2);
            const int code = m.ibster[b];
            // Code 1 pairs first with first and second with second, code 2 pairs them crosswise.
            // With one substituent at each end, code 1 adds the exchange terms and code 2 adds
            // none, and this separates the two isomers.
            int P1 = code == 1 ? Y1 : Y2, P2 = code == 1 ? Y2 : Y1;
            double w = (s[a1][1] + 1.0 + s[a2][1]) / (i + 6.0);
            for (auto [X, P] : {std::pair{X1, P1}, std::pair{X2, P2}}) {
                if (X == 0 || P == 0) continue;
                s[X][i + 1] += w * s[P][i - 1];
                s[P][i + 1] += w * s[X][i - 1];
            }
        }
    }
}

// Fills the bond counts in d and sets st.irotb, from which estmcdc later takes its rotors. The
// invariants of c_sdef must be in place, since they decide whether the substituents of an end are
// alike.
void rotatable_bonds(const molecule& m, double ringfac, descriptor_values& d, int iout) {
    d.rotbdsmod = d.rbwring = 0.0;
    d.nrotb = d.nringbonds = d.nconjb = d.nbr11 = 0;
    for (int b = 1; b <= m.nbo; ++b) {
        st.irotb[b] = 0;
        if (rt.iringb[b] != 0) ++d.nringbonds;
        if (rt.ibtype[b] > 1) ++d.nconjb;
    }
    auto inv = [&](int a) { return st.atinv[a][8]; };
    for (int b = 1; b <= m.nbo; ++b) {
        const int order = m.ibond[b][3];
        if (order > 2 || m.ibster[b] != 0) continue;
        bool out = false;
        int ends = 0;
        double other[3] = {0, 0, 0};
        int heavyn[3] = {0, 0, 0};
        for (int e = 1; e <= 2; ++e) {
            const int E = m.ibond[b][e], P = m.ibond[b][3 - e];
            const int n = m.ncon[E], h = m.nhyd[E], c = n + h;
            heavyn[e] = n;
            // A single bond to a linear atom that carries a triple bond on its far side is left
            // out.
            if (order == 1 && n == 2 && c == 2) {
                for (int t = 1; t <= nn(m, E); ++t)
                    if (m.icon[E][t] != P && std::abs(m.ibond[m.ibcon[E][t]][3]) == 3) out = true;
            }
            bool counts = false;
            // An end counts if turning it can change the shape. OH (c = 2) and NH2 (c = 3) count;
            // a methyl (h = 3, c = 4) does not; a carbon without hydrogens counts unless its other
            // neighbours share one invariant, as the fluorines of CF3 do.
            if (c == 2 || c == 3)
                counts = true;
            else if (c >= 4) {
                if (h >= c - 1)
                    counts = false;
                else if (h >= 1)
                    counts = true;
                else {
                    double first = -1;
                    bool all_equal = true;
                    for (int t = 1; t <= nn(m, E); ++t) {
                        int o = m.icon[E][t];
                        if (o == P) continue;
                        if (first < 0)
                            first = inv(o);
                        else if (inv(o) != first)
                            all_equal = false;
                    }
                    counts = !all_equal;
                }
            }
            if (counts) ++ends;
            for (int t = 1; t <= nn(m, E); ++t) {
                int o = m.icon[E][t];
                if (o == P) continue;
                // A CH2 or CH3 neighbour adds exactly 1.0, which makes the exact comparison for
                // nbr11 work. The middle bond of butane has two connections and a sum of 1.0 at
                // both ends, so it is counted.
                other[e] += (m.ian[o] == 6 && tot(m, o) == 4 && m.nhyd[o] >= 2) ? 1.0 : inv(o);
            }
        }
        if (ends == 2 && order == 2) out = true;
        if (ends != 2 || out || order != 1) continue;
        // Each connection beyond two at either end costs a quarter: ends with 3 and 4 connections
        // give 1 - 0.25 * (1 + 2) = 0.25.
        double w = 1.0 - 0.25 * (std::max(heavyn[1] - 2, 0) + std::max(heavyn[2] - 2, 0));
        w = std::max(w, 0.0);
        // Ring bonds are gathered apart and keep irotb at 0, so they are not offered as rotors.
        if (rt.iringb[b] != 0) {
            d.rbwring += w;
        } else {
            st.irotb[b] = 1;
            d.rotbdsmod += w;
            ++d.nrotb;
            if (heavyn[1] == 2 && heavyn[2] == 2 && other[1] == 1.0 && other[2] == 1.0) ++d.nbr11;
        }
    }
    // Ring flexibility sets in gradually: nothing up to S = 4, and at S = 8 the tanh is 0 and the
    // term is 4 * 0.5 = 2 times ringfac.
    if (d.rbwring > 0) {
        const double S = d.rbwring;
        d.rotbdsmod += (std::tanh(0.2 * (S - 8.0)) + 1.0) * std::max(S - 4.0, 0.0) * ringfac * 0.5;
    }
    if (general.ldebug != 0) write_line(iout, (ld_line() << "DEBUG: rotatable bonds" << d.nrotb).s);
}

// Puts each heavy atom into the class of the first atom whose invariant agrees within the
// tolerance, then returns half the logarithm of the sum of cubed class sizes over the heavy atom
// count. Propane has classes of 2 and 1, so (8 + 1) / 3 = 3 and 0.55; all atoms different gives 0.
double count_iv_tmult(const molecule& m) {
    std::vector<long> cls(static_cast<std::size_t>(m.nat) + 1, 0);
    long N = 0;
    for (int i = 1; i <= m.nat; ++i) {
        if (m.ian[i] <= 1) continue;
        ++N;
        for (int j = 1; j <= i; ++j)
            if (std::fabs(st.atinv[i][8] - st.atinv[j][8]) < 9.999999747378752e-6) {
                ++cls[static_cast<std::size_t>(j)];
                break;
            }
    }
    double T = 0;
    for (long c : cls)
        T += static_cast<double>(c * c * c);
    return (T != 0 && N != 0) ? 0.5 * std::log(T / static_cast<double>(N)) : 0.0;
}

// Hydrogens on oxygen are summed, so water has noh 2. Amides are counted per N-C bond, tried in
// both directions: urea, with two such bonds on one carbon, gives 2. The total of 1 on the oxygen
// tells a carbonyl from a hydroxy group.
void count_oh_amide(const molecule& m, descriptor_values& d) {
    d.noh = d.namide = 0;
    for (int i = 1; i <= m.nat; ++i)
        if (m.ian[i] == 8) d.noh += m.nhyd[i];
    for (int b = 1; b <= m.nbo; ++b) {
        int x = m.ibond[b][1], y = m.ibond[b][2];
        for (int e = 0; e < 2; ++e) {
            int N = e == 0 ? x : y, C = e == 0 ? y : x;
            if (m.ian[N] != 7 || tot(m, N) != 3 || m.ian[C] != 6 || tot(m, C) != 3 || m.ncon[C] < 2) continue;
            bool carbonyl = false;
            for (int t = 1; t <= std::min(m.ncon[C], 3); ++t) {
                int o = m.icon[C][t];
                if (m.ian[o] == 8 && tot(m, o) == 1) carbonyl = true;
            }
            if (carbonyl) ++d.namide;
        }
    }
}

// Scores flexible chain atoms outside rings on top of one half per ring system. Terminal atoms are
// skipped, as is a centre with three or more methyls.
double yalk_tau(const molecule& m) {
    double a = 0.5 * rt.nringsys;
    for (int i = 1; i <= m.nat; ++i) {
        if (rt.iringa[i] != 0 || m.ncon[i] < 2) continue;
        if (m.ncon[i] == 4) {
            int methyls = 0;
            for (int t = 1; t <= 4; ++t) {
                int o = m.icon[i][t];
                if (m.ian[o] == 6 && m.nhyd[o] == 3) ++methyls;
            }
            if (methyls > 2) continue;
        }
        const int z = m.ian[i];
        int v = 0;
        if (z >= 3 && z <= 10)
            v = z - 2;
        else if (z >= 11 && z <= 18)
            v = z - 10;
        else if (z >= 31 && z <= 36)
            v = z - 28;
        else if (z >= 49 && z <= 54)
            v = z - 46;
        // Valence electrons plus connections separate the cases: a CH2 carbon has 4 + 2 + 2 = 8
        // and scores 1, a trigonal carbon has 7 and scores one half. Butane has two such CH2
        // atoms, so the result is 2 - 1 = 1.
        int s = v + m.ncon[i] + m.nhyd[i];
        if (s == 8)
            a += 1.0;
        else if (s == 7)
            a += 0.5;
    }
    return std::max(a - 1.0, 0.0);
}

// Sums atom contributions and corrects for ring and conjugated bonds. Water with its three atoms
// gives 1.0791 + 2 * 0.7081 + 1.2333, about 3.73. An element without a parameter adds 10.0, and
// one warning is written however many atoms are affected.
double molar_refraction(const molecule& m, int nringbonds, int nconjb, int outunit) {
    double sum = 0;
    bool defaulted = false;
    for (int i = 1; i <= m.nat; ++i) {
        double r = m.ian[i] <= 53 ? refraction_of(m.ian[i]) : 0.0;
        if (r <= 1e-5) {
            sum += 10.0;
            defaulted = true;
        } else {
            sum += r;
        }
    }
    if (defaulted)
        write_line(outunit, "Warning: Molar refraction: Unparameterized elements treated by defaults");
    return sum - 0.1629 * nringbonds + 0.5486 * nconjb + 1.2333;
}

// Additive like the refraction, with k subtracting per unit and x entering linearly; estmcdc
// passes the ring bond count and the second charge moment. Water with both at 0 gives 7.8164 + 2 *
// 2.8274 + 26.1144, about 39.59.
double volume_estimate(const molecule& m, int k, double x, int& ndefault) {
    double sum = 0;
    ndefault = 0;
    for (int i = 1; i <= m.nat; ++i) {
        double v = m.ian[i] <= 53 ? volume_of(m.ian[i]) : 0.0;
        if (v <= 1e-5) {
            sum += 20.0;
            ++ndefault;
        } else {
            sum += v;
        }
    }
    return sum - 2.1928 * k - 0.2537 * x + 26.1144;
}

// Takes values from hb, coord and general as well as from d, so these records must still describe
// the same molecule when the line is made.
std::string descriptor_line(const molecule& m, const descriptor_values& d) {
    // Atoms, hydrogens and bonds are counted as the connection table has them after folding:
    // heavy atoms, folded hydrogens and the bonds between heavy atoms.
    int nheavy = 0, nbonds = 0;
    for (int i = 1; i <= m.nat; ++i)
        if (m.ian[i] > 1) ++nheavy;
    for (int k = 1; k <= m.nbo; ++k)
        if (m.ian[m.ibond[k][1]] > 1 && m.ian[m.ibond[k][2]] > 1) ++nbonds;
    if (m.nat == 2 && m.ian[1] == 1 && m.ian[2] == 1) nheavy = 0;
    std::string r = "#natoms " + iw(nheavy, 4);
    r += "#hydrogens " + iw(m.nhtot, 4) + "#bonds" + iw(nbonds, 4) + "#ringbonds" + iw(d.nringbonds, 4) +
         "#conjugated_bonds" + iw(d.nconjb, 4) + "#internal_hbonds" + iw(hb.nihb, 4) + "#rotatable_bonds" +
         iw(d.nrotb, 4) + "#alkylatoms" + iw(d.nalkylat, 4) + "#alkylgroups" + iw(d.nalkylgr, 4);
    r += "#molweight" + fw(d.mw, 8, 2) + "#largering" + iw(coord.largering, 5) + "#rbwring" +
         fw(d.rbwring, 8, 2) + "#rotbdsmod" + fw(d.rotbdsmod, 8, 2) + "#tmult" + fw(d.tmult, 8, 2) +
         "#nbr11" + iw(d.nbr11, 4) + "#charge" + iw(general.ntotcharge, 4) + "#yalktau" +
         fw(d.yalktau, 8, 2) + "#molrefraction" + fw(d.molref, 8, 2);
    return r;
}

} // namespace qx::px
