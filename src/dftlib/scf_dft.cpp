/*
 * Carries one DFT step from densities to energies and, when asked, the XC matrix. prepare_dft_grid
 * must run first, because build_dft_grid relies on the sizes and pointers it stores; scf_dft then
 * builds points when the caller's flag is 0 and packs pointers to densities, matrix and grid for
 * the chosen driver. Results return through the same scf_dft_args, and the nonlocal part runs last
 * because it continues from the semi-local energy held there. dfterg is separate: it takes
 * finished energy parts and updates the history between passes.
 */
#include "dftlib/scf_dft.hpp"
#include "dftlib/run_stream.hpp"

#include "algebralib/lapack.hpp"
#include "dftlib/lochyb_driver.hpp"
#include "dftlib/lochyb_input.hpp"
#include "dftlib/nonlocal_driver.hpp"
#include "dftlib/pardft.hpp"
#include "dftlib/xc_twocomp.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

void timer(bool on, const char* opt, const char* name) {
    if (on) timex(opt, name);
}

// idamax returns a 1-based position, hence the -1: for {0.1, -3.0} it gives 2 and the result is
// 3.0. An empty density yields 0.
double dmax_of(const double* d, i64 n) {
    return n > 0 ? std::abs(d[zu(idamax(n, d, 1) - 1)]) : 0.0;
}

} // namespace

// The result borrows the caller's arrays and owns none of them. Both triangles lie back to back in
// dens: with nbf = 3 each has 6 elements, so the second density starts at index 6.
xc_driver_args step_driver_args(const scf_dft_args& a, i64 matrix, bool incremental) {
    const dftpar& par = a.dft->par;
    const i64 nbf = a.shells->nbf, ntri = nbf * (nbf + 1) / 2;
    const dftgrid& g = a.grid->grid;
    xc_driver_args x;
    set_functional(x, par);
    x.shells = a.shells;
    x.dens1 = a.dens;
    x.dens2 = a.open_shell ? a.dens + ntri : nullptr;
    x.fmat = a.fmat;
    // This view points into the grid's vectors, which build_dft_grid reassigns, so the arguments
    // must be formed after the build and not kept across another one.
    x.grid = {g.xyz.data(), g.w.data(), i64(g.nptcls.size()), g.nptcls.data(), g.npts};
    x.nspin = a.open_shell ? 2 : 1;
    x.potential = matrix;
    x.print = a.print;
    x.idens = 1;
    x.dmax1 = dmax_of(a.dens, ntri);
    x.dmax2 = a.open_shell ? dmax_of(a.dens + ntri, ntri) : 0.0;
    x.screen_x = a.screen_x;
    x.incremental = incremental;
    x.accumulate = a.keep;
    x.unit_dens = a.unit_dens;
    x.unit_oper = a.unit_oper;
    x.icount = a.icount;
    x.weights = a.weights;
    x.debug = par.dftdebug > 0;
    x.out = a.out;
    return x;
}

// The meta-GGA flag is tested before the GGA flag, so it wins if both are set. Whatever carries
// neither flag runs as LDA, so the caller has to rule out unknown types first, as scf_dft does.
void run_xc_driver(const dftpar& par, xc_driver_args& x) {
    if (par.ismgga) {
        xcmrhf(x);
    } else if (par.isgga) {
        xcrhf(x);
    } else {
        xcurhf(x);
    }
}

