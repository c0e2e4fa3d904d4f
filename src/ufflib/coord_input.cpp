/*
 * Turns the $coord group of a structure file into coordinates, labels and nuclear charges. The
 * file is read twice: fnatoms counts the atom lines, then uffrdcoord opens it again and reads as
 * many as it is told, so both passes must agree on what an atom line is. uffrdcoord puts the
 * labels into lower case, which getflist needs to spot the fixed marker. getflist reorders
 * coordinates and labels together, and getchg follows whatever order its labels have.
 */
#include "ufflib/coord_input.hpp"

#include "ufflib/coord_line.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string_view>

namespace qx::uff {

namespace {

// Only the first 80 characters of a line count; the rest of a long line is passed over, not kept, so
// that a file of one endless line (a binary file) takes no memory.
bool getline80(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* b = in.rdbuf();
    if (!in || !b) return false;
    // Tells an empty line, which counts as read, from the end of the stream. A last line without a
    // line feed is still delivered; the call after it fails.
    bool any = false;
    for (;;) {
        const int c = b->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (!any) {
                in.setstate(std::ios::failbit);
                return false;
            }
            break;
        }
        any = true;
        if (c == '\n') break;
        // The room beyond 80 is for a carriage return: 80 characters and a CR are kept as 81, and
        // dropping the CR gives 80 again.
        if (line.size() < 82) line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 80) line.resize(80);
    return true;
}

// The structure must be a file: a device or a pipe (coord as a link to /dev/zero) would never end.
void require_regular(const std::string& file, std::string_view who) {
    std::error_code ec;
    // A missing file passes here, so that the caller reports it in its own words when the open
    // fails.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
        stop_run(fstr("(a)", std::string(who) + " : " + file + " is not a regular file"),
                 "ERROR: " + file + " is not a regular file");
}

// Reads up to and including the first line holding "$coord"; false when there is none.
bool skip_to_coord(std::istream& in) {
    std::string line;
    while (getline80(in, line))
        if (line.find("$coord") != std::string::npos) return true;
    return false;
}

bool is_atom_line(const std::string& line) {
    // The length test comes first because an empty line has no first character to look at. A #
    // further along the line does not make it a comment.
    return len_trim(line) > 0 && line[0] != '#';
}

} // namespace

std::int64_t fnatoms(const std::string& file) {
    require_regular(file, "<UFF<-fnatoms>");
    std::ifstream in(file);
    if (!in) stop_run(fstr("(3(a))", "<UFF<-fnatoms> : File ", pad_to(file, 20), " is missing !"));
    std::string line;
    if (!skip_to_coord(in))
        stop_run(fstr("(a)", "<UFF<-fnatoms> : no $coord group in " + file), "ERROR: reading coord");
    std::int64_t n = 0;
    while (getline80(in, line)) {
        // A dollar sign anywhere in the line ends the group, even on a line that starts with #.
        if (line.find('$') == std::string::npos) {
            n += is_atom_line(line) ? 1 : 0;
            continue;
        }
        // Nothing to optimise: a run would end "normally" with the energy files of no molecule.
        if (n == 0)
            stop_run(fstr("(a)", "<UFF<-fnatoms> : the $coord group of " + file + " holds no atoms"),
                     "ERROR: no atoms in coord");
        return n;
    }
    stop_run(fstr("(a)", "<UFF<-fnatoms> : the $coord group of " + file + " does not end"),
             "ERROR: reading coord");
}

void uffrdcoord(const std::string& file, std::vector<double>& xyz, std::vector<std::string>& labels,
                std::int64_t natoms) {
    require_regular(file, "<UFF<-..<-rdcoord>");
    std::ifstream in(file);
    if (!in) stop_run(fstr("(a)", "<UFF<-..<-rdcoord> Cannot open file coord!"));
    std::string line;
    if (!skip_to_coord(in)) stop_run(fstr("(a)", "<UFF<-..<-rdcoord> Error during reading coord"));
    xyz.assign(static_cast<std::size_t>(3 * natoms), 0.0);
    const std::string place = "$coord in " + file;
    labels.assign(static_cast<std::size_t>(natoms), std::string(8, ' '));
    // The index advances only on atom lines. The loop does not look for the $ line that closes the
    // group, so natoms must not exceed what fnatoms counted for the same file.
    for (std::int64_t a = 0; a < natoms;) {
        if (!getline80(in, line)) stop_run(fstr("(a)", "<UFF<-..<-rdcoord> Error during reading coord"));
        if (!is_atom_line(line)) continue;
        const auto k = static_cast<std::size_t>(a);
        acz(line, labels[k], xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2], 8, place);
        lowcase(labels[k]);
        ++a;
    }
}

void getflist(std::vector<double>& xyz, std::vector<std::string>& labels, std::int64_t& nfree,
              std::int64_t& nafix, std::vector<std::int64_t>& undosort, std::ostream& out) {
    const std::size_t n = labels.size();
    std::vector<bool> fixed(n);
    nafix = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The first two characters belong to the element, so "f" and "fe" do not count as fixed,
        // while "c  f" does.
        fixed[i] = labels[i].size() > 2 && labels[i].find('f', 2) != std::string::npos;
        if (fixed[i]) ++nafix;
    }
    nfree = static_cast<std::int64_t>(n) - nafix;
    undosort.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        undosort[i] = static_cast<std::int64_t>(i + 1);
    if (nafix == 0) return;
    out << fstr("(/,a)", "<UFF<-getflist> Atoms are fixed!")
        << fstr("(a)", "<UFF<-getflist> xyz will be rearranged !");
    std::vector<double> x2(xyz.size());
    std::vector<std::string> l2(n);
    // Free atoms fill positions 1 to nfree and fixed ones the rest, each counter keeping file
    // order. With only the second of three atoms fixed, nfree is 2 and undosort becomes 1, 3, 2.
    std::int64_t next_free = 1, next_fixed = nfree + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t to = fixed[i] ? next_fixed++ : next_free++;
        undosort[i] = to;
        const auto t = static_cast<std::size_t>(to - 1);
        for (int c = 0; c < 3; ++c)
            x2[3 * t + c] = xyz[3 * i + c];
        l2[t] = pad_to(pad_to(labels[i], 6), 8);
    }
    xyz.swap(x2);
    labels.swap(l2);
}

std::string label_element(const std::string& label) {
    std::string el = pad_to(label, 2);
    for (char& c : el)
        if (c == '_') c = ' ';
    return el;
}

std::vector<double> getchg(const std::vector<std::string>& labels) {
    std::vector<double> charge;
    for (const auto& l : labels) {
        std::string el = label_element(l);
        // Set anew for each label, so that no atom can inherit the number of the one before.
        std::int64_t z = -1;
        nugrep(el, z);
        charge.push_back(static_cast<double>(z));
    }
    return charge;
}

} // namespace qx::uff
