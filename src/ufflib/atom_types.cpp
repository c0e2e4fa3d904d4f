/*
 * Locates the parameter file, loads its records into parallel columns and reports how many types
 * came in. rdparm drives the sequence: the search yields a path, the reader fills the table from
 * the opened stream, and the count is printed with that path. Input that does not fit the format
 * goes to stop_run with a message naming the type or the file. The caller owns the table, and no
 * state is kept here between calls.
 */
#include "ufflib/atom_types.hpp"

#include "ufflib/uff_stop.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/install_dir.hpp"
#include "utilib/text.hpp"

#include <cstdlib>
#include <fstream>
#include <ostream>

namespace qx::uff {

namespace {

bool readable(const std::string& path) {
    std::ifstream f(path);
    return f.good();
}

// An unset variable and one holding only blanks both give an empty string, so callers need a
// single test.
std::string trimmed_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return {};
    std::string s(v);
    if (s.size() > 500) s.resize(500);
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return std::string(trim_right(s.substr(b)));
}

void strip_cr(std::string& line) {
    // getline removes only the line feed; in a file with CRLF line ends the carriage return left
    // behind would make a blank line look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

} // namespace

std::string find_parameter_file(std::string_view finparm) {
    const std::string name(trim_right(finparm));
    if (readable(name)) return name;
    const std::string root = quivrdir();
    if (!root.empty()) {
        const std::string p = std::string(trim_right(root)) + "/parameter/" + name;
        if (p.size() <= 1000 && readable(p)) return p;
    }
    const std::string win = trimmed_env("QUIVRWINDIR");
    if (!win.empty()) {
        const std::string p = win + "\\\\parameter\\\\" + name;
        if (p.size() <= 1000 && readable(p)) return p;
    }
    return {};
}

void read_uffparms(std::istream& in, std::string_view name, atom_types& t) {
    // Types from an earlier read would otherwise stay in front of the new ones and count towards
    // maxtyp.
    t = atom_types{};
    std::string line;
    bool have = false;
    while (std::getline(in, line)) {
        strip_cr(line);
        // Comments are recognised only ahead of the first type, so a later type name may begin
        // with c. The line that ends the skip is already the first name, which is why the loop
        // below reads the next line at its foot.
        if (line.empty() || (line[0] != 'c' && line[0] != 'C')) {
            have = true;
            break;
        }
    }
    if (!have)
        stop_run(std::string("<UFF<-rdparm> parameter file ends in its comment lines: ") + std::string(name) +
                     "\n",
                 "ERROR: reading the UFF parameter file");
    std::int64_t lineno = 0;
    auto number_line = [&](std::int64_t count, double* v[]) {
        std::string rec;
        if (!std::getline(in, rec))
            stop_run("<UFF<-rdparm> parameter file ends inside the record of type " + t.tname.back() + ": " +
                         std::string(name) + "\n",
                     "ERROR: reading the UFF parameter file");
        strip_cr(rec);
        ++lineno;
        // A parameter that is not finite would only show as NaN in every energy of its type.
        const std::string in = "type " + t.tname.back() + " in " + std::string(name);
        std::vector<fref> refs;
        for (std::int64_t i = 0; i < count; ++i)
            refs.emplace_back(*v[i], number_domain::finite(), "parameter", in);
        if (list_read(rec, refs) != iostat_ok)
            stop_run("<UFF<-rdparm> malformed number line of type " + t.tname.back() + ": \"" + rec + "\"\n",
                     "ERROR: reading the UFF parameter file");
    };
    do {
        strip_cr(line);
        // A blank name line names no type: it ends the list like the end of the file.
        if (len_trim(line) == 0) break;
        // Tested before the name is added: 250 types are accepted and a 251st name stops the run.
        if (t.ntypes() == maxtyp)
            stop_run(fstr("(a,i5,a)", "<UFF<-rdparm> More than ", maxtyp, " atom types in file ") +
                         std::string(name) + "\n",
                     "ERROR: too many UFF atom types");
        // The name goes in before the numbers because number_line quotes tname.back() in its
        // messages.
        t.tname.emplace_back(trim_right(pad_to(line, 5)));
        double p[13];
        double* l2[] = {&p[0], &p[1], &p[2], &p[3], &p[4]};
        double* l3[] = {&p[5], &p[6], &p[7], &p[8], &p[9]};
        double* l4[] = {&p[10], &p[11], &p[12]};
        number_line(5, l2);
        number_line(5, l3);
        number_line(3, l4);
        // The order here is the order in the file, 5 + 5 + 3 = 13 values: p[5], first on the
        // second number line, is z1, and p[12] is qmax. Pushing after all three lines were read
        // keeps the columns as long as tname.
        std::vector<double>* cols[] = {&t.r1, &t.theta0, &t.x1,    &t.d1,   &t.zeta, &t.z1,  &t.vi,
                                       &t.uj, &t.xi,     &t.jhard, &t.rqeq, &t.qmin, &t.qmax};
        for (int i = 0; i < 13; ++i)
            cols[i]->push_back(p[i]);
    } while (std::getline(in, line));
}

std::int64_t rdparm(std::string_view finparm, atom_types& t, std::ostream& out) {
    const std::string path = find_parameter_file(finparm);
    if (path.empty())
        stop_run(fstr("(a,a)", "Unable to open finparm=", pad_to(finparm, 50)),
                 "ERROR: Path to Quivranex not found!");
    std::ifstream in(path);
    read_uffparms(in, path, t);
    out << fstr("(/,a,i5,a,/,a,a,/)", "<UFF<-rdparm> ", t.ntypes(), " atomtypes are read from file ",
                std::string(20, ' '), pad_to(path, 1000));
    return t.ntypes();
}

} // namespace qx::uff
