/*
 * Turns results held in memory into text files, and stops the run when a value is not finite. The
 * writers build the complete text as a string and hand it to write_history_at or write_whole_file.
 * Histories grow at the position next_record_at finds; the other files are replaced as a whole.
 * Hessian elements must also fit a fixed field, which fits_hessian_field tests before formatting.
 * No variables here outlive a call, so the files on disk carry the state from cycle to cycle.
 */
#include "ufflib/output_files.hpp"

#include "ufflib/text_lines.hpp"
#include "ufflib/uff_stop.hpp"
#include "ufflib/whole_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <span>

namespace qx::uff {

namespace fs = std::filesystem;

namespace {

// The next record of a history goes where its last whole record ends, over a closing "$end" line and over
// a record that a killed run left incomplete, which is said.
std::uintmax_t next_record_at(const std::string& file, head_kind head, std::int64_t body,
                              std::string_view who, std::string& lead, std::ostream& out) {
    // A record is its head line plus body lines: 2n for a gradient block of n atoms, n for a
    // trajectory frame.
    const history_tail t = read_history_tail(file, head, body, who);
    if (t.partial)
        out << fstr("(a)", std::string(who) + " " + file + ": its last record is incomplete and is replaced");
    // lead is overwritten, so a caller must ask for the position before adding its own text to
    // that string. The newline ends an unfinished last line, which the new record would otherwise
    // continue.
    lead = t.need_newline ? "\n" : "";
    return t.append_at;
}

// No result file receives NaN or an infinity: a value of that kind stops the run with the quantity
// and the file named, before anything of the file is written.
void require_finite(std::span<const double> values, std::string_view what, std::string_view file) {
    // NaN is tested by itself because it compares false with zero and would otherwise be named
    // -Infinity.
    for (double v : values)
        if (!std::isfinite(v))
            stop_run("<UFF> the " + std::string(what) + " is not finite (" + (std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity") +
                         "); nothing is written to " + std::string(file) + "\n",
                     "ERROR: a result of ffgeom is not finite");
}
void require_finite(double v, std::string_view what, std::string_view file) {
    require_finite(std::span<const double>(&v, 1), what, file);
}

std::string atom_line(const std::vector<double>& xyz, const std::vector<std::string>& labels, std::size_t k) {
    return fstr("(3(f20.14,2x),4x,a)", xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2], pad_to(labels[k], 8));
}

// e12.7 has no column to spare: seven digits, the point and a four-character exponent, as in
// .1234567E-03, fill all twelve. That suits gnorm, since a norm has no minus sign; de may be
// negative and gets e16.7.
std::string status_text(const char* head, const char* what, std::int64_t cycle, double de, double gnorm) {
    return fstr("(a)", head) + fstr("(a,i6,a)", what, cycle, "-cycles") +
           fstr("(a,e16.7,a,e12.7)", "dE/au=", de, " |dE/dxyz|=", gnorm);
}

} // namespace

void outgrad(const std::string& gradfile, const std::string& trajfile, const std::vector<double>& xyz,
             const std::vector<double>& deges, const std::vector<std::string>& labels, double energy,
             double gnorm, std::int64_t cycle, const std::vector<std::int64_t>& order, std::ostream& out) {
    // All four checks come before either file is touched, so a bad gradient cannot leave a block
    // in one history without its frame in the other.
    require_finite(energy, "UFF energy", gradfile);
    require_finite(gnorm, "gradient norm", gradfile);
    require_finite(xyz, "coordinates", gradfile);
    require_finite(deges, "gradient", gradfile);
    std::string block;
    // An empty file holds no header to keep: a first write that failed (and was undone) or a history the
    // user cleared leaves one, and the blocks must not follow it without their group line.
    std::error_code ec;
    // On failure file_size returns the largest uintmax_t, not 0, so an existing file whose size
    // cannot be read gets no second group line.
    const bool fresh = !fs::exists(gradfile, ec) || fs::file_size(gradfile, ec) == 0;
    if (fresh) block = fstr("(a,a)", "$grad", "          cartesian gradients");
    block += fstr("(a,i6,a,f18.10,a,f9.6)", "  cycle = ", cycle, "    UFF energy =", energy,
                  "   |dE/dxyz| = ", gnorm);
    for (std::int64_t k : order)
        block += atom_line(xyz, labels, static_cast<std::size_t>(k - 1));
    for (std::int64_t k : order) {
        const auto a = static_cast<std::size_t>(k - 1);
        block += fstr("(3(2x,d20.14))", deges[3 * a], deges[3 * a + 1], deges[3 * a + 2]);
    }
    block += fstr("(a)", "$end");
    const auto n = static_cast<std::int64_t>(order.size());
    std::string lead;
    std::uintmax_t at = next_record_at(gradfile, head_kind::cycle_line, 2 * n, "<UFF<-outgrad>", lead, out);
    write_history_at(gradfile, at, lead + block, "<UFF<-outgrad>");

    std::string frame;
    // This call resets frame and so must precede the appends below. The gradient file is already
    // written here; a run that ends in between leaves the trajectory one frame behind.
    at = next_record_at(trajfile, head_kind::energy_line, n, "<UFF<-outgrad>", frame, out);
    frame += fstr("(i6)", n);
    frame += fstr("(a,f18.10)", " Energy = ", energy);
    for (std::int64_t k : order) {
        const auto a = static_cast<std::size_t>(k - 1);
        // Lengths are multiplied and gradients divided, a gradient being energy per length: 1 bohr
        // becomes 0.5291771, and 0.01 per bohr becomes 0.0188973 per Angstrom.
        const double f = bohr_angstrom_uffgradx;
        frame += fstr("(a,3(f13.7),f6.2,3(f13.7))", pad_to(labels[a], 2), xyz[3 * a] * f, xyz[3 * a + 1] * f,
                      xyz[3 * a + 2] * f, 0.0, deges[3 * a] / f, deges[3 * a + 1] / f, deges[3 * a + 2] / f);
    }
    write_history_at(trajfile, at, frame, "<UFF<-outgrad>");
}

// Each matrix must hold ncart * (ncart + 1) / 2 elements; the text lists the full square, so
// off-diagonal elements appear twice.
std::string hessian_text(std::int64_t ncart, const std::vector<double>& h, const std::vector<double>* p) {
    auto block = [&](const std::vector<double>& m) {
        std::string out;
        // Five elements a line, each line indented by five columns.
        for (std::int64_t i = 1; i <= ncart; ++i) {
            out += "     ";
            for (std::int64_t j = 1; j <= ncart; ++j) {
                // The break comes before elements 6, 11 and so on, not after element 5, so a row
                // of exactly five elements leaves no empty line behind it.
                if (j > 1 && (j - 1) % 5 == 0) out += "\n     ";
                // Ordering the pair reaches the stored triangle from either side: i = 2, j = 3
                // gives a = 3, b = 2 and index 3 + 2 - 1 = 4, the same as i = 3, j = 2.
                const std::int64_t a = std::max(i, j), b = std::min(i, j);
                hessian_element.write_to(out, m[static_cast<std::size_t>(a * (a - 1) / 2 + b - 1)]);
            }
            out += '\n';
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
    require_finite(h, "Hessian", file);
    if (p != nullptr) require_finite(*p, "projected Hessian", file);
    // Both matrices are tested before the write, so a refused projected Hessian leaves the earlier
    // file as it was.
    for (const std::vector<double>* m : {&h, p}) {
        if (m == nullptr || fits_hessian_field(*m)) continue;
        double worst = 0.0;
        for (double v : *m)
            if (!hessian_element.writable(v) && std::abs(v) > std::abs(worst)) worst = v;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.10g", worst);
        stop_run(fstr("(a)", "<UFF<-cphess<-outhess> " + std::string(m == p ? "projected " : "") +
                                 "Hessian element " + shown + " " + hessian_element.refusal(worst) +
                                 ", beyond its field " + std::string(hessian_element.descriptor) + " of " + file),
                 "ERROR: Hessian element beyond its field");
    }
    write_whole_file(file, hessian_text(ncart, h, p), "<UFF<-cphess<-outhess>", {},
                     "<UFF<-cphess<-outhess> Unable to open fhess");
}

bool fits_hessian_field(const std::vector<double>& h) {
    return std::all_of(h.begin(), h.end(), [](double v) { return hessian_element.writable(v); });
}

void write_fapprox(const std::string& file, std::int64_t ncart, const std::vector<double>& fmat,
                   std::ostream& out) {
    // outhess would stop the run on an element beyond its field; testing first lets the run go on
    // without this file.
    if (fits_hessian_field(fmat)) {
        outhess(file, ncart, fmat, nullptr);
        return;
    }
    std::error_code ec;
    fs::remove(file, ec);
    out << fstr("(a)", "<UFF> fapprox is not written: an element does not fit its f15.10 field");
}

void uffoutcoord(const std::string& coordfile, const std::string& tmpfile, const std::vector<double>& xyz,
                 const std::vector<std::string>& labels) {
    require_finite(xyz, "coordinates", coordfile);
    bool ok = false;
    const std::vector<std::string> lines = read_text_lines(coordfile, ok);
    if (!ok) stop_run(fstr("(a)", "<UFF<-outcoord>: Output error !"));
    std::string text;
    const std::size_t natoms = labels.size();
    std::size_t i = 0;
    // The inner loop advances the same i and leaves it on the last atom line replaced, so the
    // outer step resumes just after it.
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
    write_whole_file(coordfile, text, "<UFF<-outcoord>:", tmpfile, "<UFF<-outcoord>: Unable to open ftmp !");
}

void outcoord(const std::string& file, bool one_file, bool percent, const structure_set& set) {
    // The frame number is added after the cut to 80 characters, so a long name cannot lose it.
    const std::string name(trim_right(std::string_view(file).substr(0, std::min<std::size_t>(file.size(), 80))));
    const auto block = [&](const structure_set::frame& f) {
        std::string text = fstr("(a)", percent ? "%coord" : "$coord");
        // atom runs on across the kinds: with per_kind = {2, 1} the first kind takes atoms 0 and
        // 1, the second atom 2. The counts must not add up to more atoms than xyz and symbol hold.
        std::size_t atom = 0;
        for (const std::int64_t count : f.per_kind)
            for (std::int64_t n = 0; n < count; ++n, ++atom)
                text += fstr("(3f20.12,a6)", f.xyz[3 * atom], f.xyz[3 * atom + 1], f.xyz[3 * atom + 2],
                             pad_to(f.symbol[atom], 2));
        return text + fstr("(a)", percent ? "%end" : "$end");
    };
    // Checking all frames before the first write keeps a bad last frame from leaving a partial set
    // of numbered files.
    for (const auto& f : set.frames)
        require_finite(f.xyz, "coordinates", name);
    if (one_file) {
        std::string text;
        for (const auto& f : set.frames)
            text += block(f);
        write_whole_file(name, text, "<UFF<-outcoord>");
        return;
    }
    for (std::size_t k = 0; k < set.frames.size(); ++k)
        write_whole_file(name + "." + std::to_string(k + 1), block(set.frames[k]), "<UFF<-outcoord>");
}

void write_uffenergy(double energy) {
    require_finite(energy, "UFF energy", "uffenergy");
    write_whole_file("uffenergy",
                     fstr("(a)", "$energy      UFF energy") + fstr("(a,1x,f15.10)", "    1", energy) +
                         fstr("(a)", "$end"),
                     "<UFF>");
}

void write_converged(std::int64_t cycle, double de, double gnorm) {
    require_finite(de, "energy change", "uffconverged");
    require_finite(gnorm, "gradient norm", "uffconverged");
    // The opposite status file goes before the new one is written, so that an earlier verdict does
    // not stand beside it.
    remove_if_present("not.uffconverged");
    write_whole_file("uffconverged",
                     status_text("your optimization has converged !",
                                 "convergence criteria are fulfilled in ", cycle, de, gnorm),
                     "<UFF>");
}

void write_not_converged(std::int64_t cycle, double de, double gnorm) {
    require_finite(de, "energy change", "not.uffconverged");
    require_finite(gnorm, "gradient norm", "not.uffconverged");
    remove_if_present("uffconverged");
    write_whole_file("not.uffconverged",
                     status_text("your optimization has NOT converged !",
                                 "convergence criteria are NOT fulfilled in ", cycle, de, gnorm),
                     "<UFF>");
}

void remove_if_present(const std::string& file) {
    // With an error code, remove does not throw, and a file that is absent is no error.
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace qx::uff
