#pragma once
// The settings of a Kohn-Sham run: the functional and how it is evaluated, the grid sizes and types,
// the quadrature thresholds and the per-atom grid data derived from them. The DFT input driver fills the
// record once at set-up; afterwards the grid builders, the exchange-correlation drivers and kernels, the
// Fock build and the dispersion set-up only read it. The main routine owns it for the whole run.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xc_func_type; // libxc's functional object

namespace qx {

// An initialised libxc functional (spin-polarised); frees itself when the last holder lets go.
using libxc_handle = std::shared_ptr<xc_func_type>;

struct dftpar {
    // ---- functional
    std::string functional;  // keyword; "b-p" when the input names none
    bool dft = false;        // DFT run switched on
    bool islda = false, isgga = false, ishyb = false, ismgga = false, islochyb = false, isrsh = false;
    std::int64_t nfun = 0;   // internal functional number, 0 = none chosen yet
    double hfscal = 0.2;     // exact-exchange share A of b3-lyp_own (nfun 13) and of the custom hybrid (20)
    double bscal = 1.0;      // Becke-88 share B of b3-lyp_own
    std::int64_t hybx = -1;  // custom hybrid exchange kind: 0 none, 1 slater, 2 becke, 3 pbe, 4 tpss, 5 lb94
    std::int64_t hybc = -1;  // custom hybrid correlation kind (0 none, 1 vwn, 2 lyp, 3 p86, 4 pbe, 5 tpss,
                             // 6 pw92, 7 sic-pw92, 8 sic-vwn, 9 b95)
    double hybnlx = 1.0, hybnlc = 1.0, hybhfx = 0.0;

    // ---- libxc and XCFun
    std::int64_t nlibxc = 1;                 // libxc functionals combined, 1 to 4
    std::array<std::int32_t, 4> libxcid{};   // their identifiers
    std::array<libxc_handle, 4> libxcfun{};  // initialised objects, one per identifier (XC_POLARIZED)
    libxc_handle libxcinfo;                  // information of functional 1 (the object of libxcid[0])
    bool libxcadd = false;                   // further libxc functionals were added to the first
    bool libxcrsh = false;                   // range-separated libxc hybrid with a fixed exchange factor
    bool uselibxc = false;
    bool usexcfun = false;
    std::int64_t xcfun_handle = -1;          // -1 = none

    // ---- thresholds
    double dgrenze = 1e-12, qgrenze = 1e-12, fgrenze = 1e-10;
    double sgrenze = 1e-8; // min(10^-(scfconv+2), 1e-8), set by the input driver
    double fcut = 1e-14;
    double symblk1 = 0.001, symblk2 = 0.001;
    double thresdist = 10000.0;

    // ---- grid settings
    std::int64_t gridsize = 3;
    bool mgrid = true;
    std::int64_t gridtype = 3;
    std::int64_t radsize = -9;
    std::int64_t radtyp = 2, radpar = 7;
    std::int64_t ntheta = 0, nphi = 0;
    bool lobatto = false;
    std::int64_t nkk = 3;
    std::int64_t batchsize = 100;
    std::int64_t fullshell = 0;
    std::int64_t diffuse = 0;
    double rmap = 1.0;
    bool rmapset = false;
    bool atomrad = false;
    std::int64_t nlgridsize = 2;
    bool gridorder = true, gridordset = false;
    bool rhoset = false;
    std::int64_t rhostart = 50, rhostop = 200;
    bool weightder = false;
    bool testinteg = false;
    std::int64_t dftdebug = 0;
    bool dummygrid = false;

    // ---- nonlocal (VV10) correlation, switched on at start-up
    bool donl = false;   // energy of the converged density only
    bool doscnl = false; // potential in every SCF iteration as well
    bool atijnl = false; // atom-pair analysis of the energy
    double nlb = 0.0;    // VV10 parameter b of the functional (0 stands for 5.9)

    // ---- derived grid data (input driver)
    std::array<std::int64_t, 9> nsphpts{50, 110, 194, 302, 434, 590, 974, 1202, 2000};
    std::int64_t ngrdat = 0;                 // symmetry-distinct grid atoms ("integration cells")
    std::vector<std::int64_t> nrad, isph, npts; // per grid atom (npts 0 beyond ngrdat up to natoms)
    std::vector<double> rscal;
    std::vector<std::int64_t> nlnrad, nlisph;   // nonlocal grid
    std::int64_t ntotpts = 0, maxpts = 0;
    bool mgriduse = false;

    // ---- per-element radius tables (by nuclear charge 1..103; index 0 unused): three radial scaling
    // sets chosen by gridtype, the fourth table and its square root
    std::array<std::vector<double>, 5> radtab;
};

} // namespace qx
