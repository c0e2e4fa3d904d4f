#pragma once
// The settings of a relativistic one-electron Hamiltonian, read from the keyword table with the checks
// and protocol lines of the option stage.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace qx {

struct vcontrol;

enum class rel_method : std::int64_t { x2c = 1, bss = 2, dkh = 3 };

struct rel_settings {
    std::int64_t dkh_order = 4;
    bool x2c = false, bss = false;
    std::int64_t paramtype = 1; // 1 OPT, 2 EXP, 3 SQR, 4 MCW, 5 CAY
    bool olddkh = false;
    bool finnuc = false;
    bool snso = false;
    std::int64_t snsopara = 0;
    bool symmetry = false; // symmetry blocking
    bool local = false;
    std::int64_t local_scheme = 0; // 0 DLU, 1 DLH
    bool two_component = false;
    double speed_of_light = 137.035999074;
    // X2C before BSS, DKH otherwise.
    rel_method method() const { return x2c ? rel_method::x2c : bss ? rel_method::bss : rel_method::dkh; }
};

// The three-letter code of a DKH parametrisation ("OPT" also for any value outside 2..5).
std::string dkh_param_code(std::int64_t paramtype);

// Reads the relativistic keywords of v, prints the option lines and the integral header on out and returns
// the settings. nirrep: irreducible representations of the run (one switches symmetry blocking off);
// two_component: the caller's switch. Conflicting or impossible options stop the run.
rel_settings rel_options(const vcontrol& v, std::int64_t nirrep, bool two_component, std::ostream& out);

} // namespace qx
