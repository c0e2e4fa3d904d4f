/*
 * Puts values on a grid into binary, cube, map or row-per-point text layouts. The constructor
 * checks the grid's numbers, opens a scratch file and writes the header; the lines of the grid
 * must then arrive in file order, where they are tested for finite numbers, cleared of tiny values
 * and formatted. For cube and map files the text can be made apart from the stream and added
 * later. Bytes are counted as they are written, so that the early writeback knows its next range.
 * Until the final close, sync and rename the data stand under the scratch name, which the
 * destructor or a failed check removes.
 */
#include "anelixlib/pointval_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include "utilib/durable_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

bool vector_quantity(int q) {
    return q == 2 || q == 12;
}
bool tensor_quantity(int q) {
    return q == 3 || q == 13 || q == 14;
}

// The derived value of a point: the value, the total of a spin pair, the norm of a vector, a third of
// the trace of a tensor.
double reduced(const double* c, int m) {
    // The first three components of a tensor are its diagonal, so xx, yy, zz = 3, 6, 9 give 6. The
    // components go in unscaled and the callers multiply the result by the scale, so a negative
    // scale gives a negative norm.
    switch (m) {
    case 2:
        return c[0] + c[1];
    case 3:
        return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    case 6:
        return (c[0] + c[1] + c[2]) / 3.0;
    default:
        return c[0];
    }
}

// The title line of the map and cube headers: a vector or tensor quantity names what its values are, the
// title and "(norm)" or "(trace/3)" each in 40 columns.
std::string title_line(const std::string& title, int components, int quantity) {
    // Both tests are needed: a vector or tensor slot with one value per point holds a plain
    // scalar, and its title goes out without a suffix.
    if (components > 1 && vector_quantity(quantity)) return fstr("(2A40)", title, "(norm)");
    if (components > 1 && tensor_quantity(quantity)) return fstr("(2A40)", title, "(trace/3)");
    return title + "\n";
}

// A row layout: its format, or the quantity each of its values is written as, with the blanks between.
struct row_layout {
    // One of the two pointers has to be set. A null value selects the format; gap is used together
    // with value alone.
    const fortran_format* format = nullptr;
    const quantity* value = nullptr;
    std::string_view gap;
};

// Appends one row (one record) of layout l.
void append_row(std::string& out, const row_layout& l, const std::vector<double>& row, const lazy_text& where) {
    if (l.value == nullptr) {
        // Kept between calls so that a new row reuses the storage; clear leaves the capacity.
        thread_local std::vector<fitem> items;
        items.clear();
        for (const double v : row)
            items.emplace_back(v);
        l.format->write(out, items);
        return;
    }
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (k > 0) out += l.gap;
        l.value->write_to(out, row[k], where);
    }
    out += '\n';
}

// A value for the messages, NaN and the infinities included.
std::string number_text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

std::string plot_extension(const std::string& format) {
    // Three characters decide, so "cube" gets .cub, and substr accepts shorter words such as "ps".
    // The result is four characters long in every branch, blanks included.
    const std::string w = format.substr(0, 3);
    if (w.starts_with("ps") || w == "vps" || w == "cps") return ".ps ";
    for (const char* e : {"plt", "plx", "plv", "pvx", "map", "vec", "xyz", "txt", "dtx", "cub", "png"})
        if (w == e) return "." + w;
    return "    ";
}

bool plot_format_known(const std::string& format) {
    // The whole word has to match here, whereas plot_extension looks at three characters. A png or
    // ps word therefore has an extension but no layout, and its file stays empty.
    for (const char* e : {"plt", "plx", "plv", "pvx", "map", "txt", "cub", "xyz", "dtx", "vec"})
        if (format == e) return true;
    return false;
}

