// The relativistic one-electron Hamiltonian driver: its stages in order, each timed.
#include <algorithm>
#include <new>
#include <ostream>
#include <sstream>

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "algebralib/lapack.hpp"
#include "pdummylib/blas_threads.hpp"
#include "relhamlib/decontracted_basis.hpp"
#include "relhamlib/local_decoupling.hpp"
#include "relhamlib/relham.hpp"
#include "relhamlib/stvpvp.hpp"
#include "relhamlib/symmetry_blocks.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"
#include "utilib/virtualcontrol.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// The packed overlap of the spherical functions of the decontracted basis (what the SAO tests need
// before the integral stage).
std::vector<double> decontracted_overlap(const decontracted_basis& d, const structure& mol) {
    structure none = mol;
    std::fill(none.charge.begin(), none.charge.end(), 0.0);
    std::ostringstream quiet;
    return stvpvp(d, none, 1e300, false, false, quiet).S;
}

void relativistic_hamiltonian(const symstandv_rel_args& a, std::vector<double>& s, std::vector<double>& h,
                              std::ostream& out) {
    if (a.calc == nullptr || a.kw == nullptr) quit("symstandv_rel: calculation or keyword table missing");
    const calculation& c = *a.calc;
    const i64 nirrep = c.group.nsym;
    // the serial work of the driver runs with the node's thread count of the math library (one here)
    const blas_thread_scope threads(1);
    rel_settings set = rel_options(*a.kw, nirrep, a.two_component, out);

    // preparation of the decontracted basis and its symmetry adaptation
    timex("init", "rel_prep");
    const decontracted_basis d = decontract(c.view);
    i64 orbit = 1;
    for (const i64 p : c.sao.isopos)
        orbit = std::max(orbit, std::abs(p));
    out << fstr("(/,1x,a,i3,/)", "maximum number of shells which are related by symmetry :", orbit);
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    s.assign(std::size_t(layer.packed_size()), 0.0);
    h.assign(s.size(), 0.0);
    sao_definition def;
    std::vector<double> cinv;
    if (set.symmetry) {
        if (!decontracted_saos(c, d, def)) {
            out << lstr("SAOs of the decontracted basis not available: switching to symmetry-non-exploiting algorithm");
            set.symmetry = false;
        } else {
            set.symmetry = mksact(def, decontracted_overlap(d, c.mol), cinv, out);
        }
    }
    if (a.two_component) set.symmetry = false;
    timex("measure", "rel_prep");

    timex("init", "rel_oneint");
    rel_integrals I = stvpvp(d, c.mol, a.x, set.finnuc, true, out);
    std::vector<double> K;
    // The drivers read a packed spin-orbit value (k, j), j < k, as the element (j, k); the integrals hold
    // the element (k, j). The sign is reversed around the decoupling so that the kernels see the
    // operator itself, and the outputs return in the orientation of the integrals.
    if (a.two_component) {
        K = stvpvp_so(d, c.mol, a.x, set.finnuc, set.snso, set.snsopara, out);
        dscal(i64(K.size()), -1.0, K.data(), 1);
    }
    timex("measure", "rel_oneint");

    // per-irrep blocks (or one block)
    std::vector<i64> dims;
    if (set.symmetry) {
        timex("init", "rel_symtraf");
        I.S = sao_blocks(def, I.S);
        I.T = sao_blocks(def, I.T);
        I.V = sao_blocks(def, I.V);
        I.W = sao_blocks(def, I.W);
        timex("measure", "rel_symtraf");
        for (std::size_t g = 0; g < def.a.size(); ++g)
            dims.push_back(def.block_size(g));
    } else {
        dims.push_back(d.n_s);
    }

    timex("init", "rel_irrep_loop");
    if (set.local) {
        // one block: the whole decontracted basis, decoupled atom by atom
        const std::vector<i64> key = d.atom_key();
        if (a.two_component) {
            const i64 L = d.n_s * (d.n_s + 1) / 2;
            relham_local_driver_2c(d.n_s, set.dkh_order, I.S, I.T, I.V, I.W, K.data(), K.data() + L,
                                   K.data() + 2 * L, key, set.x2c, set.bss, set.local_scheme, out);
        } else {
            relham_local_driver_1c(d.n_s, set.dkh_order, I.S, I.T, I.V, I.W, key, set.x2c, set.bss,
                                   set.local_scheme, out);
        }
        dims.clear();
    }
    block_decoupling bd;
    bd.settings = &set;
    bd.kernel = a.kernel;
    bd.group_symbol = c.group.symbol;
    std::size_t o = 0;
    std::vector<double> bs, bt, bv, bw;
    for (std::size_t g = 0; g < dims.size(); ++g) {
        const i64 n = dims[g];
        if (n == 0) continue;
        const std::size_t np = std::size_t(n * (n + 1) / 2);
        bs.assign(I.S.begin() + i64(o), I.S.begin() + i64(o + np));
        bt.assign(I.T.begin() + i64(o), I.T.begin() + i64(o + np));
        bv.assign(I.V.begin() + i64(o), I.V.begin() + i64(o + np));
        bw.assign(I.W.begin() + i64(o), I.W.begin() + i64(o + np));
        bd.irrep = i64(g) + 1;
        decouple_block(bd, n, bs, bt, bv, bw, out, a.two_component ? &K : nullptr);
        std::copy(bs.begin(), bs.end(), I.S.begin() + i64(o));
        std::copy(bt.begin(), bt.end(), I.T.begin() + i64(o));
        o += np;
    }
    if (a.two_component) dscal(i64(K.size()), -1.0, K.data(), 1);
    timex("measure", "rel_irrep_loop");

    timex("init", "rel_symbacktraf");
    if (set.symmetry) {
        I.S = spherical_from_blocks(def, I.S, cinv);
        I.T = spherical_from_blocks(def, I.T, cinv);
    }
    timex("measure", "rel_symbacktraf");

    timex("init", "contract");
    contrf(I.S, d, c.view, c.mol, layer, s);
    contrf(I.T, d, c.view, c.mol, layer, h);
    if (a.two_component && a.so != nullptr) {
        const auto L = std::size_t(d.n_s * (d.n_s + 1) / 2);
        a.so->clear();
        std::vector<double> part, sao;
        for (std::size_t k = 0; k < 3; ++k) {
            part.assign(K.begin() + i64(k * L), K.begin() + i64((k + 1) * L));
            contrf(part, d, c.view, c.mol, layer, sao, -1.0);
            syredu_antisymmetric(c.group, c.nsao.data(), sao.data());
            a.so->insert(a.so->end(), sao.begin(), sao.end());
        }
    }
    timex("measure", "contract");
    timex("measure", "rel_ALL");

    // the partner blocks of a complex-pair irrep are filled unevenly by the symmetry-unique shell pairs and
    // come right only when merged, for the Hamiltonian as much as for the overlap
    layer.syredu(s.data());
    if (a.sao_print) {
        out << lstr("      ----------------------") << lstr("           OVERLAP(SAO)     ")
            << lstr("      ----------------------") << lstr(s);
        out << lstr("      ----------------------") << lstr("            T + V (SAO)     ")
            << lstr("      ----------------------") << lstr(h);
    }
    // h is shown as contracted, like the non-relativistic T + V (SAO); the one-electron driver prints it
    // again after its own merge. Merging it here too hands every caller a whole h, and a second merge
    // changes nothing.
    layer.syredu(h.data());
}

} // namespace

