#pragma once
// Plot files of values on a grid. A file is written under a scratch name next to its final name and
// renamed when it is complete, so a failed run never leaves a half-written file under the final name.
// Every open, write and close is checked; a failure stops the run naming the file.
//
//     plot_file f("td.plt", "plt", grid, "density", 1, 0, mol, 1);
//     for (each line of the grid) f.append(values, points, line_index_2, line_index_3);
//     f.finish();
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "anelixlib/pointval_grid.hpp"
#include "utilib/quantity.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

inline constexpr double bohr_in_angstrom = 0.5291772083;

// The extension that belongs to a format word (".plt", ".cub", ..., ".png", ".ps " for a word beginning
// with "ps" and for "vps" and "cps"; four blanks for any other word).
std::string plot_extension(const std::string& format);
// Whether the writers have a layout of the format word's own; a file of any other word stays empty.
bool plot_format_known(const std::string& format);

// A coordinate or value of a text plot row, in the fixed-point field the row repeats (f18.8; f12.6 in the
// rows of vectors and tensors and in the txt format); where that field cannot give it back (a point far
// off, a value on an all-electron nucleus, a large scale), in the exponent form in the same columns, which
// the readers of these files (list-directed reads, gnuplot) take as well: one wide value does not cost the
// rest of the plot (PlotFile.NumbersBeyondTheirFixedFieldsTakeTheExponentFormInTheirColumns). The finite
// numbers are given by their largest magnitude, so that the rounding at that edge is judged: a value that
// rounds beyond the largest double in either form is refused.
inline constexpr number_domain plot_numbers = number_domain{}
                                                  .narrowed_to_at_least(-std::numeric_limits<double>::max())
                                                  .at_most(std::numeric_limits<double>::max());
inline const quantity plot_row_value{
    .name = "value", .domain = plot_numbers, .descriptor = "f18.8", .wider = "es18.10e3"};
inline const quantity plot_row_component{
    .name = "value", .domain = plot_numbers, .descriptor = "f12.6", .wider = "es12.4e3"};

class plot_file {
  public:
    // components: values per point (1 scalar, 2 spin pair, 3 vector, 6 symmetric tensor xx yy zz xy xz yz);
    // code: the grid code of the binary header (999 for orbital amplitudes); quantity: the quantity slot
    // (2 and 12 vectors, 3, 13 and 14 tensors) that chooses the column line of the text formats.
    plot_file(std::string name, std::string format, const plot_grid& grid, const std::string& title,
              int components, std::int64_t code, const structure& mol, int quantity, double scale = 1.0);
    ~plot_file();
    plot_file(const plot_file&) = delete;
    plot_file& operator=(const plot_file&) = delete;

    // One line of points along the first direction (k2, k3: its indices along directions 2 and 3,
    // from 0), values components x points. Values below 1e-20 in magnitude are set to 0 in place.
    void append(std::span<double> values, std::span<const double> points, std::int64_t k2, std::int64_t k3);
    // The text that append writes for a line of a cube or map file, made without the file, so that the
    // lines of a plane can be made side by side; empty for the other formats. Zeroes values as append.
    std::string line_text(std::span<double> values) const;
    // Writes a line made by line_text.
    void append_text(const std::string& text);
    // Closes the file and gives it its final name.
    void finish();
    const std::string& name() const { return name_; }

  private:
    // Stops the run when the stream failed or err (an errno) is set.
    void check(const char* what, int err = 0);
    // Stops the run, naming the file, the quantity and the point, when a value as it would be written
    // (scaled, and the derived value of a point) is not finite; the file is then left as it was.
    void check_finite(std::span<const double> values, std::span<const double> points) const;
    void check_header(std::initializer_list<double> values) const;
    void put(const std::string& text);
    template <class T> void put_binary(T v);
    // Hands the pages written since the last call to the disk once they make a megabyte.
    void start_writeback();
    void close_writeback();

    std::string name_, scratch_, target_, format_, title_;
    const plot_grid& grid_;
    int components_;
    int quantity_;
    double scale_;
    std::ofstream os_;
    bool done_ = false;
    bool binary_ = false;
    bool empty_ = false;            // a format word without a layout: the file is made and left empty
    bool wide_ = false;             // 8-byte binary items
    int writeback_fd_ = -1;         // the scratch file, for the early writeback (-1: none)
    std::int64_t written_back_ = 0; // bytes handed to the disk so far
    std::int64_t pending_ = 0;      // bytes written after them
};

} // namespace qx
