#include "anelixlib/lhf_xmat.hpp"

#include <cstring>
#include <fstream>
#include <vector>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

[[noreturn]] void read_failed(const std::string& file, std::ostream& out) {
    out << lstr(" Failed to read xmat file ", file);
    quit(" Failed to read xmat file " + file);
}

// Text form: every matrix starts on a new line, four fields of 22 columns to a line.
void read_text(std::istream& in, std::int64_t l, double* x, const std::string& file, std::ostream& out) {
    std::int64_t got = 0;
    std::string line;
    while (got < l) {
        if (!std::getline(in, line)) {
            read_failed(file, out);
        }
        const std::int64_t n = std::min<std::int64_t>(4, l - got);
        line.resize(static_cast<std::size_t>(22 * n), ' ');
        for (std::int64_t k = 0; k < n; ++k) {
            double v = 0.0;
            if (fread_line(std::string_view(line).substr(static_cast<std::size_t>(22 * k), 22), "(d22.14)",
                           v) != 0) {
                read_failed(file, out);
            }
            x[got++] = v;
        }
    }
}

// One record of the sequential binary form: 4-byte length, the bytes, 4-byte length.
bool read_record(std::istream& in, void* buf, std::uint32_t want) {
    std::uint32_t head = 0, tail = 0;
    if (!in.read(reinterpret_cast<char*>(&head), 4) || head < want) {
        return false;
    }
    std::vector<char> rec(head);
    if (!in.read(rec.data(), head) || !in.read(reinterpret_cast<char*>(&tail), 4) || tail != head) {
        return false;
    }
    std::memcpy(buf, rec.data(), want);
    return true;
}

} // namespace

void getxdema(const std::string& file, std::int64_t form, std::int64_t l, std::int64_t h, const double* t,
              const double* p, bool symmetrise, block_orders d, const sao_to_ao& to_ao, double* ao,
              std::int64_t m, std::ostream& out) {
    out << lstr(" Reading XDEMA from file ", file);
    // Only an existing file is opened: creating an empty one would only defer the failure to the reads.
    std::ifstream in(file, form == xmat_binary ? std::ios::binary : std::ios::in);
    if (!in) {
        read_failed(file, out);
    }
    if (form == xmat_binary) {
        std::int64_t head[2] = {0, 0};
        if (!read_record(in, head, sizeof head)) {
            read_failed(file, out);
        }
        if (head[0] != l) {
            quit("bad xmat size");
        }
    }
    const auto ul = static_cast<std::size_t>(l);
    std::vector<double> onlyex(ul * static_cast<std::size_t>(h > 0 ? h : 0)), smatinv(ul),
        fsfs(static_cast<std::size_t>(block_square_size(d))), c(ul);
    blkeiginv(d, t, smatinv.data());
    for (std::int64_t i = 0; i < h; ++i) {
        double* x = onlyex.data() + i * l;
        if (form == xmat_binary) {
            for (std::int64_t k = 0; k < l; ++k) {
                if (!read_record(in, x + k, sizeof(double))) {
                    read_failed(file, out);
                }
            }
        } else {
            read_text(in, l, x, file, out);
        }
        block_ssprod(d, smatinv.data(), x, fsfs.data());
        if (symmetrise) {
            block_sprod_s(d, fsfs.data(), p + i * l, c.data(), 0.5);
        } else {
            block_sprod_l(d, fsfs.data(), smatinv.data(), c.data(), 1.0);
        }
        to_ao(c.data(), ao + i * m);
    }
}

} // namespace qx
