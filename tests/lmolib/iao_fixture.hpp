#pragma once
// What the intrinsic-orbital tests share: the occupied orbitals of a closed-shell calculation and a working
// copy of a calculation directory.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "calculation/calculation.hpp"

namespace iao_fixture {

// Occupied MOs per irrep (occupation above 0.001).
inline std::vector<std::int64_t> occupied(const qx::calculation& c) {
    std::vector<std::int64_t> n;
    std::size_t slot = 0;
    for (std::int64_t g : c.nsao) {
        std::int64_t k = 0;
        for (std::int64_t j = 0; j < g; ++j, ++slot)
            if (c.occ.alpha[slot] + c.occ.beta[slot] > 0.001) ++k;
        n.push_back(k);
    }
    return n;
}

// One flag per MO slot: 1 for the occupied ones.
inline std::vector<std::int64_t> occupied_mask(const qx::calculation& c) {
    std::vector<std::int64_t> m;
    for (std::size_t j = 0; j < std::size_t(c.nsao_total); ++j)
        m.push_back(c.occ.alpha[j] + c.occ.beta[j] > 0.001 ? 1 : 0);
    return m;
}

// A copy of the calculation directory src in a fresh temporary directory named after tag and this process.
inline std::filesystem::path copy_calculation(const std::filesystem::path& src, const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qx_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(src))
        fs::copy_file(e.path(), dir / e.path().filename());
    return dir;
}

} // namespace iao_fixture
