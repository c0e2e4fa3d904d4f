#include "orvexlib/scf_diag.hpp"

#include "algebralib/diag_step.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/rdiag.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/aufbau_gap.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace qx::scf {

namespace {

// packed index of (i, j), counted from 1, either order
i64 pidx(i64 i, i64 j) {
    if (i < j) std::swap(i, j);
    return i * (i - 1) / 2 + j - 1;
}

void timed(bool on, const char* name, bool start) {
    if (on) timex(start ? "init" : "measure", name);
}

// The Cayley ratio of one irrep: the largest first-order occupied-virtual rotation. An occupied and a
// virtual orbital of equal energy give no finite ratio; the irrep then goes to the diagonalisation.
bool cayley_ratio_small(const double* w, const double* e, i64 o, i64 n) {
    double x = 0.0;
    for (i64 a = o + 1; a <= n; ++a)
        for (i64 i = 1; i <= o; ++i) {
            const double d = e[a - 1] - e[i - 1];
            if (d == 0.0) return false;
            x = std::max(x, std::abs(w[pidx(a, i)] / d));
        }
    return x <= 0.1;
}

// The least denominator of a rotation between two open shells that the energy tells apart (hartree): with
// 0.25 the C1 row of CH2 with self couplings a = 3/4 b = 0 (tests/programs/roothaan_shells_test) still ran
// away, with 0.5 and 1 it converged in its C2v pass count.
constexpr double open_open_floor = 1.0;

bool cayley_iteration(i64 iter) {
    return iter >= 2 && iter % 20 != 10;
}

// The final update of a converged run keeps the orbitals and takes the diagonal as energies, unless
// $lastdiag asks for a diagonalisation; with $cayley the last update always diagonalises (said once).
bool keep_final_orbitals(const diag_settings& s, bool& use_cayley, bool& message_done, std::ostream& out) {
    bool keep = s.converged == 1 && !s.lastdiag;
    if (keep && s.cayley) {
        if (!message_done) out << lstr("          cayley: use diagonalization in last iteration");
        message_done = true;
        keep = false;
        use_cayley = false;
    }
    return keep;
}

void prediag_blocks(const double* f, double* c, double* e, i64 n, i64 o, i64 iter, bool cayley, bool active,
                    const diag_settings& s) {
    const i64 v = n - o;
    if (v > 0) {
        const i64 m = active ? actdim(e + o, v, 3.0) : v;
        if (m > 0) prediag(f, c + o * n, e + o, n, m, cayley, s.timing, 1, *s.mpinodes);
    }
    if (o > 0) {
        const i64 fz = active ? actdim(e, o, -3.0) : 0;
        if (o - fz > 0) prediag(f, c + fz * n, e + fz, n, o - fz, cayley, s.timing, 1, *s.mpinodes);
    }
    (void)iter;
}

void diagonalise(double* w, double* c, double* e, i64 n, const diag_settings& s) {
    timed(s.timing, "diag_rdiag", true);
    rdiag(w, c, e, n, s.tol, false, 1, *s.mpinodes);
    timed(s.timing, "diag_rdiag", false);
}

// After an update of an irrep with several open shells: the columns u of the rotation (in the basis of the
// irrep's orbitals before the update, sorted by energy) that fill the open positions are handed to the
// shells by their weight in each shell's previous space, not by their energy order.
void keep_open_shells(double* u, double* e, const i64* code, i64 n, const i64* group) {
    std::vector<i64> pos;
    for (i64 j = 0; j < n; ++j)
        if (code[j] >= 2) pos.push_back(j);
    const std::size_t m = pos.size();
    // weight[a * m + b]: the share of the column at open position pos[b] in the shell of position pos[a]
    std::vector<double> weight(m * m, 0.0);
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b < m; ++b)
            for (i64 i = 0; i < n; ++i)
                if (code[i] == code[pos[a]]) {
                    const double x = u[pos[b] * n + i];
                    weight[a * m + b] += x * x;
                }
    // greedy: the largest weight first; a position takes one column
    std::vector<i64> take(m, -1);
    std::vector<bool> used(m, false);
    for (std::size_t round = 0; round < m; ++round) {
        double best = -1.0;
        std::size_t ba = 0, bb = 0;
        for (std::size_t a = 0; a < m; ++a)
            if (take[a] < 0)
                for (std::size_t b = 0; b < m; ++b)
                    if (!used[b] && weight[a * m + b] > best) {
                        best = weight[a * m + b];
                        ba = a;
                        bb = b;
                    }
        take[ba] = i64(bb);
        used[bb] = true;
    }
    std::vector<double> col(zu(n * i64(m))), en(m);
    for (std::size_t a = 0; a < m; ++a) {
        std::copy(u + pos[zu(take[a])] * n, u + (pos[zu(take[a])] + 1) * n, col.begin() + i64(a) * n);
        en[a] = e[pos[zu(take[a])]];
    }
    for (std::size_t a = 0; a < m; ++a) {
        std::copy(col.begin() + i64(a) * n, col.begin() + i64(a + 1) * n, u + pos[a] * n);
        e[pos[a]] = en[a];
    }
    if (group == nullptr) return;
    // Shells that the energy cannot tell apart (free_rotation_groups) turn into one another at no cost,
    // and the update turns them as the extrapolated Fock sets ask. Within such a group the new orbitals
    // are turned back to the nearest orthonormal set to the group's previous orbitals (the orthogonal
    // Procrustes rotation): the energy stays, and every shell's Fock set is built from orbitals that go on
    // from the last pass's.
    std::vector<bool> done(m, false);
    for (std::size_t a0 = 0; a0 < m; ++a0) {
        if (done[a0]) continue;
        std::vector<i64> g;
        for (std::size_t a = a0; a < m; ++a)
            if (!done[a] && group[code[pos[a]] - 2] == group[code[pos[a0]] - 2]) {
                g.push_back(pos[a]);
                done[a] = true;
            }
        const i64 k = i64(g.size());
        if (k < 2) continue;
        // mt(a, b) = <old orbital at g[a] | new column at g[b]>, column-major; mt = W S V^T
        std::vector<double> mt(zu(k * k)), wl(zu(k * k)), vt(zu(k * k)), sv(zu(k));
        for (i64 b = 0; b < k; ++b)
            for (i64 a = 0; a < k; ++a)
                mt[zu(b * k + a)] = u[g[zu(b)] * n + g[zu(a)]];
        const int kk = int(k);
        int lwork = -1, info = 0;
        double query = 0.0;
        dgesvd_("A", "A", &kk, &kk, mt.data(), &kk, sv.data(), wl.data(), &kk, vt.data(), &kk, &query, &lwork,
                &info, 1, 1);
        lwork = int(query);
        std::vector<double> work(zu(std::max(lwork, 1)));
        dgesvd_("A", "A", &kk, &kk, mt.data(), &kk, sv.data(), wl.data(), &kk, vt.data(), &kk, work.data(),
                &lwork, &info, 1, 1);
        if (info != 0) continue;
        // R = V W^T maximises tr(M R); the new columns are the old new ones times R
        std::vector<double> r(zu(k * k), 0.0);
        for (i64 b = 0; b < k; ++b)
            for (i64 a = 0; a < k; ++a)
                for (i64 c = 0; c < k; ++c)
                    r[zu(a * k + b)] += vt[zu(b * k + c)] * wl[zu(c * k + a)];
        std::vector<double> cols(zu(n * k), 0.0), eg(zu(k), 0.0);
        for (i64 a = 0; a < k; ++a)
            for (i64 b = 0; b < k; ++b) {
                const double x = r[zu(a * k + b)];
                for (i64 i = 0; i < n; ++i)
                    cols[zu(a * n + i)] += u[g[zu(b)] * n + i] * x;
                eg[zu(a)] += x * x * e[g[zu(b)]];
            }
        for (i64 a = 0; a < k; ++a) {
            std::copy(cols.begin() + a * n, cols.begin() + (a + 1) * n, u + g[zu(a)] * n);
            e[g[zu(a)]] = eg[zu(a)];
        }
    }
}

} // namespace

