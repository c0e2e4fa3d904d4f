/*
 * Sorts grid points into regions around the nuclei and collects the lists that the LHF potential
 * is evaluated on. innerreg gives a factor from 0 to 1 for one pair of radius multiples, and
 * pntprop_param combines up to four such factors into a region code and two weights. pntstore does
 * this for a whole batch, fills the store and prints the counts. The store is rebuilt on each
 * call, so nothing carries over from one batch to the next.
 */
#include "anelixlib/lhf_points.hpp"

#include <algorithm>
#include <cmath>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// The switch's own value of pi.
constexpr double pi_switch = 3.14159265359;

} // namespace

double innerreg(const double p[3], double a, double b, const lhf_region_atoms& at) {
    // Equal limits are allowed and give a hard step, which pntprop_param uses for the inner
    // sphere.
    if (a > b) {
        quit("bad multb1,mulb2");
    }
    double s = 1.0;
    for (std::size_t k = 0; k < at.charges.size(); ++k) {
        const auto z = static_cast<i64>(at.charges[k]);
        if (z == 0) {
            continue;
        }
        // The radius table is indexed with z - 1, so a negative charge or an element beyond the
        // table has to stop here.
        if (z < 1 || z > i64(at.radius.size())) {
            quit("LHF regions: no atomic radius for element " + std::to_string(z));
        }
        const double r = at.radius[std::size_t(z - 1)];
        const double dx = p[0] - at.coords[3 * k], dy = p[1] - at.coords[3 * k + 1],
                     dz = p[2] - at.coords[3 * k + 2];
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // One atom this close decides the result, whatever the others would give. Testing a before
        // b also means that with a == b the division by b - a below is never reached.
        if (d <= a * r) {
            return 0.0;
        }
        if (d <= b * r) {
            // A cosine step rising from 0 at a * r to 1 at b * r. With a = 6.5, b = 7.5, r = 1 and
            // d = 7 the argument is half of pi and the factor is 0.5.
            s *= 0.5 - 0.5 * std::cos(pi_switch * (d - a * r) / (r * (b - a)));
        }
    }
    return s;
}

// For one atom of radius 1 and the default parameters, a point at distance 7 gives a = 1, b = 1
// with wslat = 0.5, so the code is 5. At distance 10 it gives a = 2, b = 3, both weights 0.5 and
// code 14.
i64 pntprop_param(const double p[3], const lhf_region_params& r, double& wcorr, double& wslat,
                  const lhf_region_atoms& at) {
    i64 a = 0, b = 0;
    wcorr = -1.0;
    wslat = -1.0;
    if (innerreg(p, r.m0, r.m0, at) != 0.0) {
        // The lower limit is held at 0 when the half-width exceeds the centre. The exact
        // comparisons below work because innerreg returns 0.0 inside and leaves its product at 1.0
        // outside all switching shells.
        const double s1 = innerreg(p, std::max(r.ma - r.wa, 0.0), r.ma + r.wa, at);
        if (s1 == 0.0) {
            a = 1;
        } else if (s1 < 1.0) {
            a = 2;
            wcorr = s1;
        } else {
            a = 3;
        }
    }
    const double t1 = innerreg(p, std::max(r.m1 - r.w1, 0.0), r.m1 + r.w1, at);
    const double t2 = innerreg(p, r.m2 - r.w2, r.m2 + r.w2, at);
    // The first switch is tested before the second, so t2 matters only for points fully outside
    // the first. wslat therefore belongs to t1 in region 1 and to t2 in region 3, and its user
    // needs the code to tell which.
    if (t1 == 0.0) {
        b = 0;
    } else if (t1 < 1.0) {
        b = 1;
        wslat = t1;
    } else if (t2 == 0.0) {
        b = 2;
    } else if (t2 < 1.0) {
        b = 3;
        wslat = t2;
    } else {
        b = 4;
    }
    return a + 4 * b;
}

