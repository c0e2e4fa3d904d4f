#include "orvexlib/integral_thresholds.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace qx {

void dinthr(std::int64_t nbf, integral_thresholds& rec, double& scftol, const vcontrol& kw,
            convergence_exponents& conv) {
    const std::int64_t c = kw.scfconv.value;
    const std::int64_t s = kw.scfstart.isread ? std::min(c, kw.scfstart.value) : c;
    conv.iscfconv = c;
    conv.dlnconv = double(c - s) * std::log(10.0);
    conv.dlnstep = 0.1 * conv.dlnconv;
    const double base = c < 4 ? 1.0e-4 : std::pow(10.0, -double(c + 1));
    scftol = base / (3.0 * double(std::max<std::int64_t>(nbf, 1)));
    if (kw.scftol.isset) {
        if (kw.scftol.value <= 0.0) {
            std::cout << fstr("(/,a,/)", " scftol must be positive ! ");
            quit("fatal error in intthr.");
        }
        scftol = kw.scftol.value;
    }
    rec.thrint = scftol;
    rec.thize = kw.thize.value;
    rec.thime = kw.thime.value;
    std::cout << fstr("(/,a,1p,e10.3)", " integral neglect threshold       : ", scftol)
              << fstr("(a,1p,e10.3)", " integral storage threshold THIZE : ", rec.thize)
              << fstr("(a,i10,/)", " integral storage threshold THIME : ", rec.thime);
}

void rdcore(std::int64_t& nincore, const vcontrol& kw) {
    nincore = 0;
    if (kw.incore.isset)
        quit("in-core two-electron integral storage ($incore) is not available in this build");
}

void county(std::int64_t npairs, double allmax, double thrint) {
    std::cout << fstr("(/,a,i10)", " shell pairs with integral bounds   : ", npairs)
              << fstr("(a,1p,e12.4)", " largest integral bound (log)       : ", allmax)
              << fstr("(a,1p,e12.4)", " integral neglect threshold         : ", thrint)
              << fstr("(a,/)",
                      " the file space of the 2e integrals cannot be estimated: no Fock build in this build");
}

} // namespace qx