i64 actdim(const double* e, i64 n, double limit) {
    i64 k = 0;
    while (k < n && e[k] <= limit) ++k;
    return k;
}

vshift_result vshift(i64 o, i64 n, double* w, std::string_view label, double target, std::ostream& out) {
    double homo = w[pidx(1, 1)];
    for (i64 i = 1; i <= o; ++i) homo = std::max(homo, w[pidx(i, i)]);
    double lumo = homo + 1000.0;
    for (i64 a = o + 1; a <= n; ++a) lumo = std::min(lumo, w[pidx(a, a)]);
    vshift_result r;
    r.gap = lumo - homo;
    if (target <= r.gap) {
        r.shift = r.gap;
        return r;
    }
    r.shift = target - r.gap;
    for (i64 a = o + 1; a <= n; ++a) w[pidx(a, a)] += r.shift;
    out << fstr("(10x,3a,f11.5)", "irrep ", pad_to(label, 4), ": virtual orbitals shifted by", r.shift);
    return r;
}

void eigred(double* e, i64 n) {
    for (i64 k = 1; k <= (n + 1) / 2; ++k) {
        const double m = 0.5 * (e[2 * k - 2] + e[2 * k - 1]);
        e[2 * k - 2] = m;
        e[2 * k - 1] = m;
    }
}

