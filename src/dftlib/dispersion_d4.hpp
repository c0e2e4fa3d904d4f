#pragma once
// The D4 dispersion driver: builds the dftd4 molecule, picks the damping parameters of the functional in
// use, computes coordination numbers and EEQ charges, the energy and, on request, the gradient, and
// prints the set-up block and the result. Every dftd4 routine is reached through dftd4_backend; the
// backend of this build stops the run, since the library is not part of it.
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

// The dftd4 molecule: coordinates (bohr, 3 x n), atomic numbers and the total charge.
struct d4_molecule {
    std::int64_t n = 0;
    std::vector<double> xyz;
    std::vector<std::int64_t> at;
    double chrg = 0.0;
};

// The dftd4 damping-parameter record, in its order.
struct d4_damping {
    double s6 = -1.0, s8 = -1.0, s10 = 0.0, a1 = -1.0, a2 = -1.0, s9 = 1.0;
    std::int64_t alp = 16;
    double beta = 1.0;
};

// The dftd4 routines the driver calls, with their arguments. The charge model made by
// new_charge_model_2019 stays inside the backend until deallocate_chrg.
struct dftd4_backend {
    virtual ~dftd4_backend() = default;
    virtual void dftd4_header(bool verbose) = 0;
    virtual void d4par(const std::string& func, d4_damping& dparam, std::int64_t lmbd,
                       std::int64_t refqmode) = 0;
    virtual void d4init(const d4_molecule& mol, double g_a, double g_c, std::int64_t refqmode,
                        std::int64_t& ndim) = 0;
    virtual std::string lmbd2string(std::int64_t lmbd) = 0;
    virtual std::string refq2string(std::int64_t refqmode) = 0;
    virtual void prd4ref(const d4_molecule& mol) = 0;
    virtual void dncoord_d4(const d4_molecule& mol, std::vector<double>& covcn,
                            std::vector<double>& dcovcndr) = 0;
    virtual void d4(const d4_molecule& mol, std::int64_t ndim, double wf, double g_a, double g_c,
                    const std::vector<double>& covcn, std::vector<double>& gw,
                    std::vector<double>& c6abns) = 0;
    virtual void new_charge_model_2019(const d4_molecule& mol) = 0;
    virtual void dncoord_erf(const d4_molecule& mol, std::vector<double>& cn, std::vector<double>& dcndr) = 0;
    virtual void eeq_chrgeq(const d4_molecule& mol, const std::vector<double>& cn,
                            const std::vector<double>& dcndr, std::vector<double>& q, double& es,
                            std::vector<double>& cn3, std::vector<double>& dqdr) = 0;
    virtual void mdisp(const d4_molecule& mol, std::int64_t ndim, const std::vector<double>& q, double g_a,
                       double g_c, const std::vector<double>& gw, const std::vector<double>& c6abns,
                       double& molc6, double& molc8, double& molpol, std::vector<double>& aw,
                       std::vector<double>& c6ab) = 0;
    virtual void prmolc6(const d4_molecule& mol, double molc6, double molc8, double molpol,
                         const std::vector<double>& covcn, const std::vector<double>& q,
                         const std::vector<double>& c6ab, const std::vector<double>& alpha) = 0;
    virtual void edisp(const d4_molecule& mol, std::int64_t ndim, const std::vector<double>& q,
                       const d4_damping& dparam, double g_a, double g_c, const std::vector<double>& gw,
                       const std::vector<double>& c6abns, std::int64_t lmbd, double& energy, double& e2,
                       double& e3) = 0;
    virtual void dispgrad(const d4_molecule& mol, std::int64_t ndim, const std::vector<double>& q,
                          const d4_damping& dparam, double wf, double g_a, double g_c,
                          const std::vector<double>& c6abns, std::int64_t lmbd, double* grad, double& eout,
                          const std::vector<double>& dqdr) = 0;
    virtual void deallocate_chrg() = 0;
    // Whether the library is there; without it refuse() stops the run naming it.
    virtual bool available() const { return true; }
    virtual void refuse() const {}
};

// The backend of this build: dftd4 is not part of it, so the first call stops the run.
dftd4_backend& shipped_dftd4();

// A title in a box of the given width: a rule, the centred text between bars, a rule; the rules start
// offset + 1 columns in, the bars at column offset + 1.
void generic_header(std::ostream& out, const std::string& text, std::int64_t width, std::int64_t offset);

// The name D4 picks its damping parameters by: the XCFun functional's name when the functional runs
// through XCFun, else the functional of $dft; "hf" when there is none.
std::string d4_functional_name(bool usexcfun, const std::string& control, const mpiparam& mpinodes,
                               std::ostream& out);

// D4 energy of the molecule (symbols: 8-character element symbols; options: the text after $disp4).
// grad (3 x natoms) is zeroed and filled only when the options contain "grad". celldev, periodic and cell
// are accepted for the shared dispersion call and not used. The set-up and energy lines go to out.
void d4_calculation(std::int64_t natoms, const double* xyz, const double* charge,
                    const std::vector<std::string>& symbols, const std::string& options, double& energy,
                    double* grad, double* celldev, const std::string& control, bool periodic,
                    const double* cell, const mpiparam& mpinodes, std::ostream& out, dftd4_backend& lib,
                    bool usexcfun = false);

} // namespace qx
