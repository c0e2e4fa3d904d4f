#pragma once
// Replacing a file so that a crash or a full disk never leaves a half-written version: the new text
// goes to a scratch file beside the target, is forced to disk, and only then renamed over the target.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace qx {

struct durable_write {
    enum class step { none, create, write, rename };
    step failed = step::none;
    int error = 0; // errno of the failed step
    explicit operator bool() const { return failed == step::none; }
};

// The system call that writes the bytes; tests put a failing one in its place.
using write_call = long (*)(int fd, const void* data, std::size_t size);

// Writes text as the new file path, which must not exist yet (a symbolic link of that name is not
// followed), with exactly the permission bits mode, and forces it to disk. On failure the partial
// file is removed.
durable_write write_new_file(const std::filesystem::path& path, std::string_view text, unsigned mode,
                             write_call write = nullptr);

// Forces the data of the closed file path to disk; 0, or the errno of the failure.
int sync_file(const std::filesystem::path& path);

// Forces the directory entry of file (after a rename) to disk.
void sync_directory(const std::filesystem::path& file);

// write_new_file to scratch, then renames scratch over target and syncs the directory. A target that
// does not exist yet gets the permissions new_mode; an existing one keeps its own. On failure the
// target is as it was and scratch is gone.
durable_write replace_file(const std::filesystem::path& target, const std::filesystem::path& scratch,
                           std::string_view text, unsigned new_mode = 0644, write_call write = nullptr);

// The file a rewrite replaces: a symbolic link is kept and its target replaced.
std::filesystem::path rewrite_target(std::string_view file);

// A fresh scratch name beside target, ".<file>.rewrite-<pid>-<n>": the rename stays within one file
// system, two runs (or two rewrites of one run) never share one, and a rewrite killed half-way leaves
// only names that remove_stale_scratch recognises.
std::filesystem::path scratch_path(const std::filesystem::path& target);

// Removes the scratch files of target left by processes that no longer run. Only names of the exact
// pattern go; those of a running process (this one included) stay.
void remove_stale_scratch(const std::filesystem::path& target);

// What went wrong, for a message: "<file>: <the system's reason>", the file being the one the failed
// step worked on (the scratch file for create and write, the target for the rename).
std::string failure_text(const durable_write& w, const std::filesystem::path& target,
                         const std::filesystem::path& scratch);

// Replaces file (the target of a symbolic link of that name) by text through a scratch file beside it,
// clearing the scratch files of killed runs first; a device or a pipe of that name is written in place.
// A failure leaves the old file; failure (when given) then receives failure_text.
durable_write replace_whole_file(std::string_view file, std::string_view text,
                                 std::string* failure = nullptr);

// A new version of a file written in pieces through a pool unit: the unit writes a fresh scratch file
// beside the file (beside the target of a symbolic link of that name), and commit_scratch_unit puts it
// in place, so that the file is always either the old or the whole new version.
struct scratch_unit {
    std::int64_t unit = -1;
    std::filesystem::path target, scratch;
};
// Clears the scratch files of killed runs and opens a fresh one (formatted or unformatted, sequential)
// for file; one that cannot be made stops the run through quit with
// "<routine>: cannot write <file> (<scratch>: <reason>)". A caller whose open failure has a stop text
// of its own passes it with the stream that gets that line first.
scratch_unit open_scratch_unit(std::string_view file, bool unformatted, std::string_view routine,
                               std::string_view stop = {}, std::ostream* report = nullptr);
// Closes the unit and renames its file over the target after forcing it to disk; the target keeps its
// permission bits (a new one gets 0644). A write lost on the unit or a failed step removes the scratch
// file, leaves the target as it was and stops the run through quit with the message of
// open_scratch_unit.
void commit_scratch_unit(scratch_unit& s, std::string_view routine);

// replace_whole_file; a failure stops the run through quit with
// "<routine>: cannot write <file> (<file of the step>: <reason>)".
void replace_file_or_stop(std::string_view file, std::string_view text, std::string_view routine);

} // namespace qx
