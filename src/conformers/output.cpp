/*
 * Writes conformer records so that a failed run does not replace an existing regular file. Opening
 * picks a scratch file or the target itself, each write is flushed and checked, and the commit
 * syncs and renames; without a successful commit the destructor deletes the scratch file. The
 * fragment functions prepare the coordinates of one conformer before it is written.
 */
#include "conformers/output.hpp"

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/ROMol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qx::rotamex {

namespace fs = std::filesystem;

namespace {

// Callers clear errno before the operation, so a zero here means that the stream failed without a
// system error.
std::string system_error_text() {
    return errno != 0 ? std::strerror(errno) : "write error";
}

} // namespace

unsigned int place_fragments_apart(RDKit::ROMol& mol, int conf_id) {
    std::vector<int> fragment_of;
    const unsigned int count = RDKit::MolOps::getMolFrags(mol, fragment_of);
    if (count < 2) return count;
    RDKit::Conformer& conf = mol.getConformer(conf_id);
    struct extent {
        double low_x = 1e300, high_x = -1e300, y = 0.0, z = 0.0;
        int atoms = 0;
    };
    std::vector<extent> ext(count);
    for (unsigned int a = 0; a < mol.getNumAtoms(); ++a) {
        const RDGeom::Point3D& p = conf.getAtomPos(a);
        extent& e = ext[static_cast<std::size_t>(fragment_of[a])];
        e.low_x = std::min(e.low_x, p.x);
        e.high_x = std::max(e.high_x, p.x);
        e.y += p.y;
        e.z += p.z;
        ++e.atoms;
    }
    // Entry 0 stays the zero vector, so the first fragment does not move.
    std::vector<RDGeom::Point3D> move(count);
    double end_x = ext[0].high_x;
    const double y0 = ext[0].y / ext[0].atoms, z0 = ext[0].z / ext[0].atoms;
    for (unsigned int f = 1; f < count; ++f) {
        move[f] = RDGeom::Point3D(end_x + fragment_gap - ext[f].low_x, y0 - ext[f].y / ext[f].atoms,
                                  z0 - ext[f].z / ext[f].atoms);
        // Tracks the right-hand end after the shift. If the first fragment ends at x = 4 and the
        // second spans -1 to 2, the shift is 4 + 3 + 1 = 8, the second then spans 7 to 10, and
        // end_x becomes 4 + 3 + 3 = 10.
        end_x += fragment_gap + (ext[f].high_x - ext[f].low_x);
    }
    for (unsigned int a = 0; a < mol.getNumAtoms(); ++a)
        conf.setAtomPos(a, conf.getAtomPos(a) + move[static_cast<std::size_t>(fragment_of[a])]);
    return count;
}

unsigned int fragment_count(const RDKit::ROMol& mol) {
    std::vector<int> fragment_of;
    return RDKit::MolOps::getMolFrags(mol, fragment_of);
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

bool sd_output::open(const std::string& name) {
    std::error_code ec;
    target_ = name;
    const fs::file_status st = fs::status(target_, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        scratch_.clear(); // a device or pipe: there is nothing to rename over
        stream_.open(target_, std::ios::binary);
    } else {
        // A link to the output stays a link: the file it points to is the one replaced.
        if (fs::is_symlink(fs::symlink_status(target_, ec))) target_ = fs::canonical(target_, ec);
        // The scratch file lies in the target's own directory because a rename cannot cross file
        // systems. The process id keeps parallel runs on one output apart.
        scratch_ = target_.parent_path() /
                   ("." + target_.filename().string() + ".rotamex." + std::to_string(::getpid()));
        stream_.open(scratch_, std::ios::binary | std::ios::trunc);
    }
    if (!stream_.is_open()) {
        error_ = system_error_text();
        return false;
    }
    // The false leaves the stream with this class, so the writer must be gone before the stream
    // is.
    writer_ = std::make_unique<RDKit::SDWriter>(&stream_, false);
    return true;
}

bool sd_output::write(const RDKit::ROMol& mol, int conf_id) {
    errno = 0;
    writer_->write(mol, conf_id);
    // Flushing per record brings a full disk to light at the record that hit it, not at the end of
    // the run.
    stream_.flush();
    if (!stream_) error_ = system_error_text();
    return static_cast<bool>(stream_);
}

bool sd_output::commit() {
    errno = 0;
    writer_->flush();
    stream_.flush();
    bool ok = static_cast<bool>(stream_);
    stream_.close();
    ok = ok && !stream_.fail();
    if (ok && !scratch_.empty()) {
        // The data must be on disk before the rename; otherwise a crash could leave the output
        // name on an incomplete file.
        const int fd = ::open(scratch_.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        if (ok) fs::rename(scratch_, target_, ec);
        // The rename reports through ec, so its code is handed to errno for the error text.
        if (ec) errno = ec.value();
        ok = ok && !ec;
    }
    if (!ok) error_ = system_error_text();
    done_ = ok;
    return ok;
}

sd_output::~sd_output() {
    // The writer goes first because it may still flush into the stream.
    writer_.reset();
    if (stream_.is_open()) stream_.close();
    std::error_code ec;
    if (!done_ && !scratch_.empty()) fs::remove(scratch_, ec);
}

} // namespace qx::rotamex
