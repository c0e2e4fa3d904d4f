#include "dftlib/pardft.hpp"
#include "dftlib/run_stream.hpp"

#include "dftlib/atomic_grid.hpp"
#include "dftlib/lochyb_driver.hpp"
#include "dftlib/lochyb_input.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

// What a local-hybrid pass keeps from task to task: the S-junction pair list and the kernels' partial sums.
struct lochyb_tasks {
    const std::vector<bool>* sjpair = nullptr;
    xclhyb_sums sums;
};

// Runs one task: its grid points at offset (when the tasks were defined in this call) and the driver over
// them; cost receives the number of points kept.
void extask(pardft_args& a, xc_driver_args& x, lochyb_tasks& lh, i64 task, i64 offset, bool newly,
            bool nored) {
    dft_task_table& t = *a.tasks;
    scf_dft_args& s = *a.step;
    const dftpar& par = s.dft->par;
    i64& cost = t.cost[zu(task - 1)];
    if (newly) {
        if (s.timing) timex("init", "dft_grid_con");
        dft_grid_data& g = *s.grid;
        mgrid_options opt = g.opt;
        opt.oneatom = true;
        opt.iclass = t.atom[zu(task - 1)];
        opt.izone = t.type[zu(task - 1)];
        opt.ishell1 = t.prev[zu(task - 1)];
        opt.ishell2 = t.last[zu(task - 1)];
        opt.offset = offset;
        g.grid.igrid = nored ? 1 : 0;
        numini(s.dft->grdatom, opt, g.grid, g.maxatpts, cost, g.sg, g.mol, g.sizes, g.amat.data(), g.bmol,
               s.dft->symnuc, 0, handed_or_run_stream(s.out));
        if (s.timing) timex("measure", "dft_grid_con");
    }
    if (!par.islochyb && !par.ismgga && !par.isgga && !par.islda) {
        handed_or_run_stream(s.out) << " Unknown type of functional! <extask>\n"
                                    << " Functional types supported are: LSDA, GGA, hyGGA, metaGGA.\n";
        quit("Unknown type of functional in extask!");
    }
    const dftgrid& g = s.grid->grid;
    x.grid = {g.xyz.data(), g.w.data(), i64(g.nptcls.size()), g.nptcls.data(), g.npts};
    x.task_mode = true;
    x.task_offset = offset;
    x.task_npts = cost;
    if (par.islochyb) {
        xclhyb(x, *lh.sjpair, lh.sums, s.timing);
    } else {
        run_xc_driver(par, x);
    }
}

} // namespace

void tskdef(dft_task_table& t, i64 a, i64 u, bool nored, i64& ntask, const dft_state& s,
            const dft_grid_data& g) {
    const dftpar& par = s.par;
    const std::vector<i64> site = site_operations(s.symnuc, u, g.mol.ntrans);
    i64 nr = par.nrad[zu(a - 1)], lev = par.isph[zu(a - 1)];
    if (!nored) {
        // the reduction of the small grid, exactly as its builder applies it
        nr = std::max<i64>(nr - small_grid_drop(lev, g.charge[zu(u - 1)] < 1.1), 0);
        lev = std::max<i64>(lev - 2, 0);
    }
    std::vector<double> placed(4 * max_shell_points), reduced(4 * max_shell_points);
    // cuts shells first..last with spherical size index into tasks of about the task size; the first
    // task of a range starts after the range's first shell less one
    auto range = [&](i64 first, i64 last, i64 index, i64 type) {
        if (first > last) return;
        const i64 p = reduced_shell(index, u, site, g.sg, g.mol, placed.data(), reduced.data());
        i64 sum = 0, prev = first - 1;
        for (i64 sh = first; sh <= last; ++sh) {
            sum += p;
            if (sum < t.tasksize && sh != last) continue;
            if (ntask >= t.capacity) {
                quit("more than " + std::to_string(t.capacity) + " DFT tasks: raise the tasksize of $pardft");
            }
            t.atom[zu(ntask)] = a;
            t.type[zu(ntask)] = type;
            t.last[zu(ntask)] = sh;
            t.cost[zu(ntask)] = sum;
            t.prev[zu(ntask)] = prev;
            ++ntask;
            prev = sh;
            sum = 0;
        }
    };
    if (g.sizes.fullgrid) {
        range(1, nr, lev, 3);
        return;
    }
    range(1, nr / 3, -1, 1);
    range(nr / 3 + 1, nr / 2, lev >= 2 ? 1 : 0, 2);
    range(nr / 2 + 1, nr, lev, 3);
}

