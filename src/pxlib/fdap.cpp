// Hydrogen-bond donors and acceptors, zwitterion flag and internal hydrogen bonds.
#include <algorithm>

#include "pxlib/stages.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

// Flags donors in ifgrp[i][1] and acceptors in ifgrp[i][2], then walks the bonds from each donor
// to acceptors three or four bonds away and scores the paths that pass the trans and ring tests.
// The results go into the shared hb tables, which geocheck reads, so this stage has to run before
// it on the same molecule. Bond types, rings and stereo codes must already be in place. It returns
// 0, or 40 for an acid beside an amine when charges are to be calculated and zwitterions are not
// allowed, or 12 when the record table is full.
int fdap(molecule& m, int iout) {
    const int nat = m.nat;
    hb.nihb = 0;
    for (int i = 1; i <= maxat; ++i) {
        hb.ifgrp[i] = {};
        hb.ihbmax[i] = {};
    }
    auto conn = [&](int a) { return m.ncon[a] + m.nhyd[a]; };
    auto nb = [&](int a, int s) { return m.icon[a][s]; };
    auto nn = [&](int a) { return std::min(m.ncon[a], maxnb); };
    // a carbon with 3 connections that carries an oxygen with exactly one connection
    auto carbonyl_like = [&](int c) {
        if (m.ian[c] != 6 || conn(c) != 3) return 0;
        int cnt = 0;
        for (int s = 1; s <= nn(c); ++s)
            if (m.ian[nb(c, s)] == 8 && conn(nb(c, s)) == 1) ++cnt;
        return cnt;
    };
    int ncooh = 0, namin = 0;
    for (int i = 1; i <= nat; ++i) {
        const int z = m.ian[i], h = m.nhyd[i], c = conn(i);
        auto& f = hb.ifgrp[i];
        if (z == 7) {
            int v = 0;
            if (m.ncon[i] == 0) {
                if (c > 3) {
                    if (c == 4 && h >= 1) f[1] = 1;
                    continue;
                }
                f[2] = 1;
                ++namin;
            } else {
                // Later tests and later neighbours overwrite v, so the neighbour order matters. A
                // nitrogen with two type 2 bonds to three-connected carbons goes to 2 and then to
                // 4 at each of them, and with c == 2 it becomes an acceptor.
                for (int s = 1; s <= nn(i); ++s) {
                    int t = rt.ibtype[m.ibcon[i][s]];
                    int o = nb(i, s);
                    if (t == 2) v = 2;
                    if (t == 3 && v == 0) v = 3;
                    if (m.ian[o] == 6 && conn(o) == 3) {
                        v = 4;
                        if (carbonyl_like(o) > 0) v = 5;
                    }
                }
                if (c <= 3 && v == 0) {
                    f[2] = 1;
                    ++namin;
                } else if (c == 2 && v == 4) {
                    f[2] = 1;
                }
            }
            // A plain amine stays at v 0 and is a donor only with a fourth connection, as in an
            // ammonium group. An amide nitrogen left at v 5 qualifies with exactly one hydrogen.
            if (h >= 1 && (v == 2 || (v == 5 && h == 1) || c == 4)) f[1] = 1;
        } else if (z == 8 && m.ncon[i] >= 1) {
            f[2] = 1;
            if (h >= 1) {
                f[1] = 1;
                // The hydroxyl oxygen itself has two connections and is not counted, so an acid
                // group adds 1 for its C=O and an alcohol adds 0.
                ncooh += carbonyl_like(nb(i, 1));
            }
        } else if (z == 16) {
            if (c == 2) f[2] = 1;
        } else if (z == 6 && m.ncon[i] == 2 && h == 1) {
            for (int s = 1; s <= 2; ++s) {
                int o = nb(i, s);
                if (m.ian[o] == 8 && conn(o) == 1) f[1] = 1;
            }
        }
    }
    int ierr = 0;
    // Glycine gives ncooh 1 and namin 1 and gets the warning. The error code depends on the two
    // keywords, and the hydrogen bond search below runs in either case.
    if (ncooh > 0 && namin > 0) {
        m.iwarn = 40;
        if (!pxdb.has("ALLOW_ZW") && pxdb.has("CTCALC")) ierr = 40;
    }
    if (general.ldebug != 0) write_line(iout, (ld_line() << "DEBUG: ncooh,namin" << ncooh << namin).s);

    int path[6];
    // True when the path runs trans across a bond with a stereo code, since its two ends then
    // point away from each other. For n = 4 the last p is 2, so path[p + 2] is at most path[n].
    auto trans_pair = [&](int n) {
        // inner bonds path[1]-path[2], ..., path[n-1]-path[n]; the bond ending at the acceptor never rejects
        for (int p = 1; p + 1 < n; ++p) {
            int u = path[p], w = path[p + 1];
            int bd = 0;
            for (int s = 1; s <= nn(u); ++s)
                if (nb(u, s) == w) bd = m.ibcon[u][s];
            if (bd == 0 || rt.ibtype[bd] <= 1 || m.ibster[bd] <= 0) continue;
            int before = path[p - 1], after = path[p + 2];
            int I = m.ibond[bd][1], J = m.ibond[bd][2];
            // The stereo code relates the first listed neighbour at each end, other than the bond
            // partner. Reordering icon after the codes were set would change their meaning.
            auto ref = [&](int a, int partner) {
                for (int s = 1; s <= nn(a); ++s)
                    if (nb(a, s) != partner) return nb(a, s);
                return 0;
            };
            int rI = ref(I, J), rJ = ref(J, I);
            // which path atom sits at I and which at J
            int atI = (u == I) ? before : after, atJ = (u == I) ? after : before;
            bool refI = atI == rI, refJ = atJ == rJ;
            int code = m.ibster[bd];
            // Code 2 puts the two reference atoms on opposite sides, code 1 on the same side. If
            // the path uses the reference at one end only, the relation flips, so code 1 then
            // means a trans path.
            if ((refI == refJ && code == 2) || (refI != refJ && code == 1)) return true;
        }
        return false;
    };
    // True tells the search to go on, also after a rejected path; false only means that the record
    // table is full.
    auto test_path = [&](int n) -> bool { // n bonds, atoms path[0..n]
        if (trans_pair(n)) return true;
        // Three path atoms in one ring of up to 11 members reject the path. The break counts a
        // path atom once per ring.
        for (int k = 1; k <= rt.nring; ++k) {
            if (rt.nrsize[k] > 11) continue;
            int cnt = 0;
            for (int p = 0; p <= n; ++p)
                for (int q = 1; q <= rt.nrsize[k]; ++q)
                    if (rt.iringat[k][q] == path[p]) {
                        ++cnt;
                        break;
                    }
            if (cnt >= 3) return true;
        }
        // recording
        ++hb.nihb;
        if (hb.nihb > maxhb) {
            write_line(iout, (ld_line() << "SKIPPED: nihb.gt.100").s);
            ierr = 12;
            return false;
        }
        auto& r = hb.ihbrec[hb.nihb];
        r = {};
        const int k = path[0], acc = path[n];
        const int hyd = m.icon[k][6];
        r[1] = k;
        r[2] = acc;
        r[3] = hyd;
        // Size of the ring closed by the hydrogen bond: n + 1 path atoms plus the hydrogen, so 6
        // for four bonds.
        r[5] = n + 2;
        r[6] = hyd;
        for (int p = 0; p <= n; ++p)
            r[7 + p] = path[p];
        int M = 1;
        if (m.ian[acc] == 7 && conn(acc) == 3)
            M = 3;
        else if ((m.ian[acc] == 7 && conn(acc) == 2) || (m.ian[acc] == 8 && conn(acc) == 1))
            M = 2;
        // Strength grows with acceptor class and path length: a carbonyl oxygen four bonds away
        // scores 2 * (4 - 2) = 4, a three-connected nitrogen three bonds away 3 * (3 - 2) = 3.
        int s = M * (n - 2);
        if (m.ian[k] == 6) s = 0;
        if (m.ian[k] == 7 && rt.iringa[k] == 0) s = 0;
        const int a1 = path[1];
        // A terminal oxygen beside the donor, as in an acid OH, costs one point, so the 4 above
        // becomes 3. A score already set to 0 can turn negative.
        if (m.ian[a1] == 6 && m.ncon[a1] == 3) {
            for (int t = 1; t <= 3; ++t) {
                int o = nb(a1, t);
                if (o != k && o != path[2] && m.ian[o] == 8 && m.ncon[o] == 1) s -= 1;
            }
        }
        r[4] = s;
        if (s > 0) {
            hb.ifgrp[k][3] = 1;
            hb.ifgrp[acc][4] = 1;
        }
        // The maximum starts at 0, so only positive scores enter it, and on a tie the acceptor
        // found first stays.
        if (s > hb.ihbmax[k][1]) {
            hb.ihbmax[k][1] = s;
            hb.ihbmax[k][2] = acc;
        }
        if (pxdb.has("MOLDETAILS")) write_line(iout, (ld_line() << "HBinfo: " << acc << k << hyd).s);
        return true;
    };
    for (int k = 1; k <= nat; ++k) {
        if (hb.ifgrp[k][1] == 0) continue;
        path[0] = k;
        for (int s1 = 1; s1 <= nn(k); ++s1) {
            path[1] = nb(k, s1);
            for (int s2 = 1; s2 <= nn(path[1]); ++s2) {
                path[2] = nb(path[1], s2);
                if (path[2] == k) continue;
                for (int s3 = 1; s3 <= nn(path[2]); ++s3) {
                    path[3] = nb(path[2], s3);
                    if (path[3] == k || path[3] == path[1]) continue;
                    // An acceptor at three bonds is tested here, and the path is still extended
                    // through it to the fourth bond.
                    if (hb.ifgrp[path[3]][2] == 1) {
                        if (!test_path(3)) return ierr;
                    }
                    for (int s4 = 1; s4 <= nn(path[3]); ++s4) {
                        path[4] = nb(path[3], s4);
                        if (path[4] == k || path[4] == path[1] || path[4] == path[2]) continue;
                        if (hb.ifgrp[path[4]][2] != 1) continue;
                        if (!test_path(4)) return ierr;
                    }
                }
            }
        }
    }
    return ierr;
}

} // namespace qx::px
