/*
 * Sizes, empties, copies and measures the per-atom arrays of structure and the value array of
 * memgeo. Allocation has to come first: it sets mxatoms, the capacity that the copy routines
 * compare with the atom count of the original before writing into arrays that already exist. The
 * copies do not resize the image, and the size count reads the allocated flag.
 */
#include "utilmod/sys_struct.hpp"

#include "utilib/quit.hpp"

#include <algorithm>

namespace qx::sys_struct {

void allocate_struct(std::int64_t n, structure& s) {
    s.natoms = n;
    s.mxatoms = n;
    // A negative n gives empty arrays here, while natoms and mxatoms keep the negative value.
    const std::size_t c = std::size_t(std::max<std::int64_t>(n, 0));
    try {
        s.xyz.assign(3 * c, 0.0);
        s.xyzinp.assign(3 * c, 0.0);
        s.frac.assign(3 * c, 0.0);
        s.charge.assign(c, 0.0);
        s.mass.assign(c, 0.0);
        s.isotop.assign(c, 0);
        s.ncisotope.assign(c, 0);
        s.gyromag.assign(c, 0.0);
        s.symbol.assign(c, std::string(8, ' '));
    } catch (const std::bad_alloc&) {
        quit("Memory allocation error in allocate_struct");
    }
    s.allocated = true;
}

// Clearing sets the vector sizes to 0 but leaves their capacity with the record. The cell and box
// data stay as they were.
void deallocate_struct(structure& s) {
    s.xyz.clear();
    s.xyzinp.clear();
    s.frac.clear();
    s.charge.clear();
    s.mass.clear();
    s.isotop.clear();
    s.ncisotope.clear();
    s.gyromag.clear();
    s.symbol.clear();
    s.allocated = false;
    s.natoms = 0;
    s.mxatoms = 0;
}

void copy_struct(const structure& o, structure& im) {
    // Capacity counts here, not the present atom count of the image. With room for 5 atoms and an
    // original of 3, the first 9 coordinates are overwritten and columns 4 and 5 keep their old
    // values.
    if (im.mxatoms < o.natoms) quit("image%mxatoms < original%natoms in copy_struct!");
    if (o.natoms >= 1) {
        const auto n = std::size_t(o.natoms);
        std::copy_n(o.xyz.begin(), 3 * n, im.xyz.begin());
        std::copy_n(o.xyzinp.begin(), 3 * n, im.xyzinp.begin());
        std::copy_n(o.frac.begin(), 3 * n, im.frac.begin());
        std::copy_n(o.charge.begin(), n, im.charge.begin());
        std::copy_n(o.mass.begin(), n, im.mass.begin());
        std::copy_n(o.isotop.begin(), n, im.isotop.begin());
        std::copy_n(o.ncisotope.begin(), n, im.ncisotope.begin());
        std::copy_n(o.gyromag.begin(), n, im.gyromag.begin());
        std::copy_n(o.symbol.begin(), n, im.symbol.begin());
    }
    im.natoms = o.natoms;
    im.lfrac = o.lfrac;
    im.llatvec = o.llatvec;
    im.nper = o.nper;
    im.volume = o.volume;
    im.boxmax = o.boxmax;
    im.rmax2 = o.rmax2;
    im.rmin = o.rmin;
    im.iper = o.iper;
    im.cell = o.cell;
    im.boxlen = o.boxlen;
    im.boxcen = o.boxcen;
    im.cellcen = o.cellcen;
    im.latvec = o.latvec;
    im.recvec = o.recvec;
    im.f2c = o.f2c;
    im.metric = o.metric;
    im.c2f = o.c2f;
}

// A run of this system is one process: the broadcast leaves every value where it is.
void mpi_bcast_struct(structure&, const mpiparam&, bool) {}

std::int64_t sizeof_struct(const structure& s) {
    std::int64_t n = 69;
    // Each atom adds 9 coordinates (xyz, xyzinp, frac) and 6 single entries, a symbol counting as
    // one. An allocated record for 3 atoms gives 69 + 45 = 114.
    if (s.allocated) n += 15 * std::max<std::int64_t>(s.mxatoms, 0);
    return n;
}

void allocate_memgeo(std::int64_t n, memgeo& m) {
    m.mxatoms = n;
    m.values.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0.0);
    m.allocated = true;
}

void deallocate_memgeo(memgeo& m) {
    m.values.clear();
    m.allocated = false;
    m.mxatoms = 0;
}

void copy_memgeo(const memgeo& o, memgeo& im) {
    if (im.mxatoms < o.natoms) quit("image%mxatoms < original%natoms in copy_memgeo!");
    im.natoms = o.natoms;
    // The atom count decides how many values move, and allocate_memgeo sets only the capacity, so
    // natoms must be filled in separately.
    std::copy_n(o.values.begin(), std::size_t(std::max<std::int64_t>(o.natoms, 0)), im.values.begin());
}

} // namespace qx::sys_struct
