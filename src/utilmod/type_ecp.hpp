#pragma once
// Effective core potentials: which atom carries which ECP, and the parameter records (scalar and
// spin-orbit) whose terms of all ECPs share one set of arrays. ifirst/ilast are (mxl + 1) x mxecp,
// column-major, 1-based: element (b, k) at (k - 1) * (mxl + 1) + b - 1.
#include "pdummylib/mpiparam.hpp"
#include "utilmod/sys_struct.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

namespace type_ecp {

struct ecpparam {
    std::int64_t necp = 0, mxecp = 0, mxl = 0, mxterm = 0, nblkmax = 0;
    std::vector<std::int64_t> nterm, nblk, naux, ifirst, ilast, npow;
    std::vector<double> coef, alpha;
    bool allocated = false;
};

struct ecp_record {
    std::int64_t natoms = 0, necp = 0;
    std::vector<std::int64_t> iecp, ncore;
    std::vector<std::string> ecpname;
    ecpparam ecp, ecpso;
    bool allocated = false;
};

void allocate_ecp(std::int64_t n, ecp_record& r);
void deallocate_ecp(ecp_record& r);
void mpi_bcast_ecp(ecp_record& r, const mpiparam& mpinodes);
std::int64_t sizeof_ecp(const ecp_record& r);
void allocate_ecpparam(ecpparam& p, std::int64_t n, std::int64_t lmax, std::int64_t nterm);
void deallocate_ecpparam(ecpparam& p);
void mpi_bcast_ecpparam(ecpparam& p, const mpiparam& mpinodes);
std::int64_t sizeof_ecpparam(const ecpparam& p);

// The third record of the module: three counts and four arrays sized by them (pairs of the first
// count, two arrays of the third, one of the second). Only its allocation and release exist.
struct ecpform {
    std::int64_t n1 = 0, n2 = 0, n3 = 0;
    std::vector<double> pairs, third_a, third_b, second;
};
void allocate_ecpform(ecpform& f, std::int64_t n1, std::int64_t n2, std::int64_t n3);
void deallocate_ecpform(ecpform& f);

} // namespace type_ecp

// ECP nicknames of $atoms into the record (iecp, necp, ecpname).
void rdecp(std::string_view cntrl, const mpiparam& mpinodes, type_ecp::ecp_record& r, const structure& s);
// Reads one ECP data block from unit into ECP k (from 1) of the scalar and spin-orbit records.
// status 1 read, -1 otherwise.
void rdecpparam(std::int64_t unit, std::int64_t k, type_ecp::ecpparam& sc, type_ecp::ecpparam& so,
                std::int64_t& ncore, std::int64_t& status, bool drop_s, std::ostream& out);
// Writes the scalar part of ECP k (nblk blocks; block 1 the local part) to unit.
void wrecp(std::int64_t unit, std::int64_t nblk, const type_ecp::ecpparam& p, std::int64_t k);
void wrecp_so(std::int64_t unit, std::int64_t nblk, const type_ecp::ecpparam& p, std::int64_t k);

} // namespace qx