void fcayley(i64 method, i64 o, const double* w, double* c, double* e, i64 n, std::ostream& out) {
    if (method == 1) quit(" wieder einkommentieren..");
    if (method != 2) quit("ityp known");
    out << lstr("         diagonalization: cayley");
    std::vector<double> f(zu(n * n)), k(zu(n * n), 0.0);
    unpack_square(w, f.data(), n);
    for (i64 i = 0; i < n; ++i) e[i] = f[zu(i * n + i)];
    for (i64 p = 0; p < o; ++p)
        for (i64 q = 0; q < n; ++q) {
            if (q == p) continue;
            const double d = f[zu(p * n + p)] - f[zu(q * n + q)];
            double x = std::abs(d) <= 1e-8 ? 0.0 : -f[zu(q * n + p)] / d;
            x /= std::sqrt(50.0 * x * x + 1.0);
            k[zu(q * n + p)] = x;
            k[zu(p * n + q)] = -x;
        }
    // U = (1 - K/2)^-1 (1 + K/2) is orthogonal for the antisymmetric K
    std::vector<double> a(zu(n * n)), u(zu(n * n));
    for (i64 q = 0; q < n; ++q)
        for (i64 p = 0; p < n; ++p) {
            const double id = p == q ? 1.0 : 0.0;
            a[zu(q * n + p)] = id - 0.5 * k[zu(q * n + p)];
            u[zu(q * n + p)] = id + 0.5 * k[zu(q * n + p)];
        }
    i64 info = 0;
    dgesv(n, n, a.data(), n, u.data(), n, info);
    if (info > 0) quit("the factor U is exactly singular, so the solution could not be computed.");
    if (info < 0) {
        out << lstr("argument: ", -info);
        quit("the i-th argument had an illegal value ");
    }
    const std::vector<double> old(c, c + n * n);
    dgemm('n', 'n', n, n, n, 1.0, old.data(), n, u.data(), n, 0.0, c, n);
}

