#pragma once
// The electron-nucleus Coulomb coupling of the nuclear-electronic SCF as a term of the shared iteration.
// One build of the pass contracts the mixed shell quartets with both difference densities (the
// electrons' part -J_e[dDn] from the nuclear one, the nuclei's -J_n[dDe] from the electronic one),
// completes each part from its own history with the weights of the density history it was built from,
// and adds each kind's part to that kind's two-particle sets, so that the Fock sets and the energy traces
// see G + V. The term enters the electrons' term list (its build does the work) and, through
// nuclear_side(), the nuclei's (which adds their part). Its energy, tr(De Ve) = tr(Dn Vn), is split by the
// nuclear-electronic energy into the electrons' and the nuclei's half.
#include "orvexlib/scf_iteration.hpp"
#include "orvexlib/scf_terms.hpp"
#include "utilmod/shells.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace qx::scf {

class neo_coupling_term : public scf_term {
  public:
    // units_e, units_n: the open history files of the electrons' and of the nuclei's part.
    neo_coupling_term(particle_kind& el, particle_kind& nu, fock_builder& build_e, fock_builder& build_n,
                      const basis_view& view_e, const basis_view& view_n, i64 unit_e, i64 unit_n)
        : el_(el), nu_(nu), build_e_(build_e), build_n_(build_n), view_e_(view_e), view_n_(view_n),
          unit_e_(unit_e), unit_n_(unit_n), nuclear_(*this) {}
    void build(scf_pass& p) override;
    scf_term& nuclear_side() { return nuclear_; }
    // The stream of the mixed build's protocol and the cpu time at the end of the last build of the run;
    // the protocol of a pass follows those of the electronic and the nuclear build, so it is held until
    // the nuclei's side has run.
    void set_protocol(std::ostream& out, double& cpu_last) {
        protocol_ = &out;
        cpu_last_ = &cpu_last;
    }
    // The coupling of the densities de, dn themselves (no history): the electrons' and the nuclei's
    // part, packed SAO sets as the densities.
    struct parts {
        std::vector<double> e, n;
    };
    parts full(const std::vector<double>& de, const std::vector<double>& dn, double tlog);

  private:
    // the nuclei's face: their part joins their two-particle sets after their own build
    class nuclear_face : public scf_term {
      public:
        explicit nuclear_face(neo_coupling_term& t) : t_(t) {}
        void build(scf_pass& p) override;

      private:
        neo_coupling_term& t_;
    };
    void contract(const std::vector<double>& de, const std::vector<double>& dn, double tlog, double* ve,
                  double* vn);

    particle_kind &el_, &nu_;
    fock_builder &build_e_, &build_n_;
    const basis_view &view_e_, &view_n_;
    i64 unit_e_, unit_n_;
    nuclear_face nuclear_;
    std::vector<double> pairmax_e_,
        pairmax_n_; // the largest density per shell pair, as the quartets leave it
    std::ostream* protocol_ = nullptr;
    double* cpu_last_ = nullptr;
    std::string held_; // the protocol of the pass's mixed build, not yet written
};

} // namespace qx::scf
