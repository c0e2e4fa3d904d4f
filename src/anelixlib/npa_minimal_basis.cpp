// The natural minimal basis: which NAOs of an atom are its core and valence shells, their labels, the
// functions an ECP core removes, and the per-element override of $nbonmb.
#include <algorithm>
#include <fstream>
#include <ostream>

#include "anelixlib/npa.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"

namespace qx {

namespace {

struct filled_shell {
    const char* name; // principal number and letter
    int l;
    int nmb_from, core_from; // first Z in the minimal basis, first Z as core (999: never)
    int ecp_leave;           // left out when the ECP core entry of l reaches this
};

constexpr filled_shell shell_table[19] = {
    {"1s", 0, 1, 3, 1},     {"2s", 0, 3, 11, 2},    {"2p", 1, 5, 11, 3},    {"3s", 0, 11, 19, 3},
    {"3p", 1, 13, 19, 6},   {"4s", 0, 19, 37, 4},   {"3d", 2, 21, 31, 5},   {"4p", 1, 31, 37, 9},
    {"5s", 0, 37, 55, 5},   {"4d", 2, 39, 49, 10},  {"5p", 1, 49, 55, 12},  {"6s", 0, 55, 87, 6},
    {"4f", 3, 57, 71, 7},   {"5d", 2, 57, 81, 15},  {"6p", 1, 81, 87, 15},  {"7s", 0, 87, 999, 7},
    {"5f", 3, 89, 103, 14}, {"6d", 2, 89, 999, 20}, {"7p", 1, 103, 999, 18}};

// Component names within a shell, in the order its functions are labelled.
const char* const component[4][7] = {
    {""}, {"x", "y", "z"}, {"z2", "xz", "yz", "xy", "x2-y2"}, {"0", "C1", "S1", "C2", "S2", "C3", "S3"}};

// The first atom and l whose basis has fewer functions than its minimal basis needs (negative Rydberg
// count): the line that names the atom, and the stop.
[[noreturn]] void too_few_functions(std::int64_t iat, std::ostream* out) {
    const std::string t = fstr("(a,i9)", "<mknao> too few basis function for atom ", iat);
    if (out) {
        *out << t;
        quit("Error in nbo_mknao");
    }
    quit(t.substr(0, t.size() - 1) + ": Error in nbo_mknao");
}

std::string pad12(std::string s) {
    s.resize(12, ' ');
    return s;
}

} // namespace

std::array<std::int64_t, npa_nl> nbo_provecp(std::int64_t ncore) {
    // An effective core potential replaces whole principal shells first (2: 1s; 10: up to 2p; 28: up to
    // 3d; 46: up to 4d; 60: up to 4f; 78: up to 5d), not the aufbau order: the 28-electron core of iodine
    // or silver holds the 3d and leaves the 4s, the 60-electron core of gold leaves the 6s.
    // 1s | 2s 2p | 3s 3p 3d | 4s 4p 4d 4f | 5s 5p 5d 5f | 6s 6p 6d, by l
    static constexpr int core_l[] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2};
    std::array<std::int64_t, npa_nl> t{};
    std::int64_t sum = 0;
    for (const int l : core_l) {
        sum += 4 * l + 2;
        if (sum > ncore) break;
        t[std::size_t(l)] += 2 * l + 1;
    }
    return t;
}

std::vector<nbonmb_entry> read_nbonmb(const std::string& control) {
    std::vector<nbonmb_entry> out;
    std::ifstream f(control);
    std::string line;
    bool found = false;
    // The search sees the first 121 characters of a line, the group lines their first 120.
    while (std::getline(f, line))
        if (line.substr(0, 121).find("$nbonmb") != std::string::npos) {
            found = true;
            break;
        }
    if (!found) return out;
    bool ended = false;
    const std::string in = "$nbonmb in control";
    while (std::getline(f, line)) {
        if (line.size() > 120) line.resize(120);
        if (!line.empty() && line[0] == '$') {
            ended = true;
            break;
        }
        const auto p = line.find_first_not_of(' ');
        if (p == std::string::npos) continue;
        nbonmb_entry e;
        e.symbol = line.substr(p, 2);
        e.symbol.resize(2, ' ');
        const std::string rest = p + 2 < line.size() ? line.substr(p + 2) : std::string();
        static constexpr char letters[] = "spdfgh";
        for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
            const char* q = std::char_traits<char>::find(letters, 6, rest[i]);
            if (!q || rest[i + 1] != ':') continue;
            // the two columns after the colon, read where they stand in the line so that a refusal shows it;
            // a shell count below zero would take functions from the minimal basis of every such atom
            const std::string format = "(t" + std::to_string(p + i + 5) + ",i2)";
            const std::string name = std::string(1, rest[i]) + ":";
            std::int64_t v = 0;
            if (fread_line(line, format, fref(v, number_domain::count(0), name, in)) != 0)
                quit("malformed shell count in $nbonmb line: " + line);
            e.shells[std::size_t(q - letters)] = v;
        }
        out.push_back(e);
    }
    if (!ended) quit("$nbonmb: end of file before the next data group");
    return out;
}

