// ccf reader: the compact COSMO result in which every number is coded in printable characters.
#include <vector>

#include "pxlib/fields.hpp"
#include "pxlib/file_readers.hpp"
#include "pxlib/stages.hpp"

namespace qx::px {

namespace {

// Digit of one coded character on a line of parity p.
int digit(const std::string& line, int col, int p) {
    return static_cast<unsigned char>(line[static_cast<std::size_t>(col - 1)]) - 33 - p;
}

int two_char(const std::string& line, int col, int p) {
    return digit(line, col, p) * 222 + digit(line, col + 1, p);
}

// Three coded characters completed with two characters of code 144, less the stored offset 0.1.
double three_char(const std::string& line, int col, int p) {
    std::string t = line.substr(static_cast<std::size_t>(col - 1), 3) + "\x90\x90";
    return sstrtonum_px(t, p) - 0.1;
}

} // namespace

void read_ccf_px(int& nat, int& nseg, std::istream& in, int mode, arr1<int, maxat>& ian, double& header1,
                 double& header2, coords& xyz, int maxn, double& area, double& charge) {
    std::string line;
    if (!read_line(in, line, 800) || !read_line(in, line, 80)) {
        nat = -1;
        return;
    }
    header1 = -sstrtonum_px(line.substr(0, 5), 0);
    if (!read_line(in, line, 80)) {
        nat = -1;
        return;
    }
    header2 = sstrtonum_px(line.substr(0, 5), 0);
    // The parity comes from the integer part of the value; five characters can code up to about
    // 1e54, which no integer holds: such a header is unreadable.
    int h2 = 0;
    if (!integer_part(header2, h2)) {
        nat = -1;
        return;
    }
    int p = h2 % 2;
    if (p < 0) p = -p;
    if (!read_line(in, line, 80)) {
        nat = -1;
        return;
    }
    nat = two_char(line, 1, p);
    nseg = two_char(line, 3, p);
    if (nat < 1) {
        if (mode == -4) area = charge = 0.0;
        return;
    }
    struct ranges {
        double r3 = 0, r4 = 0, r5 = 0;
        int nseg = 0;
    };
    std::vector<ranges> rg(static_cast<std::size_t>(nat) + 1);
    for (int j = 1; j <= nat; ++j) {
        p = 1 - p;
        if (!read_line(in, line, 80) || j > maxn) {
            nat = -1;
            return;
        }
        ian[j] = two_char(line, 1, p);
        rg[j].nseg = two_char(line, 3, p);
        const int signs = digit(line, 5, p);
        auto sgn = [&](int bit) { return (signs >> bit) & 1 ? -1.0 : 1.0; };
        xyz[j] = {0.0, three_char(line, 6, p) * sgn(0), three_char(line, 9, p) * sgn(1),
                  three_char(line, 12, p) * sgn(2)};
        rg[j].r3 = three_char(line, 21, p);
        rg[j].r4 = three_char(line, 24, p) * sgn(3);
        rg[j].r5 = three_char(line, 27, p) * sgn(4);
    }
    if (mode != -4) return;
    double a_sum = 0.0, q_sum = 0.0;
    for (int j = 1; j <= nat; ++j)
        for (int s = 0; s < rg[j].nseg; ++s) {
            p = 1 - p;
            if (!read_line(in, line, 80)) {
                nat = -1;
                return;
            }
            const int t5 = digit(line, 5, p), t6 = digit(line, 6, p);
            const double a = t5 * rg[j].r3 / 22100.0;
            const double sigma = (rg[j].r5 + (rg[j].r4 - rg[j].r5) * t6 / 221.0) / 100.0;
            a_sum += a;
            q_sum += a * sigma;
        }
    area = a_sum;
    charge = -q_sum;
}

} // namespace qx::px
