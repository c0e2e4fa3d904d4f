#pragma once
// The contributions of one SCF pass to the Fock matrices and the energy, each behind the same small
// interface: given the pass's densities a term adds to the Fock sets and returns its energy parts and the
// lines the iteration output shows of them, computed apart from the printing. The iteration asks its
// terms; which terms a run has is decided once, when the run is set up.
//
// A Fock set of the pass is assembled in three layers, always in this order:
//   F = (h + one-electron operators) + s2e * (two-particle parts) + response operators,
// s2e being the first-pass damping of a start without start vectors. The induced dipoles of polarizable
// embedding act as a one-electron operator, J/K and the exchange-correlation matrices are two-particle
// parts, the operator of the COSMO screening charges (not incremental, never damped) a response.
#include "cosmolib/dophi.hpp"
#include "orvexlib/scf_common.hpp"
#include "orvexlib/scf_dft_step.hpp"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qx::scf {

// The energies of the pass that the run's rules keep: the total (without the energies only shown), the
// one- and two-particle energies of the first kind, its one-particle energy of the pass before and the
// fall of the total.
struct pass_energies {
    double etot = 0.0, e1 = 0.0, e2 = 0.0, e1_prev = 0.0, de = 0.0;
};

// What a pass hands its terms: the density sets (nsets of ntri; UHF total and spin), the difference
// densities of the incremental build, the two-particle sets g of the pass (the J/K term fills them, later
// terms may add to them), the integral threshold (-ln) and the pass.
struct scf_pass {
    i64 n = 0;
    bool master = true;
    bool timing = false; // the run's timers of the steps
    bool uhf = false;
    i64 nshls = 1, nsets = 1, ntri = 0;
    double tlog = 0.0;
    const std::vector<double>* dens = nullptr;
    const std::vector<double>* ddens = nullptr;
    std::vector<double>* g = nullptr;
    // the pass is the last (converged, or the iteration limit is one pass); converged: its convergence test
    // was met
    bool final_pass = false, converged = false;
    // the energies of the pass, once the run's rules have them
    pass_energies energies;
};

// The energy parts a term returns: `external` joins the one-electron energy (dielectric, polarisation),
// `xc` the two-electron energy (exchange-correlation), `nuclear` the nuclear energy (the environment's
// constants: its interaction with the nuclei, dispersion; see scf_terms::nuclear_energy). `setup` is a
// constant the nuclear energy holds that the total leaves out again (the set-up polarisation term of
// embedding sites read from a potential file). `shown` joins only the totals the output shows and the
// run's final energy: the energies compared from pass to pass stay without it (with it in one total and
// not in the next their changes would never fall).
struct term_energy {
    double external = 0.0, xc = 0.0, nuclear = 0.0, setup = 0.0, shown = 0.0;
};

// Where a term's lines stand among the lines of the pass (terms of one place in the order of their steps):
// the exchange-correlation energies, the frozen density's Coulomb energy, the -T*S of the smearing, the
// frozen density's kinetic energy, the dielectric energy, the polarisation energy.
enum class line_place {
    none,
    exchange_correlation,
    frozen_density,
    smearing,
    frozen_density_kinetic,
    dielectric,
    polarisation
};

// Lines of the iteration output and their place.
struct placed_text {
    line_place place = line_place::none;
    std::string text;
};

class scf_term {
  public:
    virtual ~scf_term() = default;
    // The pass's own quantities from its densities (and the two-particle sets it may add to).
    virtual void build(scf_pass& p) = 0;
    virtual term_energy energy() const { return {}; }
    // A density-independent one-electron operator, added once to H before the first pass: the passes'
    // one-electron energy and their Fock sets take it with H, as one matrix.
    virtual void add_fixed_one_electron(std::vector<double>& /*h*/) const {}
    // The three layers of the Fock sets (nsets of ntri in fock).
    virtual void add_one_electron(std::vector<double>& /*h*/) const {}
    virtual void add_two_particle(const scf_pass& /*p*/, std::vector<double>& /*fock*/,
                                  double /*s2e*/) const {}
    virtual void add_response(const scf_pass& /*p*/, std::vector<double>& /*fock*/) const {}
    // The term's lines of the iteration output of the pass, and where they stand.
    virtual std::string lines(const scf_pass& /*p*/) const { return {}; }
    virtual line_place place() const { return line_place::none; }
    // All the term's lines of the pass with their places; a term whose lines stand at more than one place
    // gives them here.
    virtual std::vector<placed_text> placed_lines(const scf_pass& p) const {
        if (place() == line_place::none) return {};
        return {{place(), lines(p)}};
    }
    // A converged pass, right after its convergence test: the change of the two-electron energy that a
    // final evaluation brings (it joins the pass's energies before they are shown).
    virtual double after_convergence(const scf_pass& /*p*/, std::ostream& /*out*/) { return 0.0; }
    // The last pass, after the convergence test (files of the converged state).
    virtual void last_pass(const scf_pass& /*p*/, std::ostream& /*out*/) {}
    // The new orbitals of an unconverged pass, after their orbital-energy change is shown.
    virtual void after_orbital_update(const scf_pass& /*p*/, std::ostream& /*out*/) {}
    // The exchange part alone of the term's operator for the SAO density sets dens, in k (false: the
    // term has none).
    virtual bool exchange_part(const scf_pass& /*p*/, const std::vector<double>& /*dens*/,
                               std::vector<double>& /*k*/) const {
        return false;
    }
    // The end of the run: with the final energy, and after the virial step with the kinetic-energy matrix.
    virtual void finish(const scf_pass& /*p*/, double /*energy*/) {}
    virtual void after_virial(const std::vector<double>& /*kinetic*/, std::ostream& /*out*/) const {}
    // The term's closing lines with the final energy, after the run's orbitals are written and printed.
    virtual void end_report(const scf_pass& /*p*/, double /*energy*/) const {}
};

