#include "ufflib/checktopo.hpp"

#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <istream>
#include <ostream>

namespace qx::uff {

namespace {

// One answer: the first five characters of a line, asked again while blank. A lone hydrogen named as its
// own partner (self) is asked again too, since no bond can join an atom to itself; pass 0 where the
// neighbour check already refuses it. Anything that is not an integer ends the run.
std::int64_t answer(std::istream& in, std::ostream& out, std::int64_t self, const char* first_prompt) {
    for (;;) {
        out.flush();
        std::string line;
        if (!std::getline(in, line)) stop_run(fstr("(a)", "<checktopo> end of input"), "ERROR: no answer");
        const std::string buf = pad_to(line, 5);
        if (len_trim(buf) > 0) {
            std::int64_t a = 0;
            // The caller judges the atom number (a negative one leaves the bond as it is).
            if (fread_line(buf, "(i5)", fref(a, number_domain::integer(), "atom", "the answer")) != iostat_ok)
                stop_run(fstr("(a)", "<checktopo> answer is not a number: " + std::string(trim_right(buf))),
                         "ERROR: reading the answer");
            if (self == 0 || a != self) return a;
        }
        out << fstr("(a)", first_prompt) << fstr("(a)", "(negative value then leave as it)");
    }
}

} // namespace

std::int64_t checktopo(const std::vector<std::string>& labels, topology& top, std::istream& in,
                       std::ostream& out) {
    std::int64_t change = 0;
    const std::int64_t n = top.natoms;
    auto a12 = top.a12();
    auto count = [&](std::int64_t i) -> std::int64_t& {
        return top.nxtnei12[static_cast<std::size_t>(i - 1)];
    };
    for (std::int64_t g = 1; g <= n; ++g) {
        if (pad_to(labels[static_cast<std::size_t>(g - 1)], 2) != "h ") continue;
        const std::int64_t c = count(g);
        if (c >= 2) {
            out << fstr("(a,i5,a,i5,a)", "h (Nr. ", g, ") with ", c, " next neighbours ?")
                << fstr("(a)", "Neighbour");
            for (std::int64_t m = 1; m <= c; ++m)
                out << fstr("(i5)", a12(g, m));
            out << fstr("(a)", "Choose next neighbour ?") << fstr("(a)", "(negative value then leave as it)");
            const std::int64_t a = answer(in, out, 0, "Choose next neighbour ?");
            if (a == -9) return change;
            if (a < 1) continue;
            change = 1;
            bool listed = false;
            for (std::int64_t m = 1; m <= c; ++m)
                listed = listed || a12(g, m) == a;
            if (!listed) stop_run(fstr("(a)", "<checktopo> Error!"));
            for (std::int64_t m = 1; m <= c; ++m) {
                const std::int64_t other = a12(g, m);
                if (other == a) continue;
                // g leaves the other neighbour's list; the entries behind it move up
                std::int64_t& oc = count(other);
                for (std::int64_t p = 1; p <= oc; ++p)
                    if (a12(other, p) == g) {
                        for (std::int64_t q = p; q < oc; ++q)
                            a12(other, q) = a12(other, q + 1);
                        a12(other, oc) = 0;
                        --oc;
                        break;
                    }
            }
            for (std::int64_t m = 2; m <= c; ++m)
                a12(g, m) = 0;
            a12(g, 1) = a;
            count(g) = 1;
        } else if (c == 0) {
            out << fstr("(a,i5,a,i5,a)", "h (Nr. ", g, ") with ", std::int64_t{0}, " next neighbours ?")
                << fstr("(a)", "Enter number of next neighbour ?");
            const std::int64_t t = answer(in, out, g, "Enter number of next neighbour ?");
            if (t == -9) return change;
            if (t < 1) continue;
            if (t > n)
                stop_run(fstr("(a,/,a,i5,a,i5)", "<UFF<-getnxt12<-checktopo> Invalid atom!", " atom nr. =", t,
                              " > natoms=", n));
            a12(t, ++count(t)) = g;
            a12(g, 1) = t;
            count(g) = 1;
            change = 1;
        }
    }
    return change;
}

} // namespace qx::uff
