/*
 * Localises selected orbitals in the space of intrinsic atomic orbitals and prints their
 * composition. ibo_start expands the selected MOs over the minimal atomic functions, mkibo rotates
 * that matrix b by Jacobi sweeps or a trust-region optimiser and evaluates the functional, and
 * popibo turns b into atomic shares and charges. Because the minimal functions count as
 * orthonormal, squared coefficients serve directly as populations throughout. Columns of b are
 * orbitals, its rows follow the minimal shells in order, and atom numbers start at 1.
 */
#include "lmolib/ibo.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "algebralib/sorting.hpp"
#include "lmolib/pipek.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
using sz = std::size_t;
constexpr sz uz(i64 v) { return static_cast<sz>(v); }

// Heads the charge table: the letter at position t belongs to shell type t + 1. The sequence
// leaves out j.
constexpr const char* type_letters = "spdfghiklmnoqrtuvwxyz";

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
// One formatted field without the line end.
template <class... A> std::string field(std::string_view format, const A&... a) {
    std::string s = fstr(format, a...);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}
std::string symbol2(const std::string& s) {
    // Cuts or pads to two characters, so "C" becomes "C " and the columns stay aligned.
    std::string r = s.substr(0, std::min<sz>(2, s.size()));
    r.resize(2, ' ');
    return r;
}
} // namespace

std::vector<double> ibo_start(const iao_data& d, const double* mo, const double* coiao, const std::vector<i64>& mask,
                              i64& nlmo) {
    // mask has one slot per orbital of an irrep, not per partner, while total counts partners: one
    // selected orbital in an irrep with deg = 2 adds 2 to nlmo.
    i64 total = 0, slots = 0;
    for (i64 i = 0; i < d.nirrep; ++i)
        slots += d.nsao_orb[uz(i)];
    if (i64(mask.size()) < slots) quit("mkibo: the orbital mask is shorter than the orbitals of the set");
    for (i64 i = 0, s = 0; i < d.nirrep; ++i)
        for (i64 k = 0; k < d.nsao_orb[uz(i)]; ++k, ++s)
            if (mask[uz(s)] != 0) total += d.deg[uz(i)];
    nlmo = total;
    std::vector<double> b(uz(d.nsbf * nlmo), 0.0);
    i64 moff = 0, ioff = 0, sao = 0, comp = 0, base = 0, slot = 0;
    for (i64 i = 0; i < d.nirrep; ++i) {
        const i64 n = d.nsao_orb[uz(i)], m = d.nsao_min[uz(i)], g = d.deg[uz(i)];
        // T = (covariant IAO block)^T * selected MOs
        std::vector<double> t;
        // t is m x nsel and grows by a column per selected MO. coiao is S1 times the IAOs, so the
        // product gives the MO's coefficients over the orthonormal IAOs.
        i64 nsel = 0;
        for (i64 k = 0; k < n; ++k)
            if (mask[uz(slot + k)] != 0) {
                t.resize(uz(m * (nsel + 1)));
                if (m > 0) dgemv('T', n, m, 1.0, coiao + ioff, n, mo + moff + k * n, 1, 0.0, t.data() + nsel * m, 1);
                ++nsel;
            }
        for (i64 p = 0; p < g; ++p)
            for (i64 s = 0; s < m; ++s, ++sao) {
                // Partners share t but have their own SAO composition. Partner p of selected
                // orbital l goes to column base + p + g * l, which keeps partners adjacent: with g
                // = 2, orbital l = 1 fills columns base + 2 and base + 3.
                const i64 ncomp = d.aocomp[uz(sao)];
                for (i64 e = comp; e < comp + ncomp; ++e) {
                    const i64 a = d.aoindex[uz(e)];
                    if (a < 1 || a > d.nsbf) quit("mkibo: a minimal SAO component lies outside the minimal basis");
                    for (i64 l = 0; l < nsel; ++l)
                        b[uz((base + p + g * l) * d.nsbf + a - 1)] += d.aocoeff[uz(e)] * t[uz(l * m + s)];
                }
                comp += ncomp;
            }
        // The offsets advance even when nothing was selected; sao and comp have already passed
        // this irrep's SAOs in the loop above.
        moff += n * n;
        ioff += n * m;
        base += nsel * g;
        slot += n;
    }
    return b;
}

std::vector<double> ibo_populations(const std::vector<double>& b, const std::vector<i64>& shell_atom,
                                    const std::vector<i64>& shell_size, i64 nsbf, i64 nlmo, i64 natoms) {
    std::vector<double> p(uz(natoms * nlmo), 0.0);
    for (i64 j = 0; j < nlmo; ++j) {
        // mu runs on across the shells, so shell_size must be in the row order of b and add up to
        // nsbf.
        i64 mu = 0;
        for (sz k = 0; k < shell_size.size(); ++k) {
            double q = 0.0;
            for (i64 f = 0; f < shell_size[k]; ++f, ++mu)
                q += b[uz(j * nsbf + mu)] * b[uz(j * nsbf + mu)];
            p[uz(j * natoms + shell_atom[k] - 1)] += q;
        }
    }
    return p;
}