void scf_chkfck(const double* w1, const double* w2, bool spin, const std::vector<std::string>& labels,
                i64 irrep, i64 nirrep, i64 n, i64 o1, i64 o2, i64 print, residual_max& r, std::ostream& out) {
    const i64 nsets = spin ? 2 : 1;
    for (i64 set = 1; set <= nsets; ++set) {
        const double* w = set == 1 ? w1 : w2;
        const i64 o = std::max<i64>(set == 1 ? o1 : o2, 0);
        std::vector<double> fs(zu(n), 0.0), ov(zu(n), 0.0);
        for (i64 i = 2; i <= n; ++i)
            for (i64 j = 1; j < i; ++j) {
                const double x = w[pidx(i, j)] * w[pidx(i, j)];
                fs[zu(i - 1)] += x;
                fs[zu(j - 1)] += x;
                if (j <= o && o < i) ov[zu(j - 1)] += x;
            }
        const i64 sign = set == 2 ? -1 : 1;
        for (i64 k = 1; k <= n; ++k)
            if (k <= o && std::sqrt(ov[zu(k - 1)]) > r.ov) {
                r.ov = std::sqrt(ov[zu(k - 1)]);
                r.ov_irrep = irrep;
                r.ov_orb = sign * k;
            }
        for (i64 k = 1; k <= n; ++k)
            if (std::sqrt(fs[zu(k - 1)]) > r.fock) {
                r.fock = std::sqrt(fs[zu(k - 1)]);
                r.fock_irrep = irrep;
                r.fock_orb = sign * k;
            }
        if (print > 0) {
            const std::string& lab = labels[zu(irrep - 1)];
            if (spin) {
                out << fstr("(1x,3a)", "Residual norm of orbitals ", pad_to(lab, 4),
                            set == 1 ? " alpha" : " beta");
            } else {
                out << fstr("(1x,2a)", "Residual norm of orbitals ", pad_to(lab, 4));
            }
            for (i64 k = 1; k <= n; ++k)
                out << fstr("(3x,i6,1x,f14.7,1x,d14.7)", k, w[pidx(k, k)], std::sqrt(fs[zu(k - 1)]));
        }
    }
    if (irrep != nirrep) return;
    const auto spin_label = [&](i64 orb) { return spin ? std::string(orb < 0 ? "beta " : "alpha") : std::string(5, ' '); };
    const auto label = [&](i64 ir) { return ir >= 1 ? pad_to(labels[zu(ir - 1)], 4) : std::string(4, ' '); };
    if (r.ov_orb == 0) {
        out << fstr("(10x,a,1p,e10.3)", "max. resid. norm for Fia-block= ", r.ov);
    } else {
        out << fstr("(10x,a,1p,e10.3,a,i6,a,a6)", "max. resid. norm for Fia-block= ", r.ov, " for orbital ",
                    std::abs(r.ov_orb), label(r.ov_irrep), spin_label(r.ov_orb));
    }
    if (r.fock_irrep != 0)
        out << fstr("(10x,a,1p,e10.3,a,i6,a,a6)", "max. resid. fock norm         = ", r.fock, " for orbital ",
                    std::abs(r.fock_orb), label(r.fock_irrep), spin_label(r.fock_orb));
}

void scf_wrchkfck(std::string_view flag, std::string_view control, double value) {
    if (flag != "d" && flag != "w") quit("unknown flag in scf_wrchkfck");
    // Through the group-rewrite layer, which keeps its scratch copy next to the control file.
    if (flag == "d") {
        remopt("$orbital_max_rnorm ", control);
        return;
    }
    std::string line = fstr("(a,d20.14)", "$orbital_max_rnorm ", value);
    line.pop_back();
    wrlopt2("$orbital_max_rnorm ", line, control);
}

