#include "ufflib/output_files.hpp"

#include "ufflib/text_lines.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace qx::uff {

namespace fs = std::filesystem;

namespace {

// Writes text to a fresh file beside target and renames it over target, so that target is never
// half-written.
bool replace_file(const std::string& target, const std::string& tmpname, const std::string& text) {
    const fs::path t(target);
    const fs::path tmp = t.parent_path() / tmpname;
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, t, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

// Appends block to file in place of its closing "$end" line (earlier blocks stay untouched); a missing
// file is created. Only the tail is read, so a long optimisation history costs nothing per cycle.
bool append_over_end(const std::string& file, const std::string& block) {
    std::error_code ec;
    std::string lead;
    if (fs::exists(file, ec)) {
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec) return false;
        const std::uintmax_t tail = std::min<std::uintmax_t>(size, 4096);
        std::string t(static_cast<std::size_t>(tail), '\0');
        {
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(size - tail));
            in.read(t.data(), static_cast<std::streamsize>(tail));
            if (!in) return false;
        }
        std::size_t end = t.size();
        if (end > 0 && t[end - 1] == '\n') --end;
        const std::size_t nl = end == 0 ? std::string::npos : t.rfind('\n', end - 1);
        const bool whole_line = nl != std::string::npos || tail == size;
        const std::size_t start = nl == std::string::npos ? 0 : nl + 1;
        std::uintmax_t keep = size;
        if (whole_line && trim_right(std::string_view(t).substr(start, end - start)) == "$end") {
            keep = size - tail + start;
        } else if (size > 0 && t.back() != '\n') {
            lead = "\n";
        }
        fs::resize_file(file, keep, ec);
        if (ec) return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << lead << block;
    out.flush();
    return static_cast<bool>(out);
}

void write_or_stop(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) stop_run(fstr("(a)", "<UFF> cannot write " + file), "ERROR: writing " + file);
}

std::string atom_line(const std::vector<double>& xyz, const std::vector<std::string>& labels, std::size_t k) {
    return fstr("(3(f20.14,2x),4x,a)", xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2], pad_to(labels[k], 8));
}

std::string status_text(const char* head, const char* what, std::int64_t cycle, double de, double gnorm) {
    return fstr("(a)", head) + fstr("(a,i6,a)", what, cycle, "-cycles") +
           fstr("(a,e16.7,a,e12.7)", "dE/au=", de, " |dE/dxyz|=", gnorm);
}

} // namespace

void outgrad(const std::string& gradfile, const std::string& trajfile, const std::vector<double>& xyz,
             const std::vector<double>& deges, const std::vector<std::string>& labels, double energy,
             double gnorm, std::int64_t cycle, const std::vector<std::int64_t>& order) {
    std::string block;
    std::error_code ec;
    if (!fs::exists(gradfile, ec)) block = fstr("(a,a)", "$grad", "          cartesian gradients");
    block += fstr("(a,i6,a,f18.10,a,f9.6)", "  cycle = ", cycle, "    UFF energy =", energy, "   |dE/dxyz| = ",
                  gnorm);
    for (std::int64_t k : order)
        block += atom_line(xyz, labels, static_cast<std::size_t>(k - 1));
    for (std::int64_t k : order) {
        const auto a = static_cast<std::size_t>(k - 1);
        block += fstr("(3(2x,d20.14))", deges[3 * a], deges[3 * a + 1], deges[3 * a + 2]);
    }
    block += fstr("(a)", "$end");
    if (!append_over_end(gradfile, block))
        stop_run(fstr("(a)", "<UFF<-outgrad> cannot write " + gradfile), "ERROR: writing the gradient file");

    std::string frame = fstr("(i6)", static_cast<std::int64_t>(order.size()));
    frame += fstr("(a,f18.10)", " Energy = ", energy);
    for (std::int64_t k : order) {
        const auto a = static_cast<std::size_t>(k - 1);
        const double f = bohr_angstrom_uffgradx;
        frame += fstr("(a,3(f13.7),f6.2,3(f13.7))", pad_to(labels[a], 2), xyz[3 * a] * f, xyz[3 * a + 1] * f,
                      xyz[3 * a + 2] * f, 0.0, deges[3 * a] / f, deges[3 * a + 1] / f, deges[3 * a + 2] / f);
    }
    std::ofstream traj(trajfile, std::ios::app);
    traj << frame;
    traj.flush();
    if (!traj)
        stop_run(fstr("(a)", "<UFF<-outgrad> cannot write " + trajfile), "ERROR: writing the trajectory");
}

