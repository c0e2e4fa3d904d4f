// The wrapper layer on the platform layer: error texts, result slot, handle sharing, the string reader,
// record formatting in the log, hidden properties, conditions and queries.
#include "helpers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace qx::test {
namespace {

using namespace qx::msistd;
using namespace qx::win;

class WrapperTest : public InstallerTest {
  protected:
    void SetUp() override {
        InstallerTest::SetUp();
        Session s;
        s.properties = {{"INSTALLDIR", "/opt/app/"},
                        {"ProductCode", "{11111111-1111-1111-1111-111111111111}"},
                        {"MsiHiddenProperties", "SECRET;TOKEN"},
                        {"SECRET", "hunter2"},
                        {"VERSION", "10"},
                        {"FLAG", "1"},
                        {"NAME", "x y"}};
        use(s);
        reportSession = INSTALL_SESSION;
    }
};

TEST_F(WrapperTest, ErrorTextsFollowTheirLayout) {
    struct Case {
        int line;
        const wchar_t* message;
        UINT code;
        const wchar_t *function, *call, *file;
        std::string text;
    } cases[] = {
        {275, L"Internal call:", ERROR_INVALID_HANDLE, L"msistd::CProperty::Value",
         L"MsiSetProperty( session.MsiHandle(), name.c_str(), value.c_str() )", L"sources\\stdInstallLib",
         "Internal call: error code: 6 (The handle is not valid.), call: MsiSetProperty( "
         "session.MsiHandle(), "
         "name.c_str(), value.c_str() ), function:msistd::CProperty::Value, file:sources\\stdInstallLib, "
         "line:275\n"},
        // Without a message: "Error: " and then " error code: ", two blanks between.
        {489, nullptr, ERROR_BAD_QUERY_SYNTAX, L"ScanTable", L"view.Execute()", L"module",
         "Error:  error code: 1615 (The query is not valid or names an unknown table or column.), call: "
         "view.Execute(), function:ScanTable, file:module, line:489\n"},
        // Missing texts count as empty; a code the system has no text for; a negative line.
        {-7, nullptr, 4000000000u, nullptr, nullptr, nullptr,
         "Error:  error code: 4000000000 (Unknown error), call: , function:, file:, line:-7\n"},
    };
    for (const Case& c : cases) {
        clearLog();
        std::filesystem::remove(dir / "debug.out");
        EXPECT_EQ(formatInstallError(c.line, c.message, c.code, c.function, c.call, c.file), c.code);
        EXPECT_EQ(lastInstallResult(), c.code);
        // once through the session's log (with the log's own line feed), once directly
        EXPECT_EQ(debugOutput(), c.text + "\n" + c.text);
        EXPECT_EQ(log(), c.text + "\n"); // one message per log line
    }
}

TEST_F(WrapperTest, ZeroCodeWritesNothingButResetsTheSlot) {
    formatInstallError(1, nullptr, ERROR_INVALID_HANDLE, nullptr, nullptr, nullptr);
    clearLog();
    EXPECT_EQ(formatInstallError(1, L"x", 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(lastInstallResult(), 0u);
    EXPECT_EQ(log(), "");
}

TEST_F(WrapperTest, WithoutReportSessionOnlyTheDebuggerOutputGetsTheText) {
    reportSession = 0;
    formatInstallError(3, nullptr, ERROR_INVALID_HANDLE, nullptr, nullptr, nullptr);
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(contains(debugOutput(), "error code: 6"));
}

TEST_F(WrapperTest, SharedHandleIsClosedOnceWithItsLastOwner) {
    std::size_t before = msiOpenHandleCount();
    MSIHANDLE h;
    {
        auto first = std::make_unique<CRecord>(CRecord::Create(1));
        h = first->MsiHandle();
        ASSERT_NE(h, 0u);
        CRecord copy = *first;
        EXPECT_EQ(copy.ShareCount(), 2);
        first.reset();
        EXPECT_EQ(copy.ShareCount(), 1);
        EXPECT_EQ(MsiRecordSetStringW(h, 1, L"still open"), ERROR_SUCCESS);
        EXPECT_EQ(msiOpenHandleCount(), before + 1);
    }
    EXPECT_EQ(msiOpenHandleCount(), before);
    EXPECT_EQ(MsiCloseHandle(h), ERROR_INVALID_HANDLE); // already closed, and only once
}

TEST_F(WrapperTest, NonOwningWrapperNeverCloses) {
    MSIHANDLE h = MsiCreateRecord(1);
    { CMSIHANDLE given(h, false); }
    EXPECT_EQ(MsiRecordSetStringW(h, 1, L"x"), ERROR_SUCCESS);
    // Assigning a non-owning wrapper of the same handle gives up the owner's share.
    CMSIHANDLE owner(h, true);
    owner = CMSIHANDLE(h, false);
    EXPECT_FALSE(owner.Owned());
    EXPECT_EQ(MsiCloseHandle(h), ERROR_INVALID_HANDLE);
}

TEST_F(WrapperTest, ReaderGivesEmptyForUnsetAndForZeroRecord) {
    CSession s(INSTALL_SESSION, false);
    EXPECT_EQ(s.Property(L"NOT_SET").Value(), L"");
    EXPECT_EQ(s.Property(L"NAME").Value(), L"x y");
    EXPECT_EQ(CRecord().Field(1).Value(), L"");
    std::wstring longValue(5000, L'v');
    EXPECT_EQ(s.Property(L"LONG").Value(longValue), ERROR_SUCCESS);
    EXPECT_EQ(s.Property(L"LONG").Value(), longValue);
    // The layer's own side of the protocol: too small a buffer gives the needed length.
    wchar_t buf[3];
    DWORD len = 3;
    EXPECT_EQ(MsiGetPropertyW(INSTALL_SESSION, L"NAME", buf, &len), ERROR_MORE_DATA);
    EXPECT_EQ(len, 3u);
}

TEST_F(WrapperTest, FormatResolvesPropertiesFieldsAndEscapes) {
    CSession s(INSTALL_SESSION, false);
    EXPECT_EQ(s.Format(L"[INSTALLDIR]bin\\link"), L"/opt/app/bin\\link");
    EXPECT_EQ(s.Format(L"[UNSET]x[\\[]y[\\]]"), L"x[y]");
    EXPECT_EQ(s.Format(L"open [ bracket"), L"open [ bracket");
    CRecord r = CRecord::Create(2);
    r.Field(0).Value(std::wstring(L"Exit code: [1]"));
    r.Field(1).Value(2001);
    s.ProcessMessage(r.MsiHandle());
    EXPECT_EQ(log(), "Exit code: 2001\n");
}

TEST_F(WrapperTest, LogCarriesPrefixAndNeverShowsHiddenValues) {
    CSession s(INSTALL_SESSION, false, L"P: ");
    s.Log(L"dir [INSTALLDIR], secret [SECRET], plain hunter2");
    s.Property(L"TOKEN").Value(L"t0ken-value");
    s.Property(L"VISIBLE").Value(L"shown");
    std::string expected = "P: dir /opt/app/, secret **********, plain **********";
    EXPECT_EQ(lines(log())[0], expected);
    EXPECT_TRUE(contains(debugOutput(), expected + "\n"));
    EXPECT_FALSE(contains(log() + debugOutput(), "hunter2"));
    EXPECT_FALSE(contains(log(), "t0ken-value"));
    EXPECT_TRUE(contains(log(), "PROPERTY CHANGE: TOKEN = '**********'"));
    EXPECT_TRUE(contains(log(), "PROPERTY CHANGE: VISIBLE = 'shown'"));
}

TEST_F(WrapperTest, LongLogTextReachesDebuggerOutputWhole) {
    CSession s(0, false, L"CompareByCustomProperty: ");
    std::wstring text(250, L'a');
    s.Log(text);
    EXPECT_EQ(debugOutput(), "CompareByCustomProperty: " + std::string(250, 'a') + "\n");
    EXPECT_EQ(log(), ""); // no session: the installer call fails
}

TEST_F(WrapperTest, NoClientsGivesEmptyListAndOneErrorText) {
    CInstaller installer(CSession(INSTALL_SESSION, false));
    EXPECT_TRUE(installer.ComponentClients(L"{NOPE}").empty());
    EXPECT_EQ(lines(log()).size(), 2u); // the text and its own line break
    EXPECT_TRUE(contains(log(), "error code: 1607"));
    EXPECT_TRUE(contains(log(), "function:msistd::CInstaller::ComponentClients"));
    EXPECT_TRUE(contains(log(), "line:936"));
}

TEST_F(WrapperTest, ConditionsEvaluate) {
    struct Case {
        const wchar_t* condition;
        int result;
    } cases[] = {
        {L"", MSICONDITION_NONE},
        {L"   ", MSICONDITION_NONE},
        {L"FLAG", MSICONDITION_TRUE},
        {L"UNSET", MSICONDITION_FALSE},
        {L"NOT UNSET", MSICONDITION_TRUE},
        {L"VERSION >= 9", MSICONDITION_TRUE}, // integers compare as numbers
        {L"VERSION < 9", MSICONDITION_FALSE},
        {L"NAME = \"x y\"", MSICONDITION_TRUE},
        {L"NAME <> \"x y\" OR (FLAG AND VERSION = 10)", MSICONDITION_TRUE},
        {L"FLAG and not VERSION", MSICONDITION_FALSE},
        {L"(FLAG", MSICONDITION_ERROR},
        {L"FLAG = ", MSICONDITION_ERROR},
        {L"FLAG FLAG", MSICONDITION_ERROR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsiEvaluateConditionW(INSTALL_SESSION, c.condition), c.result) << to_utf8(c.condition);
}

TEST_F(WrapperTest, UnknownTableGivesNoViewAndAnErrorText) {
    CDatabase db = CSession(INSTALL_SESSION, false).Database();
    ASSERT_NE(db.MsiHandle(), 0u);
    CView v = db.OpenView(L"SELECT `X` FROM `NoSuchTable`");
    EXPECT_EQ(v.MsiHandle(), 0u);
    EXPECT_EQ(lastInstallResult(), ERROR_BAD_QUERY_SYNTAX);
    EXPECT_TRUE(contains(log(), "function:msistd::CDatabase::OpenView"));
}

} // namespace
} // namespace qx::test

namespace qx::test {
namespace {

using namespace qx::win;

class ProcessTest : public InstallerTest {};

TEST_F(ProcessTest, ChildGetsOnlyItsResultChannelAndIsStoppedAtTheTimeLimit) {
    // A descriptor of the parent that is open across exec unless the child is kept from it.
    int fd = ::open((dir / "parent-only").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 40), 40);
    std::wstring line = from_utf8("sh -c \"ls /proc/self/fd > '" + path("fds") + "'\"");
    PROCESS_INFORMATION p;
    ASSERT_TRUE(CreateProcessW(L"/bin/sh", line.data(), false, &p));
    EXPECT_EQ(WaitForSingleObject(p.process, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(p.process, &code)); // ended without reporting a result
    CloseHandle(p.thread);
    CloseHandle(p.process);
    std::vector<std::string> fds = lines(readFile(dir / "fds"));
    EXPECT_EQ(std::count(fds.begin(), fds.end(), "40"), 0);
    EXPECT_EQ(std::count(fds.begin(), fds.end(), "3"), 1); // the result channel
    ::close(40);
    ::close(fd);

    std::wstring sleeper = L"sleep 10";
    ASSERT_TRUE(CreateProcessW(L"/bin/sleep", sleeper.data(), false, &p));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(p.process, 50), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(p.process, 1));
    EXPECT_FALSE(GetExitCodeProcess(p.process, &code));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    CloseHandle(p.process);
}

TEST_F(ProcessTest, ProgramIsStartedOnlyByFullPath) {
    std::wstring line = L"sh -c true";
    PROCESS_INFORMATION p;
    EXPECT_FALSE(CreateProcessW(L"sh", line.data(), false, &p));
}

TEST_F(ProcessTest, HiddenActionDataStaysOutOfTheLog) {
    Session s;
    s.properties = {{"CustomActionData",
                     "<links><entry symlink=\"/secret/place\" target=\"/x\" re_target=\"\"/></links>"},
                    {"MsiHiddenProperties", "CustomActionData"}};
    use(s);
    EXPECT_EQ(module::CreateLinks(INSTALL_SESSION), 0u);
    EXPECT_TRUE(contains(log(), "CreateSymbolicLink20:CreateLinks: **********\n"));
    EXPECT_FALSE(contains(log() + debugOutput(), "<links>"));
}

} // namespace
} // namespace qx::test
