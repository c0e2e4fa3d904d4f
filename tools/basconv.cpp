// Builds the basis-set library (one file per element in basen/, jbasen/, jkbasen/, cbasen/) from
// Gaussian-94 basis files. Usage: basconv <directory of .gbs files> <output directory>
// Shell letters become lower case, SP shells are split into an s and a p shell with the same
// exponents, numbers are copied as written, and ECP sections become ECP blocks of an $ecp group.
// Output depends only on the input files: element files are written in a fixed order.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct set_spec {
    const char* dir;
    const char* gbs;
    const char* name;
};

// Library directory, source file and the set's name in the library.
constexpr set_spec sets[] = {
    {"basen", "sto-3g", "STO-3G"},           {"basen", "6-31gs", "6-31G*"},
    {"basen", "def2-sv_p_", "def2-SV(P)"},   {"basen", "def2-svp", "def2-SVP"},
    {"basen", "def2-tzvp", "def2-TZVP"},     {"basen", "def2-tzvpp", "def2-TZVPP"},
    {"basen", "def2-qzvp", "def2-QZVP"},     {"basen", "cc-pvdz", "cc-pVDZ"},
    {"basen", "cc-pvtz", "cc-pVTZ"},         {"basen", "aug-cc-pvdz", "aug-cc-pVDZ"},
    {"basen", "6-31g", "6-31G"},             {"basen", "cc-pvqz", "cc-pVQZ"},
    {"basen", "cc-pvdz-dk", "cc-pVDZ-DK"},
    {"basen", "cc-pvtz-minao", "cc-pVTZ-minao"},
    {"jbasen", "def2-sv_p_-jfit", "def2-SV(P)"}, {"jbasen", "def2-svp-jfit", "def2-SVP"},
    {"jbasen", "def2-tzvp-jfit", "def2-TZVP"},   {"jbasen", "def2-tzvpp-jfit", "def2-TZVPP"},
    {"jbasen", "def2-qzvp-jfit", "def2-QZVP"},   {"jbasen", "cc-pvdz-jkfit", "cc-pVDZ"},
    {"jbasen", "cc-pvtz-jkfit", "cc-pVTZ"},      {"jbasen", "aug-cc-pvdz-jkfit", "aug-cc-pVDZ"},
    {"jbasen", "weigand-jfit", "universal"},
    {"jkbasen", "def2-sv_p_-jkfit", "def2-SV(P)"}, {"jkbasen", "def2-svp-jkfit", "def2-SVP"},
    {"jkbasen", "def2-tzvp-jkfit", "def2-TZVP"},   {"jkbasen", "def2-tzvpp-jkfit", "def2-TZVPP"},
    {"jkbasen", "def2-qzvp-jkfit", "def2-QZVP"},   {"jkbasen", "cc-pvdz-jkfit", "cc-pVDZ"},
    {"jkbasen", "cc-pvtz-jkfit", "cc-pVTZ"},       {"jkbasen", "aug-cc-pvdz-jkfit", "aug-cc-pVDZ"},
    {"cbasen", "def2-sv_p_-ri", "def2-SV(P)"},   {"cbasen", "def2-svp-ri", "def2-SVP"},
    {"cbasen", "def2-tzvp-ri", "def2-TZVP"},     {"cbasen", "def2-tzvpp-ri", "def2-TZVPP"},
    {"cbasen", "cc-pvdz-ri", "cc-pVDZ"},
    {"cbasen", "cc-pvtz-ri", "cc-pVTZ"},         {"cbasen", "aug-cc-pvdz-ri", "aug-cc-pVDZ"},
};

const char* group_of(const std::string& dir) {
    if (dir == "basen") return "$basis";
    if (dir == "jbasen") return "$jbas";
    if (dir == "jkbasen") return "$jkbas";
    return "$cbas";
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_element_line(const std::vector<std::string>& w) {
    return w.size() == 2 && w[1] == "0" && w[0].size() <= 2 && std::isalpha(static_cast<unsigned char>(w[0][0]));
}

struct element_data {
    std::vector<std::string> basis_blocks; // per set, in set order
    std::vector<std::string> ecp_blocks;
    std::vector<char> minao_shells; // shell letters of the minimal (cc-pVTZ-minao) set, when the element has one
};

// The minimal basis of the intrinsic atomic orbitals: the cc-pVTZ-minao set of psi4-data (the fully contracted
// core and valence functions of cc-pVTZ). Its definitions group names the set, and its atomic-orbital set takes
// every contraction as one orbital (unit coefficients); the files carry no orbital energies, so they are 0.
std::string minimal_basis_groups(const std::string& el, const std::vector<char>& shells) {
    std::ostringstream o;
    o << "# minimal basis of the intrinsic atomic orbitals: cc-pvtz-minao.gbs of psi4-data, converted by basconv\n";
    o << "$ibodef\n" << "minao   ncore=0   basis=" << el << " cc-pVTZ-minao\n";
    o << "$iboao\n" << "minao   format(4d20.14)\n";
    for (const char l : std::string("spdf")) {
        int n = 0;
        for (char c : shells)
            n += c == l ? 1 : 0;
        for (int k = 1; k <= n; ++k) {
            o << std::string(6 - std::to_string(k).size(), ' ') << k << "  " << l << "      eigenvalue=0.00000000000000D+00   nsaos=" << n << "\n";
            std::string line;
            for (int j = 1; j <= n; ++j) {
                // (4d20.14): the fields follow each other without blanks
                line += j == k ? "0.10000000000000D+01" : "0.00000000000000D+00";
                if (j % 4 == 0 || j == n) {
                    o << line << "\n";
                    line.clear();
                }
            }
        }
    }
    return o.str();
}

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "basconv: " << what << "\n";
    std::exit(1);
}

