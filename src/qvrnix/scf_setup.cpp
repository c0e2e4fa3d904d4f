// SCF options, work files and orbital storage of an orvex run, its start orbitals and the damping of the
// SCF iteration.
#include "qvrnix/stages.hpp"

#include "orvexlib/orbital_work.hpp"
#include "orvexlib/restart_request.hpp"
#include "pdummylib/smpi.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"
#include "utilmod/orbital_shifts.hpp"
#include "utilmod/packed_index.hpp"
#include "utilmod/start_guess.hpp"
#include "utilmod/start_orbitals.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace qx::orvex {

namespace {

// The orbital work arrays: the electrons' and, in a nuclear-electronic run, the quantum nuclei's, whose
// SAO-matrix term never counts for less than 800 elements.
void make_work_arrays(run_context& r) {
    const run_sizes& z = r.sizes;
    const orbital_work_sizes el{z.nifod,   z.nmocoef, z.nmocoeft, z.nsaotri, z.nsaotrit,
                                z.nshtype, z.nsaomax, z.nbfao,    z.nshpair};
    const orbital_work_layout w = orbital_work(el, 0, r.mpinodes.parallel, r.mpinodes.master);
    r.work_block = w.start;
    r.work.assign(std::size_t(w.length), 0.0);
    if (!r.flags.lneo) return;
    const calculation& n = r.nuc;
    std::vector<std::int64_t> dims;
    for (const auto& sh : n.view.shells)
        dims.push_back(sh.cartesian_size());
    std::vector<std::int64_t> ifo(std::size_t(n.bas.nbfao + 1), 0);
    setifo(ifo.data(), dims);
    orbital_work_sizes nz;
    nz.nifod = ifo.back() * z.nshtypenuc;
    for (std::int64_t k : n.nsao)
        nz.nmocoef += k * k;
    nz.nsaotri = n.nsao_packed;
    const std::int64_t spins = r.flags.lnucuhf ? 2 : 1;
    nz.nmocoeft = spins * nz.nmocoef;
    nz.nsaotrit = spins * nz.nsaotri;
    nz.nshtype = z.nshtypenuc;
    nz.nsaomax = n.nsao.empty() ? 0 : *std::max_element(n.nsao.begin(), n.nsao.end());
    nz.nbfao = n.bas.nbfao;
    nz.nshpair = n.bas.nshell * (n.bas.nshell + 1) / 2;
    const orbital_work_layout wn = orbital_work(nz, 800, r.mpinodes.parallel, r.mpinodes.master);
    r.nuc_work_block = wn.start;
    r.nuc_work.assign(std::size_t(wn.length), 0.0);
}

void start_orbitals(run_context& r) {
    calculation& c = r.calc;
    const run_sizes& z = r.sizes;
    moget_args a;
    a.parmode = 2;
    a.restart = r.irest;
    a.profile = r.flags.lprofile;
    a.unit = 0;
    a.control = c.control;
    a.nwosu = z.nmocoef;
    a.nwomo = z.nmo;
    a.irr.labels = c.irreps;
    a.irr.nsao = c.nsao;
    a.nocc = r.nocc;
    a.deg.assign(c.group.irdim.begin(), c.group.irdim.begin() + z.nirrep);
    a.reducible_pairs = c.group.iepair != 0;
    a.uhf = r.flags.luhf;
    a.firstorder = r.options.firstorder != 0;
    a.unform = r.mosbinary;
    a.skiportho = r.no_ortho;
    a.motz_override = r.options.startvec_waiver;
    a.s = r.overlap.data();
    // the core-Hamiltonian guess sees the environment, which the SCF adds as terms
    const std::vector<double> h = scf::with_environment(r.environment, r.hamiltonian);
    a.h = h.empty() ? nullptr : h.data();
    // an analysis-only run leaves H to the core guess (oneint_step)
    if (!a.h)
        a.make_h = [&r] {
            r.hamiltonian = one_electron(r.calc, "core");
            return r.hamiltonian.data();
        };
    a.occ = c.occ.table.data();
    a.ntot = z.nmo;
    a.default_format = r.flags.mofmt;
    moget_result m;
    moget(r.mpinodes, a, m, std::cout);
    r.start.lhcoreguess = m.inone != 0 ? 1 : 0;
    r.start.mogetstat = m.avail;
    c.alpha.coef = std::move(m.coef_a);
    c.alpha.energy = std::move(m.eig_a);
    if (r.flags.luhf) {
        c.beta.coef = std::move(m.coef_b);
        c.beta.energy = std::move(m.eig_b);
    } else {
        c.beta = {};
    }
}

// The quantum nuclei start from the core-Hamiltonian guess, alpha and beta alike when unrestricted.
void nuclear_start_orbitals(run_context& r) {
    calculation& n = r.nuc;
    std::int64_t nsq = 0;
    for (std::int64_t k : n.nsao) nsq += k * k;
    // the MO debug level of $scfdebug shows the core-Hamiltonian eigenvalues of each spin
    const auto guess = [&](mo_set& mo) {
        mo.coef.assign(std::size_t(nsq), 0.0);
        mo.energy.assign(std::size_t(n.nsao_total), 0.0);
        hcore(r.options.modebug, n.irreps, n.nsao, mo.coef.data(), mo.energy.data(), r.nuc_overlap.data(),
              r.nuc_hamiltonian.data(), -1, r.mpinodes, std::cout);
    };
    guess(n.alpha);
    if (r.flags.lnucuhf)
        guess(n.beta);
    else
        n.beta = {};
}

} // namespace

