// Turns an SCF dump of tools/psi4_reference.py into a calculation directory: control, coord, the basis
// fetched from the library, the occupations and the MO groups over the program's SAOs.
//
//     psi4_to_calc NAME.psi4 DIRECTORY
//
// The dump gives the orbitals over psi4's Cartesian functions. Each program Cartesian function is
// matched to psi4's of the same atom, shell and monomial; the two normalisations differ by one factor per
// function, which is read from the overlaps (the program's own against the dumped one) and the whole
// overlap matrix is checked under that match before anything is written. The orbitals are then projected
// onto the SAOs of each irrep (least squares in the overlap metric); an orbital must lie in one irrep
// (projected norm 1), or a set of degenerate orbitals must hold whole partner sets, or the conversion stops.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/mo_groups.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

struct dump_shell {
    i64 atom = 0, l = 0, nprim = 0;
    double alpha0 = 0.0;
};
struct dump_spin {
    i64 nmo = 0, nocc = 0;
    std::vector<double> energy, coef; // coef: ncart x nmo, column-major
};
struct psi4_dump {
    std::string reference, basis, symmetry, header;
    std::set<std::string> ecp_elements; // elements that carry the library's def2 ECP
    bool puream = true;
    double energy = 0.0;
    std::vector<std::string> element;
    std::vector<double> xyz;
    std::vector<dump_shell> shells;
    i64 ncart = 0;
    std::vector<double> overlap;
    std::vector<dump_spin> spins;
};

psi4_dump read_dump(const std::string& file) {
    std::ifstream in(file);
    if (!in) qx::quit("psi4_to_calc: cannot read " + file);
    psi4_dump d;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "#") {
            d.header = line;
        } else if (key == "reference") {
            ls >> d.reference;
        } else if (key == "basis") {
            ls >> d.basis;
        } else if (key == "puream") {
            int p = 1;
            ls >> p;
            d.puream = p != 0;
        } else if (key == "ecp") {
            std::string e;
            while (ls >> e)
                d.ecp_elements.insert(e);
        } else if (key == "symmetry") {
            ls >> d.symmetry;
        } else if (key == "energy") {
            ls >> d.energy;
        } else if (key == "atom") {
            std::string e;
            double x, y, zz;
            ls >> e >> x >> y >> zz;
            d.element.push_back(e);
            d.xyz.insert(d.xyz.end(), {x, y, zz});
        } else if (key == "shell") {
            dump_shell s;
            ls >> s.atom >> s.l >> s.nprim >> s.alpha0;
            d.shells.push_back(s);
        } else if (key == "ncart") {
            ls >> d.ncart;
        } else if (key == "overlap") {
            double x;
            while (ls >> x)
                d.overlap.push_back(x);
        } else if (key == "alpha" || key == "beta") {
            dump_spin s;
            ls >> s.nmo >> s.nocc;
            d.spins.push_back(s);
        } else if (key == "mo") {
            if (d.spins.empty()) qx::quit("psi4_to_calc: orbital before its spin header");
            double x;
            ls >> x;
            d.spins.back().energy.push_back(x);
            while (ls >> x)
                d.spins.back().coef.push_back(x);
        }
    }
    if (d.ncart < 1 || i64(d.overlap.size()) != d.ncart * d.ncart || d.spins.empty())
        qx::quit("psi4_to_calc: incomplete dump " + file);
    for (const auto& s : d.spins)
        if (i64(s.coef.size()) != d.ncart * s.nmo || i64(s.energy.size()) != s.nmo)
            qx::quit("psi4_to_calc: orbital count does not match the dump header");
    return d;
}

// The library's nickname of a psi4 basis name.
std::string library_name(const std::string& psi4_name) {
    static const std::map<std::string, std::string> names = {
        {"DEF2-SVP", "def2-SVP"}, {"DEF2-TZVP", "def2-TZVP"}, {"6-31G*", "6-31G*"}, {"CC-PVDZ", "cc-pVDZ"}, {"STO-3G", "STO-3G"}, {"DEF2-QZVP", "def2-QZVP"},
        {"6-31G", "6-31G"}, {"CC-PVQZ", "cc-pVQZ"}};
    const auto it = names.find(psi4_name);
    if (it == names.end()) qx::quit("psi4_to_calc: no library name known for the basis " + psi4_name);
    return it->second;
}

