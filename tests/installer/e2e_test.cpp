// The built library as the installer uses it: loaded into a host process, its exports only, and the
// comparison run in a real child process started through the runner.
#include "helpers.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>

// The spawned host gets this environment, and with it the session, log and debug output paths that
// the fixture sets.
extern char** environ;

namespace qx::test {
namespace {

// CURRENT is the product being installed, COMP the component that holds the link and TCOMP the one
// that holds its target. Other products become candidates by having these same component ids.
const std::string CURRENT = "{C0000000-0000-0000-0000-000000000000}";
const std::string COMP = "{AAAA0000-0000-0000-0000-000000000000}";
const std::string TCOMP = "{BBBB0000-0000-0000-0000-000000000000}";
const std::string P = "CreateSymbolicLink20:ScanTable: ";

// Names the shared library defines in its dynamic symbol table.
std::set<std::string> exportedNames(const std::string& file) {
    // A missing file reads as empty, fails the size check below and gives an empty set, so the
    // comparison with the expected names fails.
    std::string img = readFile(file);
    std::set<std::string> names;
    if (img.size() < sizeof(Elf64_Ehdr)) return names;
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(img.data());
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(img.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // In a dynamic symbol section, sh_link is the index of the string table that st_name
        // points into.
        const char* strtab = img.data() + sh[sh[i].sh_link].sh_offset;
        auto* sym = reinterpret_cast<const Elf64_Sym*>(img.data() + sh[i].sh_offset);
        for (std::size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
            int bind = ELF64_ST_BIND(sym[k].st_info);
            // Undefined entries are imports and local ones cannot be linked against. Weak symbols
            // count too, so an inline or template function that leaks out of the library shows up
            // as an extra name.
            if (sym[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                names.insert(strtab + sym[k].st_name);
        }
    }
    return names;
}

TEST(Library, ExportsExactlyTheFourEntryPoints) {
    // The sets must be equal, so an additional export fails the test just as a missing one does.
    EXPECT_EQ(exportedNames(QX_MODULE_LIBRARY),
              (std::set<std::string>{"CompareByCustomProperty", "CreateLinks", "RemoveLinks", "ScanTable"}));
    // RTLD_NOW resolves all function references at load time, so an unresolved one fails here and
    // not at a later call.
    void* lib = ::dlopen(QX_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char* name : {"ScanTable", "CreateLinks", "RemoveLinks", "CompareByCustomProperty"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    ::dlclose(lib);
}

class HostTest : public InstallerTest {
  protected:
    // Tests may point this at a copy of the library before they call action().
    std::string library = QX_MODULE_LIBRARY;

    // Runs one action of the library in a host process of its own; gives the action's exit status.
    int action(const std::string& entry) {
        // argv holds pointers into these strings, so args must stay unchanged until the spawn is
        // done.
        std::vector<std::string> args = {QX_INSTALLER_HOST, library, entry};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (::posix_spawn(&pid, QX_INSTALLER_HOST, nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The host exits with 0 when the action returned 0, with 1 for another result and with 2
        // when the library or entry point was not found. -1 means that the host did not start or
        // did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Builds a session with one link row and the current product first, then the others in the
    // order given. That order matters, because the exit codes checked below number the candidates
    // by it.
    Session shared(const std::vector<Product>& others) {
        Session s;
        s.properties = {{"INSTALLDIR", path("inst") + "/"}, {"ProductCode", CURRENT}};
        s.components = {{"Bin", COMP}, {"Tgt", TCOMP}};
        // Version 9.0 is higher than that of any client in these tests, so the current product
        // would win if the scan took it as a candidate for its own replacement.
        s.products.push_back({CURRENT,
                              "Current",
                              {{"REROD_PRODUCT_VERSION", "9.0"}},
                              {{COMP, path("inst") + "/bin/"}, {TCOMP, path("cur/tool")}}});
        for (const Product& p : others)
            s.products.push_back(p);
        s.links = {{{{"Symlink_", "[INSTALLDIR]bin\\sub\\tool"},
                     {"Target_", path("cur/tool")},
                     {"SymlinkComponent_", "Bin"},
                     {"TargetComponent_", "Tgt"}}}};
        return s;
    }
    // binPath decides whether the client shares the link's place, and tool is the path that
    // becomes re_target when this client is chosen.
    Product client(const std::string& code, const std::string& version, const std::string& binPath,
                   const std::string& tool) {
        return {code,
                "Client " + version,
                {{"REROD_PRODUCT_VERSION", version}},
                {{COMP, binPath}, {TCOMP, tool}}};
    }
    // The links XML that the scan put into the create property, as the installer log shows it.
    std::string scannedXml() {
        // The key ends with the opening quote of the value. The length below also drops the
        // closing quote: a value of 4 characters makes the line key.size() + 5 long, and 4 remain.
        const std::string key =
            "PROPERTY CHANGE: CreateSymbolicLinks.5FA2DF5F_70F7_4C01_A113_57E80E09147C = '";
        for (const std::string& l : lines(log()))
            if (l.rfind(key, 0) == 0) return l.substr(key.size(), l.size() - key.size() - 1);
        // With no such line the result is empty, and the checks on its content fail.
        return {};
    }
};

TEST_F(HostTest, ChildProcessPicksLatestClientAndRemovalRetargets) {
    const std::string B = "{B0000000-0000-0000-0000-000000000000}",
                      D = "{D0000000-0000-0000-0000-000000000000}",
                      E = "{E0000000-0000-0000-0000-000000000000}";
    // Only these two targets have to exist: cur/tool for the creation and e/tool for the
    // re-targeting, as no link is made to a missing target. The other clients' paths are merely
    // names.
    fs::create_directories(path("cur/tool"));
    fs::create_directories(path("e/tool"));
    // The same place written in other letter case still counts as the same place.
    std::string bin = path("inst") + "/bin/", upper = bin;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // D has the highest version but keeps the component elsewhere, so it must drop out. That
    // leaves B and E, with E second among the candidates though third in the list.
    Session s = shared({client(B, "2.0", bin, path("b/tool")),
                        client(D, "7.0", path("elsewhere/bin/"), path("d/tool")),
                        client(E, "2.10", upper, path("e/tool"))});
    use(s);
    ASSERT_EQ(action("ScanTable"), 0);
    std::string l = log();
    std::string G = P + "GetLatestComponentClient: ";
    // The log shows the library's canonical path, in quotes, and the candidates without D.
    EXPECT_TRUE(contains(l, G + "Command line: rundll32.exe \"" + fs::canonical(library).string() +
                                "\",CompareByCustomProperty " + B + " " + E + "\n"));
    // The code is 2000 plus the candidate's index, here 1. A process exit status keeps only eight
    // bits, where 2001 would arrive as 209.
    EXPECT_TRUE(contains(l, "Exit code: 2001\n")); // the second candidate, through the result channel
    EXPECT_TRUE(contains(l, G + "Latest client is " + E + "\n"));
    EXPECT_TRUE(contains(l, P + " Lates client was found: " + E + "\n"));
    EXPECT_TRUE(contains(l, P + "\tclient name: Client 2.10\n"));
    EXPECT_TRUE(contains(l, P + "\tclient path: " + path("e/tool") + "\n"));
    // The comparison runs in the child process, so its messages are in the debug output and not in
    // the installer log.
    std::string child = debugOutput();
    EXPECT_TRUE(contains(child, "CompareByCustomProperty: Started\n"));
    EXPECT_TRUE(contains(child, "CompareByCustomProperty: \tvalue for REROD_PRODUCT_VERSION = 2.10\n"));
    EXPECT_TRUE(contains(child, "CompareByCustomProperty: \tThis client is later then founded before\n"));

    // The deferred actions take the scanned XML: create, then remove with re-targeting.
    std::string xml = scannedXml();
    ASSERT_TRUE(contains(xml, "re_target=\"" + path("e/tool") + "\""));
    // The deferred session holds nothing but the XML: no products and no tables, so the actions
    // must manage with that alone.
    Session deferred;
    deferred.properties["CustomActionData"] = xml;
    use(deferred);
    std::string link = path("inst") + "/bin/sub/tool";
    ASSERT_EQ(action("CreateLinks"), 0);
    // Creation uses target and leaves re_target alone; the removal below then points the same link
    // at re_target.
    EXPECT_EQ(fs::read_symlink(link), path("cur/tool"));
    ASSERT_EQ(action("RemoveLinks"), 0);
    EXPECT_EQ(fs::read_symlink(link), path("e/tool"));
    EXPECT_EQ(lines(log()).back(), "CreateSymbolicLink20:RemoveLinks: Success: link is created. Re-Targeted");
}

TEST_F(HostTest, LibraryPathWithBlanksStillSelectsTheRightProduct) {
    fs::path copies = dir / "lib dir with blanks";
    fs::create_directories(copies);
    // The runner is copied along because it is looked for next to the library.
    fs::copy_file(QX_MODULE_LIBRARY, copies / "libmodule.so");
    fs::copy_file(QX_RUNDLL, copies / "qxrundll");
    library = (copies / "libmodule.so").string();
    const std::string B = "{B0000000-0000-0000-0000-000000000000}",
                      E = "{E0000000-0000-0000-0000-000000000000}";
    // 3.1 is later than 3.0.9, as the second field decides (1 against 0) before the third is
    // reached. The winner is the first candidate, hence code 2000.
    use(shared({client(B, "3.1", path("inst") + "/bin/", path("b/tool")),
                client(E, "3.0.9", path("inst") + "/bin/", path("e/tool"))}));
    ASSERT_EQ(action("ScanTable"), 0);
    EXPECT_TRUE(contains(log(), "Exit code: 2000\n"));
    EXPECT_TRUE(contains(log(), "Latest client is " + B + "\n"));
    // b/tool is never created here: the scan records the path without needing it to exist.
    EXPECT_TRUE(contains(scannedXml(), "re_target=\"" + path("b/tool") + "\""));
}

TEST_F(HostTest, VersionsThatReadAsZeroChooseNone) {
    // "0.0" and an empty version both count as zero, and zero is not later than the starting
    // value, so neither client is taken and the code is 1998.
    use(shared(
        {client("{B0000000-0000-0000-0000-000000000000}", "0.0", path("inst") + "/bin/", path("b/tool")),
         client("{E0000000-0000-0000-0000-000000000000}", "", path("inst") + "/bin/", path("e/tool"))}));
    ASSERT_EQ(action("ScanTable"), 0);
    EXPECT_TRUE(contains(log(), "Exit code: 1998\n"));
    EXPECT_TRUE(contains(log(), "GetLatestComponentClient: latest client wasn't found\n"));
    // The attribute is still written, but empty, which makes a later removal delete the link
    // without re-targeting. The scan itself succeeds.
    EXPECT_TRUE(contains(scannedXml(), "re_target=\"\""));
}

// Equal versions (4.1 and 4.1.0) keep the first candidate: only a strictly later version replaces it.
TEST_F(HostTest, EqualVersionsKeepTheFirstCandidate) {
    const std::string B = "{B0000000-0000-0000-0000-000000000000}",
                      E = "{E0000000-0000-0000-0000-000000000000}";
    use(shared({client(B, "4.1", path("inst") + "/bin/", path("b/tool")),
                client(E, "4.1.0", path("inst") + "/bin/", path("e/tool"))}));
    ASSERT_EQ(action("ScanTable"), 0);
    EXPECT_TRUE(contains(log(), "Exit code: 2000\n"));
    EXPECT_TRUE(contains(log(), "GetLatestComponentClient: Latest client is " + B + "\n"));
    const std::string later = "CompareByCustomProperty: \tThis client is later then founded before\n";
    const std::string child = debugOutput();
    // The message must appear exactly once: B beats the starting value, and E, being equal, must
    // not beat B. The second search starts one character on so that it does not find the same
    // place again.
    const std::size_t first = child.find(later);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(child.find(later, first + 1), std::string::npos);
}

TEST_F(HostTest, ChildThatCannotReportGivesNoChoice) {
    // A library copy without the runner next to it: the child cannot start the comparison.
    fs::path copies = dir / "alone";
    fs::create_directories(copies);
    fs::copy_file(QX_MODULE_LIBRARY, copies / "libmodule.so");
    library = (copies / "libmodule.so").string();
    // Version 5 would win if the comparison ran, so the empty re_target below comes from the
    // missing runner alone.
    use(shared(
        {client("{B0000000-0000-0000-0000-000000000000}", "5", path("inst") + "/bin/", path("b/tool"))}));
    // A comparison that cannot be started does not fail the scan; it only leaves the link without
    // a new target.
    ASSERT_EQ(action("ScanTable"), 0);
    EXPECT_TRUE(contains(log(), "GetLatestComponentClient: Can't get process exit code\n"));
    EXPECT_TRUE(contains(scannedXml(), "re_target=\"\""));
}

} // namespace
} // namespace qx::test
