#pragma once
// The COSMO parameters of solvprep: taken over from an old $cosmo group, edited in the parameter menu and
// written as the new $cosmo group. A setting reaches the group only when its set flag is on, so that the
// COSMO set-up applies its own default to everything else.
#include "cosmolib/cosmo_quantities.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace qx::solvprep {

// Positions of the set flags (the order of the group's lines).
enum cosmo_flag : std::size_t {
    f_epsilon,
    f_nppa,
    f_nspa,
    f_disex,
    f_rsolv,
    f_routf,
    f_cavity,
    f_amat,
    f_phsran,
    f_ampran,
    f_refind,
    f_use_old_amat,
    f_allocate_nps,
    f_nofast,
    f_cosmorel,
    n_cosmo_flags
};

// The values the menu shows as defaults and restores with "d".
struct cosmo_defaults {
    std::int64_t nppa = cosmo::nppa.default_count(), nspa = cosmo::nspa.default_count();
    double disex = cosmo::disex.default_value(), routf = cosmo::routf.default_value();
    std::string cavity = "closed";
    std::string amat = "amat.cosmo";
};

struct cosmo_settings {
    double epsilon = 0.0;
    std::int64_t nppa = cosmo::nppa.default_count(), nspa = cosmo::nspa.default_count();
    double disex = cosmo::disex.default_value();
    double rsolv = 0.0; // bohr
    double routf = cosmo::routf.default_value();
    std::string cavity = "closed";   // six characters
    std::string amat = "amat.cosmo"; // 80 characters as answered
    double phsran = cosmo::phsran.default_value(), ampran = cosmo::ampran.default_value(), refind = 0.0;
    std::int64_t allocate_nps = -1;
    std::string lr_switch; // "nofast" when the linear-response terms are off
    std::string cosmorel;  // the whole cosmorel line
    std::array<bool, n_cosmo_flags> set{};
};

// Reads the $cosmo group of the open control file on unit (the caller knows it is there).
void readcosmo(std::int64_t unit, cosmo_settings& s);
// The parameter menu on the terminal; hydrogen tells whether the molecule has a hydrogen atom.
void setcosmo(const cosmo_defaults& d, bool hydrogen, cosmo_settings& s);
// The new $cosmo group; screening is (eps - 1)/(eps + 0.5), or 1 without a dielectric constant.
std::string writcosmo(double screening, const cosmo_settings& s);

} // namespace qx::solvprep