// Two-electron J/K: the incremental build on the difference densities and the difference-Fock step that
// completes it from the stored increments. J and K come from the builder apart and are combined here with
// the run's exchange factor and open-shell couplings; open shells (ROHF) get the closed-shell part less
// their own exchange part.
class jk_term : public scf_term {
  public:
    // own_build off: the kind has no two-particle interaction of its own (a single quantum nucleus), its
    // increments are zero
    // scratch: the file that holds the pass's increment while the stored ones are summed (none: memory)
    jk_term(fock_builder& builder, diffden_settings& dd, i64 ifock, bool own_build = true,
            std::string scratch = {}, jk_coupling coupling = {})
        : builder_(builder), dd_(dd), ifock_(ifock), own_build_(own_build), scratch_(std::move(scratch)),
          coupling_(coupling) {}
    void build(scf_pass& p) override;
    void add_two_particle(const scf_pass& p, std::vector<double>& fock, double s2e) const override;
    bool exchange_part(const scf_pass& p, const std::vector<double>& dens,
                       std::vector<double>& k) const override;
    // The full G of densities dens without the histories (the term's energy is 1/2 tr D G).
    std::vector<double> full(const std::vector<double>& dens, i64 kind, double tlog, bool timing = false);
    static i64 build_kind(bool uhf, i64 nshls) { return uhf ? 1 : (nshls > 1 ? 2 : 0); }

  private:
    fock_builder& builder_;
    diffden_settings& dd_;
    i64 ifock_;
    bool own_build_;
    std::string scratch_;
    jk_coupling coupling_;
};

// Exchange-correlation on the molecular grid (with the nonlocal correlation and the local hybrids of the
// run's functional): Exc of the pass and its matrices; after convergence the final grid.
class xc_term : public scf_term {
  public:
    // With the overlap (packed SAO blocks of one partner) and its blocks, every evaluation weighs the
    // grid's electron number against the electrons the density holds: the converged density's count on
    // the final grid stops the run where they part, a pass before it only where the grid plainly misses
    // the molecule (a smaller departure is a warning under the pass); without, the density is taken as it
    // comes (a probe density of no definite charge).
    xc_term(dft_step& xc, const fock_builder& builder, const std::vector<double>* overlap = nullptr,
            const sao_blocks* blocks = nullptr)
        : xc_(xc), builder_(builder), overlap_(overlap), blocks_(blocks) {}
    void build(scf_pass& p) override;
    term_energy energy() const override { return {0.0, exc_}; }
    void add_two_particle(const scf_pass& p, std::vector<double>& fock, double s2e) const override;
    std::string lines(const scf_pass& p) const override;
    line_place place() const override { return line_place::exchange_correlation; }
    double after_convergence(const scf_pass& p, std::ostream& out) override;
    const std::vector<double>& matrix() const { return vxc_; }
    dft_step& step() { return xc_; }

  private:
    // Weighs the grid's N of the last evaluation against the electron number of dens (converged: the
    // density of the final energy): stops the run, or keeps the warning of the pass.
    void check_electrons(const double* dens, const char* grid, bool converged);
    std::string electron_count_text(double ne, double tol, const char* grid) const;
    dft_step& xc_;
    const fock_builder& builder_;
    const std::vector<double>* overlap_;
    const sao_blocks* blocks_;
    std::vector<double> vxc_;
    double exc_ = 0.0;
    std::string warning_; // the electron-count warning of the pass, shown under its lines
    std::string final_warning_; // the final grid's count, parted below the stop
    bool warned_ = false;
};

