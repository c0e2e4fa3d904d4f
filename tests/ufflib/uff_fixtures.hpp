#pragma once
// Shared set-up of the ufflib tests: the shipped atom-type table, the reference molecules of
// tests/data/ufftyping (RDKit geometries, Open Babel types, RDKit graph counts) and typing as the
// driver runs it.
#include "support/runtime.hpp"
#include "ufflib/atom_types.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/topology.hpp"
#include "ufflib/typing.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ufftest {

using namespace qx::uff;

inline const atom_types& shipped_types() {
    static const atom_types t = [] {
        atom_types x;
        qx_test::stdout_of(
            [&] { rdparm(std::string(QX_SOURCE_DIR) + "/share/parameter/uffparms.in", x, std::cout); });
        return x;
    }();
    return t;
}

struct molecule {
    std::string name, set;
    std::int64_t nangle = 0, ntorsion = 0, ninversion = 0;
    std::vector<std::string> elements, obtypes;
    std::vector<double> xyz;
    std::vector<std::pair<std::int64_t, std::int64_t>> bonds;
};

inline const std::vector<molecule>& reference_molecules() {
    static const std::vector<molecule> mols = [] {
        std::vector<molecule> out;
        std::ifstream in(std::string(QX_TEST_DATA) + "/ufftyping/typing.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("mol ", 0) != 0) continue;
            std::istringstream h(line.substr(4));
            molecule m;
            std::int64_t natoms = 0, nbonds = 0;
            h >> m.name >> m.set >> natoms >> nbonds >> m.nangle >> m.ntorsion >> m.ninversion;
            for (std::int64_t a = 0; a < natoms; ++a) {
                std::getline(in, line);
                std::istringstream s(line);
                std::string el, ty;
                double x, y, z;
                s >> el >> x >> y >> z >> ty;
                m.elements.push_back(el);
                m.obtypes.push_back(ty);
                m.xyz.insert(m.xyz.end(), {x, y, z});
            }
            for (std::int64_t b = 0; b < nbonds; ++b) {
                std::getline(in, line);
                std::istringstream s(line);
                std::int64_t i, j;
                s >> i >> j;
                m.bonds.emplace_back(i, j);
            }
            out.push_back(std::move(m));
        }
        return out;
    }();
    return mols;
}

// Set-up as the driver runs it: places, neighbours, types.
inline topology typed(const std::vector<std::string>& labels, const std::vector<double>& xyz,
                      double dfac = 1.1) {
    const atom_types& types = shipped_types();
    topology top;
    allocate_topology(top, static_cast<std::int64_t>(labels.size()));
    qx_test::stdout_of([&] {
        getgp(top, labels);
        getnxt12(top, xyz.data(), dfac, false, labels, std::cin, std::cout);
        autouff(top, labels);
        atomtype(top, types);
    });
    return top;
}

// A typed molecule with its term lists, current values and parameters.
inline topology parametrised(const std::vector<std::string>& labels, const std::vector<double>& xyz) {
    topology top = typed(labels, xyz);
    build_term_lists(top, xyz.data(), shipped_types());
    getval(top, xyz);
    geteprm(top, shipped_types(), ff_switches{});
    return top;
}

// Deterministic shifts of up to amp bohr per coordinate, away from the reference minimum.
inline std::vector<double> distorted(std::vector<double> xyz, double amp) {
    unsigned s = 12345u;
    for (double& x : xyz) {
        s = s * 1103515245u + 12345u;
        x += amp * (static_cast<double>((s >> 8) % 2001u) / 1000.0 - 1.0);
    }
    return xyz;
}

} // namespace ufftest