namespace {

// One pass of the driver of the functional's family over the current grid.
void integrate(scf_dft_args& a, i64 matrix, bool incremental) {
    xc_driver_args x = step_driver_args(a, matrix, incremental);
    run_xc_driver(a.dft->par, x);
    a.exc = x.exc;
    a.ex = x.ex;
    a.ec = x.ec;
    a.elec_a = x.elec_a;
    a.elec_b = x.elec_b;
    a.rhov = x.rhov;
}

// One pass of the local-hybrid driver.
void integrate_lochyb(scf_dft_args& a) {
    // Incremental mode is off here whatever the step asks for. The kernel sums live for this one
    // pass, and ex, ec and rhov of the step are left as they were.
    xc_driver_args x = step_driver_args(a, a.matrix, false);
    xclhyb_sums sums;
    xclhyb(x, lochyb_pairs(a), sums, a.timing);
    a.exc = x.exc;
    a.elec_a = x.elec_a;
    a.elec_b = x.elec_b;
}

// The VV10 correction on the NL grid (built on first use), added to the XC energy; with the matrix
// switch on its potential goes into the XC matrix as well.
void nonlocal_correlation(scf_dft_args& a) {
    if (a.nl_grid == nullptr || a.nl_grid_built == nullptr)
        quit("nonlocal correlation without its grid <scf_dft>");
    // Needed although scf_dft also builds this grid: the task route returns before that block, and
    // a correction switched on after the molecular grid was built would find no points either.
    if (*a.nl_grid_built == 0) {
        build_nl_grid(*a.nl_grid, *a.grid, *a.dft, handed_or_run_stream(a.out));
        *a.nl_grid_built = 1;
    }
    // Formed for the densities, spin count, density maximum and batch size; its molecular grid is
    // not used, as the NL grid takes its place below.
    const xc_driver_args x = step_driver_args(a, a.matrix, false);
    const dftgrid& g = a.nl_grid->grid;
    nl_driver_args n;
    n.par = &a.dft->par;
    n.shells = a.shells;
    n.dens1 = x.dens1;
    n.dens2 = x.dens2;
    n.nspin = x.nspin;
    n.idens = x.idens;
    n.dmax1 = x.dmax1;
    n.grid = {g.xyz.data(), g.w.data(), i64(g.nptcls.size()), g.nptcls.data(), g.npts};
    n.batch = x.batch;
    n.screen_x = a.screen_x;
    n.matrix = a.matrix;
    n.fmat = a.fmat;
    n.timing = a.timing;
    n.debug = a.dft->par.dftdebug > 0;
    n.out = a.out;
    // The driver starts from the semi-local energy, so the value copied back is the total XC
    // energy, with enl as its separate share.
    n.exc = a.exc;
    xcrhf_nl1(n);
    a.exc = n.exc;
    a.enl = n.enl;
}

// The VV10 correction after the semi-local pass: every pass of a $doscnl run, and a $donl run from its
// energy-only evaluation on; the two-component step has none.
void add_nonlocal(scf_dft_args& a, std::ostream& out) {
    // The switch is set through the caller's pointer, so it stays on for later passes, including
    // those that build the matrix.
    if (a.donl && a.matrix == 0 && a.doscnl) *a.doscnl = true;
    if (a.doscnl && *a.doscnl && !a.two_component) {
        out << " Now starting to calculate the NL part itself...\n";
        nonlocal_correlation(a);
    }
}

// One pass of the two-component loop of the functional's family over the current grid.
void integrate_2c(scf_dft_args& a, bool incremental) {
    // The m_x and m_y densities are needed in each two-component pass, their potential matrices
    // only when the matrix is built.
    if (a.dens_xy == nullptr || (a.matrix == 1 && a.fmat_xy == nullptr))
        quit("Two-component DFT step without the m_x and m_y matrices in <scf_dft>!");
    const dftpar& par = a.dft->par;
    const i64 nbf = a.shells->nbf, ntri = nbf * (nbf + 1) / 2;
    const dftgrid& g = a.grid->grid;
    xc2c_args x;
    x.par = &par;
    x.shells = a.shells;
    x.pn = a.dens;
    x.pz = a.dens + ntri;
    x.px = a.dens_xy;
    x.py = a.dens_xy + ntri;
    x.fpair = a.fmat;
    x.fx = a.fmat_xy;
    x.fy = a.fmat_xy + ntri;
    x.grid = {g.xyz.data(), g.w.data(), i64(g.nptcls.size()), g.nptcls.data(), g.npts};
    x.potential = a.matrix;
    x.print_atoms = a.print >= 2;
    x.idens = 1;
    x.screen_x = a.screen_x;
    x.dgrenze = par.dgrenze;
    x.qgrenze = par.qgrenze;
    x.fgrenze = par.fgrenze;
    // A batch size of zero or less in the settings keeps the default held by the argument struct.
    x.batch = par.batchsize > 0 ? par.batchsize : x.batch;
    x.keep = a.keep;
    x.incremental = incremental;
    // The m_x and m_y histories get the same count and weights as the n and m_z pair, so all
    // components are treated alike.
    x.icount = x.icount_xy = a.icount;
    x.weights = x.weights_xy = a.weights;
    x.unit_dens = a.unit_dens;
    x.unit_oper = a.unit_oper;
    x.unit_dens_xy = a.unit_dens_xy;
    x.unit_oper_xy = a.unit_oper_xy;
    x.nfun = par.nfun;
    x.hfscal = par.hfscal;
    x.bscal = par.bscal;
    x.timing = a.timing;
    x.out = a.out;
    if (par.ismgga) {
        xc2c_mgga(x);
    } else if (par.isgga) {
        xc2c_gga(x);
    } else {
        xc2c_lda(x);
    }
    a.exc = x.exc;
    a.ex = x.ex;
    a.ec = x.ec;
    // The loop returns a single electron count; zeroing elec_b keeps elec_a + elec_b equal to it.
    a.elec_a = x.elec;
    a.elec_b = 0.0;
    a.mag[0] = x.magx;
    a.mag[1] = x.magy;
    a.mag[2] = x.magz;
}

} // namespace

