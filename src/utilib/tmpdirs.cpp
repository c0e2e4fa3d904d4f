#include "utilib/tmpdirs.hpp"

#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qx::tmpdirs {

namespace fs = std::filesystem;

namespace {

struct state {
    std::string dir[3]; // process, global, host; each empty or ending in "/"
    bool global_given = false;
    bool host_minder = false;
    std::vector<fs::path> created; // directories this run made, outermost first
    fs::path run_dir;              // the run's own directory inside $tmpdir, empty when none
    fs::path kept_dir;             // where the work files of this calculation wait for the next run
};
state& st() {
    static state s;
    return s;
}

std::string directory_of(const type_keyword::ckeyword& k) {
    if (!k.isread || len_trim(k.value) == 0) return {};
    std::string v = k.value;
    adjust_left(v);
    std::string d(trim_right(v).substr(0, 512));
    if (d.back() != '/') d += '/';
    return d;
}

// Creates the directory and its missing parents directly, no command interpreter involved, so
// that no character of the name can do more than name a directory. The directories that did not
// exist are remembered for the removal at the end. A directory that cannot be made does not stop the
// run here (a run that opens no work file does not need it), but its reason is told now: a work file
// that cannot be opened later only reports that the directory is missing.
void make_directory(const std::string& d) {
    fs::path p = fs::path(d.substr(0, d.size() - 1)).lexically_normal();
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path q = p; !q.empty() && !fs::exists(q, ec); q = q.parent_path()) {
        missing.push_back(q);
        if (q == q.parent_path()) break;
    }
    fs::create_directories(p, ec);
    if (ec)
        fio::write_text(6, " WARNING: the scratch directory " + p.string() +
                               " cannot be made: " + ec.message() + "\n");
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (fs::is_directory(*it, ec)) st().created.push_back(*it);
}

// Removes what the run made for directory d when it is empty, innermost first; a directory that
// still holds files stays, as does every directory that existed before the run.
void remove_directory(const std::string& d) {
    if (d.empty()) return;
    const fs::path p = fs::path(d.substr(0, d.size() - 1)).lexically_normal();
    auto& created = st().created;
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        const fs::path& q = *it;
        // q belongs to d when it is d itself or one of its parents.
        auto rel = p.lexically_relative(q);
        if (rel.empty() || *rel.begin() == "..") continue;
        std::error_code ec;
        if (fs::is_directory(q, ec) && fs::is_empty(q, ec)) fs::remove(q, ec);
    }
}

// The run's own directory inside the scratch directory d, made with a name nobody else has (mode 0700),
// so that the work files keep their plain names there and still never meet a file of the user, a
// symbolic link laid in their place, or the work files of another run sharing d. A run that is killed
// leaves its directory behind and the next run makes a fresh one. Empty when it cannot be made: the
// work files then stay in d itself.
fs::path make_run_directory(const std::string& d) {
    std::string name = d + "quivr-run-" + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return {};
    return fs::path(name);
}

// Work files a run leaves (those of an unconverged SCF, for its restart) wait for the next run of the
// same calculation in a directory named after the working directory (its device and inode, so that a
// renamed calculation keeps it); that run takes the directory over as its own, so the files are where
// it looks for them, and no run leaves a directory of its own behind.
fs::path kept_directory(const std::string& d) {
    struct stat here {};
    if (::stat(".", &here) != 0) return {};
    return fs::path(d + "quivr-keep-" + std::to_string(here.st_dev) + "-" + std::to_string(here.st_ino));
}

// Takes kept over as run (an empty directory just made): only a directory of this user that nobody
// else may enter, so that no one can hand a run files or links of theirs.
void take_over(const fs::path& kept, const fs::path& run) {
    struct stat k {};
    if (::lstat(kept.c_str(), &k) != 0 || !S_ISDIR(k.st_mode) || k.st_uid != ::geteuid() ||
        (k.st_mode & 077) != 0)
        return;
    if (::rename(kept.c_str(), run.c_str()) == 0)
        fio::write_text(6, " work files of an earlier run taken over from " + kept.string() + "\n");
}

// Leaves the run's directory, when it still holds files, as the kept directory of the calculation;
// where that name is taken (by a run of the same calculation at the same time) it stays where it is.
// Either way the run says where the files are.
void keep_work_files(const fs::path& run, const fs::path& kept) {
    std::error_code ec;
    if (fs::remove(run, ec) || !fs::is_directory(run, ec)) return; // empty, or gone
    const bool moved = !kept.empty() && ::rename(run.c_str(), kept.c_str()) == 0;
    fio::write_text(6, " work files kept for a restart in " + (moved ? kept : run).string() + "\n");
}

} // namespace

void reset() {
    st() = state{};
}

void gettmpdirpaths(const type_keyword::ckeyword& tmpdir, const type_keyword::ckeyword& globaltmpdir, bool,
                    bool, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    state& s = st();
    s.dir[0] = directory_of(tmpdir);
    const std::string g = directory_of(globaltmpdir);
    s.global_given = !g.empty();
    if (!s.dir[0].empty()) {
        make_directory(s.dir[0]);
        s.run_dir = make_run_directory(s.dir[0]);
        const std::string run = s.run_dir.string() + "/";
        if (!s.run_dir.empty() && run.size() <= 512) {
            s.kept_dir = kept_directory(s.dir[0]);
            if (!s.kept_dir.empty()) take_over(s.kept_dir, s.run_dir);
            s.dir[0] = run;
        }
    }
    s.dir[1] = s.global_given ? g : s.dir[0];
    s.dir[2] = s.dir[0];
    s.host_minder = true;
    // the same directory twice is made (or refused, and named) once
    if (s.global_given && g != directory_of(tmpdir)) make_directory(s.dir[1]);
}

void rmtmpdirs(bool master) {
    state& s = st();
    // Only when empty: work files still in it were kept on purpose.
    if (!s.run_dir.empty()) keep_work_files(s.run_dir, s.kept_dir);
    s.run_dir.clear();
    s.kept_dir.clear();
    remove_directory(s.dir[0]);
    if (master && s.dir[1] != s.dir[0]) remove_directory(s.dir[1]);
    if (s.host_minder && !s.dir[2].empty()) remove_directory(s.dir[2]);
}

void localfile(std::string& result, std::string_view name, std::int64_t mode) {
    if (mode < 1 || mode > 3) quit("Illegal mode in function localfile");
    const std::string& d = st().dir[mode - 1];
    const std::string_view n = trim_right(name);
    std::size_t lead = 0;
    while (lead < n.size() && n[lead] == ' ')
        ++lead;
    const std::string_view t = n.substr(lead);
    if (t.size() + d.size() >= result.size()) quit("too long file name in localfile.");
    result = pad_to(d + std::string(t), result.size());
}

std::string_view directory(std::int64_t mode) {
    return st().dir[mode - 1];
}

bool is_shared_file(std::string_view name) {
    const std::string& h = st().dir[2];
    return name.size() > h.size() && name.find(h) != std::string_view::npos;
}

bool minder_of_file(std::string_view name) {
    return !is_shared_file(name) || st().host_minder;
}

} // namespace qx::tmpdirs
