#pragma once
// The libxc side of the functional catalogue: functional objects created from libxc identifiers (always
// spin-polarised), the "libxc" and "add" texts of a functional line, the set-up of the catalogue rows that
// libxc evaluates, and what libxc reports about a functional.
#include "dftlib/dftpar.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace qx {

// A spin-polarised libxc object for identifier id; an identifier libxc rejects stops the run with a
// message naming it and the functional text it came from.
libxc_handle libxc_create(std::int32_t id, std::string_view text);

// XC_F03_VERSION_QX: the libxc version in three one-character fields, then (with references) libxc's
// two citation lines.
void xc_f03_version_qx(int& major, int& minor, int& micro, std::ostream& out, bool references = true);

// The catalogue's libxc route: a text holding "libxc" (not "-libxc"), either an "add" text or the
// identifier of functional 1. May replace text by libxc's name of the functional.
void libxc_route(std::string& text, dftpar& d, bool print, std::ostream& out);

// The set-up of a catalogue row evaluated by libxc (row number of the catalogue, identifiers, 0 when the
// row has one functional); keyword is the functional text, for messages.
void libxc_row_setup(int row, std::int32_t id1, std::int32_t id2, std::string_view keyword, dftpar& d, bool print,
                     std::ostream& out);

// What libxc reports of an object.
double libxc_exx_coef(const libxc_handle& f);
void libxc_cam_coef(const libxc_handle& f, double& omega, double& alpha, double& beta);
std::string libxc_name(const libxc_handle& f);

} // namespace qx