std::string hessian_text(std::int64_t ncart, const std::vector<double>& h, const std::vector<double>* p) {
    auto block = [&](const std::vector<double>& m) {
        std::string out;
        std::vector<double> row(static_cast<std::size_t>(ncart));
        for (std::int64_t i = 1; i <= ncart; ++i) {
            for (std::int64_t j = 1; j <= ncart; ++j) {
                const std::int64_t a = std::max(i, j), b = std::min(i, j);
                row[static_cast<std::size_t>(j - 1)] = m[static_cast<std::size_t>(a * (a - 1) / 2 + b - 1)];
            }
            out += fstr("(5x,5f15.10)", row);
        }
        return out;
    };
    std::string out = fstr("(a)", "$hessian") + block(h);
    if (p != nullptr) out += fstr("(a)", "$hessian (projected)") + block(*p);
    out += fstr("(a)", "$end");
    return out;
}

void outhess(const std::string& file, std::int64_t ncart, const std::vector<double>& h,
             const std::vector<double>* p) {
    const std::string text = hessian_text(ncart, h, p);
    std::ofstream out(file, std::ios::trunc);
    if (!out) stop_run(fstr("(a,a)", "<UFF<-cphess<-outhess> Unable to open fhess", ""));
    out << text;
    out.flush();
    if (!out) stop_run(fstr("(a,a)", "<UFF<-cphess<-outhess> Unable to open fhess", ""));
}

bool fits_hessian_field(const std::vector<double>& h) {
    // f15.10 holds at most four digits before the point, three beside a minus sign; the value is
    // rounded to ten decimals first.
    for (double v : h) {
        if (!std::isfinite(v)) return false;
        const double r = std::round(v * 1e10) / 1e10;
        if (r >= 10000.0 || r <= -1000.0) return false;
    }
    return true;
}

void write_fapprox(const std::string& file, std::int64_t ncart, const std::vector<double>& fmat) {
    if (fits_hessian_field(fmat)) {
        outhess(file, ncart, fmat, nullptr);
        return;
    }
    std::error_code ec;
    fs::remove(file, ec);
    std::cout << fstr("(a)", "<UFF> fapprox is not written: an element does not fit its f15.10 field");
}

void uffoutcoord(const std::string& coordfile, const std::string& tmpfile, const std::vector<double>& xyz,
                 const std::vector<std::string>& labels) {
    bool ok = false;
    const std::vector<std::string> lines = read_text_lines(coordfile, ok);
    if (!ok) stop_run(fstr("(a)", "<UFF<-outcoord>: Output error !"));
    std::string text;
    const std::size_t natoms = labels.size();
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        text += lines[i] + '\n';
        if (lines[i].find("$coord") == std::string::npos) continue;
        // Exactly the atom lines of the block are replaced; comment and blank lines inside keep
        // their place.
        std::size_t atom = 0;
        while (atom < natoms) {
            if (++i >= lines.size())
                stop_run(
                    fstr("(a)", "<UFF<-outcoord>: the $coord block of " + coordfile + " has fewer atoms"));
            const std::string& l = lines[i];
            if (len_trim(l) == 0 || l[0] == '#') {
                text += l + '\n';
                continue;
            }
            text += atom_line(xyz, labels, atom++);
        }
    }
    if (!replace_file(coordfile, tmpfile, text))
        stop_run(fstr("(a)", "<UFF<-outcoord>: Unable to open ftmp !"));
}

void write_uffenergy(double energy) {
    write_or_stop("uffenergy", fstr("(a)", "$energy      UFF energy") +
                                   fstr("(a,1x,f15.10)", "    1", energy) + fstr("(a)", "$end"));
}

void write_converged(std::int64_t cycle, double de, double gnorm) {
    remove_if_present("not.uffconverged");
    write_or_stop("uffconverged", status_text("your optimization has converged !",
                                              "convergence criteria are fulfilled in ", cycle, de, gnorm));
}

void write_not_converged(std::int64_t cycle, double de, double gnorm) {
    remove_if_present("uffconverged");
    write_or_stop("not.uffconverged",
                  status_text("your optimization has NOT converged !",
                              "convergence criteria are NOT fulfilled in ", cycle, de, gnorm));
}

void remove_if_present(const std::string& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace qx::uff
