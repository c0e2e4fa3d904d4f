/*
 * Sizes an ECP-parameter record for n centres with lmax + 1 block rows each and nterm terms, and
 * resets its counters and arrays to zero.
 */
#include "ecplib/ecp_param.hpp"

namespace qx {

void type_ecp::allocate_ecpparam(ecpparam& rec, std::int64_t n, std::int64_t lmax, std::int64_t nterm) {
    rec.mxcentre = n;
    rec.mxl = lmax;
    rec.mxterm = nterm;
    rec.ncentre = 0;
    rec.nblkmax = 0;
    rec.catom.assign(n, 0);
    rec.clmax.assign(n, 0);
    rec.cblkstart.assign(n, 0);
    rec.cfirst.assign((lmax + 1) * n, 0);
    rec.clast.assign((lmax + 1) * n, 0);
    rec.tpow.assign(nterm, 0);
    rec.tcoef.assign(nterm, 0.0);
    rec.texp.assign(nterm, 0.0);
}

} // namespace qx
