// Dielectric constant of the pure liquid: mean squared dipole from a deterministic walk over the
// rotamers of the rotatable bonds, with the fitted charges and atomic dipoles, then the estimate
// from it, the hydroxy and amide counts, the molar refraction and the molar volume.
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pxlib/cosmo.hpp"
#include "pxlib/fields.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

// Which steps may turn a rotor that stands at its starting state, when the walk is fixed.
const std::string& acceptance_table() {
    // Indexed by the step number modulo 930, so the pattern repeats after 930 steps.
    static const std::string t = [] {
        std::string s(930, '0');
        for (int p :
             {13,  41,  45,  50,  54,  57,  80,  85,  86,  98,  105, 107, 128, 130, 137, 138, 162, 165, 167,
              169, 184, 185, 195, 202, 204, 219, 224, 230, 232, 233, 235, 253, 254, 275, 320, 331, 335, 346,
              352, 364, 384, 407, 440, 448, 475, 476, 486, 487, 514, 555, 556, 559, 567, 574, 592, 595, 600,
              611, 645, 646, 659, 661, 668, 674, 680, 681, 690, 696, 708, 713, 719, 728, 730, 736, 743, 764,
              772, 778, 779, 791, 799, 827, 833, 873, 875, 880, 882, 888, 889, 892, 904, 907, 926})
            s[static_cast<std::size_t>(p)] = '1';
        return s;
    }();
    return t;
}

// The real that follows an option word such as "ESTMCDC=", or the default.
double option_value(const char* word, double dflt) {
    // The word is matched as a plain substring of the keywords, and its first occurrence counts.
    const std::size_t p = pxdb.keywords.find(word);
    if (p == std::string::npos) return dflt;
    double v = dflt;
    ld_items(std::string_view(pxdb.keywords).substr(p + std::char_traits<char>::length(word))).next(v);
    return v;
}

// Position, fitted charge and atomic dipole. The dipole is a vector, so it has to turn together
// with the position.
struct atom_state {
    double r[3];
    double q;
    double p[3];
};

// state counts turns of 120 degrees modulo 3; 0 is the input geometry.
struct rotor {
    int bond;
    int a1, a2;
    std::vector<int> moves; // atoms that turn with the bond
    int state = 0;
};

double dist2(const atom_state& x, const atom_state& y) {
    double s = 0;
    for (int c = 0; c < 3; ++c)
        s += (x.r[c] - y.r[c]) * (x.r[c] - y.r[c]);
    return s;
}

// Rotor sides: the atoms on the second atom's side of bond o, or none when o lies in a ring.
bool rotor_side(const molecule& m, int o, std::vector<int>& moving) {
    std::vector<int> side(static_cast<std::size_t>(m.nat) + 1, 0);
    std::vector<char> moves(static_cast<std::size_t>(m.nat) + 1, 0);
    const int mark = st.irotb[o];
    auto label = [&](int a, int s, bool positive) {
        side[static_cast<std::size_t>(a)] = s;
        moves[static_cast<std::size_t>(a)] = positive && mark != 0;
        const int sh = s > 0 ? s + 1 : s - 1;
        // Folded hydrogens sit at the upper end of the icon row, from slot 6 downward. They are
        // labelled with their heavy atom, so that they turn along with it.
        for (int h = 0; h < m.nhyd[a] && 6 - h >= 1; ++h) {
            const int hy = m.icon[a][6 - h];
            if (hy < 1 || hy > m.nat) continue;
            side[static_cast<std::size_t>(hy)] = sh;
            moves[static_cast<std::size_t>(hy)] = positive && mark != 0;
        }
    };
    const int a1 = m.ibond[o][1], a2 = m.ibond[o][2];
    label(a1, -1, false);
    label(a2, 1, true);
    // The second atom lies on the axis and keeps its place, but its atomic dipole still has to
    // turn.
    moves[static_cast<std::size_t>(a2)] = 1;
    for (bool labelled = true; labelled;) {
        labelled = false;
        for (int b = 1; b <= m.nbo; ++b) {
            if (b == o) continue;
            const int x = m.ibond[b][1], y = m.ibond[b][2];
            const int sx = side[static_cast<std::size_t>(x)], sy = side[static_cast<std::size_t>(y)];
            if ((sx < 0 && sy > 0) || (sx > 0 && sy < 0)) return false;
            // Both ends labelled alike or both still unlabelled: this bond has nothing to pass on
            // in this sweep.
            if ((sx == 0) == (sy == 0)) continue;
            const int from = sx != 0 ? sx : sy, to = sx != 0 ? y : x;
            label(to, from > 0 ? from + 1 : from - 1, from > 0);
            labelled = true;
        }
    }
    moving.clear();
    for (int a = 1; a <= m.nat; ++a)
        if (moves[static_cast<std::size_t>(a)]) moving.push_back(a);
    return true;
}

