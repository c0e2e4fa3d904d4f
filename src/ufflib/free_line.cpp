#include "ufflib/free_line.hpp"

namespace qx::uff {

std::string free_line(std::span<const fitem> items) {
    // A write without items is an empty record: the leading blank belongs to the first item.
    if (items.empty()) return "\n";
    std::string out = " ";
    for (const fitem& it : items) {
        switch (it.k) {
        case fitem::kind::integer:
            out += fstr("(i22)", it.i);
            break;
        case fitem::kind::real:
            out += fstr("(1pg24.15e3)", it.d);
            break;
        case fitem::kind::logical:
            out += fstr("(l2)", it.l);
            break;
        case fitem::kind::text:
            out += std::string(it.s) + '\n';
            break;
        }
        out.pop_back(); // each piece came as one record
    }
    out += '\n';
    return out;
}

} // namespace qx::uff
