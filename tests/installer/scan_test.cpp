// The immediate action: rows, conditions, the links XML in its four properties, and the search for the
// latest other client where it ends before a second process is needed.
#include "helpers.hpp"

namespace qx::test {
namespace {

using namespace qx::win;

const char* const PROPERTIES[] = {
    "CreateSymbolicLinks.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
    "RemoveSymbolicLinks.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
    "CreateSymbolicLinksRollback.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
    "RemoveSymbolicLinksRollback.5FA2DF5F_70F7_4C01_A113_57E80E09147C",
};
const std::string CURRENT = "{C0000000-0000-0000-0000-000000000000}";
const std::string RULE(51, '#');
const std::string P = "CreateSymbolicLink20:ScanTable: ";

std::string property(const char* name) {
    msistd::CSession s(INSTALL_SESSION, false);
    return to_utf8(s.Property(from_utf8(name)).Value());
}

class ScanTest : public InstallerTest {
  protected:
    Session base() const {
        Session s;
        s.properties = {{"INSTALLDIR", "C:\\App\\"}, {"ProductCode", CURRENT}, {"FLAG", "1"}};
        return s;
    }
};

TEST_F(ScanTest, RowsAreListedOrSkippedByConditionAndContent) {
    Session s = base();
    s.links = {
        {{{"Symlink_", "[INSTALLDIR]\\bin\\tool"},
          {"Target_", "\\\\server\\share\\\\tool"}}}, // empty condition
        {{{"Symlink_", "[INSTALLDIR]a&b\"c"},
          {"Target_", "C:\\t"},
          {"Condition_", "FLAG"}}}, // true, escaped in XML
        {{{"Symlink_", "[INSTALLDIR]no"}, {"Target_", "C:\\t"}, {"Condition_", "NOT FLAG"}}},
        {{{"Symlink_", "[INSTALLDIR]bad"}, {"Target_", "C:\\t"}, {"Condition_", "(FLAG"}}},
        {{{"Symlink_", "[UNSET]"}, {"Target_", "C:\\t"}}},
        {{{"Symlink_", "[INSTALLDIR]one"}, {"Target_", "C:\\t"}, {"SymlinkComponent_", "Bin"}}},
    };
    use(s);
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    std::string xml =
        "<links>"
        "<entry symlink=\"C:\\App\\bin\\tool\" target=\"\\\\server\\share\\tool\" re_target=\"\" "
        "root=\"C:\\App\\\"/>"
        "<entry symlink=\"C:\\App\\a&amp;b&quot;c\" target=\"C:\\t\" re_target=\"\" root=\"C:\\App\\\"/>"
        "<entry symlink=\"C:\\App\\one\" target=\"C:\\t\" re_target=\"\" root=\"C:\\App\\\"/>"
        "</links>";
    for (const char* name : PROPERTIES)
        EXPECT_EQ(property(name), xml) << name;
    std::string l = log();
    std::vector<std::string> ls = lines(l);
    EXPECT_EQ(ls[0], P + "Starting...");
    EXPECT_EQ(ls[1],
              P + "execute query: select Symlink_, Target_, SymlinkComponent_, TargetComponent_,  Condition_ "
                  "from CreateSymbolicLink20");
    EXPECT_EQ(std::count(ls.begin(), ls.end(), P + RULE), 12); // every row framed, listed or not
    EXPECT_TRUE(contains(
        l, P + "Processing: symlink = C:\\App\\\\bin\\tool, target = \\\\server\\share\\\\tool, link "
               "component: , target component: , condition: \n"));
    EXPECT_TRUE(contains(l, P + "\tThere isn't condition for link creation -> link will be created\n"));
    EXPECT_TRUE(
        contains(l, P + "\tCondition for link creation was evaluated as TRUE -> link will be created\n"));
    EXPECT_TRUE(contains(
        l, P + "\tCondition for link creation was evaluated as FALSE -> link will NOT be created\n"));
    EXPECT_TRUE(
        contains(l, P + "\tCondition for link creation contains ERRORS -> link will NOT be created\n"));
    EXPECT_TRUE(contains(l, P + "    no enought information. skip.\n"));
    EXPECT_FALSE(contains(l, "GetComponentGUID")); // one component column alone causes no lookup
    EXPECT_TRUE(contains(l, P + "output XML: " + xml + "\n"));
}

TEST_F(ScanTest, NothingListedSetsNoProperty) {
    Session s = base();
    s.links = {{{{"Symlink_", "[INSTALLDIR]no"}, {"Target_", "C:\\t"}, {"Condition_", "NOT FLAG"}}}};
    use(s);
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    EXPECT_EQ(lines(log()).back(),
              P + "There are no CreateSymbolicLinks records found. Ignore CreateSymbolicLinks processing");
    EXPECT_EQ(property(PROPERTIES[0]), "");
    EXPECT_FALSE(contains(log(), "PROPERTY CHANGE"));
    EXPECT_EQ(msiOpenHandleCount(), 0u); // every record, view and database closed again
}

TEST_F(ScanTest, OldSystemLogsOnlyTheUnsupportedLine) {
    Session s = base();
    s.windowsVersion = "5.1";
    use(s);
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    EXPECT_EQ(lines(log()),
              (std::vector<std::string>{P + "Starting...",
                                        P + "Current version of Windows does not support symbolic links."}));
}

// A system version that is no version leaves the session unloaded, with the reason on the debugger output;
// a version with a build number is read as major.minor.
TEST_F(ScanTest, SystemVersionsThatAreNoVersionLeaveTheSessionUnloaded) {
    for (const std::string v : {"nan", "-1", "4294967296.0", "6.1x", "", "6..1", "inf"}) {
        Session s = base();
        s.windowsVersion = v;
        use(s);
        EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u) << v;
        EXPECT_EQ(log(), "") << v;
        EXPECT_TRUE(contains(debugOutput(), "windows_version \"" + v + "\" is no version of whole numbers"))
            << v << "\n" << debugOutput();
        fs::remove(dir / "debug.out");
    }
    Session s = base();
    s.windowsVersion = "6.1.7601";
    use(s);
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    EXPECT_FALSE(contains(log(), "does not support symbolic links")) << log();
    EXPECT_TRUE(contains(log(), P + "Starting...")) << log();
}

TEST_F(ScanTest, MissingDatabaseEndsTheScan) {
    Session s = base();
    s.database = false;
    use(s);
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    EXPECT_TRUE(contains(lines(log()).back(), P + "Failed: no database attached: "));
}

TEST_F(ScanTest, MissingTableIsReportedAndEndsTheScan) {
    Session s = base();
    s.links = {{{{"Symlink_", "[INSTALLDIR]l"}, {"Target_", "C:\\t"}}}};
    std::string x = s.xml();
    x.replace(x.find("\"CreateSymbolicLink20\""), 22, "\"OtherTable\"");
    std::ofstream(dir / "session.xml") << x;
    ::setenv(win::SESSION_ENV, (dir / "session.xml").c_str(), 1);
    win::msiResetSession();
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    const std::string why = "The query is not valid or names an unknown table or column.";
    std::vector<std::string> ls = lines(log());
    // the error text ends with its own line feed, so an empty log line follows it
    ASSERT_EQ(ls.size(), 5u) << log();
    EXPECT_EQ(ls[2], "Internal call: error code: 1615 (" + why +
                         "), call: MsiDatabaseOpenView( MsiHandle(), query.c_str(), &view ), "
                         "function:msistd::CDatabase::OpenView, file:sources\\stdInstallLib, line:647");
    EXPECT_EQ(ls[3], "");
    EXPECT_EQ(ls[4], P + "Failed: failed to create view: " + why);
    EXPECT_EQ(property(PROPERTIES[0]), "");
}

// Shared component: the current product, a client elsewhere, and a link row with both components.
class ClientTest : public ScanTest {
  protected:
    const std::string comp = "{AAAA0000-0000-0000-0000-000000000000}";
    Session shared(const std::vector<Product>& others) {
        Session s = base();
        s.components = {{"Bin", comp}, {"Tgt", "{BBBB0000-0000-0000-0000-000000000000}"}};
        s.products.push_back(
            {CURRENT, "Current", {{"REROD_PRODUCT_VERSION", "9.0"}}, {{comp, "C:\\App\\bin\\"}}});
        for (const Product& p : others)
            s.products.push_back(p);
        s.links = {{{{"Symlink_", "[INSTALLDIR]bin\\l"},
                     {"Target_", "C:\\t"},
                     {"SymlinkComponent_", "Bin"},
                     {"TargetComponent_", "Tgt"}}}};
        return s;
    }
};

TEST_F(ClientTest, NoOtherClientAtThePathGivesNoChoiceWithoutChildProcess) {
    use(shared({{"{D0000000-0000-0000-0000-000000000000}",
                 "Elsewhere",
                 {{"REROD_PRODUCT_VERSION", "99"}},
                 {{comp, "D:\\Other\\bin\\"}}}}));
    msistd::CSession s(INSTALL_SESSION, false, L"X: ");
    std::wstring client = L"stale";
    EXPECT_EQ(module::GetLatestComponentClient(s, client, from_utf8(comp)), module::NO_LATEST_CLIENT);
    EXPECT_EQ(client, L"");
    std::string l = log();
    EXPECT_TRUE(contains(
        l, "X: GetLatestComponentClient: Get client with latest REROD_PRODUCT_VERSION for component: " +
               comp + "\n"));
    EXPECT_TRUE(contains(
        l, "X: GetLatestComponentClient: There isn't clients for this link (path = C:\\App\\bin\\) in "
           "current BASEINSTALLDIR\n"));
    EXPECT_FALSE(contains(l, "Command line"));
}

TEST_F(ClientTest, EmptyComponentIsNotDefined) {
    use(shared({}));
    msistd::CSession s(INSTALL_SESSION, false, L"X: ");
    std::wstring client;
    EXPECT_EQ(module::GetLatestComponentClient(s, client, L""), 0u);
    EXPECT_EQ(lines(log()).back(), "X: GetLatestComponentClient: Component GUID isn't defined");
}

TEST_F(ClientTest, ScanLooksUpBothComponentsThroughAParameter) {
    // A key that would change the query if it were pasted into it.
    Session s = shared({});
    s.links[0].fields["SymlinkComponent_"] = "Bin' OR '1'='1";
    use(s);
    EXPECT_EQ(module::ScanTable(INSTALL_SESSION), 0u);
    std::string l = log();
    EXPECT_TRUE(contains(l, P + "GetComponentGUID: component_name = \"Bin' OR '1'='1\"\n"));
    EXPECT_TRUE(contains(l, P + "query: SELECT `ComponentId` FROM `Component` WHERE `Component` = ?\n"));
    EXPECT_TRUE(contains(l, P + "GetLatestComponentClient: Component GUID isn't defined\n"));
    EXPECT_TRUE(contains(property(PROPERTIES[0]), "re_target=\"\""));
}

} // namespace
} // namespace qx::test