std::string control_text(const psi4_dump& d, const std::string& title, const std::string& occupations) {
    std::ostringstream o;
    o << "$title\n" << title << "\n$symmetry " << d.symmetry << "\n$coord file=coord\n$atoms\n";
    std::map<std::string, std::vector<std::size_t>> by_element;
    std::vector<std::string> order;
    for (std::size_t a = 0; a < d.element.size(); ++a) {
        if (!by_element.count(d.element[a])) order.push_back(d.element[a]);
        by_element[d.element[a]].push_back(a + 1);
    }
    for (const auto& e : order) {
        // runs of consecutive atoms as ranges: the reader cuts long lines, so a large molecule's list
        // of single numbers would lose its tail
        std::string list;
        const auto& atoms = by_element[e];
        for (std::size_t k = 0; k < atoms.size();) {
            std::size_t m = k;
            while (m + 1 < atoms.size() && atoms[m + 1] == atoms[m] + 1)
                ++m;
            list += (list.empty() ? "" : ",") + std::to_string(atoms[k]);
            if (m > k) list += (m == k + 1 ? "," : "-") + std::to_string(atoms[m]);
            k = m + 1;
        }
        o << e << "  " << list << "    basis=" << e << " " << library_name(d.basis);
        if (d.ecp_elements.count(e)) o << " \\\n   ecp  =" << e << " def2-ecp";
        o << "\n";
    }
    o << "$basis file=basis\n";
    if (!d.ecp_elements.empty()) o << "$ecp file=ecp\n";
    if (!d.puream) o << "$pople CAO\n";
    if (d.reference == "uhf")
        o << "$uhf\n$uhfmo_alpha file=alpha\n$uhfmo_beta file=beta\n";
    else
        o << "$scfmo file=mos\n";
    o << occupations << "$end\n";
    return o.str();
}

void write_coord(const psi4_dump& d, const fs::path& file) {
    std::ofstream o(file);
    o << "$coord\n";
    char buf[160];
    for (std::size_t a = 0; a < d.element.size(); ++a) {
        std::snprintf(buf, sizeof buf, "%22.14f%22.14f%22.14f      %s\n", d.xyz[3 * a] + 0.0,
                      d.xyz[3 * a + 1] + 0.0, d.xyz[3 * a + 2] + 0.0, d.element[a].c_str());
        o << buf;
    }
    o << "$end\n";
}

// The library's ECP data blocks of the elements, as one $ecp group.
void write_ecp(const psi4_dump& d, const fs::path& file) {
    qx::syslibs libs;
    std::int64_t status = 0;
    qx::getsyslibs(libs, status, std::cout);
    if (status != 0) qx::quit("psi4_to_calc: the basis library is not found (QUIVRDIR)");
    std::string group = "$ecp\n";
    for (const auto& e : d.ecp_elements) {
        std::ifstream in(fs::path(qx::trim_right(libs.basen)) / e);
        std::string line, block;
        bool inside = false;
        while (std::getline(in, line)) {
            if (line.rfind("$ecp", 0) == 0) {
                inside = true;
                continue;
            }
            if (inside && line.rfind("$", 0) == 0) break;
            if (inside) block += line + "\n";
        }
        if (block.find(e + " def2-ecp") == std::string::npos)
            qx::quit("psi4_to_calc: the library holds no def2-ecp for " + e);
        // blocks are separated by one '*' line: the next block's leading one is the last one's closing one
        if (group.size() > 5 && block.rfind("*\n", 0) == 0) block.erase(0, 2);
        group += block;
    }
    std::ofstream(file) << group << "$end\n";
}

// Program Cartesian function u = scale[u] * psi4 function psi4_index[u].
struct function_match {
    std::vector<i64> psi4_index;
    std::vector<double> scale;
};