ibo_result mkibo(const trmopt& opt, const iao_data& d, const double* mo, const double* coiao,
                 const std::vector<i64>& mask, i64 nlmo, i64 sweeps, std::ostream& out,
                 time_profile::profile* timer) {
    modtrace("init", "mkibo");
    ibo_result r;
    // ibo_start counts the orbitals from the mask; the caller's nlmo has to agree, since the array
    // sizes below use it.
    r.b = ibo_start(d, mo, coiao, mask, r.nlmo);
    if (r.nlmo != nlmo) quit("Inconsistent nlmos in mkibo!");
    // This only prints a message; the run goes on with the given settings.
    if (opt.method != 2 || opt.exp != 2) out << "illegal input for IBO optimization\n";
    if (!opt.trust_region) {
        // the Jacobi sweeps know the exponents 2 and 4 of the populations only
        if (opt.exp != 1 && opt.exp != 2) quit("illegal input for IBO optimization");
        pipek_input in;
        in.nbf = d.nsbf;
        in.s = nullptr; // the minimal AOs of the IAOs are orthonormal
        in.first = 1;
        in.last = nlmo;
        in.natom = d.natoms;
        in.maxsweeps = sweeps;
        in.p = int(2 * opt.exp);
        in.thr = opt.thrloc;
        // Blocks give the first function of a shell counted from 1, so shells of sizes 1, 1, 3
        // start at 1, 2 and 3.
        i64 first = 1;
        for (sz k = 0; k < d.shell_size.size(); ++k) {
            in.blocks.push_back({first, d.shell_size[k], d.shell_atom[k]});
            first += d.shell_size[k];
        }
        const jacobi_result j = pipekmezey(in, r.b, r.u, &out);
        r.converged = j.converged;
        // A skipped localisation leaves b as it was, so the matching rotation is the unit matrix.
        if (j.skipped) {
            r.u.assign(uz(nlmo * nlmo), 0.0);
            for (i64 i = 0; i < nlmo; ++i)
                r.u[uz(i * nlmo + i)] = 1.0;
        }
    } else {
        // The trust-region routine takes one atom number per function instead of shell blocks,
        // hence the repetition by shell size.
        std::vector<i64> iatbf;
        for (sz k = 0; k < d.shell_size.size(); ++k)
            iatbf.insert(iatbf.end(), uz(d.shell_size[k]), d.shell_atom[k]);
        const trm_result t = trmlocal(r.b, r.u, true, d.nsbf, nlmo, {}, opt, iatbf, out, timer);
        // Fewer than two orbitals leave nothing to rotate: this counts as converged, with a unit
        // matrix that is empty for nlmo = 0.
        r.converged = t.conv || nlmo < 2;
        if (nlmo < 2) {
            r.u.assign(uz(nlmo * nlmo), 0.0);
            for (i64 i = 0; i < nlmo; ++i)
                r.u[uz(i * nlmo + i)] = 1.0;
        }
    }
    // Computed from the final b, so both optimisers report the same quantity. With exp = 2 an
    // orbital on one atom adds 1, one shared equally by two atoms adds 2 * 0.5^4 = 0.125.
    const std::vector<double> p = ibo_populations(r.b, d.shell_atom, d.shell_size, d.nsbf, nlmo, d.natoms);
    for (double q : p)
        r.functional += std::pow(q, double(2 * opt.exp));
    modtrace("exit", "mkibo");
    return r;
}

