// The fixed environment of an SCF run as terms of its iteration: the periodic lattice a cluster is embedded
// in, the frozen-density potential of the other subsystem, the potential of the embedding sites (point
// charges, multipoles, Gaussian charges), a homogeneous electric field and the empirical dispersion
// correction. The run's set-up computes them once. Their operators do not depend on the density: they join
// H once before the first pass, so that the one-electron energy is the trace of one matrix with the density
// and the Fock sets start from that matrix; their constant energies (the sites' and the field's energy with
// the nuclei, the dispersion energy) join the nuclear energy. What the set-up prints of them it prints
// itself.
#include "orvexlib/scf_terms.hpp"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace qx::scf {

// What the set-up found of the environment. Matrices are packed SAO triangles of the run's blocks.
struct scf_environment {
    // the periodic lattice ($embed; empty without): adds its potential into the SAO blocks of the H it is
    // handed; and its energy with the nuclei
    std::function<void(std::vector<double>&)> lattice;
    double lattice_nuclei = 0.0;
    // the frozen-density potential of the other subsystem, read from its file (empty without)
    std::vector<double> frozen;
    // the sites' potential on the electrons (empty without sites) and their energy with the nuclei
    std::vector<double> sites;
    double sites_nuclei = 0.0;
    // the dipole-length matrices x, y, z about the origin (a finite-field run), the field of this SCF run
    // (none in the field-free reference) and its energy with the nuclei
    std::vector<double> dipole;
    bool field_on = false;
    std::array<double, 3> field{};
    double field_nuclei = 0.0;
    bool dispersion = false;
    double edisp = 0.0;
    // The nuclear energy with the constant parts above, summed in the order the set-up prints it: the
    // nuclear energy of the stages that take the Hamiltonian whole (the quantum-nuclei SCF).
    double enuc_total = 0.0;
};

// A fixed potential made apart at set-up (the embedding sites', the other subsystem's frozen density's):
// it joins H, its interaction with the nuclei the nuclear energy.
// v: the potential in the SAO blocks of H as the set-up made it.
class potential_term : public scf_term {
  public:
    potential_term(const std::vector<double>& v, double nuclei);
    void build(scf_pass& /*p*/) override {}
    term_energy energy() const override;
    void add_fixed_one_electron(std::vector<double>& h) const override;

  private:
    std::vector<double> v_;
    double nuclei_;
};

// The periodic lattice: its potential joins H, added into H itself at the term's turn (add), so that its
// charges are summed into each element of H as the set-up summed them; its energy with the nuclei joins
// the nuclear energy.
class lattice_term : public scf_term {
  public:
    lattice_term(std::function<void(std::vector<double>&)> add, double nuclei);
    void build(scf_pass& /*p*/) override {}
    term_energy energy() const override;
    void add_fixed_one_electron(std::vector<double>& h) const override;

  private:
    std::function<void(std::vector<double>&)> add_;
    double nuclei_;
};

// A homogeneous field F: the operator F . r (the dipole-length matrices x, y, z added in turn) joins H,
// the field's energy with the nuclei the nuclear energy.
class field_term : public scf_term {
  public:
    field_term(const std::vector<double>& dipole, const std::array<double, 3>& field, double nuclei);
    void build(scf_pass& /*p*/) override {}
    term_energy energy() const override;
    void add_fixed_one_electron(std::vector<double>& h) const override;

  private:
    std::vector<double> dipole_;
    std::array<double, 3> field_;
    double nuclei_;
};

// The field of a finite-field run on quantum nuclei (the electrons' part is their field_term): its
// potential on a unit positive charge, -F . r, joins the nuclei's H. Their dipole-length matrices come
// from the nuclear basis nuc, taken to its blocks by builder.
class nuclear_field_term : public scf_term {
  public:
    nuclear_field_term(const calculation& nuc, const fock_builder& builder, const std::array<double, 3>& field)
        : nuc_(nuc), builder_(builder), field_(field) {}
    void build(scf_pass& /*p*/) override {}
    void add_fixed_one_electron(std::vector<double>& h) const override;

  private:
    const calculation& nuc_;
    const fock_builder& builder_;
    std::array<double, 3> field_;
};

// The empirical dispersion correction: a nuclear energy only, with nothing in the Fock sets.
class dispersion_term : public scf_term {
  public:
    explicit dispersion_term(double edisp) : edisp_(edisp) {}
    void build(scf_pass& /*p*/) override {}
    term_energy energy() const override {
        term_energy e;
        e.nuclear = edisp_;
        return e;
    }

  private:
    double edisp_;
};

// The environment's terms of a run: the lattice, the frozen-density potential, the dispersion correction,
// the sites, the field. H takes the operators in this order, as the set-up has summed them, and the
// nuclear energy the constants (the lattice's with the nuclear repulsion, then the dispersion energy, the
// sites', the field's).
std::vector<std::unique_ptr<scf_term>> external_terms(const scf_environment& env);

// H with the lattice's, the frozen density's and the sites' potential in the order of the terms, for the
// stages that take the Hamiltonian whole (the core-Hamiltonian start guess, the frozen-density files).
std::vector<double> with_environment(const scf_environment& env, const std::vector<double>& h);

} // namespace qx::scf