std::vector<i64> free_rotation_groups(i64 m, const double* a, const double* b, const double* nu,
                                      const i64* orbitals) {
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-12; };
    const auto at = [m](const double* x, i64 k, i64 l) { return x[l * m + k]; };
    // a relation that is transitive: k ~ l and l ~ j give a_kj = a_lj (l and k alike to j) and
    // a_lj = a_lk (l and j alike to k)
    const auto alike = [&](i64 k, i64 l) {
        if (!same(nu[k], nu[l])) return false;
        for (i64 j = 0; j < m; ++j)
            if (j != k && j != l && (!same(at(a, k, j), at(a, l, j)) || !same(at(b, k, j), at(b, l, j))))
                return false;
        const double ax = at(a, k, l), bx = at(b, k, l);
        for (const i64 s : {k, l}) {
            const bool own = orbitals[s] == 1 ? same(2.0 * at(a, s, s) - at(b, s, s), 2.0 * ax - bx)
                                              : same(at(a, s, s), ax) && same(at(b, s, s), bx);
            if (!own) return false;
        }
        return true;
    };
    std::vector<i64> g(zu(m), 0);
    for (i64 k = 0; k < m; ++k) {
        if (g[zu(k)] != 0) continue;
        g[zu(k)] = k + 1;
        for (i64 l = k + 1; l < m; ++l)
            if (g[zu(l)] == 0 && alike(k, l)) g[zu(l)] = k + 1;
    }
    return g;
}

