#pragma once
// Empirical London dispersion added to the nuclear repulsion energy at start-up: the choice between
// D2 (own tables), DFT-D3 and D4 from the control-file keywords, the D2 parameters, energy and
// derivatives, and the element lookup that the dispersion codes share.
//
// DFT-D3 and dftd4 are libraries this build does not ship: each is reached through a backend
// interface (dftd3_backend here, dftd4_backend in dispersion_d4.hpp) whose shipped form stops the run
// naming the missing library.
#include "pdummylib/mpiparam.hpp"
#include "utilib/quantity.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct dftd4_backend;

// The atomic number of an element symbol: its first two characters after left-justification, compared
// case-sensitively with the lower-case table (entries 99 and 103-107 "xx", 102 "cb"); 0 when absent.
void elem(std::string_view symbol, std::int64_t& z);

// Whether the control file asks for any dispersion correction; warns when $disp4 and $disp3 are both
// there (D4 wins), on out.
bool usedsp(const vcontrol& kw, std::ostream& out);
// Whether D2 takes the older parameter set: only $olddisp on its own selects it.
bool useolddsp(const vcontrol& kw);

// The global scaling s6 of the D2 pair energies that $disp, $vdwx or $olddisp may give. Published values
// lie between 0.5 and 1.4; a negative one would turn the attraction round. The correction grows with s6:
// at 1e20 water's dispersion and total energies no longer fit their printed fields (asterisks), at 1e308
// the correction is -Infinity and the SCF ends unconverged on it; 1e6 scales water's -3.6e-5 hartree to
// -36 hartree, which every field still holds.
inline const quantity d2_s6_scaling{"s6", number_domain::non_negative().at_most(1.0e6)};

// D2 set-up: per-atom van-der-Waals radii r0 (bohr) and C6 coefficients (hartree bohr^6), damping
// exponent d and s = -s6 for the functional nfun, with the control file's scaling factor; prints the
// parameter block. A run without DFT switches the correction off (s = 0). symbols: 8-character lower-case
// element symbols. r0 and c6 are resized to natoms.
void predsp(const std::vector<std::string>& symbols, std::int64_t natoms, std::vector<double>& r0,
            std::vector<double>& c6, double& d, double& s, std::int64_t ideriv, bool dft, std::int64_t nfun,
            const vcontrol& kw, bool old, std::ostream& out);

// D2 energy and derivatives. xyz: 3 x natoms bohr; charge: nuclear charges (an atom whose charge
// truncates to 0 takes part in no pair). ideriv 0: energy; 1: energy and gradient (3 x natoms);
// 2: energy added to the value passed in, and the Hessian added into the packed lower triangle of 3 x 3
// atom blocks (block (i, k), i >= k, from 9 (i-1) i / 2 + 9 (k-1); entry (a, b) at 3 a + b, a the
// component of atom i). grad and hess may be null when the order does not write them.
void nucdsp(const double* xyz, const double* charge, const double* r0, const double* c6, std::int64_t natoms,
            std::int64_t ideriv, double d, double s, double& energy, double* grad, double* hess, bool old,
            std::ostream& out);

// The DFT-D3 library entry: energy (and a gradient the option text may ask for) of the molecule.
struct dftd3_backend {
    virtual ~dftd3_backend() = default;
    virtual void dftd3(std::int64_t natoms, const double* xyz, const double* charge,
                       const std::vector<std::string>& symbols, const std::string& options, double& energy,
                       double* grad, double* celldev, const std::string& control, bool periodic,
                       const double* cell, const mpiparam& mpinodes) = 0;
    // Whether the library is there; without it refuse() stops the run naming it.
    virtual bool available() const { return true; }
    virtual void refuse() const {}
};
// The backend of this build: DFT-D3 is not part of it, so the first call stops the run.
dftd3_backend& shipped_dftd3();

// The libraries the dispatch may call (tests hand in recording doubles), and whether the functional runs
// through XCFun (D4 then takes the functional's name from there).
struct dispersion_libraries {
    dftd3_backend* d3 = nullptr; // null: the shipped backend
    dftd4_backend* d4 = nullptr;
    bool usexcfun = false;
};

// Stops the run when the correction the control file asks for needs a library the backends lack, with the
// warning of usedsp first when $disp4 and $disp3 are both there; the run start calls it so that a refused
// run leaves the control file as it was.
void refuse_missing_dispersion_library(const vcontrol& kw, std::ostream& out,
                                       const dispersion_libraries& libs = {});

// Runs the requested correction once, prints the three energy lines, returns the dispersion energy in
// edisp and adds it to enuc.
void adddsp(double& enuc, const double* xyz, const double* charge, const std::vector<std::string>& symbols,
            std::int64_t natoms, const vcontrol& kw, const std::string& control, const mpiparam& mpinodes,
            double& edisp, std::int64_t nfun, bool dft, std::ostream& out,
            const dispersion_libraries& libs = {});

} // namespace qx
