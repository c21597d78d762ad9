// fwupgrade.exe as a user runs it on Windows: the demo card upgraded
// unattended, its events, its exit statuses (a COM port that cannot be
// opened among them); what the build cannot do yet refused with a reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built fwupgrade.exe as a separate process and judges it by its exit status, its
// captured output and the event file it writes. Each test gets its own scratch directory from the
// fixture and passes it to run_program, which sends both output streams to a file there, waits for
// the process to end and returns status and text. The checks are substring searches, so they prove
// that a message is present, not where it stands among the others.
std::wstring wide(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    // UTF-8 never needs fewer bytes than UTF-16 needs units, so a buffer of s.size() is enough: a
    // two-byte "é" fills one unit and the resize drops the other. Empty or failed input returns 0
    // and gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                      static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return w;
}

struct Result {
    // Stays at this value when the process cannot be started, so it matches no status a test
    // expects.
    DWORD status = 0xFFFFFFFF;
    std::string out; // standard output and standard error, in one file
};

// Runs the built program with args, in the source tree (for samples/).
Result run_program(const std::string& args, const fs::path& dir) {
    const fs::path out = dir / "out.txt";
    // TRUE makes the file handle inheritable; together with the inherit flag given to
    // CreateProcessW it lets the child write to it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // CREATE_ALWAYS empties the file on each call, so several runs in one directory each read back
    // only their own output.
    HANDLE h = CreateFileW(out.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Both streams share one handle and so one file position: they follow each other in the file
    // instead of overwriting.
    si.hStdOutput = h;
    si.hStdError = h;
    const fs::path exe = fs::path(FW_BUILD_DIR) / "fwupgrade.exe";
    // The quotes keep an exe path with spaces in one piece; args stays unquoted so that the child
    // splits it at its spaces.
    std::wstring cmd = L"\"" + exe.wstring() + L"\" " + wide(args);
    PROCESS_INFORMATION pi{};
    const std::wstring cwd = fs::path(FW_SOURCE_DIR).wstring();
    Result r;
    // CreateProcessW may write into its command line, hence the mutable buffer. The working
    // directory is what makes FILE=samples/... resolve.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si,
                        &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        CloseHandle(h);
        return r;
    }
    // If the two minutes run out, the status read next is STILL_ACTIVE (259), which fails every
    // status check here.
    WaitForSingleObject(pi.hProcess, 120000);
    GetExitCodeProcess(pi.hProcess, &r.status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(h);
    std::ifstream f(out, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    r.out = s.str();
    return r;
}

struct Program : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // Process id and test name together keep parallel runs of the suite, and tests within one,
        // out of each other's files.
        dir = fs::temp_directory_path() /
              ("fwupgrade_win_" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error_code remove_all reports failure without throwing, so a leftover file does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(Program, TheDemoCardIsUpgradedUnattendedWithItsEvents) {
    const fs::path json = dir / "events.json";
    const Result r = run_program("--sim --sim-speed=max --batch --json=" + json.string() +
                                     " TYPE=2 FILE=samples/RCFW.S37",
                                 dir);
    EXPECT_EQ(r.status, 0u) << r.out;
    const std::string events = slurp(json);
    EXPECT_NE(events.find("\"event\":\"attach\",\"port\":\"sim\",\"ati3\":\"V1.00\""),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("\"event\":\"identify\",\"port\":\"sim\",\"ati3\":\"V2.10\""),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("\"result\":\"success\""), std::string::npos);
    EXPECT_NE(events.find("{\"v\":1,\"t\":"), std::string::npos);
    // One LF a line, as on Linux: no CR from the C library's text mode.
    EXPECT_EQ(events.find('\r'), std::string::npos);
    EXPECT_EQ(events.back(), '\n');
    EXPECT_NE(r.out.find("sim: success (exit 0): UPGRADE SUCCESSFUL!!"), std::string::npos)
        << r.out;
}

TEST_F(Program, ExitStatusesAreTheLinuxOnes) {
    struct Case {
        std::string args;
        DWORD status;
        std::string said;
    };
    const Case cases[] = {
        {"--sim --sim-speed=max --batch --sim-fault=wrong-chip TYPE=2 FILE=samples/RCFW.S37", 5,
         "Wrong IC"},
        {"--sim --sim-speed=max --batch TYPE=2 FILE=samples/NOSUCH.S37", 2,
         "NOSUCH.S37: File open error"},
        {"--sim --batch FILE=samples/RCFW.S37", 2, "--batch needs TYPE="},
        {"--sim --batch TPYE=2", 2, "unknown word TPYE=2"},
        {"--sim --no-such-option", 2, "see --help"},
        // The suite's wine prefix maps no COM name: COM1 (the default of
        // COM=1) cannot be opened, and says so with the port's status.
        {"--batch COM=1 TYPE=2 FILE=samples/RCFW.S37", 3, "COM1: "},
        {"--batch --device=COM7 TYPE=2 FILE=samples/RCFW.S37", 3, "COM7: "},
        {"--list-ports", 2, "does not list, probe, run several ports or a station yet"},
        {"--batch --station --device=COM7 TYPE=2 FILE=samples/RCFW.S37", 2, "or a station yet"},
        {"--history", 2, "keeps no history of passes yet"},
        {"--sim --batch --skip-current TYPE=2 FILE=samples/RCFW.S37", 2,
         "keeps no history of passes yet"},
    };
    for (const Case& c : cases) {
        const Result r = run_program(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        // The status alone cannot tell the many refusals with 2 apart; the text shows that the
        // intended one was hit.
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(Program, VersionAndHelp) {
    const Result v = run_program("--version", dir);
    EXPECT_EQ(v.status, 0u);
    // rfind from position 0 can match only at the start, so the output must begin with the name.
    EXPECT_EQ(v.out.rfind("fwupgrade ", 0), 0u) << v.out;
    const Result h = run_program("--help", dir);
    EXPECT_EQ(h.status, 0u);
    EXPECT_NE(h.out.find("Exit status:"), std::string::npos) << h.out;
}

} // namespace
