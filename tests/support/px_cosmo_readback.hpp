#pragma once
// A .cosmo result read back as the perception library's dielectric estimate reads it: the energy, the
// atoms and the segments of the file as molecule 2 of a fresh COSMO record (molecule 1 the driver's
// placeholder).
#include "pxlib/cosmo.hpp"
#include "pxlib/text.hpp"

#include <fstream>
#include <string>

struct px_cosmo_readback {
    double energy = 0.0, volume = 0.0; // kcal/mol, Angstrom^3
    int status = 0;                    // of the segment reader
    explicit px_cosmo_readback(const std::string& path) {
        std::ifstream in(path);
        qx::px::open_scratch_channel();
        qx::px::cosmo = qx::px::cosmo_record{};
        qx::px::cosmo.lastat[1] = 1;
        int layout = 0;
        qx::px::read_data_px(in, 2, layout, energy, volume);
        qx::px::read_mol_px(in, 2, layout, path, qx::px::iout_scratch);
        if (qx::px::cosmo.lastat[2] > 1) qx::px::read_seg_px(in, 2, layout, status, qx::px::iout_scratch);
    }
    // atoms read, and segments up to the last atom
    static int atoms() { return qx::px::cosmo.lastat[2] - 1; }
    static int segments() { return qx::px::cosmo.nsegat[std::size_t(qx::px::cosmo.lastat[2])]; }
};