plot_file::plot_file(std::string name, std::string format, const plot_grid& grid, const std::string& title,
                     int components, i64 code, const structure& mol, int quantity, double scale)
    : name_(std::move(name)), format_(std::move(format)), title_(title), grid_(grid), components_(components),
      quantity_(quantity), scale_(scale) {
    while (!title_.empty() && title_.back() == ' ')
        title_.pop_back();
    // the header's numbers: the grid's corners, vectors and steps
    {
        // Checked before a file is opened, so that a bad grid stops the run with nothing on disk.
        // The message uses name_ and title_, which must be set by now.
        const auto p0 = grid.position(0, 0, 0), p1 = grid.position(grid.n[0] - 1, grid.n[1] - 1, grid.n[2] - 1);
        check_header({p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], grid.step[0], grid.step[1], grid.step[2],
                      grid.origin[0] + grid.start[0], grid.origin[1] + grid.start[1], grid.origin[2] + grid.start[2]});
        check_header(std::initializer_list<double>{grid.vectors[0], grid.vectors[1], grid.vectors[2], grid.vectors[3],
                                                   grid.vectors[4], grid.vectors[5], grid.vectors[6], grid.vectors[7],
                                                   grid.vectors[8]});
    }
    empty_ = !plot_format_known(format_);
    binary_ = format_ == "plt" || format_ == "plx" || format_ == "plv" || format_ == "pvx";
    wide_ = format_ == "plx" || format_ == "pvx";
    if (format_ == "plt" || format_ == "plv") {
        // a double quote cannot stand in the name of a binary plot file
        if (auto q = name_.find('"'); q != std::string::npos) name_[q] = 'q';
    }
    // a scratch name of this run beside the file: two runs never share one, and those of killed runs go
    const std::filesystem::path target = rewrite_target(name_);
    remove_stale_scratch(target);
    scratch_ = scratch_path(target).string();
    target_ = target.string();
    // Cleared so that the message below does not report an error left by an earlier call.
    errno = 0;
    os_.open(scratch_, std::ios::binary | std::ios::trunc);
    if (!os_) quit("cannot open plot file " + name_ + " (" + scratch_ + ": " + std::strerror(errno) + ")");
    // A second descriptor on the same file, because the stream does not give out its own and
    // sync_file_range needs one. If this open fails the value is -1 and the early writeback is
    // skipped; the file itself is not affected.
    writeback_fd_ = ::open(scratch_.c_str(), O_RDONLY | O_CLOEXEC);
    // The empty scratch file is still there, and finish renames it like a full one.
    if (empty_) return;
    const auto& o = grid.origin;
    const auto& s = grid.start;
    // Five integers and six reals, third direction first: 44 bytes, or 88 when wide. With n = 11,
    // 21, 31 the integers are 3, code, 31, 21, 11. The limits are built from origin, start and
    // step; 11 points of step 0.2 from 0 end at 2.0 bohr, written as 1.0583544.
    if (binary_) {
        auto item_i = [&](i64 v) {
            wide_ ? put_binary<std::int64_t>(v) : put_binary<std::int32_t>(std::int32_t(v));
        };
        auto item_r = [&](double v) { wide_ ? put_binary<double>(v) : put_binary<float>(float(v)); };
        item_i(3);
        item_i(code);
        item_i(grid.n[2]);
        item_i(grid.n[1]);
        item_i(grid.n[0]);
        for (int i = 2; i >= 0; --i) {
            const std::size_t k = std::size_t(i);
            item_r((o[k] + s[k]) * bohr_in_angstrom);
            item_r((o[k] + s[k] + double(grid.n[k] - 1) * grid.step[k]) * bohr_in_angstrom);
        }
        check("write");
        return;
    }
    std::string t = title;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    if (format_ == "cub") {
        put(title_line(t, components, quantity));
        put("OUTER/INNER/MIDDLE LOOP: X,Y,Z\n");
        const auto p0 = grid.position(0, 0, 0);
        put(fstr("(I5,3F12.6)", mol.natoms, p0[0], p0[1], p0[2]));
        // The axis listed last in a cube file runs fastest, and append delivers lines along
        // direction 1, so the axes go out third to first. Lengths stay in bohr.
        for (int i = 2; i >= 0; --i) {
            const std::size_t k = std::size_t(i);
            const double* v = grid.vectors.data() + 3 * i;
            put(fstr("(I5,3F12.6)", grid.n[k], grid.step[k] * v[0], grid.step[k] * v[1],
                     grid.step[k] * v[2]));
        }
        // The integer column takes the nuclear charge with its fraction cut off; the real column
        // after it is written as zero.
        for (i64 a = 1; a <= mol.natoms; ++a)
            put(fstr("(I5,4F12.6)", i64(mol.charge[std::size_t(a - 1)]), 0.0, mol.x(1, a), mol.x(2, a),
                     mol.x(3, a)));
        check("write");
        return;
    }
    if (format_ == "txt") {
        // The limits of this header are in Angstrom, as are the coordinates append writes for the
        // format.
        put(lstr(3, 200));
        put(lstr(grid.n[0], grid.n[1], grid.n[2]));
        for (std::size_t k = 0; k < 3; ++k)
            put(fstr("(2F20.10)", (o[k] + s[k]) * bohr_in_angstrom,
                     (o[k] + s[k] + double(grid.n[k] - 1) * grid.step[k]) * bohr_in_angstrom));
        check("write");
        return;
    }
    // map, xyz, dtx, vec
    const bool map = format_ == "map";
    const char* cc = map ? "$" : "#";
    // A map file has its origin at zero and carries the real one in the start values below. With
    // origin 1.5 and start -2 it shows 0 and -0.5, while the other formats show 1.5 and -2.
    if (map)
        put(fstr("(A1,'origin',5X,3F14.6)", cc, 0.0, 0.0, 0.0));
    else
        put(fstr("(A1,'origin',5X,3F14.6)", cc, o[0], o[1], o[2]));
    for (int j = 0; j < 3; ++j)
        put(fstr("(A1,'vector',I1,4X,3F14.6)", cc, j + 1, grid.vectors[std::size_t(3 * j)],
                 grid.vectors[std::size_t(3 * j + 1)], grid.vectors[std::size_t(3 * j + 2)]));
    for (int j = 0; j < grid.dimensions(); ++j)
        put(fstr("(A1,'grid',I1,2X,'start',2X,F10.6,2X,'delta',2X,F10.6,2X,'points',2X,I5)", cc, j + 1,
                 s[std::size_t(j)] + (map ? o[std::size_t(j)] : 0.0), grid.step[std::size_t(j)],
                 grid.n[std::size_t(j)]));
    put(std::string(cc) + "title for this grid " + std::to_string(code) + "\n");
    if (map) {
        put(title_line(t, components, quantity));
        put("$plotdata\n");
        check("write");
        return;
    }
    put("#" + t + "\n");
    put("#plotdata\n");
    // Slot and component count must agree before the column line speaks of a vector or tensor;
    // otherwise the scalar wording is used.
    const bool vec = vector_quantity(quantity) && components == 3;
    const bool ten = tensor_quantity(quantity) && components == 6;
    if (format_ == "vec")
        put(vec   ? "# coordinates in metric of v1 (v2) and x(v),y(v),z(v) norm(v)\n"
            : ten ? "# coordinates in metric of v1 (v2), xx(v),yy,zz,xy,xz, yz,norm\n"
                  : "# coordinates in metric of v1 (v2) and f(v)\n");
    else
        put(vec   ? "# cartesian coordinates x,y,z and x(x,y,z),y(.),z(.), norm(.)\n"
            : ten ? "# cartesian coordinates x,y,z, xx(x,y,z),yy,zz,xy,xz, yz,norm\n"
                  : "# cartesian coordinates x,y,z and f(x,y,z)\n");
    check("write");
}

