// Geometry check of a molecule read with coordinates.
#include <algorithm>
#include <array>
#include <cmath>

#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

namespace {

using vec = std::array<double, 3>;

// Reads the shared coord table rather than the molecule, and shifts its 1-based components to
// 0-based ones.
vec pos(int i) {
    return {coord.xyz[i][1], coord.xyz[i][2], coord.xyz[i][3]};
}
vec sub(const vec& a, const vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
vec add(const vec& a, const vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
vec scale(const vec& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const vec& a, const vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec cross(const vec& a, const vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const vec& a) {
    return std::sqrt(dot(a, a));
}
// A zero vector comes back unchanged, so coinciding atoms give zero products instead of NaN.
vec unit(const vec& a) {
    double n = norm(a);
    return n > 0 ? scale(a, 1.0 / n) : a;
}

// The report grows by remarks: "append" puts a remark at the first run of eight blanks, "append
// after a blank" one blank after the last non-blank character.
struct report {
    // The length stays at 2000, because put replaces exactly as many characters as it inserts.
    std::string s = std::string(2000, ' ');
    void put(std::size_t at, const std::string& t) {
        // On a full report append_after_blank asks for a position past the end, where size() - at
        // would wrap around and replace would throw.
        if (at >= s.size()) return; // a full report takes no further remarks
        s.replace(at, std::min(t.size(), s.size() - at), t.substr(0, s.size() - at));
    }
    // When no run of eight blanks is left, find returns npos, which min turns into the size, and
    // put then drops the remark.
    void append(const std::string& t) { put(std::min(s.find("        "), s.size()), t); }
    void append_after_blank(const std::string& t) { put(trim_right(s).size() + 1, t); }
};

} // namespace

// Dihedral i-j-k-l in degrees, from the parts of the outer bonds that are perpendicular to the
// axis j-k. A linear arrangement leaves no perpendicular part and yields 0.
double getdih(int i, int j, int k, int l) {
    vec a = unit(sub(pos(k), pos(j)));
    vec u = unit(sub(pos(i), pos(j))), w = unit(sub(pos(l), pos(k)));
    vec pu = sub(u, scale(a, dot(u, a))), pw = sub(w, scale(a, dot(w, a)));
    double nu = norm(pu), nw = norm(pw);
    double c = (nu > 0 && nw > 0) ? dot(pu, pw) / (nu * nw) : 1.0;
    // Rounding can push c slightly beyond 1 or -1, where acos would return NaN. The value for -1
    // is pi times the same conversion factor, so the result stays just below 180.
    double ang = c >= 1.0 ? 0.0 : c <= -1.0 ? 179.9999999903166 : std::acos(c) * 57.29577951;
    vec xji = sub(pos(j), pos(i)), xkj = sub(pos(k), pos(j)), xlk = sub(pos(l), pos(k));
    // acos gives only the size of the angle; the triple product of the three bond vectors decides
    // the sign. The checks below compare the absolute value, but the remarks print the sign.
    if (dot(xji, cross(xkj, xlk)) > 0) ang = -ang;
    return ang;
}

// Builds one line of remarks about doubtful geometry. The hydrogen bond section needs the hb
// tables filled by fdap for this molecule, and the lone-pair section relies on the partners found
// there, so the order of the sections matters.
std::string geocheck(const molecule& m, const std::string& inptext, int outunit) {
    const int nat = m.nat;
    report r;
    r.put(0, "GEOCHECK:" + iw(1, 8) + iw(nat, 3) + ";");
    // The padding to 200 characters is not kept: the next remark starts at the first run of eight
    // blanks, normally right behind the text.
    r.append("; " + pad_to(inptext, 200));
    // Without coordinates none of the checks can run, and this early return also bypasses the
    // output to outunit.
    if (general.l3d == 0) {
        r.append("; no 3D-geometry");
        return trim_right(r.s);
    }
    auto nn = [&](int a) { return std::min(m.ncon[a], maxnb); };
    auto conn = [&](int a) { return m.ncon[a] + m.nhyd[a]; };
    // Returns the bond index, or 0 when the atoms are not neighbours, so callers must test it
    // before indexing the bond tables.
    auto bond_between = [&](int a, int b) {
        for (int s = 1; s <= nn(a); ++s)
            if (m.icon[a][s] == b) return m.ibcon[a][s];
        return 0;
    };
    // 3. hydroxy groups twisted out of an aromatic ring plane
    for (int O = 1; O <= nat; ++O) {
        if (m.ian[O] != 8 || m.ncon[O] != 1 || m.nhyd[O] != 1) continue;
        // Slot 6 holds the first hydrogen and further ones follow downwards; a value below 1 means
        // that the hydrogen has no atom of its own and no position to check.
        int H = m.icon[O][6], C = m.icon[O][1];
        if (H < 1 || m.ncon[C] != 3) continue;
        int X = 0, bx = 0;
        for (int s = 1; s <= nn(C); ++s)
            if (m.icon[C][s] != O) {
                X = m.icon[C][s];
                bx = m.ibcon[C][s];
                break;
            }
        if (X == 0 || rt.ibtype[bx] != 2) continue;
        vec n = unit(cross(sub(pos(X), pos(C)), sub(pos(O), pos(C))));
        vec d = sub(pos(H), pos(O));
        // The quotient is the sine of the angle between the O-H bond and the plane X-C-O, so 0.5
        // means more than 30 degrees out of plane.
        if (norm(d) > 0 && std::fabs(dot(d, n)) / norm(d) > 0.5)
            r.append("; out_of_plane_aromatic_hydroxy_group" + iw(O, 4) + iw(H, 4));
    }
    // 4. flat amino groups
    for (int N = 1; N <= nat; ++N) {
        if (m.ian[N] != 7 || m.ncon[N] != 1 || m.nhyd[N] != 2) continue;
        int C = m.icon[N][1], H1 = m.icon[N][6], H2 = m.icon[N][5];
        if (m.ian[C] != 6 || H1 < 1 || H2 < 1) continue;
        bool skip = false;
        for (int s = 1; s <= nn(C); ++s) {
            int o = m.icon[C][s];
            // Amide, thioamide and amidine nitrogens are expected to be flat and are left out. The
            // remainder test accepts both oxygen (8) and sulphur (16).
            if ((m.ian[o] % 8 == 0 && conn(o) == 1) || (m.ian[o] == 7 && conn(o) == 2)) skip = true;
        }
        if (skip) continue;
        // The triple product is the volume spanned by the three bonds, not normalised to their
        // lengths. It is about 1.2 for a tetrahedral amine and 0 for a flat one.
        double t = dot(sub(pos(H1), pos(N)), cross(sub(pos(C), pos(N)), sub(pos(H2), pos(N))));
        if (std::fabs(t) < 0.05) r.append("; planar NH2" + iw(N, 4) + iw(H2, 4) + iw(H1, 4));
    }
    // 5. internal hydrogen bonds
    std::vector<int> hbpartner(static_cast<std::size_t>(nat) + 1, 0),
        hbdonor(static_cast<std::size_t>(nat) + 1, 0);
    for (int v = 1; v <= nat; ++v) {
        if (hb.ifgrp[v][1] == 0) continue;
        bool found = false, best = false, any = false;
        int lastH = 0, lastA = 0, foundH = 0, foundA = 0;
        for (int k = 1; k <= hb.nihb; ++k) {
            const auto& rec = hb.ihbrec[k];
            if (rec[1] != v) continue;
            any = true;
            int A = rec[2], H = rec[3];
            lastH = H;
            lastA = A;
            // The limit is 2.6 Angstrom in single precision. If several acceptors are close
            // enough, the last record wins and is the one reported.
            if (H >= 1 && norm(sub(pos(H), pos(A))) < 2.5999999046325684) {
                found = true;
                foundH = H;
                foundA = A;
                hbpartner[static_cast<std::size_t>(v)] = A;
                hbdonor[static_cast<std::size_t>(A)] = v;
                // Any close contact that reaches the donor's top score counts as best, even if a
                // later record replaces the reported pair.
                if (rec[4] == hb.ihbmax[v][1]) best = true;
            }
        }
        if (!any) continue;
        if (found) {
            r.append_after_blank("; intramolecular HB" + iw(foundH, 4) + iw(foundA, 4));
            if (!best && hb.ihbmax[v][1] > 1)
                r.append_after_blank("; not best HB" + iw(foundH, 4) + iw(foundA, 4));
        } else if (hb.ihbmax[v][1] > 2) {
            // A donor whose best score is exactly 2 gets no remark when its bond is missing, nor
            // does one with 0.
            r.append_after_blank("; missing strong HB" + iw(lastH, 4) + iw(lastA, 4));
        } else if (hb.ihbmax[v][1] == 1) {
            r.append_after_blank("; missing weak HB" + iw(lastH, 4) + iw(lastA, 4));
        }
    }
    // 6. lone-pair points
    struct point {
        vec x;
        int owner;
    };
    std::vector<point> lp;
    for (int P = 1; P <= nat; ++P) {
        const int z = m.ian[P];
        if (z != 7 && z != 8 && z != 15 && z != 16) continue;
        const int c = conn(P);
        if (c > 3) continue;
        std::vector<vec> u;
        for (int s = 1; s <= nn(P); ++s)
            u.push_back(unit(sub(pos(m.icon[P][s]), pos(P))));
        for (int h = 0; h < m.nhyd[P]; ++h)
            if (m.icon[P][6 - h] >= 1) u.push_back(unit(sub(pos(m.icon[P][6 - h]), pos(P))));
        // Hydrogens without an atom of their own leave u shorter than the connection count, and a
        // direction built from the remaining bonds would be wrong.
        if (static_cast<int>(u.size()) != c) continue;
        const bool np = z == 7 || z == 15;
        if (c == 3) {
            // Only a pyramidal centre gets a point, 1.75 Angstrom from the atom and opposite to
            // the sum of its bonds. At a flat centre that sum nearly vanishes and gives no
            // direction.
            if (std::fabs(dot(u[0], cross(u[1], u[2]))) > 0.2) {
                vec s = add(add(u[0], u[1]), u[2]);
                lp.push_back({sub(pos(P), scale(unit(s), 1.75)), P});
            }
        } else if (c == 2 && np) {
            // Nearly linear centres, beyond about 154 degrees, are skipped because the bisector
            // becomes unreliable.
            if (std::fabs(dot(u[0], u[1])) < 0.9)
                lp.push_back({sub(pos(P), scale(unit(add(u[0], u[1])), 1.75)), P});
        } else if (c == 2) {
            vec b = add(u[0], u[1]), mm = cross(u[0], u[1]);
            double bb = dot(b, b);
            // Scaling by the length of b puts the base 1.75 / sqrt(1.5), about 1.43 Angstrom,
            // behind the atom whatever the bond angle. The two points then lie on either side of
            // the plane of the bonds.
            double L = bb > 0 ? 1.75 / std::sqrt(1.5 * bb) : 0.0;
            double m2 = dot(mm, mm);
            vec base = sub(pos(P), scale(b, L));
            lp.push_back({sub(base, scale(mm, m2)), P});
            lp.push_back({add(base, scale(mm, m2)), P});
        } else if (c == 1 && np) {
            lp.push_back({sub(pos(P), scale(u[0], 1.75)), P});
        } else if (c == 1 && m.ncon[P] == 1) {
            int X = m.icon[P][1];
            if (m.ncon[X] < 2 || conn(X) != 3) continue;
            int Y = 0;
            for (int s = 1; s <= nn(X); ++s)
                if (m.icon[X][s] != P) {
                    Y = m.icon[X][s];
                    break;
                }
            vec t = unit(sub(pos(Y), pos(X)));
            double w = dot(u[0], t);
            // With Y in line with the bond there is no plane to place the points in, and the next
            // line would divide by zero.
            if (1.0 - w * w <= 0) continue;
            // The vector t - w * u[0] has length sqrt(1 - w * w), so q is always 0.875 * sqrt(3)
            // long. Together with the 0.875 step back, both points lie 1.75 Angstrom from the
            // atom, 60 degrees off the bond axis and in the plane of the neighbour's substituents.
            double V = 0.875 * std::sqrt(3.0 / (1.0 - w * w));
            vec base = sub(pos(P), scale(u[0], 0.875));
            vec q = scale(sub(t, scale(u[0], w)), V);
            lp.push_back({sub(base, q), P});
            lp.push_back({add(base, q), P});
        }
    }
    // 7. lone pairs of different atoms that come too close
    {
        double bestD = 0;
        int bestK = 0, bestL = 0;
        bool have = false;
        // The contact can be relieved by turning this bond: it must be single, outside rings, and
        // the given atom must not already be the donor of a hydrogen bond found above.
        auto single_open = [&](int a, int b, int donor_end) {
            int bd = bond_between(a, b);
            return bd != 0 && m.ibond[bd][3] == 1 && rt.iringb[bd] == 0 &&
                   hbpartner[static_cast<std::size_t>(donor_end)] == 0;
        };
        for (std::size_t i = 0; i < lp.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                int K = lp[i].owner, L = lp[j].owner;
                if (K == L) continue;
                double D = norm(sub(lp[i].x, lp[j].x));
                if (m.ian[K] == 8 && m.ian[L] == 8 && m.nhyd[K] == 0 && m.nhyd[L] == 0 &&
                    m.ncon[K] + m.ncon[L] == 3) {
                    bool share = false;
                    for (int s = 1; s <= nn(K); ++s)
                        for (int t = 1; t <= nn(L); ++t)
                            if (m.icon[K][s] == m.icon[L][t] && m.ian[m.icon[K][s]] == 6) share = true;
                    // The negative sign lets the two oxygens of an ester pass the 2.3 limit and
                    // rank ahead of ordinary contacts: 2.5 becomes -2.5 and beats 1.9. The remark
                    // prints the negative value.
                    if (share && D < 2.8) D = -D;
                }
                if (D >= 2.3) continue;
                bool avoidable = false;
                if (bond_between(K, L) != 0) {
                    avoidable = single_open(K, L, K);
                } else {
                    int I = 0;
                    for (int s = 1; s <= nn(K) && I == 0; ++s)
                        if (bond_between(m.icon[K][s], L) != 0) I = m.icon[K][s];
                    // With one atom between the owners, turning either of the two bonds is enough.
                    // Owners further apart are taken as avoidable without a test.
                    if (I != 0)
                        avoidable = single_open(K, I, K) || single_open(I, L, L);
                    else
                        avoidable = true;
                }
                if (!avoidable) continue;
                // Only the pair with the lowest value is kept, so the report has at most one such
                // remark.
                if (!have || D < bestD) {
                    have = true;
                    bestD = D;
                    bestK = K;
                    bestL = L;
                }
            }
        if (have) r.append("; avoidable lonepair proximity " + iw(bestK, 3) + iw(bestL, 3) + fw(bestD, 5, 1));
    }
    // 8. chain dihedrals
    for (int b = 1; b <= m.nbo; ++b) {
        if (m.ibond[b][3] != 1 || rt.iringb[b] != 0) continue;
        int w = m.ibond[b][1], v = m.ibond[b][2];
        if (m.ian[w] <= 1 || m.ian[v] <= 1 || m.ncon[w] != 2 || m.ncon[v] != 2) continue;
        // Both bond atoms have exactly two listed neighbours, so the one that is not the bond
        // partner is the outer atom of the chain.
        int J = m.icon[w][1] == v ? m.icon[w][2] : m.icon[w][1];
        int K = m.icon[v][1] == w ? m.icon[v][2] : m.icon[v][1];
        double phi = getdih(J, w, v, K);
        bool ow = m.ian[w] == 8 && m.ian[v] == 6, ov = m.ian[v] == 8 && m.ian[w] == 6;
        if ((ow || ov) && m.nhyd[w] + m.nhyd[v] == 2 && m.ian[J] == 6 && m.ian[K] == 6 && m.ncon[J] <= 2 &&
            m.ncon[K] <= 2 && m.nhyd[J] + m.nhyd[K] > 3) {
            int Cside = ow ? K : J; // the neighbour on the carbon side of the bond
            int Cb = ow ? v : w;
            bool ok = m.ncon[Cside] == 2;
            if (ok) {
                int other = m.icon[Cside][1] == Cb ? m.icon[Cside][2] : m.icon[Cside][1];
                // The chain must read C-O-C-C-O, so the neighbour on the carbon side has to lead
                // on to an oxygen.
                ok = m.ian[other] == 8;
            }
            // Taking the absolute value first accepts both signs: -170 is 10 degrees off and
            // passes, while 75 is 105 off and is reported.
            if (ok && std::fabs(std::fabs(phi) - 180.0) > 15.0)
                r.append("; non-trans COCC bond" + iw(w, 4) + iw(v, 4) + fw(phi, 6, 1));
        }
        if (m.ian[w] == 6 && m.ian[v] == 6 && m.nhyd[w] + m.nhyd[v] == 4 && m.ian[J] == 8 && m.ian[K] == 8 &&
            m.ncon[J] == 2 && m.ncon[K] == 2) {
            // Either gauche form passes, so 65 and -65 are fine and 180 is reported. The degree
            // sign is the single Latin-1 byte B0, which is not valid UTF-8 by itself.
            if (std::fabs(std::fabs(phi) - 60.0) > 15.0)
                r.append("; OCCO bond not 60\xB0" + iw(w, 4) + iw(v, 4) + fw(phi, 6, 1));
        }
    }
    // 9. esters and acids in the trans form
    for (int b = 1; b <= m.nbo; ++b) {
        if (m.ibond[b][3] != 2) continue;
        int C = m.ibond[b][1], O = m.ibond[b][2];
        // Bonds store their atoms in either order; after the swap C is the carbon if this is a C=O
        // bond.
        if (m.ian[C] == 8) std::swap(C, O);
        if (m.ian[C] != 6 || m.ian[O] != 8) continue;
        int E = 0;
        for (int s = 1; s <= nn(C); ++s)
            if (m.icon[C][s] != O && m.ian[m.icon[C][s]] == 8) E = m.icon[C][s];
        if (E == 0 || conn(E) != 2) continue;
        int X = 0;
        // For an acid the atom behind E is its hydrogen, for an ester the carbon chain. X stays
        // below 1 when that hydrogen has no atom of its own.
        if (m.nhyd[E] == 1)
            X = m.icon[E][6];
        else
            for (int s = 1; s <= nn(E); ++s)
                if (m.icon[E][s] != C) X = m.icon[E][s];
        if (X < 1 || m.ian[X] == 7) continue;
        vec a = sub(pos(O), pos(C)), bb = sub(pos(X), pos(E));
        double d = dot(a, bb);
        if (norm(a) > 0 && norm(bb) > 0) d /= norm(a) * norm(bb);
        // With ideal 120 degree angles the cosine between C=O and E-X is 0.5 in the usual cis form
        // and -1 in the trans form, so -0.2 separates the two.
        if (d < -0.20000000298023224) r.append_after_blank("; trans_O=COX_group" + iw(C, 4) + iw(E, 4));
    }
    // A unit below 1 suppresses the output, and the caller then gets the report only as the return
    // value.
    if (outunit >= 1) write_line(outunit, before_blank_run(r.s, 20) + ";");
    return trim_right(r.s);
}

} // namespace qx::px
