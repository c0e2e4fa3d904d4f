#include "utilib/fortran_unit.hpp"
#include "utilib/keyword.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/tmpdirs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace tk = qx::type_keyword;

// The record as the keyword reader leaves it for "<key> <value>": the blank behind the key is kept.
tk::ckeyword dir_keyword(const std::string&, const std::string& value) {
    tk::ckeyword k;
    if (!value.empty()) {
        k.isread = true;
        k.value = qx::pad_to(" " + value, tk::text_width);
    }
    return k;
}

std::string read_text(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Tmpdirs : public testing::Test {
  protected:
    fs::path base = fs::temp_directory_path() / ("qx_tmpdirs_" + std::to_string(::getpid()));
    void SetUp() override {
        qx::tmpdirs::reset();
        fs::create_directories(base);
    }
    void TearDown() override {
        qx::tmpdirs::reset();
        fs::remove_all(base);
    }
    std::string local(const std::string& name, std::int64_t mode = 1, std::size_t len = 80) {
        std::string r(len, ' ');
        qx::tmpdirs::localfile(r, name, mode);
        return std::string(qx::trim_right(r));
    }
};

TEST_F(Tmpdirs, WithoutDirectoriesNamesStayPlain) {
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", ""), dir_keyword("$globaltmpdir", ""), false, true, 0,
                                1, 1, 91);
    for (std::int64_t m = 1; m <= 3; ++m)
        EXPECT_EQ(local("dens", m), "dens");
    qx::tmpdirs::rmtmpdirs(true);
}

TEST_F(Tmpdirs, SlashAppendedAndModes) {
    const std::string p = (base / "x").string(), g = (base / "g").string();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", p + "/"), dir_keyword("$globaltmpdir", g), false, true,
                                0, 1, 1, 91);
    // The process and host directories are the run's own directory inside $tmpdir.
    const std::string run(qx::tmpdirs::directory(1));
    ASSERT_TRUE(run.starts_with(p + "/quivr-run-")) << run;
    EXPECT_TRUE(run.ends_with("/"));
    EXPECT_EQ(local("dens"), run + "dens");
    EXPECT_EQ(local("  dens  ", 2), g + "/dens");
    EXPECT_EQ(local("dens", 3), run + "dens");
    EXPECT_TRUE(fs::is_directory(run));
    EXPECT_TRUE(fs::is_directory(g));
    testing::internal::CaptureStdout();
    EXPECT_THROW(local("dens", 4), qx::fatal);
    // Equality of name plus directory with the declared length already fails.
    EXPECT_THROW(local("abcd", 1, run.size() + 4), qx::fatal);
    const std::string stops = testing::internal::GetCapturedStdout();
    EXPECT_NE(stops.find("Illegal mode in function localfile"), std::string::npos) << stops;
    EXPECT_NE(stops.find("too long file name in localfile."), std::string::npos) << stops;
    EXPECT_EQ(local("abc", 1, run.size() + 4), run + "abc");
    qx::tmpdirs::rmtmpdirs(true);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(g));
}

TEST_F(Tmpdirs, ShellCharactersOnlyNameADirectory) {
    // A value that a command interpreter would split into two commands.
    const std::string evil = (base / "t;touch ").string() + (base / "PWN").string();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", evil), dir_keyword("$globaltmpdir", ""), false, true,
                                0, 1, 1, 91);
    EXPECT_TRUE(fs::is_directory(evil));
    EXPECT_FALSE(fs::exists(base / "PWN"));
    qx::tmpdirs::rmtmpdirs(true);
    EXPECT_FALSE(fs::exists(base / "t;touch "));
    EXPECT_FALSE(fs::exists(base / "PWN"));
}

// A directory that cannot be made (here below a plain file, as a read-only file system refuses it too)
// is named with the reason the system gave, and the run goes on: the work files go where it was meant to be.
TEST_F(Tmpdirs, ADirectoryThatCannotBeMadeIsNamedWithTheReason) {
    std::ofstream(base / "file") << "x";
    const std::string p = (base / "file" / "x").string(), g = (base / "file" / "g").string();
    testing::internal::CaptureStdout();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", p), dir_keyword("$globaltmpdir", g), false, true, 0, 1,
                                1, 91);
    qx::fio::flush(6);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string why = std::make_error_code(std::errc::not_a_directory).message();
    EXPECT_EQ(out, " WARNING: the scratch directory " + p + " cannot be made: " + why + "\n" +
                       " WARNING: the scratch directory " + g + " cannot be made: " + why + "\n");
    EXPECT_EQ(local("dens"), p + "/dens");
    EXPECT_EQ(local("dens", 2), g + "/dens");
    qx::tmpdirs::rmtmpdirs(true);
    // both naming one directory: it is named once
    qx::tmpdirs::reset();
    testing::internal::CaptureStdout();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", p), dir_keyword("$globaltmpdir", p), false, true, 0, 1,
                                1, 91);
    qx::fio::flush(6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " WARNING: the scratch directory " + p + " cannot be made: " + why + "\n");
    qx::tmpdirs::rmtmpdirs(true);
}