// Covers a file given up before finish: the scratch file goes and whatever stands under the final
// name is untouched.
plot_file::~plot_file() {
    close_writeback();
    if (done_) return;
    os_.close();
    std::error_code ec;
    std::filesystem::remove(scratch_, ec);
}

void plot_file::check(const char* what, int err) {
    if (os_.good() && err == 0) return;
    // Taken before the closes and the removal below, which may change errno. A stream can fail
    // without setting errno; EIO then stands in.
    if (err == 0) err = errno != 0 ? errno : EIO;
    close_writeback();
    os_.close();
    std::error_code ec;
    std::filesystem::remove(scratch_, ec);
    // Set before quit, so that a destructor running afterwards finds nothing left to do.
    done_ = true;
    quit(std::string("cannot ") + what + " plot file " + name_ + " (" + scratch_ + ": " + std::strerror(err) +
         ")");
}

void plot_file::check_header(std::initializer_list<double> values) const {
    for (const double v : values)
        if (!std::isfinite(v))
            quit("plot file " + name_ + " (" + title_ + "): the grid of its header holds " + number_text(v) +
                 ", not a finite number");
}

void plot_file::check_finite(std::span<const double> values, std::span<const double> points) const {
    const int m = components_;
    const i64 np = i64(values.size()) / m;
    for (i64 p = 0; p < np; ++p) {
        const double* c = values.data() + m * p;
        // The derived value is tested as well as the components, since it can overflow alone: a
        // vector (1e200, 0, 0) is finite, but its squared length is not.
        bool finite = std::isfinite(reduced(c, m) * scale_);
        for (int j = 0; j < m; ++j)
            finite = finite && std::isfinite(c[j] * scale_);
        if (finite) continue;
        std::string at = " at point " + std::to_string(p + 1) + " of its line";
        // line_text passes no points, and the message then falls back on the index within the
        // line.
        if (points.size() >= std::size_t(3 * (p + 1)))
            at = " at the point " + fstr("(3f12.6)", points[std::size_t(3 * p)], points[std::size_t(3 * p + 1)],
                                         points[std::size_t(3 * p + 2)]);
        // fstr ends its record with a newline, which would break the message in two.
        if (!at.empty() && at.back() == '\n') at.pop_back();
        quit("plot file " + name_ + ": the " + (title_.empty() ? std::string("value") : title_) + at +
             " is not a finite number (" + number_text(reduced(c, m) * scale_) + ")");
    }
}