i64 dftask(dft_task_table& t, bool nored, const dft_state& s, const dft_grid_data& g) {
    if (t.capacity == 0) {
        t.capacity = dft_task_capacity;
        for (auto* v : {&t.atom, &t.cost, &t.type, &t.prev, &t.last, &t.own})
            v->assign(zu(t.capacity), 0);
    }
    if (t.tasksize <= 0) t.tasksize = 1000;
    i64 n = 0;
    for (i64 a = 1; a <= s.par.ngrdat; ++a)
        tskdef(t, a, s.symnuc.iuniq[zu(a - 1)], nored, n, s, g);
    t.ntask = n;
    return n;
}

void dftsrt(dft_task_table& t) {
    for (i64 i = 0; i + 1 < t.ntask; ++i) {
        for (i64 j = i + 1; j < t.ntask; ++j) {
            if (t.cost[zu(i)] >= t.cost[zu(j)]) continue;
            for (auto* v : {&t.atom, &t.cost, &t.type, &t.prev, &t.last})
                std::swap((*v)[zu(i)], (*v)[zu(j)]);
        }
    }
}

void pardft(pardft_args& a) {
    modtrace("init", "pardft");
    scf_dft_args& s = *a.step;
    dft_task_table& t = *a.tasks;
    a.exc = a.rhov = a.elec_a = a.elec_b = 0.0;
    const i64 nbf = s.shells->nbf, ntri = nbf * (nbf + 1) / 2, nspin = s.open_shell ? 2 : 1;
    bool newly = false, dynamic = false, nored = true;
    if (a.mode == 1) {
        if (!a.skip) std::fill(s.fmat, s.fmat + ntri * nspin, 0.0);
        nored = a.fullgrid == 1;
        if (*a.defined == 0) {
            *a.defined = 1;
            dftask(t, nored, *s.dft, *s.grid);
            dftsrt(t);
            newly = true;
        }
        dynamic = a.dynamic_every == 1 || newly;
    } else {
        *a.defined = 1;
        dftask(t, true, *s.dft, *s.grid);
        dftsrt(t);
        newly = true;
        dynamic = a.mode == 0;
    }
    if (newly) {
        // room for every task's points before the removal of zero weights
        i64 total = 0;
        for (i64 j = 0; j < t.ntask; ++j)
            total += t.cost[zu(j)];
        dftgrid& g = s.grid->grid;
        g.xyz.assign(zu(3 * std::max<i64>(total, 1)), 0.0);
        g.w.assign(zu(std::max<i64>(total, 1)), 0.0);
        g.nptcls.assign(zu(std::max<i64>(s.dft->symnuc.nuniq, s.grid->mol.nat)), 0);
        g.npts = 0;
    }
    xc_driver_args x = step_driver_args(s, a.mode == 1 ? s.matrix : 0, false);
    x.accumulate = true;
    lochyb_tasks lh;
    if (s.dft->par.islochyb) lh.sjpair = &lochyb_pairs(s);
    i64 offset = 0;
    // one process: the tasks in order (the shared counter of a parallel run would hand them out)
    auto run = [&](i64 j) {
        extask(a, x, lh, j, offset, newly, nored);
        offset += t.cost[zu(j - 1)];
    };
    if (dynamic) {
        t.nown = 0;
        for (i64 j = 1; j <= t.ntask; ++j) {
            run(j);
            t.own[zu(t.nown++)] = j;
        }
    } else {
        for (i64 k = 0; k < t.nown; ++k)
            run(t.own[zu(k)]);
    }
    a.exc = x.exc;
    a.rhov = x.rhov;
    a.elec_a = x.elec_a;
    a.elec_b = x.elec_b;
    // the closed-shell drivers sum the alpha electrons in task mode; the local-hybrid kernels sum them all
    if (!s.open_shell && !s.dft->par.islochyb) a.elec_a *= 2.0;
    modtrace("exit", "pardft");
}

} // namespace qx
