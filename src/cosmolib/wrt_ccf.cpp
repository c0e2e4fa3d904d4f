// The compact ccf result file: every number coded into printable characters (bytes 33 to 255), the
// lines alternating between two digit offsets.
#include "cosmolib/cosmo_results.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

char code(i64 c, i64 d) {
    return static_cast<char>(static_cast<unsigned char>(33 + c + d));
}

// Two characters for an index 0 .. 49283; a negative nuclear charge (unknown symbol) codes as 0.
std::string int2(i64 n, i64 c) {
    n = std::clamp<i64>(n, 0, ccf_max_index);
    return {code(c, n / 222), code(c, n % 222)};
}

// One character for x on the scale lo .. hi; a range of no width gives digit 0.
char scaled(double x, double lo, double hi, i64 c) {
    if (!(hi > lo)) return code(c, 0);
    const double d = std::round((x - lo) / (hi - lo) * 221.0);
    return code(c, i64(std::clamp(d, 0.0, 221.0)));
}

} // namespace

void numtosstr(double x, std::string& str, i64 c, i64& ierr, std::ostream& os) {
    str.assign(5, code(c, 0));
    if (x == 0.0) {
        os << fstr("(a)", "WARNING: the ccf format cannot code 0.d0");
        return;
    }
    const double e = std::trunc(std::log10(x));
    const double v = x * std::pow(10.0, 9.0 - e) + (e + 1.0) * 1.0e10;
    // Values below 0.01 leave a negative remainder, values beyond the alphabet a first digit above 221.
    if (!(v >= 0.0) || v >= 222.0 * 222.0 * 222.0 * 222.0 * 222.0) {
        ierr = 57;
        return;
    }
    i64 rest = i64(v), base = i64(222) * 222 * 222 * 222;
    for (int k = 0; k < 5; ++k) {
        str[std::size_t(k)] = code(c, rest / base);
        rest %= base;
        base /= 222;
    }
}

