#pragma once
// Fermi smearing ($fermi) as a term of the electrons: after every orbital update from the second pass on
// it occupies the new orbitals at the pass's temperature (written to the control file, the orbital
// shifts of the next update adjusted), and the -T*S of the occupations a pass's density was made with
// joins the totals the output shows (and the final energy), never those compared from pass to pass.
#include "orvexlib/scf_iteration.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilmod/fon.hpp"
#include "utilmod/orbital_shifts.hpp"

#include <string>

namespace qx::scf {

class smearing_term : public scf_term {
  public:
    // f: the smearing's settings and state (off until the control file asks for it); k: the kind it
    // occupies; shifts: the shifts its orbital updates use
    smearing_term(fon& f, particle_kind& k, scforbitalshift& shifts, std::string control, const mpiparam& mp)
        : f_(f), k_(k), shifts_(shifts), control_(std::move(control)), mp_(mp) {}
    void build(scf_pass& /*p*/) override {}
    term_energy energy() const override { return {0.0, 0.0, 0.0, 0.0, entropy_term() ? f_.mts : 0.0}; }
    std::string lines(const scf_pass& p) const override;
    line_place place() const override { return line_place::smearing; }
    void after_orbital_update(const scf_pass& p, std::ostream& out) override;

  private:
    bool entropy_term() const { return f_.on && f_.addts; }
    fon& f_;
    particle_kind& k_;
    scforbitalshift& shifts_;
    std::string control_;
    const mpiparam& mp_;
};

} // namespace qx::scf
