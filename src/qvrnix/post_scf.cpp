// The end of an orvex run: the SCF step (the orbitals read are the converged ones in an analysis-only
// run), the property analysis, the HOMO-LUMO check, the releases, the removal of the work files and the
// common end that every road of the run reaches.
#include "qvrnix/stages.hpp"

#include "anelixlib/dpt.hpp"
#include "anelixlib/fanal.hpp"
#include "calculation/calculation.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "orvexlib/fde_data.hpp"
#include "orvexlib/fields_response.hpp"
#include "orvexlib/molekel.hpp"
#include "orvexlib/neo_scf.hpp"
#include "orvexlib/scf_driver.hpp"
#include "orvexlib/scf_fields.hpp"
#include "symlib/saoao_tran.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/aufbau_gap.hpp"
#include "utilmod/quivr_setup.hpp"
#include "utilmod/rohf_input.hpp"

#include <cmath>
#include <iostream>

namespace qx::orvex {

// What the electronic SCF and the one with quantum nuclei take alike from the run context.
template <class args> static void electronic_scf_args(args& a, run_context& r) {
    a.calc = &r.calc;
    a.overlap = &r.overlap;
    a.hamiltonian = &r.hamiltonian;
    a.shifts = &r.shifts;
    a.options = &r.options;
    a.kw = &r.kw;
    a.mpinodes = &r.mpinodes;
    a.thresholds = &r.thresholds;
    a.nshls = r.sizes.nshtype;
    a.nset = r.sizes.noccol;
    a.uhf = r.flags.luhf;
    a.cofock = r.flags.lcofock;
    a.lenergy = r.flags.lenergy;
    a.timing = r.flags.lprofile;
    a.enuc = r.enuc;
    a.dampstart = r.start.dampstart;
    a.dampmin = r.start.dampmin;
    a.dampstep = r.start.dampstep;
    a.startkind = r.start.lhcoreguess;
    a.dumpsw = r.start.lnewstart;
    a.scftol = r.scftol;
    a.dlnconv = r.conv.dlnconv;
    a.dlnstep = r.conv.dlnstep;
    a.iscfconv = r.conv.iscfconv;
    a.denconv = r.denconv > 0.0 ? r.denconv : 0.0;
    a.nincore = r.nincore;
    a.intfil = &r.intfiles[0];
    a.intbuf = &r.intbuf;
    a.control = r.calc.control;
    a.title = r.title;
    a.mofmt = r.flags.mofmt;
    a.unform = r.mosbinary;
    a.out = &std::cout;
}

// What the electrons of either SCF take of their environment: polarizable embedding, frozen-density
// embedding, COSMO with the point charges of the embedding sites as charges the segments see (external
// receives them).
static void electronic_environment(scf::scf_args& a, run_context& r, std::vector<double>& external) {
    a.rohf = &r.rohf;
    a.work_files = &r.work_files;
    a.spintau = r.flags.spintau;
    a.irest = r.irest;
    a.dft = &r.dft;
    if (r.embedding.polarizable) a.pe = &r.embedding.pe;
    a.fde = &r.fde;
    a.environment = &r.environment;
    if (r.kw.cosmo.value) {
        a.cosmo = &r.cosmo;
        a.cosmo_arrays = &r.cosmo_arrays;
        const auto& sites = r.embedding.sites;
        for (std::int64_t i = 1; i <= sites.nsites; ++i)
            external.insert(external.end(),
                            {sites.xyz[std::size_t(3 * (i - 1))], sites.xyz[std::size_t(3 * (i - 1) + 1)],
                             sites.xyz[std::size_t(3 * (i - 1) + 2)], sites.moment(i, 1)});
        a.cosmo_external = &external;
    }
}

// The SCF with quantum nuclei: electrons and nuclei iterated together, the electrons with the
// environment of the electronic SCF, the nuclei in the field of field run ifield (0: none).
static double run_neoscf(run_context& r, std::int64_t ifield) {
    scf::scf_args ea;
    electronic_scf_args(ea, r);
    std::vector<double> external;
    electronic_environment(ea, r, external);
    neo_scf_args a;
    electronic_scf_args(a, r);
    a.electronic = &ea;
    a.fde = &r.fde;
    a.nuc = &r.nuc;
    a.nuc_overlap = &r.nuc_overlap;
    a.nuc_hamiltonian = &r.nuc_hamiltonian;
    a.nuc_shifts = &r.nuc_shifts;
    a.files = &r.neo_files;
    a.nucuhf = r.flags.lnucuhf;
    if (ifield >= 1) a.field = {r.fields.e(1, ifield), r.fields.e(2, ifield), r.fields.e(3, ifield)};
    if (r.statistics.stream.is_open()) a.energy_log = &r.statistics.stream;
    neoscf(a);
    r.start.dampstart = a.dampstart;
    r.flags.iconv = a.iconv;
    return a.energy;
}

// One SCF calculation of the field loop, with everything the run context holds for it.
static double run_scf(run_context& r, std::int64_t ifield) {
    if (r.flags.lneo) {
        // The iteration with quantum nuclei has no exchange-correlation step: its Fock matrix and energy
        // would be those of Hartree-Fock whatever the functional.
        if (r.flags.ldft || r.kw.dft.isread) {
            quit("Kohn-Sham runs with quantum nuclei ($nucorb with $dft) are refused: the nuclear-electronic "
                 "SCF has no exchange-correlation step");
        }
        return run_neoscf(r, ifield);
    }
    scf::scf_args a;
    electronic_scf_args(a, r);
    std::vector<double> external;
    electronic_environment(a, r, external);
    scf::scf(a);
    r.start.dampstart = a.dampstart;
    r.start.dampmin = a.dampmin;
    r.start.dampstep = a.dampstep;
    r.flags.iconv = a.iconv;
    return a.energy;
}

// The statistics file is closed once its last writer, the field-free SCF, is done.
static void close_statistics(run_context& r) {
    close_statistics_file(r.statistics);
    r.flags.statunit = 0;
}

void scf_step(run_context& r) {
    if (r.flags.lproper) {
        r.flags.iconv = 1;
        close_statistics(r);
        return;
    }
    // the energy of every field run made, for the finite-field analysis at the end of the run
    r.field_energies.assign(std::size_t(r.fields.nfield + 1), 0.0);
    r.field_runs_made.assign(r.field_energies.size(), false);
    for (std::int64_t ifield = r.start.first_field; ifield <= r.fields.nfield; ++ifield) {
        if (r.kw.cosmo.value && r.fields.nfield >= 1) {
            cosmo_module::set_no_oc(r.cosmo, true);
            std::cout << fstr("(/,a,/)", " COSMO: no outlying charge correction for field calc.");
        }
        if (ifield >= 1) {
            scf::symmoffel_args f;
            f.ifield = ifield;
            f.field = {r.fields.e(1, ifield), r.fields.e(2, ifield), r.fields.e(3, ifield)};
            f.geofield = r.fields.geofld;
            scf::sao_blocks b;
            b.n = r.calc.nsao;
            b.deg.assign(r.calc.group.irdim.begin(), r.calc.group.irdim.begin() + std::int64_t(b.n.size()));
            b.labels = r.calc.irreps;
            f.blocks = &b;
            f.oneint = r.oneintfile;
            f.control = r.calc.control;
            f.uhf = r.flags.luhf;
            f.unform = r.mosbinary;
            f.reducible_pairs = r.calc.group.iepair != 0;
            f.nocc = r.nocc;
            f.add_field = false;
            scf::symmoffel(f, r.hamiltonian, r.overlap, r.calc.alpha.coef, r.calc.alpha.energy,
                           r.calc.beta.coef, r.calc.beta.energy, r.mpinodes, std::cout);
            r.start.lnewstart = r.fields.geofld ? 1 : 0;
            if (!r.fields.geofld) r.thresholds.incore = 0;
            r.start.dampstart = r.start.saved_dampstart;
            r.scftol = r.start.saved_scftol;
            // the field and its energy with the nuclei are the field term's
            const structure& mol = r.calc.mol;
            scf::scf_environment& env = r.environment;
            env.field_on = true;
            env.field = f.field;
            env.field_nuclei =
                repfld(mol.natoms, mol.charge.data(), mol.xyz.data(), f.field[0], f.field[1], f.field[2]);
            std::cout << fstr("(/,a,g20.12,/)",
                              " nuclear repulsion energy  :", env.enuc_total + env.field_nuclei);
        }
        if (r.flags.lprofile) timex("init", "orvex.scf");
        r.field_energies[std::size_t(ifield)] = run_scf(r, ifield);
        r.field_runs_made[std::size_t(ifield)] = true;
        if (r.flags.lprofile) timex("measure", "orvex.scf");
        if (ifield == 0) close_statistics(r);
    }
    close_statistics(r);
}

// The Molekel file of a restricted run: the orbitals as read, over the run's own basis (cobas under cofock).
static void write_molekel_file(const run_context& r) {
    const calculation& c = r.calc;
    mkl_out_args a;
    a.mol = &c.mol;
    if (c.ecp.necp > 0) a.ncore = c.ecp.ncore;
    a.bas = &c.view;
    a.saoao = {c.sao.saoao.coef, c.sao.saoao.ient, c.sao.saoao.nent_};
    a.coef = c.alpha.coef.data();
    a.eig = c.alpha.energy.data();
    a.nmo = c.nsao;
    a.ndim = c.group.irdim;
    a.ndim.resize(c.nsao.size(), 1);
    std::size_t slot = 0;
    double electrons = 0.0, unpaired = 0.0;
    for (const std::int64_t m : c.nsao) {
        std::int64_t doubly = 0;
        for (std::int64_t k = 0; k < m; ++k, ++slot) {
            const double na = c.occ.alpha[slot], nb = c.occ.beta[slot];
            if (na > 1.0 - 1e-8 && nb > 1.0 - 1e-8) ++doubly;
            electrons += double(c.occ.degeneracy[slot]) * (na + nb);
            unpaired += double(c.occ.degeneracy[slot]) * std::abs(na - nb);
        }
        a.nocc.push_back(doubly);
    }
    double nuclear = 0.0;
    for (std::int64_t i = 0; i < c.mol.natoms; ++i)
        nuclear += c.mol.charge[std::size_t(i)];
    a.charge = std::llround(nuclear - electrons);
    a.multiplicity = std::llround(unpaired) + 1;
    mkl_out(a, std::cout);
}

void post_scf(run_context& r) {
    calculation& c = r.calc;
    const run_sizes& z = r.sizes;
    const bool master = r.mpinodes.master;
    if (r.flags.lprofile) timex("init", "orvex.postscf");

    if (master && (z.nshtype == 1 || r.flags.luhf)) {
        fanal_input in;
        // With a relativistic decoupling in the Hamiltonian the first-order corrections make no sense.
        in.analysis_skip_flags[skip_mvd] = r.kw.rx2c.value || r.kw.rbss.value || r.kw.rdkh.isset;
        in.natural_orbitals = r.kw.natural_orbitals.isread;
        in.embed = r.kw.embed.isread;
        in.wfn = r.kw.wfn.value;
        in.polarizable = r.embedding.polarizable;
        in.sites = to_multmom_set(r.embedding.sites);
        // Quantum nuclei carry their charge in the nuclear density, not at a point nucleus.
        if (r.flags.lneo) in.quantum_nuclei = &r.nuc;
        in.quantum_nuclei_iterated = !r.flags.lproper;
        fanal(c, in, std::cout);
    }
    if (r.kw.dpt.value) {
        dpt_input in;
        in.uhf = r.flags.luhf;
        in.restricted_open = !(z.nshtype == 1 || r.flags.luhf);
        if (in.restricted_open && z.noccol >= 2)
            in.high_spin = high_spin_couplings(r.rohf, c.occ.table.data() + z.nmo, z.nmo);
        in.finnuc = r.kw.finnuc.value;
        in.nprocs = r.mpinodes.nprocs;
        if (r.scftol > 0.0) in.thrint = r.scftol;
        dptdrv(c, in, std::cout);
    }
    if (r.kw.mkl.value && master && !r.flags.luhf) write_molekel_file(r);

    if (master) {
        // The gap check counts an orbital as occupied by its electrons of either kind of shell.
        std::vector<double> occ(std::size_t(z.nmot), 0.0);
        const auto& t = c.occ.table;
        for (std::int64_t i = 0; i < z.nmo; ++i) {
            if (r.flags.luhf) {
                occ[std::size_t(i)] = t[std::size_t(i)];
                occ[std::size_t(z.nmo + i)] = t[std::size_t(z.nmo + i)];
            } else {
                for (std::int64_t k = 0; k < z.noccol; ++k)
                    occ[std::size_t(i)] += t[std::size_t(k * z.nmo + i)];
            }
        }
        chkgap(r.flags.luhf, c.alpha.energy.data(), r.flags.luhf ? c.beta.energy.data() : nullptr, z.nmo,
               z.nmot, occ.data(), 6, std::cout);
    }

    // The SAO-AO records are released here and once more with the rest of the run's arrays below; the
    // release leaves an empty record, so the second one does nothing.
    saoao_tran::deallocate_saoaotran(c.sao.saoao);
    if (r.kw.cosmo.value) {
        cosmo_module::cosmo_clean(r.cosmo, r.cosmo_arrays);
        if (master) cosmo_module::cosmo_clean_amat_files(r.cosmo);
    }

    c.alpha = {};
    c.beta = {};
    c.occ.table.clear();
    r.overlap.clear();
    r.hamiltonian.clear();
    saoao_tran::deallocate_saoaotran(c.sao.saoao);
    type_scfflags::deallocate_scforbitalshift(r.shifts);
    r.bounds.clear();
    r.work.clear();
    r.nuc_work.clear();
    // the embedding matrices have been written by the SCF and its virial analysis
    fde_data::deallocate_fde(r.fde);

    if (r.flags.iconv == 1) remove_work_files(r);
    type_intfil::deallocate_intfil(r.intfiles[0]);
    // the finite-field dipole and polarizability replace what the analysis of the last field run wrote
    if (r.fields.nfield > 0 && master)
        prtfld(r.fields, r.field_energies, r.field_runs_made, c.mol, r.flags.lenergy, c.control, program_name,
               std::cout, std::cout);
}

void remove_work_files(const run_context& r) {
    const bool master = r.mpinodes.master;
    if (r.flags.lneo) {
        neormscfl(r.fields.nfield >= 1 ? 1 : 0, r.oneintfile, master, r.intfiles[0], r.options.errvec,
                  r.flags.iosys, neo_work_units, r.neo_files, r.options.maxiter);
    } else {
        rmscfl(r.fields.nfield, r.oneintfile, master, r.intfiles[0], r.options.errvec, r.flags.iosys,
               density_work_unit, fock_work_unit, r.work_files, r.options.maxiter);
    }
}

std::string closing_line(const run_context& r) {
    if (r.flags.iconv != 1 && !r.flags.lproper)
        return std::string(" ") + program_name + " ended without convergence";
    return std::string(" ") + program_name + " ended normally";
}

int exit_status(const run_context& r) {
    return r.flags.iconv != 1 && !r.flags.lproper ? 2 : 0;
}

int run_end(run_context& r) {
    if (r.flags.lprofile) {
        timex("measure", "orvex.postscf");
        timex("measure", "orvex.total");
        timex("display_all", program_name);
    }
    // a run that stopped before the SCF step still has it open
    close_statistics(r);
    if (r.flags.iconv != 1 && !r.flags.lproper)
        std::cout << fstr("(/,3a,/)", " ATTENTION: ", program_name, " did not converge! ");
    r.flags.marker = true;
    quivr_end(pad_to(program_name, 80), r.control, r.mpinodes, r.kw, r.start_cpu, r.start_wall,
              r.flags.marker, r.flags.statrun);
    if (r.mpinodes.master) std::cout << closing_line(r) << std::endl;
    return exit_status(r);
}

} // namespace qx::orvex
