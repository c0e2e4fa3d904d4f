#pragma once
// The program's side of the XCFun library: the one XCFun functional object of a run, its recorded name,
// exact-exchange share and range-separation parameter, and the set-up from a predefined name or from a
// component line of a self-defined functional. The library's own calls go through one backend interface.
// This build has no XCFun: the shipped backend refuses, and the catalogue stops every functional that
// would need it before anything is set up. Tests install a recording backend to check the set-up logic.
#include "dftlib/dftpar.hpp"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace qx::xcfun {

// XCFun's variable sets of the two evaluation modes
inline constexpr int xc_a_b_gaa_gab_gbb = 6;
inline constexpr int xc_a_b_gaa_gab_gbb_taua_taub = 13;

// The library calls the binding makes (XC_NEW_FUNCTIONAL, XC_FREE_FUNCTIONAL, XC_SET, XC_EVAL_SETUP,
// XC_OUTPUT_LENGTH, XCFUN_VERSION, XCFUN_SPLASH).
class backend {
public:
    virtual ~backend() = default;
    // false when the library is missing: every caller refuses before it reaches the other calls
    virtual bool available() const = 0;
    virtual std::int64_t new_functional() = 0;
    virtual void free_functional(std::int64_t id) = 0;
    virtual int set(std::int64_t id, std::string_view name, double weight) = 0;
    virtual int eval_setup(std::int64_t id, int vars, int mode, std::int64_t order) = 0;
    virtual std::int64_t output_length(std::int64_t id) = 0;
    virtual double version() = 0;
    virtual std::string splash() = 0;
    // XC_EVAL of the dispatchers: the prepared functional on npts points; in holds the variables of each
    // point one after the other, out receives output_length values per point. Refuses unless overridden.
    virtual void eval(std::int64_t id, std::int64_t npts, const double* in, double* out);
};

// The backend in use; the shipped one refuses. set_backend(nullptr) restores it.
backend& current_backend();
void set_backend(backend* b);

// The module variables of the binding, static for the run.
struct module_state {
    std::int64_t xcfunid = -1; // handle of the functional object, -1 = none
    std::int64_t xcorder = 0;  // derivative order given to the evaluation set-up
    std::int64_t xcnout = 0;   // output length of the configured evaluation
    std::string xcname;        // recorded name (80 characters at most)
    double xcmu = 0.0;         // range-separation parameter of a self-defined functional
    double xchfx = 0.0;        // exact-exchange share of a self-defined functional
};
module_state& state();

// Forget the functional object (the next xcfun_init creates a new one), as the DFT input driver and
// get_functional do before they call the catalogue.
void reset_handle(dftpar& d);

// XCFUN_INIT: creates or extends the functional object from a predefined name or from a component text
// "name weight"; sets nout, handle (also d.xcfun_handle) and, for predefined names, mode; sets d.usexcfun.
void xcfun_init(std::string_view name, std::int64_t& nout, std::int64_t& handle, std::int64_t& mode, dftpar& d,
                std::ostream& out);

// XCFUN_EXCHANGE and XCFUN_RANGESEP: store the value when given, return the stored one.
double xcfun_exchange(std::optional<double> value = std::nullopt);
double xcfun_rangesep(std::optional<double> value = std::nullopt);
// XCFUN_GETFUNCNAME: the recorded name, blank-padded to 80 characters.
std::string xcfun_getfuncname();

} // namespace qx::xcfun