// Turns the moving atoms by +120 degrees about the axis from a1 to a2.
void turn(std::vector<atom_state>& at, const rotor& r) {
    const atom_state& A = at[static_cast<std::size_t>(r.a1)];
    // Copied by value, because a2 is itself among the moving atoms and is rewritten in the loop
    // below.
    const double o[3] = {at[static_cast<std::size_t>(r.a2)].r[0], at[static_cast<std::size_t>(r.a2)].r[1],
                         at[static_cast<std::size_t>(r.a2)].r[2]};
    double n[3] = {o[0] - A.r[0], o[1] - A.r[1], o[2] - A.r[2]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n)
        v /= len;
    // cos and sin of 120 degrees as the double-precision values of their own evaluation.
    const double c = -0.4999999999999998, omc = 1.4999999999999998, s = 0.8660254037844387;
    double M[3][3];
    const double cross[3][3] = {{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            M[i][j] = (i == j ? c : 0.0) + s * cross[i][j] + omc * n[i] * n[j];
    auto apply = [&](const double* v, double* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = M[i][0] * v[0] + M[i][1] * v[1] + M[i][2] * v[2];
    };
    for (int a : r.moves) {
        atom_state& x = at[static_cast<std::size_t>(a)];
        const double d[3] = {x.r[0] - o[0], x.r[1] - o[1], x.r[2] - o[2]};
        double rd[3], rp[3];
        apply(d, rd);
        apply(x.p, rp);
        for (int q = 0; q < 3; ++q) {
            x.r[q] = o[q] + rd[q];
            x.p[q] = rp[q];
        }
    }
}

// Charges times positions plus the atomic dipoles, squared. If the charges do not sum to zero, the
// result depends on the origin of the coordinates.
double dipole2(const std::vector<atom_state>& at) {
    double mu[3] = {0, 0, 0};
    for (std::size_t a = 1; a < at.size(); ++a)
        for (int q = 0; q < 3; ++q)
            mu[q] += at[a].q * at[a].r[q] + at[a].p[q];
    return mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2];
}

} // namespace

