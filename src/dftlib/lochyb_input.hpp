#pragma once
// The settings of local hybrid functionals (the local mixing function, the semi-local exchange and
// correlation, the calibration and its damping, the B95 parameters, the density level the functional
// needs, the junction thresholds of the seminumerical exchange), the self-interaction-corrected
// correlation they may use, and the readers of their $dft lines and of the custom global hybrid line.
// Filled once during the DFT input step, read-only afterwards.
#include "dftlib/dftpar.hpp"
#include "pdummylib/mpiparam.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace qx::lhinp {

struct type_lochyb {
    std::int64_t ilmf = -1, iexfun = -1, icofun = -1, icalib = 0;
    std::int64_t sthre = 20, dthre = 20;
    double wnlexc = 1.0, wnlcor = 1.0;
    std::array<double, 5> lamda{};
    std::array<double, 5> pcalib{};
    std::int64_t idamp = -1;
    std::array<double, 5> pdamp{};
    bool comlmf = false;
    std::int64_t dftlvl = 1;
    double css = 0.038, copp = 0.0031;
};

struct type_sicc {
    std::int64_t rstype = -1;
    double mue = 0.0;
    std::int64_t ilmf = -1;
    bool comlmf = false;
    std::array<double, 5> lamda{};
};

// The module variables.
type_lochyb& lochyb();
type_sicc& sicc();
bool& lhlock();

// Defaults; the junction thresholds depend on the program (6 for the SCF and gradient programs, 8 for
// the excited-state program, 20 otherwise). pcalib keeps its values.
void def_lochyb(std::string_view program);
void def_sicc();

// A predefined local hybrid by name, with its name line; another name stops the run.
void predef_lochybs(std::string_view name, std::ostream& out);

// One left-justified $dft line; nfun is the functional number in force (21: custom local hybrid).
void rdlochyb(std::string_view line, std::int64_t nfun);

// The readers of the pieces of a definition (texts as they follow their keyword).
void rdlmf(std::string_view text, std::int64_t& ilmf, bool& comlmf, std::array<double, 5>& lamda,
           std::int64_t& dftlvl);
void rdgauge(std::string_view text, std::int64_t& icalib, std::int64_t& idamp, std::array<double, 5>& pcalib,
             std::array<double, 5>& pdamp, std::int64_t& dftlvl);
void rdsicc(std::string_view text, type_sicc& s, std::int64_t& dftlvl);
void rdlhb95(std::string_view text, double& css, double& copp);
void rdhybrid(std::string_view text, std::int64_t& ihybx, std::int64_t& ihybc, double& whybx, double& whybc,
              double& hfxhyb, std::int64_t& level);

// The settings from the root to every process of a parallel run (lhlock stays).
void mpi_bcast_lochyb(type_lochyb& l, const mpiparam& mpinodes);
void mpi_bcast_sicc(type_sicc& s, const mpiparam& mpinodes);

// The printouts at the end of the DFT input step, with their completeness checks.
void print_lochyb(std::int64_t nfun, std::ostream& out);
void print_custhyb(std::int64_t ihybc, std::int64_t ihybx, double whybc, double whybx, double hfxhyb,
                   std::ostream& out);
void debug_write_lochyb(const type_lochyb& l, std::ostream& out);

} // namespace qx::lhinp