void write_ccf(i64 natoms, i64 nps, i64 unit, std::span<i64> nsegat, std::span<const i64> nuc, double energy,
               double volume, std::span<const double> atomtab, std::span<double> segtab,
               std::span<const i64> iatsp, std::string& info, i64& ierr, std::ostream& os) {
    ierr = 0;
    // The work tables (ranges per atom, segments in atom order) come first: without them nothing is
    // written and the caller reports the code.
    std::vector<std::array<double, 7>> range;
    std::vector<i64> order;
    if (!fits_memory([&] {
            range.resize(static_cast<std::size_t>(std::max<i64>(natoms, 0)));
            order.resize(static_cast<std::size_t>(std::max<i64>(nps, 0)));
        })) {
        os << fstr("(a)", " write_ccf: cannot allocate mem.");
        ierr = 999;
        return;
    }
    // Two coded characters hold at most 49283; a larger index would write a digit past the alphabet.
    if (natoms > ccf_max_index || nps > ccf_max_index) {
        os << fstr("(a)", "Error: CCF files limited to 49284 atoms/segments");
        ierr = 222;
        return;
    }
    std::string out;
    auto flush = [&] { fio::write_text(unit, out); };
    auto code5 = [&](double x, i64 c, std::size_t n) {
        std::string s;
        numtosstr(x, s, c, ierr, os);
        return s.substr(0, n);
    };
    out += std::string(trim_right(info)) + "\n";
    out += code5(std::max(std::abs(cosmo_kcal * energy), 1.0), 0, 5) + "\n";
    // a volume the coder refuses ends the file before its line, as a refused atom record does
    const std::string vcode = code5(volume, 0, 5);
    if (ierr != 0) return flush();
    out += vcode + "\n";
    i64 c = i64(std::trunc(volume)) % 2;
    if (c < 0) c = -c;
    out += int2(natoms, c) + int2(nps, c) + "\n";

    // Segments grouped by atom, in index order within an atom.
    std::fill(nsegat.begin(), nsegat.begin() + natoms + 1, 0);
    for (i64 k = 0; k < nps; ++k) {
        const i64 at = iatsp[std::size_t(k)];
        if (at < 1 || at > natoms) quit("COSMO: ERROR: segment " + std::to_string(k + 1) + " belongs to no atom");
        ++nsegat[std::size_t(at)];
    }
    for (i64 b = 1; b <= natoms; ++b)
        nsegat[std::size_t(b)] += nsegat[std::size_t(b - 1)];
    std::vector<i64> fill(nsegat.begin(), nsegat.begin() + natoms + 1);
    for (i64 k = 0; k < nps; ++k)
        order[std::size_t(fill[std::size_t(iatsp[std::size_t(k)] - 1)]++)] = k;
    auto seg = [&](i64 k, int row) -> double& { return segtab[std::size_t(8 * k + row - 1)]; };
    auto atom_segments = [&](i64 b) {
        return std::span<const i64>(order).subspan(std::size_t(nsegat[std::size_t(b - 1)]),
                                                   std::size_t(nsegat[std::size_t(b)] - nsegat[std::size_t(b - 1)]));
    };
    auto distance = [&](i64 k, i64 b, double& dx, double& dy, double& dz) {
        dx = seg(k, 1) - atomtab[std::size_t(3 * (b - 1))];
        dy = seg(k, 2) - atomtab[std::size_t(3 * (b - 1) + 1)];
        dz = seg(k, 3) - atomtab[std::size_t(3 * (b - 1) + 2)];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };

    for (i64 b = 1; b <= natoms; ++b) {
        auto& r = range[std::size_t(b - 1)];
        r = {0.0, 1000.0, 0.0, -1000.0, 1000.0, -1000.0, 1000.0};
        for (i64 k : atom_segments(b)) {
            double dx, dy, dz;
            const double d = distance(k, b, dx, dy, dz);
            r[0] = std::max(r[0], d);
            r[1] = std::min(r[1], d);
            r[2] = std::max(r[2], 100.0 * seg(k, 5));
            r[3] = std::max(r[3], 100.0 * seg(k, 6));
            r[4] = std::min(r[4], 100.0 * seg(k, 6));
            r[5] = std::max(r[5], 100.0 * seg(k, 7));
            r[6] = std::min(r[6], 100.0 * seg(k, 7));
        }
        r[4] = std::min(r[4], r[3] - 1e-10);
        r[6] = std::min(r[6], r[5] - 1e-10);
        c = 1 - c;
        const double* x = &atomtab[std::size_t(3 * (b - 1))];
        i64 f = (x[0] < 0 ? 1 : 0) + (x[1] < 0 ? 2 : 0) + (x[2] < 0 ? 4 : 0) + (r[3] < 0 ? 8 : 0) +
                (r[4] < 0 ? 16 : 0) + (r[5] < 0 ? 32 : 0) + (r[6] < 0 ? 64 : 0);
        std::string line = int2(nuc[std::size_t(b - 1)], c) + int2(nsegat[std::size_t(b)] - nsegat[std::size_t(b - 1)], c);
        line += code(c, f);
        for (int m = 0; m < 3; ++m)
            line += code5(std::abs(x[m]) + 0.1, c, 3);
        for (int m = 0; m < 7; ++m)
            line += code5(std::abs(r[std::size_t(m)]) + 0.1, c, 3);
        if (ierr != 0) return flush();
        out += line + "\n";
    }

    for (i64 b = 1; b <= natoms; ++b) {
        const auto& r = range[std::size_t(b - 1)];
        for (i64 k : atom_segments(b)) {
            c = 1 - c;
            double dx, dy, dz;
            const double d = distance(k, b, dx, dy, dz);
            double theta = 0.0, phi = 0.0;
            // A segment on the atom's z axis (or on the atom) has no azimuth; rounding may push the
            // cosines just outside [-1, 1].
            if (d > 0.0) {
                theta = std::acos(std::clamp(dz / d, -1.0, 1.0));
                const double rs = d * std::sin(theta);
                if (rs > 0.0) phi = std::acos(std::clamp(dx / rs, -1.0, 1.0));
                if (dy < 0.0) phi = 2.0 * std::numbers::pi - phi;
            }
            const i64 y = i64(std::trunc(744.0 * theta)) + 2338 * i64(std::trunc(744.0 * phi));
            std::string line;
            line += scaled(d, r[1], r[0], c);
            line += code(c, y / 49284);
            line += code(c, (y % 49284) / 222);
            line += code(c, y % 222);
            line += scaled(100.0 * seg(k, 5), 0.0, r[2], c);
            line += scaled(100.0 * seg(k, 6), r[4], r[3], c);
            line += scaled(100.0 * seg(k, 7), r[6], r[5], c);
            out += line + "\n";
        }
    }

    // The additional column: only the writer's own suffix " ADDCOL=n" at the end of the $info text is
    // read, and only the averaged charge density (-8) or a row of the table (1 .. 8).
    const std::string text(trim_right(info));
    const std::string key = " ADDCOL=";
    const auto at = text.rfind(key);
    i64 n = 0;
    if (at != std::string::npos) {
        const std::string num = text.substr(at + key.size());
        // any whole number: only the two columns named above are written, any other gives none
        if (!num.empty() && num.find(' ') == std::string::npos &&
            lread(num, fref(n, number_domain::integer(), "ADDCOL", "the $info text")) != 0)
            n = 0;
        info[at + 1] = 'a';
    }
    if (n == -8) {
        const double rav2 = 0.25;
        for (i64 i = 0; i < nps; ++i) {
            double num = 0.0, den = 0.0;
            for (i64 j = 0; j < nps; ++j) {
                const double ddx = seg(i, 1) - seg(j, 1), ddy = seg(i, 2) - seg(j, 2), ddz = seg(i, 3) - seg(j, 3);
                const double rr = seg(j, 5) / std::numbers::pi + rav2;
                const double q = (ddx * ddx + ddy * ddy + ddz * ddz) / rr;
                if (q > 5.0) continue;
                const double w = std::exp(-q) / rr;
                num += seg(j, 4) * w;
                den += seg(j, 5) * w;
            }
            seg(i, 8) = num;
            seg(i, 7) = den;
        }
        for (i64 i = 0; i < nps; ++i)
            seg(i, 8) /= seg(i, 7);
        n = 8;
    }
    if (n >= 1 && n <= 8) {
        std::vector<std::array<double, 2>> r2(static_cast<std::size_t>(natoms));
        for (i64 b = 1; b <= natoms; ++b) {
            double r4 = -1000.0, r5 = 1000.0;
            const auto segs = atom_segments(b);
            for (i64 k : segs) {
                r4 = std::max(r4, 100.0 * seg(k, int(n)));
                r5 = std::min(r5, 100.0 * seg(k, int(n)));
            }
            r5 = std::min(r5, r4 - 1e-10);
            if (segs.empty()) {
                r4 = 2.0;
                r5 = -2.0;
            }
            r2[std::size_t(b - 1)] = {r4, r5};
            c = 1 - c;
            std::string line(1, code(c, (r4 < 0 ? 8 : 0) + (r5 < 0 ? 16 : 0)));
            line += code5(std::abs(r4) + 0.1, c, 3) + code5(std::abs(r5) + 0.1, c, 3);
            if (ierr != 0) return flush();
            out += line + "\n";
        }
        for (i64 b = 1; b <= natoms; ++b)
            for (i64 k : atom_segments(b)) {
                c = 1 - c;
                out += scaled(100.0 * seg(k, int(n)), r2[std::size_t(b - 1)][1], r2[std::size_t(b - 1)][0], c);
                out += "\n";
            }
    }
    flush();
}

