// The one-electron step of an orvex run: overlap and one-electron Hamiltonian in the SAO basis.
#include "qvrnix/stages.hpp"

#include "crystlib/pcembed.hpp"
#include "orvexlib/fde_files.hpp"
#include "orvexlib/scf_common.hpp"
#include "relhamlib/relham.hpp"

#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/scratch_files.hpp"

#include <iostream>

namespace qx::orvex {

namespace {

// The quantum nuclei are protons: their kinetic energy over the proton mass, and the classical nuclei
// repel them (the electrons' attraction with the opposite sign). The electrons act on them through the
// coupling the iteration builds. The driver's protocol comes a second time, for the nuclear basis.
void nuclear_oneint(run_context& r, const vcontrol& kw) {
    nuclear_one_electron_step(r.nuc, kw, r.nuc_overlap, r.nuc_hamiltonian, std::cout);
}

// An analysis of orbitals read from file needs the overlap (to orthonormalise them) but not the one-electron
// Hamiltonian, which only a core-Hamiltonian start guess uses; its nuclear-attraction integrals are most of
// this step's cost, so such a run makes H when that guess is made (scf_setup). A run with anything more in
// H, or that prints, writes or iterates with it, makes it here.
bool hamiltonian_later(const run_context& r, const vcontrol& kw) {
    const symoneint_keywords k = symoneint_keywords_from(kw);
    const bool plain = !k.intsdebug_present && !k.rdkh && !k.rx2c && !k.rbss && !k.finnuc && !k.snso &&
                       !k.dump_shjk && !k.embed && !k.printdipint;
    return plain && r.flags.lproper && !r.flags.lneo && r.fields.nfield < 1 && r.fde.ifde == 0 &&
           r.embedding.sites.nsites == 0 && r.calc.ecp.necp == 0 && !r.kw.embed.isread;
}

} // namespace

void oneint_step(run_context& r) {
    if (r.fields.nfield >= 1) {
        r.oneintfile = "oneint";
        std::string path(200, ' ');
        std::int64_t status = 0;
        files(0, "/should not read here/", r.mpinodes, "oneint", path, 0, status);
        if (status == 0) r.oneintfile = path;
    } else {
        r.oneintfile = "/ uninitialized fil1e in orvex /";
    }
    if (r.flags.lprofile) timex("init", "prepare.oneint");
    // the periodic embedding is added below with the other environment terms
    vcontrol kw = r.kw;
    kw.embed.isread = false;
    relham_oneint_services relativistic(r.calc, kw, std::cout);
    // a finite-field run keeps the field-free H and the field operators on file for the loop over the fields
    const std::string field_file(trim_right(r.oneintfile));
    const bool write_file = r.fields.nfield >= 1 && r.mpinodes.master;
    one_electron_step(r.calc, kw, r.enuc, r.overlap, r.hamiltonian, std::cout, &relativistic,
                      hamiltonian_later(r, kw), write_file ? &field_file : nullptr);
    // the environment, terms of the SCF kept apart from H: the embedding sites' potential, the periodic
    // lattice and the frozen-density potential of the other subsystem (the terms add them to H in the
    // order H has always been summed: lattice, frozen density, sites)
    scf::scf_environment& env = r.environment;
    if (r.embedding.sites.nsites > 0) {
        env.sites.assign(r.hamiltonian.size(), 0.0);
        add_site_potential(r.calc, r.embedding.sites, env.sites);
    }
    if (r.kw.embed.isread) {
        const lattice_embedding lattice = lattice_embedding_of(r.calc, r.calc.control, std::cout);
        const calculation& c = r.calc;
        env.lattice = [&c, f = lattice.fields](std::vector<double>& h) { add_lattice_potential(c, f, h); };
        env.lattice_nuclei = lattice.total;
        env.enuc_total += lattice.total;
    }
    // the frozen-density files hold the potential of this subsystem's nuclei and sites (and lattice)
    if (r.fde.ifde >= 2) r.fde.vzj = scf::with_environment(env, r.hamiltonian);
    if (r.fde.ifde == 1 || r.fde.ifde == 2) {
        // the file holds the matrix over the basis functions, H is in SAO blocks
        const scf::fde_ao_transfer files(r.calc);
        std::vector<double> zj(std::size_t(files.ntri_ao()), 0.0);
        fde_zjadd(files.ntri_ao(), zj, r.fde.jzfile, std::cout);
        env.frozen = files.to_sao(zj, 1);
        env.frozen.resize(r.hamiltonian.size(), 0.0);
    }
    if (r.fields.nfield >= 1) r.environment.dipole = field_dipole_integrals(r.calc);
    if (r.flags.lneo) nuclear_oneint(r, kw);
    if (r.flags.lprofile) timex("measure", "prepare.oneint");
}

} // namespace qx::orvex