npa_minimal_basis nbo_getorbitals(const std::vector<std::string>& symbols,
                                  const std::vector<std::int64_t>& ncore, const npa_basis& b,
                                  const std::vector<nbonmb_entry>& nbonmb) {
    npa_minimal_basis m;
    const std::int64_t na = b.natoms, mb = std::max<std::int64_t>(b.maxblk, 1);
    m.nmb.assign(std::size_t(na * npa_nl), 0);
    m.labels.assign(std::size_t(na * npa_nl * mb), std::string(12, ' '));
    auto label = [&](std::int64_t iat, std::int64_t l, std::int64_t k) -> std::string& {
        return m.labels[std::size_t(b.at(iat, l) + na * npa_nl * (k - 1))];
    };
    std::vector<std::int64_t> counter(std::size_t(na * npa_nl), 0);
    std::vector<std::string> sym(static_cast<std::size_t>(na));
    for (std::int64_t iat = 1; iat <= na; ++iat) {
        const std::int64_t nc = iat <= std::int64_t(ncore.size()) ? ncore[std::size_t(iat - 1)] : 0;
        const auto ecp = nbo_provecp(nc);
        std::string s = symbols[std::size_t(iat - 1)];
        s.resize(std::max<std::size_t>(s.size(), 2), ' ');
        const std::int64_t z = nuchar(s);
        sym[std::size_t(iat - 1)] = s;
        m.zmax = std::max(m.zmax, z);
        if (z > 0)
            for (const auto& sh : shell_table) {
                if (sh.nmb_from > z || ecp[std::size_t(sh.l)] >= sh.ecp_leave) continue;
                const auto at = std::size_t(b.at(iat, sh.l));
                const bool core = z >= sh.core_from;
                for (int c = 0; c < 2 * sh.l + 1; ++c) {
                    // a basis too small for the minimal basis gets no label past its end; the check of
                    // the Rydberg counts refuses it before the analysis
                    const std::int64_t k = ++counter[at];
                    if (k > b.nbfstep[at]) continue;
                    label(iat, sh.l, k) =
                        pad12(std::string(core ? "Cor(" : "Val(") + sh.name + component[sh.l][c] + ")");
                }
                m.nmb[at] += 2 * sh.l + 1;
            }
        for (std::int64_t l = 0; l < npa_nl; ++l)
            for (std::int64_t k = m.nmb[std::size_t(b.at(iat, l))] + 1;
                 k <= b.nbfstep[std::size_t(b.at(iat, l))]; ++k)
                label(iat, l, k) = pad12("Ryd");
    }
    for (const auto& e : nbonmb)
        for (std::int64_t iat = 1; iat <= na; ++iat) {
            if (sym[std::size_t(iat - 1)].compare(0, 2, e.symbol) != 0) continue;
            for (std::int64_t l = 0; l < npa_nl; ++l) {
                m.nmb[std::size_t(b.at(iat, l))] = (2 * l + 1) * e.shells[std::size_t(l)];
            }
            m.messages += "NMB set for atom " + symbols[std::size_t(iat - 1)] + " is changed by user !\n";
            m.messages += "new NMB set for atom " + symbols[std::size_t(iat - 1)] + "\n";
            std::vector<std::int64_t> cnt(npa_nl);
            for (std::int64_t l = 0; l < npa_nl; ++l)
                cnt[std::size_t(l)] = m.nmb[std::size_t(b.at(iat, l))] / (2 * l + 1);
            m.messages += fstr("(11(1X,I2))", cnt);
        }
    m.nrb.resize(m.nmb.size());
    for (std::size_t i = 0; i < m.nmb.size(); ++i) {
        m.nrb[i] = b.nbfstep[i] - m.nmb[i];
        m.nnmb += m.nmb[i];
        m.nnrb += m.nrb[i];
    }
    return m;
}

void nbo_check_nrb(const npa_basis& b, const npa_minimal_basis& m, std::ostream* out) {
    for (std::int64_t iat = 1; iat <= b.natoms; ++iat)
        for (std::int64_t l = 0; l < npa_nl; ++l)
            if (m.nrb[std::size_t(b.at(iat, l))] < 0) too_few_functions(iat, out);
}

} // namespace qx