function_match match_functions(const qx::calculation& c, const psi4_dump& d) {
    std::vector<i64> first(d.shells.size() + 1, 0);
    for (std::size_t k = 0; k < d.shells.size(); ++k)
        first[k + 1] = first[k] + (d.shells[k].l + 1) * (d.shells[k].l + 2) / 2;
    if (first.back() != d.ncart || d.ncart != c.ncart())
        qx::quit("psi4_to_calc: the dump and the library basis have different Cartesian function counts");
    function_match m;
    m.psi4_index.assign(z(c.ncart()), -1);
    std::vector<bool> used(d.shells.size(), false);
    for (i64 s = 1; s <= c.view.nshell(); ++s) {
        const qx::shell& sh = c.view[s];
        std::size_t k = 0;
        for (; k < d.shells.size(); ++k) {
            const auto& p = d.shells[k];
            if (!used[k] && p.atom == c.view.shell2atom[z(s - 1)] && p.l == sh.l &&
                p.nprim == i64(sh.nprim()) && std::fabs(p.alpha0 - sh.alpha[0]) <= 1e-8 * sh.alpha[0])
                break;
        }
        if (k == d.shells.size())
            qx::quit("psi4_to_calc: shell " + std::to_string(s) + " has no match in the dump");
        used[k] = true;
        // psi4's Cartesian order: x^l first, then the y power falling (xx xy xz yy yz zz)
        std::vector<std::array<int, 3>> psi4_order;
        for (int i = sh.l; i >= 0; --i)
            for (int j = sh.l - i; j >= 0; --j)
                psi4_order.push_back({i, j, sh.l - i - j});
        const auto ours = qx::cartesian_monomials(sh.l);
        for (std::size_t u = 0; u < ours.size(); ++u) {
            const auto it = std::find(psi4_order.begin(), psi4_order.end(), ours[u]);
            m.psi4_index[z(c.view.shell2cart[z(s - 1)] - 1) + u] = first[k] + (it - psi4_order.begin());
        }
    }
    // the normalisations differ by one positive factor per function; the whole overlap must then agree
    const auto S = qx::one_electron(c, "overlap", qx::integral_basis::cartesian);
    const i64 n = c.ncart();
    m.scale.resize(z(n));
    const auto dS = [&](i64 u, i64 v) { return d.overlap[z(m.psi4_index[z(u)] * n + m.psi4_index[z(v)])]; };
    for (i64 u = 0; u < n; ++u)
        m.scale[z(u)] = std::sqrt(S[z(u * n + u)] / dS(u, u));
    double worst = 0.0;
    for (i64 u = 0; u < n; ++u)
        for (i64 v = 0; v < n; ++v)
            worst = std::max(worst, std::fabs(S[z(v * n + u)] - m.scale[z(u)] * m.scale[z(v)] * dS(u, v)));
    if (worst > 1e-10)
        qx::quit("psi4_to_calc: the Cartesian functions do not match psi4's (overlap differs by " +
                 std::to_string(worst) + ")");
    return m;
}

struct projected_spin {
    std::vector<std::vector<i64>> orbitals; // per irrep: dump orbital indices, by energy
    std::vector<double> coef, energy;       // the MO groups' layout
    std::vector<std::vector<i64>> occupied; // per irrep: orbitals (from 1) that are occupied
};

