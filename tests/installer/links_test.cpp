// The deferred actions on real symbolic links in a temporary directory.
#include "helpers.hpp"

namespace qx::test {
namespace {

using namespace qx::win;

// withRoot = false leaves the root attribute out of the XML, which is not the same as writing an
// empty one.
struct Link {
    std::string symlink, target, re_target, root;
    bool withRoot = true;
};

// Builds the data a deferred action receives, with one entry element for each link in the given
// order.
std::string linksXml(const std::vector<Link>& links) {
    pugi::xml_document d;
    pugi::xml_node r = d.append_child("links");
    for (const Link& l : links) {
        pugi::xml_node e = r.append_child("entry");
        e.append_attribute("symlink") = l.symlink.c_str();
        e.append_attribute("target") = l.target.c_str();
        e.append_attribute("re_target") = l.re_target.c_str();
        if (l.withRoot) e.append_attribute("root") = l.root.c_str();
    }
    std::ostringstream out;
    // Raw format without a declaration keeps the XML on a single line. The test that compares a
    // whole log line with this text relies on it.
    d.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// The links go under inst and their targets under a separate directory, so removing emptied
// parents of a link never leads into the targets.
class LinksTest : public InstallerTest {
  protected:
    std::string inst, targets;
    void SetUp() override {
        // The base class must run first, because path() needs the temporary directory.
        InstallerTest::SetUp();
        inst = path("inst");
        targets = path("targets");
        fs::create_directories(inst);
        fs::create_directories(targets + "/tools");
        std::ofstream(targets + "/file.txt") << "payload";
    }
    // Calls the action in this process with data as its CustomActionData. The old log is deleted
    // before the call, so log() afterwards shows this run only.
    UINT run(UINT (*action)(MSIHANDLE), const std::string& data) {
        Session s;
        s.properties["CustomActionData"] = data;
        use(s);
        clearLog();
        return action(INSTALL_SESSION);
    }
    UINT create(const std::vector<Link>& l) { return run(module::CreateLinks, linksXml(l)); }
    UINT remove(const std::vector<Link>& l) { return run(module::RemoveLinks, linksXml(l)); }
};

TEST_F(LinksTest, FileAndDirectoryLinksWithMissingParents) {
    std::string fileLink = inst + "/a/b/file.lnk";
    std::string dirLink = inst + "\\c\\tools\\"; // backslashes and a final separator, as tables write them
    // The result is 0 here, but the tests below get 0 for failed links too, so the file system and
    // the log have to be checked as well.
    EXPECT_EQ(create({{fileLink, targets + "/file.txt", "", inst}, {dirLink, targets + "/tools", "", inst}}),
              0u);
    ASSERT_TRUE(fs::is_symlink(fileLink));
    EXPECT_EQ(fs::read_symlink(fileLink), targets + "/file.txt");
    // Reading through the link shows that it resolves, beyond merely holding the right text.
    EXPECT_EQ(readFile(fileLink), "payload");
    // The path is tested in its cleaned form, with forward slashes and no final separator.
    ASSERT_TRUE(fs::is_symlink(inst + "/c/tools"));
    EXPECT_TRUE(fs::is_directory(inst + "/c/tools"));
    std::string l = log();
    EXPECT_TRUE(contains(l, "CreateSymbolicLink20:CreateLinks: Starting..."));
    EXPECT_TRUE(
        contains(l, "CreateSymbolicLink20:CreateLinks: Processing: symlink = " + fileLink + ", target = "));
    // The kind of link follows from the target: file.txt gives a file link, tools a directory
    // link.
    EXPECT_TRUE(contains(l, "CreateSymbolicLink20:CreateLinks: File Link\n"));
    EXPECT_TRUE(contains(l, "CreateSymbolicLink20:CreateLinks: Directory Link\n"));
    EXPECT_TRUE(contains(l, "CreateSymbolicLink return code: The operation completed successfully."));
    EXPECT_EQ(lines(l).back(), "CreateSymbolicLink20:CreateLinks: Success: link is created");
}

TEST_F(LinksTest, ExistingAndDanglingLinksAreReplaced) {
    fs::create_symlink(targets + "/tools", inst + "/old");
    // The target of this link does not exist, so a check that follows links would report nothing
    // at the path, and creating the new link would then fail on the old one.
    fs::create_symlink(path("gone"), inst + "/dangling");
    EXPECT_EQ(create({{inst + "/old", targets + "/file.txt", "", inst},
                      {inst + "/dangling", targets + "/file.txt", "", inst}}),
              0u);
    EXPECT_EQ(fs::read_symlink(inst + "/old"), targets + "/file.txt");
    EXPECT_EQ(fs::read_symlink(inst + "/dangling"), targets + "/file.txt");
    std::string l = log();
    EXPECT_TRUE(contains(l, "Remove Current Link before create it again with new target"));
    EXPECT_FALSE(contains(l, "Failed"));
    EXPECT_TRUE(fs::exists(inst)); // the named root is never removed on the way
}

TEST_F(LinksTest, RealFileOrDirectoryAtLinkPathIsLeftAlone) {
    std::ofstream(inst + "/real.txt") << "keep me";
    fs::create_directory(inst + "/realdir");
    // Both entries are refused, yet the action returns 0: a link that cannot be made is reported
    // in the log and does not stop the installation.
    EXPECT_EQ(create({{inst + "/real.txt", targets + "/file.txt", "", inst},
                      {inst + "/realdir", targets + "/tools", "", inst}}),
              0u);
    EXPECT_EQ(readFile(inst + "/real.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(inst + "/real.txt"));
    EXPECT_TRUE(fs::is_directory(inst + "/realdir") && !fs::is_symlink(inst + "/realdir"));
    std::vector<std::string> l = lines(log());
    // Whole lines are counted, so 2 means one message for the file and one for the directory.
    EXPECT_EQ(
        std::count(
            l.begin(), l.end(),
            "CreateSymbolicLink20:CreateLinks: Error: Can not create link because Link path exists as real "
            "File or Directory"),
        2);
    EXPECT_EQ(
        std::count(l.begin(), l.end(), "CreateSymbolicLink20:CreateLinks: Failed: failed to create link"), 2);
}

TEST_F(LinksTest, MissingTargetGivesNoLink) {
    EXPECT_EQ(create({{inst + "/x/link", targets + "/absent", "", inst}}), 0u);
    // symlink_status does not follow the link, so a dangling link would be noticed here; a plain
    // exists would miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(inst + "/x/link")));
    EXPECT_FALSE(fs::exists(inst + "/x")); // nothing made for a link that cannot be made
    EXPECT_TRUE(contains(log(), "Target File or Directory does not exist: " + targets + "/absent\n"));
    EXPECT_EQ(lines(log()).back(), "CreateSymbolicLink20:CreateLinks: Failed: failed to create link");
}

TEST_F(LinksTest, RemovalDeletesLinkAndEmptyParentsUpToTheNamedRoot) {
    // outer holds nothing but inst, so a removal that went past the named root would find outer
    // empty as well and delete it.
    fs::create_directories(path("outer/inst"));
    std::string root = path("outer/inst");
    std::string link = root + "/a/b/c/file.lnk";
    // Creation makes a, b and c on the way, and the removal has to take them away again, from the
    // innermost outwards.
    ASSERT_EQ(create({{link, targets + "/file.txt", "", root}}), 0u);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(remove({{link, targets + "/file.txt", "", root}}), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(root + "/a"));
    EXPECT_TRUE(fs::is_directory(root));            // the named root stays, though empty
    EXPECT_TRUE(fs::is_directory(path("outer")));   // and so does everything above it
    EXPECT_TRUE(fs::exists(targets + "/file.txt")); // the target is untouched
    std::string l = log();
    EXPECT_TRUE(
        contains(l, "RemoveDirectory or DeleteFile return code: The operation completed successfully."));
    EXPECT_TRUE(contains(l, "Remove Path: removed directory: " + root + "/a/b/c\n"));
    EXPECT_TRUE(contains(l, "Remove Path: removed directory: " + root + "/a\n"));
    // The newline after root makes this match the root itself only, and not the longer paths below
    // it.
    EXPECT_FALSE(contains(l, "Remove Path: removed directory: " + root + "\n"));
    EXPECT_EQ(lines(l).back(), "CreateSymbolicLink20:RemoveLinks: Success: link is removed");

    // A second removal finds nothing and still succeeds.
    EXPECT_EQ(remove({{link, targets + "/file.txt", "", root}}), 0u);
    EXPECT_TRUE(contains(log(), "CreateSymbolicLink20:RemoveLinks: Link does not exist.\n"));
    EXPECT_EQ(lines(log()).back(), "CreateSymbolicLink20:RemoveLinks: Success: link is removed");
}

TEST_F(LinksTest, RemovalStopsAtFirstNonEmptyParentAndRemovesDirectoryLinkOnly) {
    std::string link = inst + "/a/b/tools";
    ASSERT_EQ(create({{link, targets + "/tools", "", inst}}), 0u);
    // Added after the link was made, this file keeps a from being empty: the removal takes b and
    // stops at a.
    std::ofstream(inst + "/a/other.txt") << "x";
    EXPECT_EQ(remove({{link, targets + "/tools", "", inst}}), 0u);
    // The link itself must be gone, not just unresolved, so it is checked without following it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(inst + "/a/b"));
    EXPECT_TRUE(fs::exists(inst + "/a/other.txt"));
    EXPECT_TRUE(fs::is_directory(targets + "/tools")); // removing a directory link leaves its target
}

TEST_F(LinksTest, WithoutNamedRootNoParentIsRemoved) {
    std::string link = inst + "/a/file.lnk";
    ASSERT_EQ(create({{link, targets + "/file.txt", "", inst}}), 0u);
    // The last value leaves the root attribute out. With no limit named, the removal deletes the
    // link only, and its emptied parent a stays.
    EXPECT_EQ(remove({{link, targets + "/file.txt", "", "", false}}), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_directory(inst + "/a"));
}

TEST_F(LinksTest, RealFileAtLinkPathIsNotRemoved) {
    std::ofstream(inst + "/real.txt") << "keep me";
    // An empty directory could be deleted by a plain directory removal, so it shows that the
    // action first checks for a link.
    fs::create_directory(inst + "/emptydir");
    EXPECT_EQ(remove({{inst + "/real.txt", targets + "/file.txt", "", inst},
                      {inst + "/emptydir", targets, "", inst}}),
              0u);
    EXPECT_EQ(readFile(inst + "/real.txt"), "keep me");
    EXPECT_TRUE(fs::is_directory(inst + "/emptydir"));
    std::vector<std::string> l = lines(log());
    // One failure for the file and one for the directory, while the action still returns 0.
    EXPECT_EQ(
        std::count(l.begin(), l.end(), "CreateSymbolicLink20:RemoveLinks: Failed: failed to remove link"), 2);
}

TEST_F(LinksTest, RetargetRepointsTheLink) {
    std::ofstream(targets + "/other.txt") << "other";
    std::string link = inst + "/a/file.lnk";
    ASSERT_EQ(create({{link, targets + "/file.txt", "", inst}}), 0u);
    // A re_target that is not empty makes the removal delete the old link and create one to the
    // new target under the same name.
    EXPECT_EQ(remove({{link, targets + "/file.txt", targets + "/other.txt", inst}}), 0u);
    // The link text is compared, so the link must hold the new path itself.
    EXPECT_EQ(fs::read_symlink(link), targets + "/other.txt");
    std::string l = log();
    EXPECT_TRUE(contains(l, "Processing: symlink = " + link + ", target = " + targets +
                                "/file.txt, re_target = " + targets + "/other.txt"));
    // The emptied parent goes with the old link and comes back for the new one.
    EXPECT_TRUE(contains(l, "Remove Path: removed directory: " + inst + "/a\n"));
    EXPECT_EQ(lines(l).back(), "CreateSymbolicLink20:RemoveLinks: Success: link is created. Re-Targeted");
}

TEST_F(LinksTest, FailedEntryIsLoggedWithSystemTextAndTheNextEntryGoesOn) {
    // The link's parent cannot be made (a file stands where a directory is needed), so the creation
    // call itself fails and says why; the entry after it is still handled.
    std::string blocked = targets + "/file.txt/sub/link";
    // The text is kept in a variable because it is compared with the logged line below. The first
    // entry's target exists, so it gets past the target check and fails only when the link is
    // created.
    std::string data = linksXml(
        {{blocked, targets + "/file.txt", "", inst}, {inst + "/ok", targets + "/file.txt", "", inst}});
    EXPECT_EQ(run(module::CreateLinks, data), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(blocked)));
    EXPECT_TRUE(fs::is_symlink(inst + "/ok"));
    std::vector<std::string> l = lines(log());
    const std::string p = "CreateSymbolicLink20:CreateLinks: ";
    // The fixed positions below need at least three lines; the first is the starting message.
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[1], p + "Processing data: ");
    EXPECT_EQ(l[2], p + data); // the data text on a line of its own
    auto at = std::find(l.begin(), l.end(),
                        p + "CreateSymbolicLink return code: A part of the path is not a directory.");
    ASSERT_NE(at, l.end());
    ASSERT_NE(at + 1, l.end());
    EXPECT_EQ(*(at + 1), p + "Failed: failed to create link");
    // The next entry's line follows the failure directly, which shows that the loop went on.
    EXPECT_EQ(*(at + 2), p + "Processing: symlink = " + inst + "/ok, target = " + targets + "/file.txt");
    EXPECT_EQ(l.back(), p + "Success: link is created");
}

TEST_F(LinksTest, MissingOrBadDataIsLoggedAndSucceeds) {
    EXPECT_EQ(run(module::CreateLinks, ""), 0u);
    // The full list is compared, so nothing may be logged after the notice that there is no data.
    EXPECT_EQ(lines(log()),
              (std::vector<std::string>{"CreateSymbolicLink20:CreateLinks: Starting...",
                                        "CreateSymbolicLink20:CreateLinks: No input data. Ignore."}));
    // The XML breaks off inside a tag, so parsing fails; the action logs that and still returns 0.
    EXPECT_EQ(run(module::RemoveLinks, "<links><entry"), 0u);
    EXPECT_EQ(lines(log()).back(), "CreateSymbolicLink20:RemoveLinks: Failed: failed to parse (load) data");
    // An entry without its attributes touches nothing.
    EXPECT_EQ(run(module::CreateLinks, "<links><entry/>text</links>"), 0u);
    // The entry without attributes ends as an ordinary failed link.
    EXPECT_TRUE(contains(log(), "Failed: failed to create link"));
}

} // namespace
} // namespace qx::test
