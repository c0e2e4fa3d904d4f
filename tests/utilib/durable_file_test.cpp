#include "utilib/durable_file.hpp"
#include "utilib/fortran_unit.hpp"

#include "support/runtime.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return unsigned(st.st_mode & 07777);
}

long half_then_full_disk(int fd, const void* data, std::size_t size) {
    static bool first = true;
    if (first) {
        first = false;
        return long(::write(fd, data, size / 2));
    }
    first = true;
    errno = ENOSPC;
    return -1;
}

} // namespace

TEST(DurableFile, ReplacesTheTargetKeepingItsModeAndNewFilesGetTheDefault) {
    qx_test::scratch_dir dir;
    qx_test::write_file("old", "old text\n");
    fs::permissions("old", fs::perms(0600));
    ASSERT_TRUE(qx::replace_file("old", ".old.partial", "new text\n"));
    EXPECT_EQ(slurp("old"), "new text\n");
    EXPECT_EQ(mode_of("old"), 0600u);
    EXPECT_FALSE(fs::exists(".old.partial"));

    ASSERT_TRUE(qx::replace_file("fresh", ".fresh.partial", "", 0640));
    EXPECT_EQ(mode_of("fresh"), 0640u); // exact, whatever the umask
    EXPECT_EQ(slurp("fresh"), "");
}

TEST(DurableFile, AFailedWriteLeavesTheTargetAndNoScratch) {
    qx_test::scratch_dir dir;
    qx_test::write_file("target", "kept\n");
    const qx::durable_write w =
        qx::replace_file("target", "scratch", std::string(1000, 'x'), 0644, half_then_full_disk);
    EXPECT_EQ(w.failed, qx::durable_write::step::write);
    EXPECT_EQ(w.error, ENOSPC);
    EXPECT_EQ(slurp("target"), "kept\n");
    EXPECT_FALSE(fs::exists("scratch"));
}

TEST(DurableFile, AnExistingScratchNameIsNeverWrittenThrough) {
    qx_test::scratch_dir dir;
    qx_test::write_file("victim", "untouched\n");
    fs::create_symlink("victim", "scratch");
    const qx::durable_write w = qx::write_new_file("scratch", "evil\n", 0644);
    EXPECT_EQ(w.failed, qx::durable_write::step::create);
    EXPECT_EQ(w.error, EEXIST);
    EXPECT_EQ(slurp("victim"), "untouched\n");
}

// A whole-file rewrite replaces the target of a symbolic link (the link stays), clears the scratch files
// that a killed run of another process left and keeps those of running processes.
TEST(DurableFile, WholeFileRewriteKeepsTheLinkAndClearsStaleScratch) {
    qx_test::scratch_dir dir;
    qx_test::write_file("real", "old\n");
    fs::create_symlink("real", "lmos");
    // pid 2^22 + 1 is above the kernel's limit, so no process has it
    const std::string stale = ".real.rewrite-4194305-0", running = ".real.rewrite-1-0";
    qx_test::write_file(stale, "half");
    qx_test::write_file(running, "in progress");
    std::string failure = "unchanged";
    ASSERT_TRUE(qx::replace_whole_file("lmos", "new\n", &failure));
    EXPECT_EQ(failure, "unchanged");
    EXPECT_TRUE(fs::is_symlink("lmos"));
    EXPECT_EQ(slurp("real"), "new\n");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running)); // pid 1 runs
}

// A pipe or a device named as the file is written, never replaced: a run as root could rename a file over
// the node itself. (A pipe of the test's own stands for /dev/null, which a fault here would replace.)
TEST(DurableFile, APipeIsWrittenInPlaceAndStaysAPipe) {
    qx_test::scratch_dir dir;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    fs::create_symlink("pipe", "sink");
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string failure;
    EXPECT_TRUE(qx::replace_whole_file("sink", "text\n", &failure)) << failure;
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5);
    ::close(reader);
    EXPECT_EQ(std::string(got), "text\n");
    EXPECT_TRUE(fs::is_fifo("pipe"));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_TRUE(e.path().filename() == "pipe" || e.path().filename() == "sink")
            << "left behind: " << e.path();
}

// A failure stops the run naming the file, the file of the failed step and the system's reason, and the
// old one stays: here a directory (with contents) stands where the file goes, so the rename fails, for
// root too.
TEST(DurableFile, AFailedWholeFileRewriteStopsNamingFileAndReason) {
    qx_test::scratch_dir dir;
    fs::create_directories("lmos/x");
    std::string message;
    qx_test::stdout_of_stop([] { qx::replace_file_or_stop("lmos", "new\n", "wlmo"); }, &message);
    EXPECT_EQ(message, "wlmo: cannot write lmos (lmos: " + std::string(std::strerror(EISDIR)) + ")");
    EXPECT_TRUE(fs::is_directory("lmos/x"));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename(), "lmos") << "left behind: " << e.path();
}

// A file written in pieces through a unit: the target stays the old version until the commit, which
// keeps the target's mode; a write lost on the unit (here to the file-size limit) stops the run naming the
// file and the reason, and leaves the old file and no scratch file.
TEST(DurableFile, AScratchUnitReplacesTheTargetOnlyWhole) {
    qx_test::scratch_dir dir;
    std::ofstream("mos") << "$scfmo old\n$end\n";
    fs::permissions("mos", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    qx::scratch_unit u = qx::open_scratch_unit("mos", false, "moout");
    ASSERT_GT(u.unit, 0);
    EXPECT_EQ(u.scratch.filename().string().rfind(".mos.rewrite-", 0), 0u) << u.scratch;
    qx::fio::write_text(u.unit, "$scfmo new\n");
    EXPECT_EQ(slurp("mos"), "$scfmo old\n$end\n");
    qx::fio::write_text(u.unit, "$end\n");
    qx::commit_scratch_unit(u, "moout");
    EXPECT_EQ(slurp("mos"), "$scfmo new\n$end\n");
    EXPECT_EQ(mode_of("mos"), 0640u);

    u = qx::open_scratch_unit("mos", false, "modump");
    std::string message;
    {
        const qx_test::file_size_limit limit(4096);
        qx::fio::write_text(u.unit, std::string(100000, 'x') + "\n");
        qx_test::stdout_of_stop([&] { qx::commit_scratch_unit(u, "modump"); }, &message);
    }
    EXPECT_EQ(message, "modump: cannot write mos (" + u.scratch.string() + ": " + std::strerror(EFBIG) + ")");
    EXPECT_EQ(slurp("mos"), "$scfmo new\n$end\n");
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename(), "mos") << "left behind: " << e.path();
}
