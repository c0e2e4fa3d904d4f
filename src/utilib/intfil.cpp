/*
 * Sets up and clears the integral-file table, whose four arrays always share one length.
 */
#include "utilib/intfil.hpp"

#include "utilib/text.hpp"

#include <algorithm>

namespace qx::type_intfil {

void allocate_intfil(intfil& table, std::int64_t n) {
    // Resets the counts as well, so a table filled earlier starts again with no files in use.
    deallocate_intfil(table);
    const auto m = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    table.unit.assign(m, -1);
    table.size.assign(m, 0);
    table.fname.assign(m, pad_to(" / uninitialized integral file name ??? / ", fname_width));
    // Only the first 8 characters of this longer text are kept.
    table.ftype.assign(m, std::string(" / uninitialized integral file type ??? / ").substr(0, ftype_width));
    table.mxunit = static_cast<std::int64_t>(m);
}

void deallocate_intfil(intfil& table) {
    table.unit.clear();
    table.size.clear();
    table.fname.clear();
    table.ftype.clear();
    table.nunit = table.totkb = table.nwritten = table.lastfile = 0;
}

} // namespace qx::type_intfil
