/*
 * Holds the one set of records the stages share; a reset assigns fresh defaults to each and clears
 * only nelcnt of elem.
 */
#include "pxlib/records.hpp"

#include "pxlib/elements.hpp"

namespace qx::px {

general_record general;
dummy_record dummy;
coord_record coord;
pxdb_record pxdb;
comsdf_record comsdf;
anamop2_record anamop2;

void reset_records() {
    general = general_record{};
    dummy = dummy_record{};
    coord = coord_record{};
    pxdb = pxdb_record{};
    comsdf = comsdf_record{};
    anamop2 = anamop2_record{};
    elem.nelcnt.fill(0);
}

} // namespace qx::px