bool scf_setup(run_context& r) {
    const run_sizes& z = r.sizes;
    diffden_settings& dd = electronic_diffden();
    dd.maxlin = 20;
    nuclear_diffden().maxlin = 20;
    nuclear_diffden().nlin = 0;
    r.options.mofmtout = r.flags.mofmtout;
    scfopt(r.calc.control, r.conv.iscfconv, r.flags.ldft, r.flags.mofmt, r.kw, r.mpinodes, dd, r.options);
    fde_scf_check(r.fde.ifde, r.mpinodes.parallel, r.flags.ldft, r.dft.par.ismgga, r.dft.par.ishyb, dd);
    r.flags.mofmtout = r.options.mofmtout;
    r.flags.lastdiag = r.options.lastdiag;

    if (r.flags.lneo) {
        if (r.mpinodes.master)
            neoorvexil(true, neo_work_units, r.neo_files, r.options.maxiter, r.options.debug, r.options.errvec);
    } else if (r.mpinodes.master) {
        orvexil(true, density_work_unit, fock_work_unit, r.work_files, r.options.maxiter, r.options.debug,
                r.options.errvec);
    }
    // $restart twoint: the first build reads the integral files of an earlier run (checked against this run
    // before they are used)
    if (r.thresholds.reuse_twoint == 1) {
        r.thresholds.rec.reuse = 1;
        r.thresholds.rec.state = 0;
    }
    if (r.mpinodes.master)
        rdcore(z.nshtype, r.nincore, r.kw, r.thresholds.rec, r.mpinodes.parallel, dd.nlin, std::cout);
    if (r.mpinodes.nprocs >= 2) smpi::smpi_bcast_0d_integer(r.nincore, 1, r.mpinodes);
    // The integral files of the semi-direct Fock builds belong to the SCF road: an analysis of orbitals
    // read from file builds no Fock matrix, so it neither reports nor checks $scfintunit.
    if (!r.flags.lproper) {
        type_intfil::intfil& files = r.intfiles[0];
        files.intmod = r.flags.iosys;
        type_intbuf::allocate_intbuf(r.intbuf, intbuf_words);
        r.intbuf.out = &std::cout;
        initio(files, 0, 0, r.intbuf.maxbuf, r.intbuf.len, r.control, r.mpinodes, std::cout);
        r.intbuf.file = 0;
    }

    make_work_arrays(r);
    r.mosbinary = r.kw.mosbinary.value;
    r.no_ortho = r.kw.no_ortho.value;
    if (r.mpinodes.master)
        std::cout << fstr("(a,/)", r.mosbinary ? "  MOs are in binary format ( .bin)!"
                                               : "  MOs are in ASCII format !");

    start_orbitals(r);
    if (r.flags.lneo) nuclear_start_orbitals(r);
    if (r.flags.lprofile) timex("measure", "orvex.prepare");
    if (r.start.mogetstat == -1) {
        // The diagram-only road skips the post-SCF steps; the work files opened above hold nothing a later
        // run could use, so they go here rather than stay behind in the directory.
        remove_work_files(r);
        return false;
    }
    check_orbital_energy_input(r);

    start_state& s = r.start;
    if (r.flags.ldft) {
        s.dampstart = 0.7;
        s.dampmin = 0.05;
        s.dampstep = 0.05;
    } else {
        s.dampstart = scf_damping_start.default_value();
        s.dampmin = scf_damping_min.default_value();
        s.dampstep = scf_damping_step.default_value();
        const auto& mol = r.calc.mol;
        std::vector<std::int64_t> core(std::size_t(mol.natoms), 0);
        for (std::size_t a = 0; a < core.size() && a < r.calc.ecp.ncore.size(); ++a)
            core[a] = r.calc.ecp.ncore[a];
        mkdamp(s.dampstart, std::span<const double>(mol.charge.data(), std::size_t(mol.natoms)), core,
               mol.natoms, z.nshtype - 1, s.istartkind == 0 ? 1 : 0, s.lhcoreguess);
    }
    rddamp(r.calc.control, r.mpinodes, s.dampstart, s.dampmin, s.dampstep);
    s.lnewstart = r.flags.lcofock ? 0 : 1;
    if (r.flags.lcofock) r.options.maxscfit = 1;
    s.saved_dampstart = s.dampstart;
    s.saved_scftol = r.scftol;
    s.first_field = r.fields.geofld ? 1 : 0;
    return true;
}

} // namespace qx::orvex
