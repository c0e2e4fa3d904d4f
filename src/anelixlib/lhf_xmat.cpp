#include "anelixlib/lhf_xmat.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <vector>

#include "symlib/held_unit.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

void say_failed(const std::string& file, std::ostream& out) {
    out << lstr(" Failed to read xmat file ", file);
}

[[noreturn]] void read_failed(const std::string& file, std::ostream& out) {
    say_failed(file, out);
    quit(" Failed to read xmat file " + file);
}

// One record of the sequential binary form holding at least want bytes; its first want bytes into buf.
bool read_record(std::int64_t unit, void* buf, std::size_t want) {
    std::vector<std::byte> rec;
    if (fio::read_record(unit, rec) != 0 || rec.size() < want) {
        return false;
    }
    std::memcpy(buf, rec.data(), want);
    return true;
}

// Scratch that memory cannot hold stops the run naming the array.
void scratch(std::vector<double>& v, std::size_t n, const char* name) {
    or_stop([&] {
        v.assign(n, 0.0);
    }, [&] { quit(std::string("not allocated ") + name); });
}

} // namespace

void getxdema(const std::string& file, std::int64_t form, std::int64_t l, std::int64_t h, const double* t,
              const double* p, bool symmetrise, block_orders d, const sao_to_ao& to_ao, double* ao,
              std::int64_t m, std::ostream& out) {
    out << lstr(" Reading XDEMA from file ", file);
    // Only an existing file is opened: creating an empty one would only defer the failure to the reads.
    const held_unit in{file_utils::getunit(file)};
    fio::open_spec spec;
    spec.file = file;
    spec.status = fio::file_status::old_file;
    spec.form = form == xmat_binary ? fio::file_form::unformatted : fio::file_form::formatted;
    spec.read_only = true;
    if (fio::open(in.get(), spec) != 0) {
        // A missing file stands for data that ran out before the first value. A file that is there but
        // cannot be opened (a directory, no read permission) leaves the analysis without the exchange
        // part: zeros in place of its matrices, and the caller goes on.
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            read_failed(file, out);
        }
        say_failed(file, out);
        std::fill(ao, ao + std::max<std::int64_t>(h, 0) * m, 0.0);
        return;
    }
    if (form == xmat_binary) {
        std::int64_t head[2] = {0, 0};
        if (!read_record(in.get(), head, sizeof head)) {
            read_failed(file, out);
        }
        if (head[0] != l) {
            quit("bad xmat size");
        }
    }
    const auto ul = static_cast<std::size_t>(l);
    std::vector<double> onlyex, smatinv, fsfs;
    scratch(onlyex, ul * static_cast<std::size_t>(h > 0 ? h : 0), "onlyex");
    // the inverse, and behind it the packed product of the current matrix (as long as the inverse)
    scratch(smatinv, 2 * ul, "smatinv");
    scratch(fsfs, static_cast<std::size_t>(block_square_size(d)), "fsfs");
    double* const c = smatinv.data() + ul;
    blkeiginv(d, t, smatinv.data());
    // an element that is no finite number would carry on into every potential built from it
    const std::string place = "the exchange-matrix file " + file;
    for (std::int64_t i = 0; i < h; ++i) {
        double* x = onlyex.data() + i * l;
        if (form == xmat_binary) {
            for (std::int64_t k = 0; k < l; ++k) {
                if (!read_record(in.get(), x + k, sizeof(double))) {
                    read_failed(file, out);
                }
                checked_real(x[k], "", number_domain::finite(), "element",
                             place + ", record " + std::to_string(2 + i * l + k));
            }
        } else {
            // every matrix starts on a new line, four fields of 22 columns to a line
            std::vector<fref> items;
            for (std::int64_t k = 0; k < l; ++k) {
                items.emplace_back(x[k], number_domain::finite(), "element", place);
            }
            if (fio::read_items(in.get(), "(4d22.14)", items) != 0) {
                read_failed(file, out);
            }
        }
        block_ssprod(d, smatinv.data(), x, fsfs.data());
        if (symmetrise) {
            block_sprod_s(d, fsfs.data(), p + i * l, c, 0.5);
        } else {
            block_sprod_l(d, fsfs.data(), smatinv.data(), c, 1.0);
        }
        to_ao(c, ao + i * m);
    }
}

} // namespace qx