// A caller's list takes precedence and leaves the cached one untouched. The returned reference
// points either to that list or into the DFT state, so its owner must outlive the use.
const std::vector<bool>& lochyb_pairs(scf_dft_args& a) {
    if (a.sjpair != nullptr) return *a.sjpair;
    // the shells and the structure stay the same through a run: one list, and one report line, per run
    dft_state& s = *a.dft;
    if (!s.sjpair_set) {
        s.sjpair = lochyb_pair_list(*a.shells, lhinp::lochyb().sthre, handed_or_run_stream(a.out));
        s.sjpair_set = true;
    }
    return s.sjpair;
}

// g.mol and g.bmol are filled with pointers into g's own vectors. A copy of g would still point
// into the original, and resizing those vectors later would leave the pointers stale, so call this
// again after a change of structure.
void prepare_dft_grid(dft_grid_data& g, const dft_state& s, const structure& st,
                      const std::vector<double>& ops, const std::string& group_symbol, std::ostream& out) {
    const i64 nat = st.natoms;
    g.xyz.assign(st.xyz.begin(), st.xyz.begin() + 3 * nat);
    g.charge.assign(st.charge.begin(), st.charge.begin() + nat);
    // Without operations the identity alone is stored, so the count taken below as size / 9 is 1
    // rather than 0.
    g.ops = ops.empty() ? std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1} : ops;
    g.labels.clear();
    g.ilabel.clear();
    for (i64 k = 0; k < nat; ++k) {
        g.labels.push_back(st.symbol[zu(k)]);
        g.ilabel.push_back(k + 1);
    }
    g.rdist.assign(zu(nat * nat), 0.0);
    g.rinv = g.rdist;
    g.amat = g.rdist;
    for (i64 i = 0; i < nat; ++i) {
        for (i64 j = 0; j < nat; ++j) {
            // Skipping the diagonal avoids 1/0 and leaves zeros there in both matrices.
            if (i == j) continue;
            const double d =
                std::hypot(g.xyz[zu(3 * i)] - g.xyz[zu(3 * j)], g.xyz[zu(3 * i + 1)] - g.xyz[zu(3 * j + 1)],
                           g.xyz[zu(3 * i + 2)] - g.xyz[zu(3 * j + 2)]);
            // Each ordered pair fills its own element, so both triangles are stored: with nat = 3,
            // atoms 1 and 2 write indices 7 and 5.
            g.rdist[zu(j * nat + i)] = d;
            g.rinv[zu(j * nat + i)] = 1.0 / d;
        }
    }
    g.mol = {g.xyz.data(), g.charge.data(), nat, g.ops.data(), i64(g.ops.size() / 9)};
    g.bmol = {g.xyz.data(),    g.charge.data(), nat,           &g.labels,
              g.ilabel.data(), g.rdist.data(),  g.rinv.data(), nat};
    const dftpar& p = s.par;
    // the SCF grid stores its Lobatto shell: the atomic grids read its points
    gitter(g.sg, max_shell_points, p.lobatto ? p.ntheta : 0, p.nphi, pad_to(group_symbol, 4), out);
    // Cleared first because the loop appends; a second call would otherwise add its grid classes
    // behind the old ones.
    g.sizes = {};
    for (i64 c = 0; c < p.ngrdat; ++c) {
        g.sizes.nrad.push_back(p.nrad[zu(c)]);
        g.sizes.isph.push_back(p.isph[zu(c)]);
        g.sizes.rscal.push_back(p.rscal[zu(c)]);
    }
    g.sizes.radtyp = p.radtyp;
    g.sizes.radpar = p.radpar;
    g.sizes.fullgrid = p.fullshell == 1;
    g.opt = {};
    g.opt.gridorder = p.gridorder;
    g.opt.gridordset = p.gridordset;
    g.opt.thresdist = p.thresdist;
    g.opt.nkk = p.nkk;
    g.opt.print = 0;
    g.opt.debug = p.dftdebug;
    // Comes last since it reads both the sizes and the spherical grids; build_dft_grid takes its
    // storage per class from it.
    g.maxatpts = representative_start(g.sizes, g.sg);
}