void pntstore(std::span<const double> points, const lhf_region_params& r, bool potnum, i64 print, i64 asymode,
              bool build_list, lhf_point_store& st, const lhf_region_atoms& at, std::ostream& out) {
    const i64 npts = i64(points.size() / 3);
    if (print >= 3) {
        out << lstr("pntstore:") << lstr("potnum,lhfasy", potnum, asymode);
    }
    if (potnum && asymode == 0) {
        quit("LHF inconsitency: if potnum=true, asy must be on");
    }
    // The correction switch may not begin farther out than the second Slater switch. Equal starts
    // pass, as with the defaults, where both are 9.5.
    if (r.ma - r.wa > r.m2 - r.w2) {
        out << lstr("ERROR in <pntstore>") << lstr(r.ma - r.wa, "should have been less than", r.m2 - r.w2);
        // the two lines above are the whole report: the stop adds no message of its own
        quit("");
    }
    st.code.assign(std::size_t(npts), 0);
    st.wcorr.assign(std::size_t(npts), -1.0);
    st.wslat.assign(std::size_t(npts), -1.0);
    st.inshell_xyz.clear();
    st.inshell.clear();
    st.numslater_list.clear();
    // Entries 0 to 3 count the A regions and 4 to 8 the B regions.
    i64 cnt[9] = {};
    for (i64 i = 0; i < npts; ++i) {
        const double* p = points.data() + 3 * i;
        const i64 code = pntprop_param(p, r, st.wcorr[std::size_t(i)], st.wslat[std::size_t(i)], at);
        st.code[std::size_t(i)] = code;
        // Undoes a + 4 b, which works because a is at most 3: code 14 gives a = 2 and b = 3.
        const i64 a = code % 4, b = code / 4;
        ++cnt[a];
        ++cnt[4 + b];
        if (a == 1) {
            st.inshell_xyz.insert(st.inshell_xyz.end(), p, p + 3);
            st.inshell.push_back(i + 1);
        }
        // B4 points are on the list whatever the asymptotic mode: the blend passes the numerical value in
        // place of the asymptotic one, so without it a far point would get no Slater part at all.
        if (build_list && (b >= 1 || (b == 0 && potnum))) {
            st.numslater_list.push_back(i + 1);
        }
    }
    // A negative print level suppresses the report only; the store is already complete here.
    if (print < 0) {
        return;
    }
    const i64 ninside = i64(st.inshell.size());
    // A batch without points reports shares of 0.
    const auto share = [&](i64 n) { return npts > 0 ? 100.0 * double(n) / double(npts) : 0.0; };
    // B4 points are not counted here although they are on the list, so this number can be smaller
    // than the numsvs printed at the end.
    const i64 num = potnum ? cnt[4] + cnt[5] + cnt[6] + cnt[7] : cnt[5] + cnt[6] + cnt[7];
    if (print >= 2) {
        out << lstr("-----Grid point Storing INFO----------") << lstr("=========================");
        const char* names[9] = {"A0", "A1", "A2", "A3", "B0", "B1", "B2", "B3", "B4"};
        for (int k = 0; k < 9; ++k) {
            out << fstr("(a,i8)", names[k], cnt[k]);
        }
        // Both sums must equal npts, since each point falls into one A region and one B region.
        out << lstr("==========================")
            << lstr("totpnt", npts, cnt[0] + cnt[1] + cnt[2] + cnt[3],
                    cnt[4] + cnt[5] + cnt[6] + cnt[7] + cnt[8])
            << fstr("(a,i8)", "Inside Shell  A0           ", cnt[0]) << lstr("  NUMINSGRDPOINT=A1=", ninside);
    }
    if (print >= 1) {
        out << "\n" << lstr("Asymptotic regions:");
        out << fstr("(a,i8,f10.3,a)", "   Neigh. Shell Point            ", ninside, share(ninside), "%");
        out << fstr("(a,i8,f10.3,a)", "   Asy. Correction A2+A3         ", cnt[2] + cnt[3],
                    share(cnt[2] + cnt[3]), "%");
        if (potnum) {
            out << lstr("Full Numerical Slater")
                << fstr("(a,i8,f10.3,a)", "   Numerical Slater  B0+B1+B2+B3 ", num, share(num), "%");
        } else {
            out << fstr("(a,i8,f10.3,a)", "   Numerical Slater  B1+B2+B3    ", num, share(num), "%");
        }
        out << fstr("(a,i8,f10.3,a)", "   Asy. Slater  B3+B4            ", cnt[7] + cnt[8],
                    share(cnt[7] + cnt[8]), "%");
    }
    if (print >= 2) {
        out << fstr("(a,i8)", "Basis-Set Correction A1+A2 ", cnt[0] + cnt[1] + cnt[2]);
        if (!potnum) {
            out << fstr("(a,i8)", "Basis-Set Slater  B0+B1    ", cnt[4] + cnt[5]);
        }
    }
    if (asymode > 0) {
        out << lstr("Numerical Slater Points ", num)
            << lstr("Asymptotic Points  Corr,Slat     ", cnt[2] + cnt[3], cnt[7] + cnt[8]);
    }
    if (build_list) {
        out << lstr("numsvs", i64(st.numslater_list.size()));
    }
    out << "\n";
}

} // namespace qx