void plot_file::put(const std::string& text) {
    os_.write(text.data(), std::streamsize(text.size()));
    // Counts what went into the stream, buffered or not; start_writeback flushes before it relies
    // on the number.
    pending_ += std::int64_t(text.size());
}

template <class T> void plot_file::put_binary(T v) {
    os_.write(reinterpret_cast<const char*>(&v), sizeof v);
    pending_ += std::int64_t(sizeof v);
}

// A large file would otherwise reach the disk only in the sync before its rename, which then takes most of
// the time the run spends outside its threads; started a megabyte at a time while the lines are still being
// made, the writing overlaps them. Only a start: failures show in that sync.
void plot_file::start_writeback() {
    constexpr std::int64_t step = std::int64_t(1) << 20;
    if (writeback_fd_ < 0 || pending_ < step) return;
    // The kernel can start writing just what has left the stream's buffer. If the flush fails the
    // counters stay as they are and the stream's error state is left for the next check.
    os_.flush();
    if (!os_) return;
    ::sync_file_range(writeback_fd_, written_back_, pending_, SYNC_FILE_RANGE_WRITE);
    // The next range begins where this one ended: after a first call with 1.5 MB pending, the
    // second starts at offset 1.5 MB.
    written_back_ += pending_;
    pending_ = 0;
}

void plot_file::close_writeback() {
    // May be called repeatedly, as the descriptor is reset to -1; finish, check and the destructor
    // all come through here.
    if (writeback_fd_ >= 0) ::close(writeback_fd_);
    writeback_fd_ = -1;
}

std::string plot_file::line_text(std::span<double> values) const {
    if (format_ != "cub" && format_ != "map") return {};
    const int m = components_;
    const i64 np = i64(values.size()) / m;
    // Must precede the formatting, because the text would otherwise carry a NaN or infinity into
    // the file.
    check_finite(values, {});
    // The threshold applies to the raw value, before the scale is multiplied in.
    for (double& v : values)
        if (std::abs(v) < 1e-20) v = 0.0;
    std::vector<double> v(static_cast<std::size_t>(np));
    for (i64 p = 0; p < np; ++p)
        v[std::size_t(p)] = reduced(values.data() + m * p, m) * scale_;
    // Each call starts a new record, so a cube line of 11 points gives one row of 6 values and one
    // of 5, and the next grid line begins on a fresh row.
    return fstr(format_ == "cub" ? "(6(E13.5))" : "(5(D15.8,1X))", v);
}

void plot_file::append_text(const std::string& text) {
    // The text lands at the current end of the file, so lines prepared side by side have to be
    // handed over in grid order.
    put(text);
    check("write");
    start_writeback();
}