void build_dft_grid(dft_grid_data& g, dft_state& s, i64 igrid, std::ostream& out) {
    // every class stores at most one atomic grid
    const i64 cap = std::max<i64>(s.par.ngrdat, 1) * g.maxatpts;
    g.grid.igrid = igrid;
    // Replaces the points of an earlier grid with zeros. With 2 classes and maxatpts = 5000, cap
    // is 10000, giving 30000 coordinates and 10000 weights; a class count of 0 still gets room for
    // one atomic grid.
    g.grid.xyz.assign(zu(3 * cap), 0.0);
    g.grid.w.assign(zu(cap), 0.0);
    i64 nexp = 0;
    numini(s.grdatom, g.opt, g.grid, g.maxatpts, nexp, g.sg, g.mol, g.sizes, g.amat.data(), g.bmol, s.symnuc,
           igrid == 1 ? -1 : 0, out);
}

// Three routes leave from here: the grid test, which ends the run, the task driver, which returns
// early, and the direct drivers on a shared grid. A caller that wants another grid, such as the
// big one for the final energy, must set igrid and reset grid_built to 0, because igrid alone does
// not trigger a build on the direct route.
void scf_dft(scf_dft_args& a) {
    std::ostream& out = handed_or_run_stream(a.out);
    dftpar& par = a.dft->par;
    // An energy-only pass is never incremental, even if the caller asks for it.
    const bool incremental = a.matrix != 0 && a.incremental;
    if (a.matrix == 0) {
        timer(a.timing, "init", "scf_loop_mkdmat");
        timer(a.timing, "measure", "scf_loop_mkdmat");
    }
    // test of the quadrature grid: integrate with a range of radial scalings, then stop
    if (par.rhoset) {
        if (a.two_component) quit("Test of quadrature grid (rhots) not possible in noncollinear DFT.");
        for (i64 i = par.rhostart; i <= par.rhostop; ++i) {
            a.grid->sizes.rscal_override = true;
            // The bounds are inclusive and in hundredths: rhostart = 80 and rhostop = 82 integrate
            // with scale factors 0.80, 0.81 and 0.82, rebuilding the grid each time.
            a.grid->sizes.rscal_value = double(i) / 100.0;
            build_dft_grid(*a.grid, *a.dft, a.igrid, out);
            integrate(a, a.matrix, false);
        }
        quit("Test ended normally, ignore following message, remove ddens, dens, and fock.");
    }
    // Local hybrids are not singled out here, so one that also carries a type flag takes this
    // route; two-component steps stay with the direct drivers.
    if (a.tasks != nullptr && (par.ismgga || par.isgga || par.islda) && !a.two_component) {
        // the task driver in place of the direct ones: no grid of its own here, no incremental mode
        timer(a.timing, "init", "dft_xc_eval");
        pardft_args t;
        t.step = &a;
        t.tasks = a.tasks;
        t.mode = a.matrix == 0 ? 0 : 1;
        t.defined = a.tasks_defined;
        t.fullgrid = a.igrid == 1 ? 1 : 0;
        pardft(t);
        // The task driver reports no split into exchange and correlation, so ex and ec keep their
        // earlier values.
        a.exc = t.exc;
        a.rhov = t.rhov;
        a.elec_a = t.elec_a;
        a.elec_b = t.elec_b;
        // the nonlocal correlation is not split into tasks: the whole NL grid, as in a direct run
        add_nonlocal(a, out);
        timer(a.timing, "measure", "dft_xc_eval");
        return;
    }
    if (*a.grid_built == 0) {
        timer(a.timing, "init", "dft_grid_con");
        build_dft_grid(*a.grid, *a.dft, a.igrid, out);
        // the grid of the nonlocal correlation is built (again) with the molecular grid, before any
        // integration, whenever the correction will run on it
        if (a.donl && a.matrix == 0 && a.doscnl) *a.doscnl = true;
        if (a.doscnl && *a.doscnl && a.nl_grid != nullptr && a.nl_grid_built != nullptr) {
            build_nl_grid(*a.nl_grid, *a.grid, *a.dft, out);
            *a.nl_grid_built = 1;
        }
        *a.grid_built = 1;
        timer(a.timing, "measure", "dft_grid_con");
    }
    timer(a.timing, "init", "dft_xc_eval");
    // Tested before the type flags, so a local hybrid that also carries one of them still reaches
    // its own driver.
    if (par.islochyb) {
        integrate_lochyb(a);
    } else if ((par.ismgga || par.isgga || par.islda) && a.two_component) {
        integrate_2c(a, incremental);
    } else if (par.ismgga || par.isgga || par.islda) {
        integrate(a, a.matrix, incremental);
    } else {
        out << " Unknown type of functional! <scf_dft>\n"
            << " Functional types supported are: LSDA, GGA, hyGGA, metaGGA.\n";
        quit("Unknown type of functional in scf_dft!");
    }
    // Must follow the semi-local pass, which assigns exc afresh and would overwrite a correction
    // made earlier.
    add_nonlocal(a, out);
    timer(a.timing, "measure", "dft_xc_eval");
}

// Call once per pass, as each call shifts the history. With enuc = 1, h = -10.5, g = 5 and exc =
// -0.7, E1 = -10.5, E2 = 4.3 and E = -5.2; a previous E of -5.0 gives de = 0.2, positive when the
// energy falls. On a fresh history the previous E is 0, so de is -E.
void dfterg(const dfterg_parts& in, scf_energy_history& h) {
    h.e1_back2 = h.e1_prev;
    h.e2_back2 = h.e2_prev;
    h.etot_back2 = in.enuc + h.e1_prev + h.e2_prev;
    // The older slots have taken their values by now; shifting in the other order would copy this
    // pass's predecessor into both.
    h.e1_prev = h.e1;
    h.e2_prev = h.e2;
    h.etot_prev = h.etot;
    h.e1 = in.external + in.h;
    h.e2 = in.g + in.exc;
    double t = in.enuc + h.e1 + h.e2;
    // Comes off the total alone, so with an active embedding etot differs from enuc + e1 + e2 by
    // this term.
    if (in.pe_active) t -= in.pe_energy;
    // Must precede the next assignment, while etot still holds the previous pass.
    h.de = h.etot - t;
    h.etot = t;
}

} // namespace qx
