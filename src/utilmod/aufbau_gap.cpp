#include "utilmod/aufbau_gap.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "utilib/constants.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"

namespace qx {

void mosortspectonf(const double* e, std::int64_t* perm, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        perm[i] = i + 1;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        std::int64_t best = i;
        for (std::int64_t j = i + 1; j < n; ++j)
            if (e[perm[j] - 1] < e[perm[best] - 1]) best = j;
        std::swap(perm[i], perm[best]);
    }
}

bool mospectonaufbau(const double* e, std::int64_t n) {
    std::vector<std::int64_t> p(std::size_t(std::max<std::int64_t>(n, 0)));
    mosortspectonf(e, p.data(), n);
    for (std::int64_t i = 0; i < n; ++i)
        if (p[std::size_t(i)] != i + 1) return false;
    return true;
}

void chkgap(bool uhf, const double* ea, const double* eb, std::int64_t nmo, std::int64_t ntot,
            const double* occ, std::int64_t unit, std::ostream& out) {
    auto energy = [&](std::int64_t k) { return k < nmo ? ea[k] : eb[k - nmo]; }; // k from 0
    const std::int64_t last = uhf ? ntot : nmo;
    double homo = 0.0, lumo = 0.0;
    for (std::int64_t i = 1; i <= nmo && (homo == 0.0 || lumo == 0.0); ++i) {
        if (homo == 0.0 && occ[i - 1] >= 0.01) homo = energy(i - 1);
        const std::int64_t j = nmo + 1 - i;
        if (lumo == 0.0 && occ[j - 1] < 0.01) lumo = energy(j - 1);
    }
    if (uhf)
        for (std::int64_t k = nmo; k < ntot && (homo == 0.0 || lumo == 0.0); ++k) {
            if (homo == 0.0 && occ[k] >= 0.01) homo = energy(k);
            if (lumo == 0.0 && occ[k] < 0.01) lumo = energy(k);
        }
    if (homo == 0.0 || lumo == 0.0) return;
    bool hs = false, ls = false;
    for (std::int64_t k = 0; k < last; ++k) {
        const double e = energy(k);
        if (occ[k] >= 0.01) {
            if (!hs || e > homo) homo = e;
            hs = true;
        } else {
            if (!ls || e < lumo) lumo = e;
            ls = true;
        }
    }
    const double gap = lumo - homo;
    std::string t = "HOMO-LUMO Separation\n";
    t += fstr("(a,f13.8,1x,a,f13.5,1x,a)", " HOMO         : ", homo, "H =", homo * ev_per_hartree, "eV");
    t += fstr("(a,f13.8,1x,a,f13.5,1x,a)", " LUMO         : ", lumo, "H =", lumo * ev_per_hartree, "eV");
    t += fstr("(a,f13.8,1x,a,f13.5,1x,a)", " HOMO-LUMO gap: ", gap, "H =", gap * ev_per_hartree, "eV");
    if (gap < 0.0) t += "\n WARNING: HOMO-LUMO Gap is negativ !\n to check the occupation call specton\n";
    t += "\n " + std::string(78, '=') + "\n";
    if (unit == 6)
        out << t;
    else
        fio::write_text(unit, t);
}

} // namespace qx
