#include "utilmod/occupations_in.hpp"

#include <cmath>
#include <iostream>

#include "utilib/control_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

void alpbet(std::int64_t unit, std::int64_t& nsets, double& oma, double& omb, std::int64_t& ierr) {
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, "$roothaan");
    if (ipos < 1) return;
    std::string rest = line.substr(std::size_t(ipos - 1) + 9);
    std::int64_t m = 0, nl = 0;
    rdintg(rest, m, 1, nl);
    if (nl >= 1) {
        nsets = m + 1;
        if (m == 0) return;
    } else {
        nsets = 2;
    }
    std::string p;
    for (;;) {
        if (fio::read_line(unit, p, 1024) != 0) return;
        wisch(p);
        if (len_trim(p) == 0 || p[0] == '#') continue;
        break;
    }
    auto missing = [&] { std::cout << lstr("open shell roothaan parameters missing "); };
    std::int64_t err = 0;
    rembl(p, "=", 1, err);
    if (err != 0) return missing();
    const std::size_t pa = p.find("a="), pb = p.find("b=");
    if (pa == std::string::npos || pb == std::string::npos) {
        missing();
        ierr = 1;
        return;
    }
    std::size_t s1 = p.find('/');
    std::size_t s2 = s1 == std::string::npos ? s1 : p.find('/', s1 + 1);
    if (s1 != std::string::npos) p[s1] = ' ';
    if (s2 != std::string::npos) p[s2] = ' ';
    const std::size_t npos = std::string::npos;
    const bool bfrac = (s1 != npos && s1 > pb) || (s2 != npos && s2 > pb);
    // a's value is a fraction only when its slash stands between "a=" and what follows it, so that
    // "a=1 b=1/2" is read as a plain a.
    const std::size_t aend = pb > pa ? pb : npos;
    const bool afrac = s1 != npos && s1 > pa && s1 < aend;
    auto read_value = [&](std::string text, bool frac, char name, double& result) {
        auto say = [&](const char* what) {
            std::cout << lstr(std::string(" ") + name + what);
            ierr = 1;
        };
        if (frac) {
            std::int64_t num = 0, den = 0, n1 = 0, n2 = 0;
            rdintg(text, num, 1, n1);
            if (n1 < 1) return say(" : enumerator error ");
            rdintg(text, den, 1, n2);
            if (n2 < 1) return say(" : denominator error ");
            if (den == 0) return say(" : divide by zero ");
            result = 1.0 - double(num) / double(den);
        } else {
            double v = 0.0;
            std::int64_t n1 = 0;
            rdreal(text, v, 1, n1);
            if (n1 < 1) return say(" has not been specified ");
            result = 1.0 - v;
        }
    };
    std::string at = p.substr(pa + 2, pb > pa ? pb - pa - 2 : npos);
    read_value(at, afrac, 'a', oma);
    read_value(p.substr(pb + 2), bfrac, 'b', omb);
}

void nopdef(const double* occ, std::int64_t nmo, std::int64_t nsets, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_irrep, std::vector<std::int64_t>& type) {
    open_irrep.assign(nmos.size(), 0);
    type.assign(std::size_t(nmo), 0);
    std::int64_t k = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        for (std::int64_t j = 0; j < nmos[i]; ++j, ++k) {
            if (std::abs(occ[k]) > 1.0e-12) {
                type[std::size_t(k)] = 1;
            } else if (nsets >= 2 && std::abs(occ[nmo + k]) > 1.0e-12) {
                type[std::size_t(k)] = 2;
                open_irrep[i] = 1;
            } else if (nsets == 3 && std::abs(occ[2 * nmo + k]) > 1.0e-12) {
                type[std::size_t(k)] = 3;
                open_irrep[i] = 1;
            }
        }
    }
}

void nopset(const double* occ, std::int64_t nmo, const std::vector<std::int64_t>& nmos,
            std::vector<std::int64_t>& open_per_irrep, std::vector<std::int64_t>& number, std::int64_t& nopen) {
    open_per_irrep.assign(nmos.size(), 0);
    number.assign(std::size_t(nmo), 0);
    nopen = 0;
    std::int64_t k = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        for (std::int64_t j = 0; j < nmos[i]; ++j, ++k) {
            if (std::abs(occ[k]) > 1.0e-12) {
                number[std::size_t(k)] = -1;
            } else if (std::abs(occ[nmo + k]) > 1.0e-12) {
                number[std::size_t(k)] = ++nopen;
                ++open_per_irrep[i];
            }
        }
    }
}

} // namespace qx