void symstandv_rel(const symstandv_rel_args& a, std::vector<double>& s, std::vector<double>& h, std::ostream& out) {
    // work arrays that cannot be had stop the run like the driver's named allocations
    try {
        relativistic_hamiltonian(a, s, h, out);
    } catch (const std::bad_alloc&) {
        afail(1, "relativistic work arrays", "symstandv_rel");
    }
}

relham_oneint_services::relham_oneint_services(const calculation& c, const vcontrol& kw, std::ostream& out, double x)
    : c_(c), kw_(kw), out_(out), x_(x) {}

void relham_oneint_services::symstandv_rel(bool wants, std::vector<double>* s, std::vector<double>& h) {
    const symoneint_keywords k = symoneint_keywords_from(kw_);
    symstandv_rel_args a;
    a.calc = &c_;
    a.kw = &kw_;
    a.x = x_;
    a.sao_print = k.intsdebug_present && (k.intsdebug.find(" sao") != std::string::npos ||
                                          k.intsdebug.find(" SAO") != std::string::npos ||
                                          k.intsdebug.find(" cao") != std::string::npos ||
                                          k.intsdebug.find(" CAO") != std::string::npos);
    std::vector<double> overlap;
    qx::symstandv_rel(a, overlap, h, out_);
    if (wants && s != nullptr) *s = overlap;
}

} // namespace qx