void fdiag(const double* fock, const sao_blocks& b, double* c, double* e, const i64* nocc, const i64* pair,
           const rohf_coupling& rohf, const diag_settings& s, residual_max& r, i64& shift_status,
           std::ostream& out) {
    const i64 ntri = b.ntri();
    const i64 nirrep = b.nirrep();
    const bool pre = s.iter == 1 ? s.prediag : s.cayley;
    if ((s.iter == 1 && s.prediag) || s.cayley)
        out << lstr("          PREDIAGONALIZATION in virtual and occupied spaces");
    r = {};
    i64 otri = 0, osq = 0, omo = 0, kopen = 0;
    bool last_message = false;
    for (i64 is = 0; is < nirrep; ++is) {
        const i64 n = b.n[zu(is)];
        if (n == 0) continue;
        const i64 o = nocc[is];
        const double* fc = fock + otri;
        double* cs = c + osq;
        double* es = e + omo;
        const bool aufbau_ok = mospectonaufbau(es, n);
        if (pre && aufbau_ok) prediag_blocks(fc, cs, es, n, o, s.iter, s.cayley, s.iter != 1, s);
        const i64 nt = n * (n + 1) / 2;
        std::vector<double> w(zu(nt));
        timed(s.timing, "diag_tritrn", true);
        tritrn(n, n, w.data(), fc, cs, 1, *s.mpinodes);
        timed(s.timing, "diag_tritrn", false);
        bool use_cayley = s.cayley && cayley_iteration(s.iter) && cayley_ratio_small(w.data(), es, o, n);

        // open shells of this irrep: their operators in the MO basis, by shell number. The shells are
        // numbered in irrep order over the whole call, as the shell codes of their orbitals and the
        // density and Fock sets count them; with one open shell every irrep has shell 1.
        const i64 nop = rohf.nshls > 1 && rohf.nopsym != nullptr ? rohf.nopsym[is] : 0;
        if (rohf.nshls == 2 && nop > 1) quit("nshls=2 but nopsym > 1  in <fdiag>");
        std::vector<std::vector<double>> wk(zu(std::max<i64>(rohf.nshls - 1, 0)));
        std::vector<i64> setof(zu(std::max<i64>(rohf.nshls - 1, 0)), 0);
        for (i64 k = 1; k <= nop; ++k) {
            ++kopen;
            const i64 shell = rohf.nshls == 2 ? 1 : std::min(kopen, rohf.nshls - 1);
            wk[zu(shell - 1)].assign(zu(nt), 0.0);
            tritrn(n, n, wk[zu(shell - 1)].data(), fock + shell * ntri + otri, cs, 1, *s.mpinodes);
            setof[zu(shell - 1)] = kopen;
        }
        if (pair[is] == 1 && !b.labels[zu(is)].empty() && b.labels[zu(is)][0] == 'e') eigred(es, n);
        if (nop > 0) {
            const i64* code = rohf.shell_code + omo;
            const auto shell_of = [&](i64 i) { return code[i - 1] >= 2 ? code[i - 1] - 1 : 0; };
            const auto ak = [&](i64 k) { return rohf.c1[setof[zu(k - 1)] - 1]; };
            const auto bk = [&](i64 k) { return rohf.c2[setof[zu(k - 1)] - 1]; };
            const auto apart = [&](i64 k, i64 l) {
                return rohf.free_group == nullptr ||
                       rohf.free_group[setof[zu(k - 1)] - 1] != rohf.free_group[setof[zu(l - 1)] - 1];
            };
            const auto wkv_d = [&](i64 sh, i64 d) {
                return wk[zu(sh - 1)].empty() ? 0.0 : wk[zu(sh - 1)][zu(pidx(d, d))];
            };
            for (i64 i = 1; i <= n; ++i)
                for (i64 j = 1; j <= i; ++j) {
                    const i64 k = shell_of(i), l = shell_of(j);
                    const i64 p = pidx(i, j);
                    const auto wkv = [&](i64 sh) { return wk[zu(sh - 1)].empty() ? 0.0 : wk[zu(sh - 1)][zu(p)]; };
                    const bool ci = code[i - 1] == 1, cj = code[j - 1] == 1;
                    if (k > 0 && l > 0) {
                        w[zu(p)] = k == l ? wkv(k) : bk(k) * wkv(k) - bk(l) * wkv(l);
                        // Between shells that the energy tells apart the diagonal difference of the
                        // coupled operator stands for the curvature of the rotation badly: CH2 with
                        // self couplings a = 3/4 b = 0 in C1 differs by 0.03 Eh on the diagonal, and
                        // each update turned the two open orbitals ten times further than the last, with
                        // the sign alternating. The step takes |difference| + open_open_floor as its
                        // denominator.
                        if (k != l && apart(k, l)) {
                            const double d = std::abs(wkv_d(k, i) - wkv_d(l, j));
                            w[zu(p)] *= d / (d + open_open_floor);
                        }
                    } else if (k > 0) {
                        w[zu(p)] = cj ? rohf.closed_open_step * (ak(k) * w[zu(p)] - bk(k) * wkv(k)) : wkv(k);
                    } else if (l > 0) {
                        w[zu(p)] = ci ? rohf.closed_open_step * (ak(l) * w[zu(p)] - bk(l) * wkv(l)) : wkv(l);
                    }
                }
        }
        scf_chkfck(w.data(), w.data(), false, b.labels, is + 1, nirrep, n, o, o, s.print, r, out);

        const bool keep = keep_final_orbitals(s, use_cayley, last_message, out);
        if (keep) {
            for (i64 i = 1; i <= n; ++i) es[i - 1] = w[zu(pidx(i, i))];
        } else {
            if (s.nshift > 0) {
                shift_status = 0;
                for (i64 i = 1; i <= n; ++i) {
                    es[i - 1] -= s.shifts[omo + i - 1];
                    w[zu(pidx(i, i))] -= s.shifts[omo + i - 1];
                }
            }
            const bool skip_first = s.iter == 1 && s.nostart != 0;
            vshift_result vs;
            double ref = 0.0;
            if (!skip_first) {
                for (i64 i = 1; i <= n; ++i) {
                    double& d = w[zu(pidx(i, i))];
                    d = s.converged == 1 ? (1.0 + s.damp) * d : d + s.damp * es[i - 1];
                }
                if (s.shift_mode == 1 && o > 0) {
                    vs = vshift(o, n, w.data(), b.labels[zu(is)], s.target, out);
                    ref = s.oldvshift ? vs.shift : vs.gap;
                }
            }
            // With several open shells in the irrep the rotation is formed on its own, so that the open
            // shells can keep their orbitals before it reaches the coefficients.
            const bool several_open = nop > 1;
            std::vector<double> u;
            if (several_open) {
                u.assign(zu(n * n), 0.0);
                for (i64 i = 0; i < n; ++i)
                    u[zu(i * n + i)] = 1.0;
            }
            double* target = several_open ? u.data() : cs;
            if (use_cayley) {
                timed(s.timing, "diag_fcayley", true);
                fcayley(2, o, w.data(), target, es, n, out);
                timed(s.timing, "diag_fcayley", false);
            } else {
                diagonalise(w.data(), target, es, n, s);
            }
            if (!skip_first && s.shift_mode == 1 && o > 0 && s.target > ref) {
                order(es, target, n);
                for (i64 a = o; a < n; ++a) es[a] -= vs.shift;
            }
            if (!skip_first)
                for (i64 i = 0; i < n; ++i) es[i] /= 1.0 + s.damp;
            order(es, target, n);
            if (several_open) {
                keep_open_shells(u.data(), es, rohf.shell_code + omo, n, rohf.free_group);
                const std::vector<double> old(cs, cs + n * n);
                dgemm('n', 'n', n, n, n, 1.0, old.data(), n, u.data(), n, 0.0, cs, n);
            }
        }
        otri += nt;
        osq += n * n;
        omo += n;
    }
}

