/*
 * These helpers let a test run the rotamex executable in isolation and check what it wrote. A test
 * makes a scratch directory, writes input files into it, and starts the program there in a forked
 * child. The child's two streams go to hidden files in that directory, which are read back once it
 * has ended. Structures from the resulting SD files can then be checked against energies and
 * distances that RDKit computes without the program's help.
 */
#include "support.hpp"

#include <ForceField/ForceField.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/ForceFieldHelpers/UFF/Builder.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qx::rotamex::test {

// create_directory returns false when the name already exists, so the loop draws another random
// number until this object has made a directory of its own.
scratch_dir::scratch_dir() {
    std::random_device rd;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() / ("rotamex_test_" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

// The error_code overload keeps a failed removal from throwing out of the destructor, which would
// end the whole test run.
scratch_dir::~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void scratch_dir::write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

run_result run_rotamex(const scratch_dir& dir, const std::vector<std::string>& args, long file_size_limit) {
    const auto out_path = dir / ".stdout", err_path = dir / ".stderr";
    std::vector<std::string> words{ROTAMEX_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers in argv refer to the strings held by words, so words must not change from here
    // until execv.
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both files are opened before chdir, so their paths still resolve against the parent's
        // directory. Status 127 marks a failed set-up or a failed execv.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        if (file_size_limit >= 0) {
            // A write beyond the limit then fails with EFBIG instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            // The limit is set in the child alone and survives execv; it also covers the
            // redirected stdout and stderr files.
            const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result r;
    // A child ended by a signal has no exit code and is reported as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

std::vector<std::unique_ptr<RDKit::ROMol>> read_sd(const std::filesystem::path& p) {
    std::vector<std::unique_ptr<RDKit::ROMol>> mols;
    // An empty file means no records and returns before a supplier is built on it.
    if (std::filesystem::file_size(p) == 0) return mols;
    RDKit::SDMolSupplier sup(p.string(), true, false, true);
    for (unsigned int i = 0; i < sup.length(); ++i)
        mols.emplace_back(sup[i]);
    return mols;
}

double fresh_mmff94_energy(RDKit::ROMol& mol, int conf_id) {
    RDKit::MMFF::MMFFMolProperties props(mol, "MMFF94");
    if (!props.isValid()) throw std::runtime_error("no MMFF94 parameters");
    std::unique_ptr<ForceFields::ForceField> ff(
        RDKit::MMFF::constructForceField(mol, &props, 10.0, conf_id, true));
    // RDKit requires initialize before calcEnergy.
    ff->initialize();
    return ff->calcEnergy();
}

double fresh_uff_energy(RDKit::ROMol& mol, int conf_id) {
    std::unique_ptr<ForceFields::ForceField> ff(RDKit::UFF::constructForceField(mol, 10.0, conf_id, true));
    ff->initialize();
    return ff->calcEnergy();
}

double shortest_distance(const RDKit::ROMol& mol, int conf_id) {
    const auto& conf = mol.getConformer(conf_id);
    // With fewer than two atoms no pair is visited and infinity is returned.
    double best = std::numeric_limits<double>::infinity();
    for (unsigned int a = 0; a < mol.getNumAtoms(); ++a)
        for (unsigned int b = a + 1; b < mol.getNumAtoms(); ++b)
            best = std::min(best, (conf.getAtomPos(a) - conf.getAtomPos(b)).length());
    return best;
}

} // namespace qx::rotamex::test