void plot_file::append(std::span<double> values, std::span<const double> points, i64 k2, i64 /*k3*/) {
    const int m = components_;
    const i64 np = i64(values.size()) / m;
    // A file without a layout gets no values, so a number that is not finite does not stop the run
    // there.
    if (!empty_) check_finite(values, points);
    for (double& v : values)
        if (std::abs(v) < 1e-20) v = 0.0;
    if (empty_) return;
    if (binary_) {
        // the items of one point: plt the reduced value; plx and plv also the components of a vector;
        // plv the three diagonal components of a tensor, pvx all six; plv and pvx nothing for a spin pair
        const bool vector_file = format_ == "plv" || format_ == "pvx";
        if (vector_file && m == 2) return;
        // The number of components written before the reduced value; the loop runs to j <= shown,
        // its last pass giving that value. A vector in plx thus takes 4 items, 32 bytes a point,
        // and a tensor in pvx takes 7.
        int shown = 0;
        if (m == 3 && format_ != "plt") shown = 3;
        if (m == 6 && vector_file) shown = format_ == "pvx" ? 6 : 3;
        for (i64 p = 0; p < np; ++p) {
            const double* c = values.data() + m * p;
            for (int j = 0; j <= shown; ++j) {
                const double x = (j < shown ? c[j] : reduced(c, m)) * scale_;
                if (wide_)
                    put_binary<double>(x);
                else
                    put_binary<float>(float(x));
            }
        }
        check("write");
        start_writeback();
        return;
    }
    std::string out;
    if (format_ == "cub" || format_ == "map") {
        // Uses the same routine as lines made ahead, so both ways give identical text. Its
        // repeated check and zeroing change nothing.
        append_text(line_text(values));
        return;
    }
    const auto file_text = [this] { return "plot file " + name_; };
    const lazy_text where(file_text);
    if (format_ == "txt") {
        // Rows are written for pairs and vectors alone, with the components as they are and no
        // total or norm.
        if (m == 2 || m == 3)
            for (i64 p = 0; p < np; ++p) {
                std::vector<double> row;
                for (int j = 0; j < 3; ++j)
                    row.push_back(points[std::size_t(3 * p + j)] * bohr_in_angstrom);
                for (int j = 0; j < m; ++j)
                    row.push_back(values[std::size_t(m * p + j)] * scale_);
                append_row(out, {nullptr, &plot_row_component, " "}, row, where);
            }
        put(out);
        check("write");
        start_writeback();
        return;
    }
    // one layout for the whole line
    row_layout layout;
    // The counts in the formats follow the rows built below: a tensor has 3 coordinates, 6
    // components and a derived value, 10 in all, and in a vec file on a plane 2 parameters instead
    // of 3 coordinates, hence 9. Order matters, as the later branches rely on dtx and xyz being
    // handled before them.
    if (format_ == "dtx")
        layout.format = &fortran_format::cached("(10(ES20.13,1X))");
    else if (format_ == "xyz" && m != 1)
        layout.format = &fortran_format::cached("(3(D11.4,1X),7(D10.4,1X))");
    else if (format_ == "xyz" || m == 1)
        layout = {nullptr, &plot_row_value, "  "};
    else if (m == 6 && grid_.kind == 2)
        layout.format = &fortran_format::cached("(9(D12.6,1X))");
    else
        layout = {nullptr, &plot_row_component, " "};
    thread_local std::vector<double> row;
    for (i64 p = 0; p < np; ++p) {
        const double* c = values.data() + m * p;
        row.clear();
        // A vec row gives the position by its parameters along the grid vectors, the second one
        // for planes; the other formats give Cartesian coordinates.
        if (format_ == "vec") {
            row.push_back(grid_.parameter(0, p));
            if (grid_.kind == 2) row.push_back(grid_.parameter(1, k2));
        } else {
            for (int j = 0; j < 3; ++j)
                row.push_back(points[std::size_t(3 * p + j)]);
        }
        // A pair puts its total first: 0.3 and 0.2 give 0.5, 0.3, 0.2. Vectors and tensors put the
        // derived value last.
        if (m == 1)
            row.push_back(c[0] * scale_);
        else if (m == 2)
            row.insert(row.end(), {reduced(c, m) * scale_, c[0] * scale_, c[1] * scale_});
        else {
            for (int j = 0; j < m; ++j)
                row.push_back(c[j] * scale_);
            row.push_back(reduced(c, m) * scale_);
        }
        append_row(out, layout, row, where);
    }
    // The blank line separates one grid line from the next, which gnuplot needs to see the rows as
    // a surface; dtx files of a pair go without it.
    if (!(format_ == "dtx" && m == 2)) out += "\n";
    put(out);
    check("write");
    start_writeback();
}

void plot_file::finish() {
    // A second call, or one after a failed check, does nothing.
    if (done_) return;
    close_writeback();
    errno = 0;
    os_.close();
    // Closing flushes the last buffered bytes, so a full disk may show up here for the first time.
    if (os_.fail()) check("close");
    // on the disk before it takes the final name, so that a crash leaves the old file or the new one
    check("write", sync_file(scratch_));
    std::error_code ec;
    // Scratch file and target share a directory, so the rename replaces an old file in one step.
    std::filesystem::rename(scratch_, target_, ec);
    done_ = true;
    if (ec) {
        std::filesystem::remove(scratch_, ec);
        quit("cannot write plot file " + name_ + " (" + target_ + ": " + ec.message() + ")");
    }
    // The new name is an entry of the directory, which has to reach the disk separately from the
    // file's contents.
    sync_directory(target_);
}

} // namespace qx
