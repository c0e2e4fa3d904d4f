/*
 * Supplies the -T*S output line while the entropy term is active and, from the second pass on,
 * hands the pass energies, occupations and orbital shifts to fon_update; both work on the shared
 * smearing state f_.
 */
#include "orvexlib/scf_smearing.hpp"

#include "utilib/fortran_format.hpp"

namespace qx::scf {

std::string smearing_term::lines(const scf_pass& /*p*/) const {
    return entropy_term() ? fstr("(26x,a,g19.12)", "-T*S from Fermi:", f_.mts) : std::string();
}

void smearing_term::after_orbital_update(const scf_pass& p, std::ostream& out) {
    if (!f_.on || p.n <= 1) return;
    const pass_energies& e = p.energies;
    fon_counts fc;
    fon_update(f_, e.de, e.e1, e.e1_prev, k_.ea().data(), k_.eb().data(), k_.twospin, 1.0e-6, fc,
               k_.occ().data(), k_.twospin ? 2 : k_.nshls, shifts_, k_.b.n, k_.b.deg, k_.b.labels, control_,
               mp_, out);
}

} // namespace qx::scf