projected_spin project(const qx::calculation& c, const dump_spin& spin, const function_match& m) {
    const i64 n = c.ncart();
    const auto S = qx::one_electron(c, "overlap", qx::integral_basis::cartesian);
    const auto X = qx::sao_ao_map(c, true);
    // orbitals over the program's Cartesian functions
    std::vector<double> C(z(n * spin.nmo));
    for (i64 k = 0; k < spin.nmo; ++k)
        for (i64 u = 0; u < n; ++u)
            C[z(k * n + u)] = spin.coef[z(k * n + m.psi4_index[z(u)])] / m.scale[z(u)];
    std::vector<double> SC(C.size());
    qx::dgemm('N', 'N', n, spin.nmo, n, 1.0, S.data(), n, C.data(), n, 0.0, SC.data(), n);
    const auto nirr = c.nsao.size();
    std::vector<std::vector<double>> coefs(nirr); // per irrep: nsao x nmo projections
    std::vector<std::vector<double>> projected(nirr); // the same over orthonormalised SAOs
    i64 col = 0;
    for (std::size_t g = 0; g < nirr; ++g) {
        const i64 ng = c.nsao[g];
        const double* Xg = X.data() + col * n;
        std::vector<double> SX(z(n * ng)), M(z(ng * ng)), packed;
        qx::dgemm('N', 'N', n, ng, n, 1.0, S.data(), n, Xg, n, 0.0, SX.data(), n);
        qx::dgemm('T', 'N', ng, ng, n, 1.0, Xg, n, SX.data(), n, 0.0, M.data(), ng);
        for (i64 j = 0; j < ng; ++j)
            for (i64 i = j; i < ng; ++i)
                packed.push_back(M[z(j * ng + i)]);
        i64 info = 0;
        if (ng > 0) qx::dpptrf('L', ng, packed.data(), info);
        if (info != 0) qx::quit("psi4_to_calc: SAO overlap not positive definite");
        coefs[g].assign(z(ng * spin.nmo), 0.0);
        projected[g].assign(z(ng * spin.nmo), 0.0);
        for (i64 k = 0; k < spin.nmo && ng > 0; ++k) {
            double* b = coefs[g].data() + k * ng;
            qx::dgemv('T', n, ng, 1.0, Xg, n, SC.data() + k * n, 1, 0.0, b, 1);
            qx::dtpsv('L', 'N', 'N', ng, packed.data(), b, 1);
            std::copy(b, b + ng, projected[g].begin() + k * ng);
            qx::dtpsv('L', 'T', 'N', ng, packed.data(), b, 1);
        }
        col += ng * c.group.irdim[g];
    }
    // psi4 runs in an Abelian subgroup, so the two (or three) orbitals of a degenerate set come as any
    // mixture of the partners. Within a set of equal energies, the combinations lying wholly in the first
    // partner's SAOs of an irrep are the eigenvectors of eigenvalue 1 of the projected Gram matrix; the
    // other partners' parts have eigenvalue 0 there.
    struct taken {
        double energy;
        bool occupied;
        std::vector<double> coef;
    };
    std::vector<std::vector<taken>> per_irrep(nirr);
    for (i64 k0 = 0; k0 < spin.nmo;) {
        i64 k1 = k0 + 1;
        while (k1 < spin.nmo && std::fabs(spin.energy[z(k1)] - spin.energy[z(k0)]) < 1e-6)
            ++k1;
        const i64 d = k1 - k0;
        if (k0 < spin.nocc && k1 > spin.nocc)
            qx::quit("psi4_to_calc: orbitals " + std::to_string(k0 + 1) + " to " + std::to_string(k1) +
                     " are degenerate but only partly occupied");
        i64 found = 0;
        for (std::size_t g = 0; g < nirr; ++g) {
            const i64 ng = c.nsao[g];
            if (ng == 0) continue;
            const double* B = coefs[g].data() + k0 * ng; // ng x d
            std::vector<double> G(z(d * d)), w(z(d)), work(z(3 * d + 8));
            for (i64 i = 0; i < d; ++i)
                for (i64 j = 0; j < d; ++j) {
                    double sum = 0.0;
                    for (i64 q = 0; q < ng; ++q)
                        sum += projected[g][z((k0 + i) * ng + q)] * projected[g][z((k0 + j) * ng + q)];
                    G[z(j * d + i)] = sum;
                }
            i64 info = 0;
            qx::dsyev('V', 'L', d, G.data(), d, w.data(), work.data(), i64(work.size()), info);
            if (info != 0) qx::quit("psi4_to_calc: dsyev failed");
            for (i64 e = 0; e < d; ++e) {
                if (w[z(e)] < 0.5) continue;
                if (std::fabs(w[z(e)] - 1.0) > 1e-8)
                    qx::quit("psi4_to_calc: orbitals " + std::to_string(k0 + 1) + " to " + std::to_string(k1) +
                             " lie in no single irrep (a part " + std::to_string(w[z(e)]) + " in " + c.irreps[g] +
                             ")");
                // The sign that keeps a lone orbital as psi4 gave it; the energy of the combination (equal
                // energies for a true degenerate set, the orbital's own for an accidental near-degeneracy).
                const double* v = G.data() + e * d;
                const double sign = *std::max_element(v, v + d, [](double a, double b) {
                    return std::fabs(a) < std::fabs(b);
                }) < 0.0 ? -1.0 : 1.0;
                taken t{0.0, k0 < spin.nocc, std::vector<double>(z(ng), 0.0)};
                for (i64 i = 0; i < d; ++i) {
                    t.energy += v[i] * v[i] * spin.energy[z(k0 + i)];
                    for (i64 q = 0; q < ng; ++q)
                        t.coef[z(q)] += sign * v[i] * B[i * ng + q];
                }
                per_irrep[g].push_back(std::move(t));
                found += c.group.irdim[g];
            }
        }
        if (found != d)
            qx::quit("psi4_to_calc: orbitals " + std::to_string(k0 + 1) + " to " + std::to_string(k1) +
                     " do not make whole degenerate sets of the point group");
        k0 = k1;
    }
    projected_spin r;
    r.occupied.resize(nirr);
    for (std::size_t g = 0; g < nirr; ++g) {
        auto& list = per_irrep[g];
        if (i64(list.size()) != c.nsao[g])
            qx::quit("psi4_to_calc: irrep " + c.irreps[g] + " receives " + std::to_string(list.size()) +
                     " orbitals for " + std::to_string(c.nsao[g]) + " SAOs");
        std::stable_sort(list.begin(), list.end(), [](const taken& a, const taken& b) { return a.energy < b.energy; });
        bool virtual_seen = false;
        for (std::size_t j = 0; j < list.size(); ++j) {
            if (list[j].occupied && virtual_seen)
                qx::quit("psi4_to_calc: an occupied orbital above a virtual one in " + c.irreps[g]);
            if (list[j].occupied) r.occupied[g].push_back(i64(j) + 1);
            virtual_seen = virtual_seen || !list[j].occupied;
        }
        for (const taken& t : list) {
            r.energy.push_back(t.energy);
            r.coef.insert(r.coef.end(), t.coef.begin(), t.coef.end());
        }
    }
    return r;
}

