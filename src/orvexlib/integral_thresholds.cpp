#include "orvexlib/integral_thresholds.hpp"

#include "utilib/durable_file.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"
#include "utilmod/scratch_files.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

namespace qx {

namespace {
void dinthr_impl(std::int64_t nbf, integral_thresholds& rec, double& scftol, const vcontrol& kw,
                 convergence_exponents& conv, std::ostream& out, std::ostream* statistics,
                 statistics_file* file, std::string_view title) {
    rec.rec.reuse = 0;
    rec.rec.state = -1;
    const std::int64_t c = kw.scfconv.isread ? kw.scfconv.value : 7;
    const std::int64_t s = kw.scfstart.isread ? std::min(c, kw.scfstart.value) : c;
    conv.iscfconv = c;
    conv.dlnconv = double(c - s) * std::log(10.0);
    conv.dlnstep = 0.1 * conv.dlnconv;
    scftol = std::pow(10.0, -double(std::max<std::int64_t>(c, 3) + 1)) /
             (3.0 * double(std::max<std::int64_t>(nbf, 1)));
    if (kw.scftol.isset) {
        if (kw.scftol.value <= 0.0) {
            out << fstr("(/,a,/)", " scftol must be positive ! ");
            quit("fatal error in intthr.");
        }
        scftol = kw.scftol.value;
    }
    rec.thrint = scftol;
    rec.thize = kw.thize.value;
    rec.thime = kw.thime.value;
    const std::string lines = fstr("(a,e9.2)", " integral neglect threshold       : ", scftol) +
                              fstr("(a,e9.2)", " integral storage threshold THIZE : ", rec.thize) +
                              fstr("(a,i9)", " integral storage threshold THIME : ", rec.thime);
    out << "\n" << lines << "\n";
    if (file != nullptr) {
        open_statistics_file(*file, out);
        if (file->stream.is_open()) statistics = &file->stream;
    }
    if (statistics != nullptr) {
        std::string t(title);
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        if (t.empty())
            *statistics << fstr("(/,a)", " ORVEX STATISTICS OUTPUT :");
        else
            *statistics << fstr("(/,a,/,3a)", " STATISTICS OUTPUT FOR PROJECT :", "   --->  ",
                                t.substr(0, 60), "  <---");
        *statistics << lines;
    }
    rec.thrlog = -std::log(scftol) - conv.dlnconv;
    rec.rec.thime = rec.thime;
    rec.rec.lnthize = std::log(rec.thize);
}
} // namespace

void dinthr(std::int64_t nbf, integral_thresholds& rec, double& scftol, const vcontrol& kw,
            convergence_exponents& conv, std::ostream& out, std::ostream* statistics,
            std::string_view title) {
    dinthr_impl(nbf, rec, scftol, kw, conv, out, statistics, nullptr, title);
}

void dinthr(std::int64_t nbf, integral_thresholds& rec, double& scftol, const vcontrol& kw,
            convergence_exponents& conv, std::ostream& out, statistics_file& f, std::string_view title) {
    dinthr_impl(nbf, rec, scftol, kw, conv, out, nullptr, &f, title);
}

namespace {

// The file written whole; an empty text when it went as it should, else the reason.
std::string write_statistics(const statistics_file& f) {
    std::string failure;
    return replace_whole_file(f.name, f.stream.str(), &failure) ? std::string() : failure;
}

} // namespace

void open_statistics_file(statistics_file& f, std::ostream& out) {
    if (f.unit <= 0 || f.parallel) return;
    f.name = "statistics";
    if (f.prog == "halvern") {
        std::string local(200, ' ');
        tmpdirs::localfile(local, f.name);
        f.name = std::string(trim_right(local));
    } else {
        std::string path(200, ' ');
        std::int64_t status = 1;
        files(0, "/should not read here/", mpiparam{}, f.name, path, 0, status);
        if (status == 0)
            f.name = std::string(trim_right(path));
        else if (f.prog != "force")
            out << fstr("(/,a)", " WARNING : cannot change filename for statistics ");
    }
    const bool keep_first = f.iosys == 1 && !f.xdb;
    // The record kept from an earlier run (a new or empty file has none, and writing starts at its top
    // rather than failing on the end of the file), and the text the open puts back: a regular file
    // whole, so that a run killed before its close leaves the statistics of the run before; a device or
    // a pipe, which may never end, is read no further than that record.
    std::string first, now;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(f.name, ec);
    if (!ec && std::filesystem::is_regular_file(st)) {
        std::ifstream old(f.name, std::ios::binary);
        now.assign(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>());
        if (keep_first && !now.empty()) first = now.substr(0, now.find('\n')) + "\n";
    } else if (!ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st)) {
        std::ifstream old(f.name);
        if (keep_first && std::getline(old, first)) first += "\n";
        now = first;
    }
    // The file replaced by what it holds, the same way the close replaces it, so that a place that takes
    // no file stops the run before its work.
    std::string failure;
    if (!replace_whole_file(f.name, now, &failure))
        quit("cannot open the statistics file " + f.name + " (" + failure + ")");
    f.stream.str(first);
    f.stream.seekp(0, std::ios::end);
    f.stream.open = true;
}

void close_statistics_file(statistics_file& f) {
    if (!f.stream.is_open()) return;
    f.stream.open = false;
    const std::string failure = write_statistics(f);
    if (!failure.empty()) quit("cannot write the statistics file " + f.name + " (" + failure + ")");
}

statistics_file::~statistics_file() {
    // no stop from here: the run is ending already, and the file keeps what it had when this fails
    if (stream.is_open()) write_statistics(*this);
}

void rdcore(std::int64_t nshtypes, std::int64_t& ncore, const vcontrol& kw, thrrec& rec, bool parallel,
            std::int64_t denapprox, std::ostream& out) {
    ncore = 0;
    if (!kw.incore.isset) return;
    if (denapprox != 1 || nshtypes > 2) {
        out << lstr() << lstr("Error setting up incore integral storage:") << lstr("Incore only supports:")
            << lstr("       $scfdenapproxl 1    Simple difference density")
            << lstr("        rhfshells 1 or 2   RHF or one open shell UHF/ROHF");
        if (nshtypes <= 2) out << lstr() << lstr("just add $scfdenapproxl 1 to the control file");
        quit("<rdcore>");
    }
    if (rec.lnthize > 9.999999747378752e-6)
        out << lstr("Warning: thize large => fewer integrals will be stored incore");
    const std::int64_t n = kw.incore.value;
    ncore = n * 131072;
    out << lstr() << lstr("Incore") << lstr("      allocating ", n, " MByte of main memory")
        << lstr("      for up to ", ncore, " two-electron integrals");
    if (ncore < 0) quit("Insufficient memory for Incore option");
    rec.state = -1;
    if (rec.reuse == 1) out << lstr("    Restart: will not read old integrals from twoint");
    out << lstr();
    if (parallel) {
        out << lstr("rdcore: incore option not possible for parallel run");
        quit("fatal error in routine rdcore.");
    }
}

} // namespace qx
