#pragma once
// The integral-file table of the semi-direct Fock build: which files hold the integral batches, on which
// units, how large they are and under which names.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::type_intfil {

inline constexpr std::size_t fname_width = 200;
inline constexpr std::size_t ftype_width = 8;

struct intfil {
    std::int64_t rawio = 0;  // 0 record files, 1 raw files
    std::int64_t intmod = 1; // 1 open and close by name, else connected beforehand and only rewound
    std::int64_t mxunit = 0; // capacity of the arrays
    std::int64_t nunit = 0;  // files in use
    std::int64_t totkb = 0;  // total file space in kbyte
    std::int64_t nwritten = 0;
    std::int64_t lastfile = 0;
    std::vector<std::int64_t> unit; // 1 .. mxunit, stored from index 0
    std::vector<std::int64_t> size;
    std::vector<std::string> fname; // 200 characters each
    std::vector<std::string> ftype; // 8 characters each
};

// Allocates the four arrays with n entries (a negative n gives 0) in their uninitialised state; rawio
// and intmod stay as they were.
void allocate_intfil(intfil& table, std::int64_t n);
// Frees the arrays and clears the counts; mxunit, rawio and intmod stay.
void deallocate_intfil(intfil& table);

} // namespace qx::type_intfil

namespace qx {
using type_intfil::intfil;
}