void wrt_ccf(i64 unit, std::string& info, i64 natoms, i64 nps, double volume, double energy,
             std::span<const i64> iatsp, std::span<const double> cosurf, std::span<const double> qcos,
             std::span<const double> ar, std::span<const double> phi, std::span<const i64> nuc,
             std::span<const double> coord, std::ostream& os, i64 ninfo) {
    std::vector<double> segtab, atomtab;
    or_stop(
        [&] {
            segtab.resize(static_cast<std::size_t>(8 * std::max<i64>(nps, 0)));
            atomtab.resize(static_cast<std::size_t>(3 * std::max<i64>(natoms, 0)));
        },
        [] { quit("COSMO: Cannot alloc. mem. in wrt_ccf"); });
    for (i64 k = 0; k < nps; ++k) {
        double* s = &segtab[std::size_t(8 * k)];
        const auto u = std::size_t(k);
        for (int m = 0; m < 3; ++m)
            s[m] = cosurf[3 * u + std::size_t(m)] * cosmo_bohr;
        s[3] = qcos[u];
        s[4] = ar[u] * cosmo_bohr2;
        s[5] = s[3] / s[4];
        s[6] = phi[u] / cosmo_bohr;
    }
    for (i64 k = 0; k < 3 * natoms; ++k)
        atomtab[std::size_t(k)] = coord[std::size_t(k)] * cosmo_bohr;
    // The suffix goes to the first run of 28 blanks; a line without one gets it after its text.
    if (i64(info.size()) < ninfo) info.resize(std::size_t(ninfo), ' ');
    const std::string suffix = " ADDCOL=-8";
    const auto gap = info.find(std::string(28, ' '));
    if (gap != std::string::npos) {
        info.replace(gap, suffix.size(), suffix);
    } else {
        info = std::string(trim_right(info)) + suffix;
    }
    std::vector<i64> nsegat(static_cast<std::size_t>(natoms + 1));
    i64 ierr = 0;
    write_ccf(natoms, nps, unit, nsegat, nuc, energy, volume * cosmo_bohr3, atomtab, segtab, iatsp, info,
              ierr, os);
    if (ierr != 0) os << fstr("(a,i3)", " COSMO: write_ccf error: ", ierr);
}

bool ccf_too_large(i64 nps, i64 natoms, cosmo_module::cosmo_data& s) {
    if (nps <= ccf_max_index && natoms <= ccf_max_index) return false;
    const bool was = s.plaincosmo;
    s.plaincosmo = true;
    // The readers choose the format by the extension, so a ccf name would mislabel the file.
    std::string name(trim_right(s.basename));
    if (name.find(".cosmo") != std::string::npos) return !was;
    const auto dot = name.rfind('.');
    const auto slash = name.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    name += ".cosmo";
    if (name.size() > 200) quit("COSMO ERROR: result file name too long: " + name);
    cosmo_module::out_of(s) << fstr("(2a)", " COSMO: too many segments or atoms for the ccf format, writing ",
                                    name);
    s.basename = name;
    return !was;
}

} // namespace qx