std::string pad(const std::string& s, std::size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

// Parses one .gbs file; adds its blocks to the elements of the directory.
void convert(const fs::path& file, const std::string& name, bool with_ecp, std::map<std::string, element_data>& out) {
    std::ifstream in(file);
    if (!in) fail("cannot read " + file.string());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    std::size_t i = 0;
    auto next_data = [&](std::string& l) {
        while (i < lines.size()) {
            l = lines[i++];
            const auto w = words(l);
            if (w.empty() || w[0][0] == '!') continue;
            return true;
        }
        return false;
    };
    std::string l;
    while (next_data(l)) {
        auto w = words(l);
        if (!is_element_line(w)) continue;
        const std::string el = lower(w[0]);
        std::string body;
        bool ecp = false;
        std::ostringstream blk;
        while (next_data(l)) {
            w = words(l);
            if (w[0] == "****") break;
            if (w[0] == "*") continue; // a stray separator some files carry after the element line
            const std::string head = lower(w[0]);
            if (head.size() > 4 && head.substr(head.size() - 4) == "-ecp") {
                ecp = true;
                const int lmax = std::stoi(w[1]);
                const int ncore = std::stoi(w[2]);
                const char* letters = "spdfghik";
                blk << el << " def2-ecp\n*\n  ncore = " << ncore << "  lmax = " << lmax << "\n";
                blk << "#        coefficient   r^n          exponent\n";
                for (int part = 0; part <= lmax; ++part) {
                    if (!next_data(l)) fail("truncated ECP in " + file.string());
                    if (part == 0) blk << letters[lmax] << "\n";
                    else blk << letters[part - 1] << "-" << letters[lmax] << "\n";
                    if (!next_data(l)) fail("truncated ECP in " + file.string());
                    const int n = std::stoi(words(l)[0]);
                    for (int t = 0; t < n; ++t) {
                        if (!next_data(l)) fail("truncated ECP in " + file.string());
                        const auto tw = words(l);
                        if (tw.size() < 3) fail("bad ECP term in " + file.string());
                        blk << "  " << pad(tw[2], 18) << "  " << tw[0] << "  " << pad(tw[1], 18) << "\n";
                    }
                }
                blk << "*\n";
                break;
            }
            if (w.size() < 2) fail("bad shell header in " + file.string() + ": " + l);
            const int n = std::stoi(w[1]);
            std::vector<std::vector<std::string>> prims;
            for (int k = 0; k < n; ++k) {
                if (!next_data(l)) fail("truncated shell in " + file.string());
                prims.push_back(words(l));
            }
            auto shell = [&](const std::string& letter, std::size_t col) {
                body += pad(std::to_string(n), 4) + "  " + letter + "\n";
                for (const auto& p : prims) {
                    // A single primitive may come without its coefficient, which is then 1.
                    std::string c = p.size() > col ? p[col] : "";
                    if (c.empty()) {
                        if (n != 1) fail("missing coefficient in " + file.string());
                        c = "1.0";
                    }
                    body += "  " + pad(p[0], 20) + "  " + pad(c, 20) + "\n";
                }
            };
            if (head == "sp") {
                shell("s", 1);
                shell("p", 2);
            } else if (head.size() == 1 && std::string("spdfghik").find(head[0]) != std::string::npos) {
                shell(head, 1);
            } else {
                fail("unknown shell type " + w[0] + " in " + file.string());
            }
        }
        if (ecp) {
            if (with_ecp) out[el].ecp_blocks.push_back(blk.str());
            continue;
        }
        out[el].basis_blocks.push_back(el + " " + name + "\n# " + file.filename().string() + "\n*\n" + body + "*\n");
        if (name == "cc-pVTZ-minao")
            for (std::size_t p = 0; p < body.size();) {
                const std::size_t e = body.find('\n', p);
                const auto w = words(body.substr(p, e - p));
                if (w.size() == 2 && w[1].size() == 1 && std::isalpha(static_cast<unsigned char>(w[1][0])))
                    out[el].minao_shells.push_back(w[1][0]);
                p = e + 1;
            }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: basconv <gbs directory> <output directory>");
    const fs::path src = argv[1], dst = argv[2];
    std::map<std::string, std::map<std::string, element_data>> dirs;
    for (const auto& s : sets) {
        const fs::path f = src / (std::string(s.gbs) + ".gbs");
        // The def2 ECPs are the same in every def2 file: take them once, from def2-SVP.
        convert(f, s.name, std::string(s.dir) == "basen" && std::string(s.gbs) == "def2-svp", dirs[s.dir]);
    }
    for (const auto& [dir, elements] : dirs) {
        const fs::path d = dst / dir;
        fs::create_directories(d);
        for (const auto& [el, data] : elements) {
            std::ostringstream o;
            o << group_of(dir) << "\n*\n";
            for (const auto& b : data.basis_blocks) o << b;
            if (!data.ecp_blocks.empty()) {
                o << "$ecp\n*\n";
                for (const auto& e : data.ecp_blocks) o << e;
            }
            if (!data.minao_shells.empty()) o << minimal_basis_groups(el, data.minao_shells);
            o << "$end\n";
            const std::string text = o.str();
            const fs::path file = d / el;
            std::ifstream old(file, std::ios::binary);
            std::string prev((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
            if (prev == text) continue;
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) fail("cannot write " + file.string());
        }
    }
    std::ofstream(dst / "basen" / ".stamp") << "";
    return 0;
}