// Relies on rotatable_bonds for irotb and on espd for the fit of molecule 2 and its charge sum. A
// species with a charge sum beyond 0.5 in size gets the fixed value 15.0 unless CEPSION is given.
double estmcdc(int iout, const molecule& m, const descriptor_values& d, double sigm2) {
    const double Q = anamop2.qesp;
    if (std::fabs(Q) > 0.5 && !pxdb.has("CEPSION")) return 15.0;

    std::vector<rotor> rotors;
    for (int o = 1; o <= m.nbo; ++o) {
        if (st.irotb[o] == 0) continue;
        rotor r{o, m.ibond[o][1], m.ibond[o][2], {}, 0};
        if (rotor_side(m, o, r.moves)) rotors.push_back(std::move(r));
    }
    const double threshold = option_value("ESTMCDC=", 0.1);
    const bool fixed = pxdb.has("ESTMCDCFIX");

    std::vector<atom_state> at(static_cast<std::size_t>(m.nat) + 1);
    // The atoms of molecule 2 follow those of molecule 1 in the record. An atom whose slot would
    // exceed maxcosat stays at zero and so adds nothing to the dipole.
    const int base = cosmo.lastat[1];
    for (int t = 1; t <= m.nat; ++t) {
        const int slot = base + t;
        atom_state& x = at[static_cast<std::size_t>(t)];
        if (slot > maxcosat) continue;
        for (int q = 0; q < 3; ++q) {
            x.r[q] = cosmo.cosxyz[slot][q + 1];
            x.p[q] = cosmo.espfit[slot][3 + q];
        }
        x.q = cosmo.espfit[slot][2];
    }

    if (std::fabs(Q) > 0.5) {
        const double e = option_value("CEPSION=", 2.0);
        const double u = -1.0 / (e * e), v = -1.0 / (16.0 * e * e);
        int centre = 0;
        double best = 0.0;
        // Looks for the atom around which charge of the net sign is most concentrated, using a
        // wide Gaussian: for e = 2 the exponent factor is -1/64, against -1/4 in the correction
        // below.
        for (int j = 1; j <= m.nat; ++j) {
            double S = 0.0;
            for (int k = 1; k <= m.nat; ++k)
                S += Q * at[static_cast<std::size_t>(k)].q *
                     std::exp(v * dist2(at[static_cast<std::size_t>(j)], at[static_cast<std::size_t>(k)]));
            if (S > 0.0 && S > best) {
                best = S;
                centre = j;
            }
        }
        write_line(iout, (ld_line() << "CEPSION icmax" << centre << fw(Q, 12, 6)).s);
        // Without an atom that carries charge of the net charge's sign nothing is corrected.
        if (centre > 0) {
            const atom_state& cc = at[static_cast<std::size_t>(centre)];
            double T = 0.0;
            for (int k = 1; k <= m.nat; ++k) {
                const double qq = Q * at[static_cast<std::size_t>(k)].q;
                if (qq > 0) T += qq * std::exp(u * dist2(cc, at[static_cast<std::size_t>(k)]));
            }
            // Scales the removal so that it adds up to Q. With Q = 1, a centre of 0.6 and a second
            // atom of 0.4 at squared distance 4, T is 0.6 + 0.4 * 0.368 = 0.747, and the two lose
            // 0.803 and 0.197. Atoms of the opposite sign are left alone.
            const double f = Q / T;
            const atom_state centre_copy = cc;
            for (int k = 1; k <= m.nat; ++k) {
                atom_state& x = at[static_cast<std::size_t>(k)];
                const double qq = Q * x.q;
                if (qq <= 0) continue;
                x.q -= qq * f * std::exp(u * dist2(centre_copy, x));
                write_line(iout, (ld_line() << "CEPSION corrected charges" << k << fw(x.q, 12, 6)).s);
            }
        }
    }

    const std::string& table = acceptance_table();
    double s = 0.0, w = 0.0, w_last = 0.0;
    bool restarted = false;
    std::size_t next = 0;
    // Each step samples the current geometry first and then may turn one rotor. Without rotors a
    // single sample is the result.
    for (long v = 1;; ++v) {
        s += dipole2(at);
        w = s / static_cast<double>(v);
        if (rotors.empty()) break;
        // The mean is compared with the previous checkpoint, and a change below 0.01 ends the
        // walk, which can happen as early as step 250. Otherwise it runs to 20000.
        if (v % 250 == 0 || v == 1) {
            if (std::fabs(w - w_last) < 0.01 && v > 100) break;
            if (v == 20000) {
                w = s / 20000.0;
                break;
            }
            w_last = w;
            // Drops the first 500 samples once, if the walk has not converged by then. The rotors
            // keep their states, so sampling goes on from the geometry reached and no longer from
            // the input.
            if (v == 500 && !restarted) {
                restarted = true;
                s = 0.0;
                v = 0;
            }
        }
        next = (next + 1) % rotors.size();
        rotor& r = rotors[next];
        // A rotor that has left state 0 turns at each following visit until it is back, so just
        // the departure is decided by the table or the formula.
        bool go = r.state != 0;
        if (!go) {
            if (fixed) {
                go = table[static_cast<std::size_t>(v % 930)] == '1';
            } else {
                // The running sum acts as a source of scattered but reproducible numbers: the same
                // input gives the same walk. Right after the restart s is 0, x is 583.853 and its
                // fraction 0.853 exceeds the default threshold 0.1, so a rotor at rest stays.
                const double x = 1000.0 * (std::cos(r.bond * 100.0 * s + 2.0) + 1.0);
                go = x - std::floor(x) <= threshold;
            }
        }
        if (go) {
            turn(at, r);
            r.state = (r.state + 1) % 3;
        }
    }

    const double rm = molar_refraction(m, d.nringbonds, d.nconjb, iout);
    int ndefault = 0;
    const double V = volume_estimate(m, d.nringbonds, sigm2, ndefault);
    // The Lorentz-Lorenz relation solved for the squared refractive index, which requires rm and V
    // in the same unit. For water with V = 39.59 and rm = 3.73 it gives about 1.31.
    const double N = (2.0 * rm + V) / (V - rm);
    // Dipole, amide and hydroxy terms are divided by the scaled volume before N is added. For the
    // same water values, noh = 2 contributes 1900 / 65.72, about 28.9.
    return (2150.0 * w + 1000.0 * d.namide + 950.0 * d.noh) / (V / 0.6023) + N;
}

} // namespace qx::px