// COSMO: the screening charges of the pass's density, their dielectric energy and operator; at the end
// the outlying-charge correction and files of the converged state, and the result block of every run.
class cosmo_term : public scf_term {
  public:
    cosmo_term(const calculation& c, cosmo::scf_step& step, cosmo_module::cosmo_data& data,
               cosmo_module::cosmo_arrays& arrays, bool timing)
        : c_(c), step_(step), data_(data), arrays_(arrays), timing_(timing) {}
    void build(scf_pass& p) override;
    term_energy energy() const override { return {ediel_, 0.0}; }
    void add_response(const scf_pass& p, std::vector<double>& fock) const override;
    std::string lines(const scf_pass& p) const override;
    line_place place() const override { return line_place::dielectric; }
    void finish(const scf_pass& p, double energy) override;
    void end_report(const scf_pass& p, double energy) const override;

  private:
    const calculation& c_;
    cosmo::scf_step& step_;
    cosmo_module::cosmo_data& data_;
    cosmo_module::cosmo_arrays& arrays_;
    bool timing_;
    std::vector<double> v_;
    double ediel_ = 0.0;
};

// Polarizable embedding: the induced dipoles' response to the total density, their one-electron operator
// and the polarisation energy.
class pe_term : public scf_term {
  public:
    pe_term(embedding_step& embed, const fock_builder& builder) : embed_(embed), builder_(builder) {}
    void build(scf_pass& p) override { vind_ = &embed_.induced_operator(builder_, *p.dens); }
    term_energy energy() const override {
        return {embed_.polarisation_energy(), 0.0, 0.0, embed_.setup_polarisation(), 0.0};
    }
    void add_one_electron(std::vector<double>& h) const override;
    std::string lines(const scf_pass& p) const override;
    line_place place() const override { return line_place::polarisation; }

  private:
    embedding_step& embed_;
    const fock_builder& builder_;
    const std::vector<double>* vind_ = nullptr;
};

// Frozen-density embedding: the stored KXC matrix added to the pass's G (on the master), its energy lines
// (from G as the term leaves it: terms after it may add more) and the KXC and ZJ file pairs of the write
// modes. xc: the run's exchange-correlation term (null in a Hartree-Fock run), whose matrices join the
// KXC pair.
class fde_term : public scf_term {
  public:
    fde_term(embedding_step& embed, const xc_term* xc) : embed_(embed), xc_(xc) {}
    void build(scf_pass& p) override;
    // the Coulomb energy at its place, the kinetic energy of a kinetic-energy functional at its own
    std::string lines(const scf_pass& p) const override;
    line_place place() const override { return line_place::frozen_density; }
    std::vector<placed_text> placed_lines(const scf_pass& p) const override;
    void last_pass(const scf_pass& p, std::ostream& out) override;
    void after_virial(const std::vector<double>& kinetic, std::ostream& out) const override {
        embed_.write_zj(kinetic, out);
    }

  private:
    embedding_step& embed_;
    const xc_term* xc_;
    std::vector<double> g_;
};

// The kinetic-energy functional of frozen-density embedding, on the grid of the pass's XC step (it comes
// after the exchange-correlation term); its potential does not enter the run's own Fock matrix.
class fde_kinetic_term : public scf_term {
  public:
    fde_kinetic_term(embedding_step& embed, xc_term& xc, const fock_builder& builder)
        : embed_(embed), xc_(xc), builder_(builder) {}
    void build(scf_pass& p) override {
        if (p.master) embed_.kinetic_pass(xc_.step(), builder_, *p.dens, double(p.n));
    }

  private:
    embedding_step& embed_;
    xc_term& xc_;
    const fock_builder& builder_;
};

// The terms of one kind in the order of their steps within a pass; their lines stand in the order of
// their places.
struct scf_terms {
    std::vector<std::unique_ptr<scf_term>> owned;
    std::vector<scf_term*> steps;
    // The term as the next step (kept here, or by the caller), returned.
    scf_term* add(std::unique_ptr<scf_term> t);
    scf_term* add(scf_term& t);
    // the terms' lines of the pass, in the order of their places
    std::string pass_lines(const scf_pass& p) const;
    // the sums of the external, exchange-correlation, set-up and shown parts
    term_energy energy() const;
    // enuc with the terms' nuclear parts added one after the other in the order of the steps
    double nuclear_energy(double enuc) const;
};

} // namespace qx::scf