void ufdiag(double* fock, const double* dens, const double* overlap, const sao_blocks& b, double* ca,
            double* cb, double* ea, double* eb, const double* occ, const i64* pair, double tau,
            const diag_settings& s, residual_max& r, i64& shift_status, std::ostream& out) {
    const i64 ntri = b.ntri(), nmo = b.nmo(), nirrep = b.nirrep();
    if (s.cayley || (s.iter == 1 && s.prediag))
        out << fstr("(10x,a)", "PREDIAGONALIZATION in virtual and occupied spaces");
    r = {};
    const bool pre = s.iter == 1 ? s.prediag : s.cayley;
    i64 otri = 0, osq = 0, omo = 0;
    bool last_message = false;
    for (i64 is = 0; is < nirrep; ++is) {
        const i64 n = b.n[zu(is)];
        if (n == 0) continue;
        const i64 nt = n * (n + 1) / 2;
        double* cs[2] = {ca + osq, cb + osq};
        double* es[2] = {ea + omo, eb + omo};
        i64 o[2] = {0, 0};
        for (i64 sp = 0; sp < 2; ++sp)
            for (i64 k = 0; k < n; ++k)
                if (occ[sp * nmo + omo + k] > 1e-8) ++o[sp];
        for (i64 sp = 0; sp < 2; ++sp)
            if (pre && mospectonaufbau(es[sp], n))
                prediag_blocks(fock + sp * ntri + otri, cs[sp], es[sp], n, o[sp], s.iter, s.cayley, s.cayley, s);
        if (tau > 0.0) {
            // penalty of the spin constraint: F_sigma -= 2 tau S D_other S
            std::vector<double> sq(zu(n * n)), dsq(zu(n * n)), t(zu(n * n)), suhf(zu(n * n));
            unpack_square(overlap + otri, sq.data(), n);
            for (i64 sp = 0; sp < 2; ++sp) {
                const double sign = sp == 0 ? -1.0 : 1.0; // beta density for alpha, alpha for beta
                std::vector<double> p(zu(nt));
                for (i64 k = 0; k < nt; ++k) p[zu(k)] = 0.5 * (dens[otri + k] + sign * dens[ntri + otri + k]);
                unpack_square(p.data(), dsq.data(), n);
                dgemm('n', 'n', n, n, n, 1.0, sq.data(), n, dsq.data(), n, 0.0, t.data(), n);
                dgemm('n', 'n', n, n, n, 1.0, t.data(), n, sq.data(), n, 0.0, suhf.data(), n);
                std::vector<double> pk(zu(nt));
                pack_square(suhf.data(), pk.data(), n);
                for (i64 k = 0; k < nt; ++k) fock[sp * ntri + otri + k] -= 2.0 * tau * pk[zu(k)];
            }
        }
        std::vector<double> w[2] = {std::vector<double>(zu(nt)), std::vector<double>(zu(nt))};
        for (i64 sp = 0; sp < 2; ++sp) {
            timed(s.timing, "diag_tritrn", true);
            tritrn(n, n, w[sp].data(), fock + sp * ntri + otri, cs[sp], 1, *s.mpinodes);
            timed(s.timing, "diag_tritrn", false);
        }
        bool use_cayley = s.cayley && cayley_iteration(s.iter) &&
                          cayley_ratio_small(w[0].data(), es[0], o[0], n) &&
                          cayley_ratio_small(w[1].data(), es[1], o[1], n);
        if (pair[is] == 1 && !b.labels[zu(is)].empty() && b.labels[zu(is)][0] == 'e') {
            eigred(es[0], n);
            eigred(es[1], n);
        }
        scf_chkfck(w[0].data(), w[1].data(), true, b.labels, is + 1, nirrep, n, o[0], o[1], s.print, r, out);
        const bool keep = keep_final_orbitals(s, use_cayley, last_message, out);
        if (keep) {
            for (i64 sp = 0; sp < 2; ++sp)
                for (i64 i = 1; i <= n; ++i) es[sp][i - 1] = w[sp][zu(pidx(i, i))];
        } else {
            if (s.nshift > 0) {
                shift_status = 0;
                for (i64 sp = 0; sp < 2; ++sp)
                    for (i64 i = 1; i <= n; ++i) {
                        const double x = s.shifts[omo + i - 1] * occ[sp * nmo + omo + i - 1];
                        es[sp][i - 1] -= x;
                        w[sp][zu(pidx(i, i))] -= x;
                    }
            }
            vshift_result vs[2];
            for (i64 sp = 0; sp < 2; ++sp) {
                for (i64 i = 1; i <= n; ++i) w[sp][zu(pidx(i, i))] += s.damp * es[sp][i - 1];
                if (s.shift_mode == 1 && o[sp] > 0)
                    vs[sp] = vshift(o[sp], n, w[sp].data(), b.labels[zu(is)], s.target, out);
            }
            for (i64 sp = 0; sp < 2; ++sp) {
                if (use_cayley) {
                    timed(s.timing, "diag_fcayley", true);
                    fcayley(2, o[sp], w[sp].data(), cs[sp], es[sp], n, out);
                    timed(s.timing, "diag_fcayley", false);
                } else {
                    diagonalise(w[sp].data(), cs[sp], es[sp], n, s);
                }
                order(es[sp], cs[sp], n);
            }
            if (s.shift_mode == 1) {
                if (s.oldvshift) out << lstr("Found option oldvshift, use old settings");
                for (i64 sp = 0; sp < 2; ++sp) {
                    const double gap = s.oldvshift ? vs[sp].shift : vs[sp].gap;
                    if (o[sp] > 0 && o[sp] < n && gap < s.target)
                        for (i64 a = o[sp]; a < n; ++a) es[sp][a] -= vs[sp].shift;
                }
            }
            for (i64 sp = 0; sp < 2; ++sp) {
                for (i64 i = 0; i < n; ++i) es[sp][i] /= 1.0 + s.damp;
                if (!s.oldvshift) order(es[sp], cs[sp], n);
            }
        }
        otri += nt;
        osq += n * n;
        omo += n;
    }
}

void eigshf(bool uhf, const sao_blocks& b, double* ea, double* eb, const double* shifts, const double* occ) {
    const i64 nmo = b.nmo();
    for (i64 i = 0; i < nmo; ++i) {
        if (uhf) {
            ea[i] += shifts[i] * occ[i];
            eb[i] += shifts[i] * occ[nmo + i];
        } else {
            ea[i] += shifts[i];
        }
    }
}

double eigdiff(const double* old, const double* now, double lower, double upper, const sao_blocks& b) {
    if (b.nirrep() < 1) return 0.0;
    double m = 0.0;
    for (i64 i = 0; i < b.nmo(); ++i)
        if (lower < now[i] && now[i] < upper) m = std::max(m, std::abs(now[i] - old[i]));
    return m;
}

} // namespace qx::scf