std::string occupation_group(const qx::calculation& c, const std::string& group, const projected_spin& p,
                             int electrons) {
    std::string out = group + "\n";
    for (std::size_t g = 0; g < c.irreps.size(); ++g) {
        const auto& occ = p.occupied[g];
        if (occ.empty()) continue;
        std::string label = c.irreps[g];
        label.erase(label.find_last_not_of(' ') + 1);
        const std::string range = occ.size() == 1
                                      ? std::to_string(occ[0])
                                      : std::to_string(occ.front()) + "-" + std::to_string(occ.back());
        out += " " + label + "  " + range + "  ( " + std::to_string(electrons) + " )\n";
    }
    return out;
}

void write_mos(const qx::calculation& c, const std::string& group, const projected_spin& p) {
    qx::moout_args a;
    a.nwomo = c.nsao_total;
    a.nwosu = i64(p.coef.size());
    a.nmos = c.nsao;
    a.kind = 1;     // converged orbitals
    a.kindval = 10; // psi4 converged the density to 1e-10
    a.group = group + " ";
    a.icntrl = 1;
    a.mounit = 1;
    qx::mo_irreps irr;
    irr.labels = c.irreps;
    irr.nsao = c.nsao;
    qx::mo_lists lists;
    qx::moout(a, irr, lists, p.energy, p.coef, std::cout);
}

} // namespace

int main(int argc, char** argv) {
    return qx::run_main([&] {
        if (argc != 3) {
            std::cerr << "usage: psi4_to_calc NAME.psi4 DIRECTORY\n";
            return 2;
        }
        const psi4_dump d = read_dump(argv[1]);
        const fs::path dir = argv[2];
        fs::create_directories(dir);
        const std::string title =
            fs::path(argv[1]).stem().string() + ": SCF orbitals of psi4, converted by psi4_to_calc";
        write_coord(d, dir / "coord");
        if (!d.ecp_elements.empty()) write_ecp(d, dir / "ecp");
        std::ofstream(dir / "control") << control_text(d, title, "");
        qx::load_options opt;
        opt.read_orbitals = false;
        opt.read_occupations = false;
        const qx::calculation c = qx::load_calculation(dir.string(), opt);
        const function_match m = match_functions(c, d);
        std::vector<projected_spin> spins;
        for (const auto& s : d.spins)
            spins.push_back(project(c, s, m));
        const bool uhf = d.reference == "uhf";
        const std::string occ = uhf ? occupation_group(c, "$alpha shells", spins[0], 1) +
                                          occupation_group(c, "$beta shells", spins[1], 1)
                                    : occupation_group(c, "$closed shells", spins[0], 2);
        std::ofstream(dir / "control") << control_text(d, title, occ);
        const fs::path old = fs::current_path();
        fs::current_path(dir);
        if (uhf) {
            write_mos(c, "$uhfmo_alpha", spins[0]);
            write_mos(c, "$uhfmo_beta", spins[1]);
        } else {
            write_mos(c, "$scfmo", spins[0]);
        }
        fs::current_path(old);
        std::cout << "psi4_to_calc: " << dir.string() << " written (" << c.nsao_total
                  << " orbitals per spin)\n";
        return 0;
    });
}