// e is added to, not reset, so successive calls, for instance one per spin with its own weight,
// build up one charge table. Its layout is ntypes values per atom, and ntypes must stay the same
// between such calls.
void popibo(const std::vector<double>& b, std::vector<double>& e, double weight, bool charges,
            const sys_struct::structure& mol, const std::vector<i64>& shell_atom, const std::vector<i64>& shell_type,
            const std::vector<i64>& shell_size, i64 nsbf, i64 nlmo, i64 natoms, i64 ntypes, std::ostream& out) {
    const i64 nshell = i64(shell_atom.size());
    if (i64(e.size()) < ntypes * natoms) e.resize(uz(ntypes * natoms), 0.0);
    for (i64 k = 0; k < nshell; ++k) {
        if (shell_type[uz(k)] > ntypes) quit("popibo: a shell type beyond the columns of the charge table");
        // iao_component_label covers l = 0 to 6, which is type 1 to 7, and needs 2l + 1 = 2 * type
        // - 1 components in a shell.
        if (shell_type[uz(k)] > 7 || shell_size[uz(k)] != 2 * shell_type[uz(k)] - 1)
            quit("popibo: a minimal shell is not a spherical shell of s to i functions");
    }
    // Running sum of the shell sizes: 1, 1, 3 gives first functions 0, 1, 2.
    std::vector<i64> first_ao(uz(nshell), 0);
    for (i64 k = 1; k < nshell; ++k)
        first_ao[uz(k)] = first_ao[uz(k - 1)] + shell_size[uz(k - 1)];
    // shares and the electrons per shell type
    std::vector<double> p(uz(natoms * nlmo), 0.0);
    for (i64 j = 0; j < nlmo; ++j)
        for (i64 k = 0; k < nshell; ++k) {
            double q = 0.0;
            for (i64 f = 0; f < shell_size[uz(k)]; ++f) {
                const double c = b[uz(j * nsbf + first_ao[uz(k)] + f)];
                q += c * c;
            }
            p[uz(j * natoms + shell_atom[uz(k)] - 1)] += q;
            // Only the charge table carries the weight; the shares in p are those of the orbital
            // itself.
            e[uz((shell_atom[uz(k)] - 1) * ntypes + shell_type[uz(k)] - 1)] += weight * q;
        }
    const std::string rule80(80, '-');
    out << "\n" << rule80 << "\n     IBO Analysis\n" << rule80 << "\n     LMO   Atom   Cntrb.   Composition\n" << rule80 << "\n";
    std::vector<double> w(uz(natoms));
    std::vector<i64> idx(uz(natoms));
    for (i64 j = 0; j < nlmo; ++j) {
        std::copy_n(p.begin() + j * natoms, natoms, w.begin());
        for (i64 a = 0; a < natoms; ++a)
            idx[uz(a)] = a + 1;
        // idx travels with w, so the atom numbers stay attached to their shares.
        heapsort(w.data(), natoms, true, true, idx.data());
        for (i64 k = 0; k < natoms; ++k) {
            // The largest share is printed even when it is small. Stopping at the first share not
            // above 0.02 relies on the descending order.
            if (k > 0 && !(w[uz(k)] > 0.02)) break;
            const i64 atom = idx[uz(k)];
            std::string line = k == 0 ? "  " + field("(i5)", j + 1) + "  " : std::string(9, ' ');
            line += symbol2(mol.symbol[uz(atom - 1)]) + " " + field("(i5,f6.3)", atom, w[uz(k)]) + "   ";
            // the atom's shells: counters per type start at t - 1
            i64 counter[8] = {0, 1, 2, 3, 4, 5, 6, 7};
            for (i64 s = 0; s < nshell; ++s) {
                if (shell_atom[uz(s)] != atom) continue;
                const i64 t = shell_type[uz(s)];
                // Gives the principal quantum number: type 1 starts at 0 and type 2 at 1, so an
                // atom's shells s, s, p become 1, 2, 2. The count rises even for a shell that
                // prints nothing.
                const i64 n = ++counter[t - 1];
                for (i64 m = 0; m < shell_size[uz(s)]; ++m) {
                    const double c = b[uz(j * nsbf + first_ao[uz(s)] + m)];
                    // Both the limit and the percentage refer to the atom's share, not to the
                    // whole orbital: with w = 0.5 and c * c = 0.25 the entry reads 50 %.
                    if (c * c >= 0.02 * w[uz(k)]) {
                        std::string lab = iao_component_label(t - 1, m + 1);
                        lab.resize(6, ' ');
                        line += field("(f6.2,a,1x,i1,a)", 100.0 * c * c / w[uz(k)], "%", n, lab) + "  ";
                    }
                }
            }
            out << rtrim(line) << "\n";
        }
    }
    out << rule80 << "\n\n\n";
    // Without charges the call ends here, but e has already been updated for a later call.
    if (!charges) return;
    // The rule widens with the table: four types need 83 characters, while one or two types fall
    // back to the minimum of 72.
    const std::string rule(uz(std::max<i64>(72, 10 * ntypes + 43)), '-');
    out << "\n\n\n" << rule << "\n     IAO Atomic Charge Analysis\n" << rule << "\n";
    std::string head = "     Atom   ";
    for (i64 t = 0; t < ntypes; ++t)
        head += std::string("     ") + type_letters[t] + "    ";
    out << head << "      Elec.     Core      Total\n" << rule << "\n";
    double total = 0.0;
    for (i64 a = 0; a < natoms; ++a) {
        std::string line = "     " + symbol2(mol.symbol[uz(a)]) + " " + field("(i5)", a + 1);
        double elec = 0.0;
        for (i64 t = 0; t < ntypes; ++t) {
            const double v = e[uz(a * ntypes + t)];
            elec += v;
            line += field("(f10.4)", v);
        }
        // Electrons count as negative, so a positive total means the atom has lost charge. The sum
        // includes what earlier calls put into e.
        const double core = mol.charge[uz(a)], tot = core - elec;
        total += tot;
        line += field("(3f10.4)", elec, core, tot);
        out << line << "\n";
    }
    out << rule << "\n" << fstr("(a,f10.4)", "total charge:", total) << rule << "\n\n\n\n";
}

} // namespace qx