TEST_F(Tmpdirs, LongNamesAndFilesLeftBehind) {
    const std::string longdir = (base / std::string(150, 'd')).string();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", longdir), dir_keyword("$globaltmpdir", ""), false,
                                true, 0, 1, 1, 91);
    const std::string run(qx::tmpdirs::directory(1));
    EXPECT_EQ(local("f", 1, 300), run + "f");
    std::ofstream(run + "f") << "x";
    testing::internal::CaptureStdout();
    qx::tmpdirs::rmtmpdirs(true);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(longdir)); // a directory that still holds files stays
    const fs::path existing = base / "pre";
    fs::create_directories(existing);
    qx::tmpdirs::reset();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", existing.string()), dir_keyword("$globaltmpdir", ""),
                                false, true, 0, 1, 1, 91);
    qx::tmpdirs::rmtmpdirs(true);
    EXPECT_TRUE(fs::exists(existing)); // only what the run made is removed
}

// Work files under their plain names in a shared $tmpdir: a user's file of that name, a symbolic link laid
// in its place and a second run with the same $tmpdir never meet the work files of this run.
TEST_F(Tmpdirs, EachRunHasItsOwnDirectory) {
    const std::string p = (base / "shared").string();
    fs::create_directories(p);
    std::ofstream(p + "/fock") << "the user's own file\n";
    fs::create_symlink(base / "victim", p + "/dens");
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", p), dir_keyword("$globaltmpdir", ""), false, true, 0,
                                1, 1, 91);
    const std::string first = local("dens");
    std::ofstream(first) << "density";
    std::ofstream(local("fock")) << "fock";
    // A second run with the same $tmpdir (the state is per process: its start is simulated here).
    qx::tmpdirs::reset();
    qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", p), dir_keyword("$globaltmpdir", ""), false, true, 0,
                                1, 1, 91);
    const std::string second = local("dens");
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(fs::path(second).filename(), "dens");
    EXPECT_FALSE(fs::exists(base / "victim")); // nothing went through the link
    EXPECT_EQ(read_text(p + "/fock"), "the user's own file\n");
    EXPECT_EQ(read_text(first), "density");
    // Its own directory is private to the user running it.
    EXPECT_EQ(fs::status(fs::path(second).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    qx::tmpdirs::rmtmpdirs(true);
    EXPECT_FALSE(fs::exists(fs::path(second).parent_path()));
    EXPECT_TRUE(fs::exists(first)); // the other run's files are not this run's to remove
}

// The work files an unconverged SCF keeps for its restart: the run that leaves them says where they are,
// and the next run of the same calculation (the same working directory) finds them under their plain names
// in its own directory; a run that then removes them leaves no directory behind.
TEST_F(Tmpdirs, WorkFilesLeftBehindWaitForTheNextRun) {
    const std::string p = (base / "scratch").string();
    auto start = [&] {
        qx::tmpdirs::reset();
        testing::internal::CaptureStdout();
        qx::tmpdirs::gettmpdirpaths(dir_keyword("$tmpdir", p), dir_keyword("$globaltmpdir", ""), false, true,
                                    0, 1, 1, 91);
        return testing::internal::GetCapturedStdout();
    };
    auto end = [&] {
        testing::internal::CaptureStdout();
        qx::tmpdirs::rmtmpdirs(true);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(start(), "");
    const std::string first = local("dens");
    std::ofstream(first) << "density of pass 7";
    const std::string left = end();
    ASSERT_EQ(left.rfind(" work files kept for a restart in " + p + "/quivr-keep-", 0), 0u) << left;
    const std::string kept = left.substr(left.find(p), left.size() - 1 - left.find(p));
    EXPECT_EQ(read_text(kept + "/dens"), "density of pass 7");
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(start(), " work files of an earlier run taken over from " + kept + "\n");
    const std::string second = local("dens");
    EXPECT_NE(second, first);
    EXPECT_EQ(read_text(second), "density of pass 7");
    EXPECT_FALSE(fs::exists(kept));
    fs::remove(second); // this run converged
    EXPECT_EQ(end(), "");
    EXPECT_TRUE(fs::is_empty(p));

    // A directory of that name that others may enter is no directory of this user's runs: it is left.
    fs::create_directories(kept);
    std::ofstream(kept + "/dens") << "planted";
    fs::permissions(kept, fs::perms::owner_all | fs::perms::others_all);
    EXPECT_EQ(start(), "");
    EXPECT_FALSE(fs::exists(local("dens")));
    end();
    EXPECT_EQ(read_text(kept + "/dens"), "planted");
}

} // namespace
