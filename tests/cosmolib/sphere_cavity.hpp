#pragma once
// A one-atom standard cavity built as an SCF run builds it: the statistics run, the arrays, a fresh
// transfer file and the cavity with its A-matrix files and factor (output swallowed).
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"

#include <gtest/gtest.h>

#include <string>

inline void build_sphere_cavity(qx::cosmo_module::cosmo_data& s, qx::cosmo_module::cosmo_arrays& a, double srad) {
    s.natoms = 1;
    s.srad = {srad};
    s.srad_allocated = true;
    qx::cosmo::cavity_molecule mol{1, {0.0, 0.0, 0.0}, {"li"}};
    qx::cosmo::cavity_symmetry sym;
    testing::internal::CaptureStdout();
    qx::cosmo::cosmo_stati(s, a, mol, sym, qx::mpiparam{});
    qx::cosmo_module::cosmo_mem_alloc("standard_scf", s, a);
    std::string method = "SCF";
    qx::cosmo_module::cosmo_file_io("init", s, std::nullopt, &method);
    qx::cosmo::cosmo_surfamat(s, a, mol, sym, qx::mpiparam{});
    testing::internal::GetCapturedStdout();
}
