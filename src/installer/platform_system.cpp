// System calls of the platform layer over POSIX: error codes and texts, the debugger output, the file
// calls (links report themselves as links), the module file name and the child process that runs a
// library entry point, whose 32-bit result comes back through a pipe.
#include "installer/platform.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "utilib/finite_numbers.hpp"

extern char** environ;

namespace qx::win {

namespace {

thread_local DWORD lastError = 0;

// Names of the environment entries through which a child gets its command line and its result channel.
constexpr const char* COMMAND_LINE_ENV = "QX_PROCESS_COMMAND_LINE";
constexpr const char* RESULT_FD_ENV = "QX_PROCESS_RESULT_FD";
constexpr int RESULT_FD = 3;

DWORD fromErrno(int e) {
    switch (e) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_POSIX_BASE | static_cast<DWORD>(e);
    }
}

bool failWith(int e) {
    lastError = fromErrno(e);
    return false;
}

// A path of the installer's tables uses backslashes; the file system here separates with slashes.
std::string nativePath(const wchar_t* path) {
    std::string p = to_utf8(path ? path : L"");
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

struct Process {
    pid_t pid = -1;
    int result = -1; // read end of the result pipe
    bool reaped = false;
};
int threadDummy = 0; // the child's thread handle stands for nothing but must not be null

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Command-line splitting of the runner: blanks and tabs separate, a double quote starts or ends a group
// in which blanks are kept; the quotes themselves are dropped.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool inQuotes = false, any = false;
    for (char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

} // namespace

std::string to_utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring from_utf8(const std::string& text) {
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 4;
        if (extra == 4 || i + extra >= text.size() + (extra == 0)) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        std::uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        out += ok ? static_cast<wchar_t>(c) : L'\xFFFD';
        i += ok ? extra + 1 : 1;
    }
    return out;
}

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD code) {
    lastError = code;
}

std::wstring systemErrorText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return L"The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
        return L"No such file or directory.";
    case ERROR_PATH_NOT_FOUND:
        return L"A part of the path is not a directory.";
    case ERROR_ACCESS_DENIED:
        return L"Permission denied.";
    case ERROR_INVALID_HANDLE:
        return L"The handle is not valid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return L"Not enough memory.";
    case ERROR_INVALID_PARAMETER:
        return L"A parameter is not valid.";
    case ERROR_DIR_NOT_EMPTY:
        return L"The directory is not empty.";
    case ERROR_ALREADY_EXISTS:
        return L"The file already exists.";
    case ERROR_MORE_DATA:
        return L"More data is available.";
    case ERROR_NO_MORE_ITEMS:
        return L"No more data is available.";
    case ERROR_DIRECTORY:
        return L"The name is not a directory.";
    case ERROR_UNKNOWN_PRODUCT:
        return L"The product is not installed.";
    case ERROR_UNKNOWN_COMPONENT:
        return L"The component is not registered.";
    case ERROR_BAD_QUERY_SYNTAX:
        return L"The query is not valid or names an unknown table or column.";
    case ERROR_FUNCTION_FAILED:
        return L"The function failed.";
    default:
        break;
    }
    if ((code & ERROR_POSIX_BASE) != 0 && (code & ~ERROR_POSIX_BASE) < 4096) {
        char buf[256];
        const char* msg = ::strerror_r(static_cast<int>(code & ~ERROR_POSIX_BASE), buf, sizeof buf);
        return from_utf8(std::string(msg) + ".");
    }
    return {};
}

void OutputDebugStringW(const wchar_t* text) {
    const char* path = std::getenv(DEBUG_OUTPUT_ENV);
    if (!path || !*path || !text) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string s = to_utf8(text);
    writeAll(fd, s.data(), s.size());
    ::close(fd);
}

DWORD GetFileAttributesW(const wchar_t* path) {
    std::string p = nativePath(path);
    struct stat st {};
    if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
        failWith(p.empty() ? ENOENT : errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to a directory is a directory link; a dangling one is a plain link.
        struct stat target {};
        bool dir = ::stat(p.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (dir ? FILE_ATTRIBUTE_DIRECTORY : 0);
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

bool CreateDirectoryW(const wchar_t* path) {
    if (::mkdir(nativePath(path).c_str(), 0777) != 0) return failWith(errno);
    lastError = 0;
    return true;
}

bool RemoveDirectoryW(const wchar_t* path) {
    std::string p = nativePath(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return failWith(errno);
    // Removing a directory link removes the link, never what it points at.
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(p.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            lastError = ERROR_DIRECTORY;
            return false;
        }
        if (::unlink(p.c_str()) != 0) return failWith(errno);
    } else if (::rmdir(p.c_str()) != 0) {
        return failWith(errno);
    }
    lastError = 0;
    return true;
}

bool DeleteFileW(const wchar_t* path) {
    std::string p = nativePath(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return failWith(errno);
    if (S_ISDIR(st.st_mode)) return failWith(EACCES);
    if (::unlink(p.c_str()) != 0) return failWith(errno);
    lastError = 0;
    return true;
}

namespace {
bool createSymbolicLink(const wchar_t* link, const wchar_t* target, DWORD /*flags*/) {
    // Links here are untyped; the directory flag only matters to systems that type their links.
    std::string l = nativePath(link);
    while (l.size() > 1 && l.back() == '/')
        l.pop_back();
    if (::symlink(nativePath(target).c_str(), l.c_str()) != 0) return failWith(errno);
    lastError = 0;
    return true;
}
int systemModule = 0;
} // namespace

void* GetModuleHandleW(const wchar_t* name) {
    return name && std::wstring(name) == L"kernel32.dll" ? &systemModule : nullptr;
}

void* GetProcAddress(void* module, const char* name) {
    if (module != &systemModule || !name || std::strcmp(name, "CreateSymbolicLinkW") != 0) return nullptr;
    return reinterpret_cast<void*>(&createSymbolicLink);
}

void* moduleHandleOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

DWORD GetModuleFileNameW(void* module, wchar_t* buffer, DWORD size) {
    Dl_info info{};
    if (!module || !buffer || size == 0 || ::dladdr(module, &info) == 0 || !info.dli_fname) {
        lastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    std::string name = info.dli_fname;
    if (char* real = ::realpath(info.dli_fname, nullptr)) {
        name = real;
        std::free(real);
    }
    std::wstring w = from_utf8(name);
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(w.size(), size - 1));
    w.copy(buffer, n);
    buffer[n] = L'\0';
    return n;
}

std::wstring systemProgramPath(const std::wstring& name) {
    // The layer's system programs live next to the layer itself.
    wchar_t buf[4096];
    DWORD n =
        GetModuleFileNameW(moduleHandleOf(reinterpret_cast<const void*>(&systemProgramPath)), buf, 4096);
    std::wstring self(buf, n);
    std::size_t slash = self.rfind(L'/');
    if (n == 0 || slash == std::wstring::npos) return {};
    return self.substr(0, slash + 1) + name;
}

bool CreateProcessW(const wchar_t* application, wchar_t* commandLine, bool inheritHandles,
                    PROCESS_INFORMATION* info) {
    if (!application || !commandLine || !info || application[0] != L'/') return failWith(EINVAL);
    std::string app = to_utf8(application);
    std::string line = to_utf8(commandLine);
    std::vector<std::string> args = splitCommandLine(line);
    if (args.empty()) return failWith(EINVAL);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failWith(errno);

    // Everything the child needs is built before fork: after it only async-signal-safe calls are made.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, COMMAND_LINE_ENV, std::strlen(COMMAND_LINE_ENV)) == 0) continue;
        if (std::strncmp(*e, RESULT_FD_ENV, std::strlen(RESULT_FD_ENV)) == 0) continue;
        env.emplace_back(*e);
    }
    env.push_back(std::string(COMMAND_LINE_ENV) + "=" + line);
    env.push_back(std::string(RESULT_FD_ENV) + "=" + std::to_string(RESULT_FD));
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return failWith(e);
    }
    if (pid == 0) {
        if (fds[1] == RESULT_FD) {
            ::fcntl(RESULT_FD, F_SETFD, 0);
        } else if (::dup2(fds[1], RESULT_FD) < 0) {
            ::_exit(127);
        }
        if (!inheritHandles) ::syscall(SYS_close_range, RESULT_FD + 1, ~0U, 0);
        ::execve(app.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    auto* p = new Process{pid, fds[0], false};
    info->process = p;
    info->thread = &threadDummy;
    lastError = 0;
    return true;
}

DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) {
    auto* p = static_cast<Process*>(process);
    if (!p) return WAIT_FAILED;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!p->reaped) {
        int status = 0;
        pid_t r = ::waitpid(p->pid, &status, WNOHANG);
        if (r == p->pid || (r < 0 && errno != EINTR)) {
            p->reaped = true;
            break;
        }
        if (milliseconds != 0xFFFFFFFF && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WAIT_OBJECT_0;
}

bool TerminateProcess(HANDLE process, UINT /*code*/) {
    auto* p = static_cast<Process*>(process);
    if (!p || p->reaped) return false;
    if (::kill(p->pid, SIGKILL) != 0) return failWith(errno);
    int status = 0;
    while (::waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
    }
    p->reaped = true;
    return true;
}

bool GetExitCodeProcess(HANDLE process, DWORD* code) {
    auto* p = static_cast<Process*>(process);
    if (!p || !code) return failWith(EINVAL);
    if (!p->reaped) {
        *code = 259; // still active
        return true;
    }
    unsigned char bytes[4];
    std::size_t got = 0;
    struct pollfd pfd {
        p->result, POLLIN, 0
    };
    while (got < 4 && ::poll(&pfd, 1, 0) > 0) {
        ssize_t n = ::read(p->result, bytes + got, 4 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != 4) return failWith(EPIPE);
    *code = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
            static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
    return true;
}

bool CloseHandle(HANDLE h) {
    if (h == &threadDummy) return true;
    auto* p = static_cast<Process*>(h);
    if (!p) return false;
    if (!p->reaped) {
        // An abandoned child is not waited for, but it must not stay a zombie either.
        TerminateProcess(p, 1);
    }
    ::close(p->result);
    delete p;
    return true;
}

const wchar_t* GetCommandLineW() {
    static std::wstring line;
    if (const char* given = std::getenv(COMMAND_LINE_ENV)) {
        line = from_utf8(given);
        return line.c_str();
    }
    // Started without a command line of its own: rebuild it from the arguments.
    std::string text;
    if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
        std::string arg;
        int c;
        bool first = true;
        auto flush = [&] {
            if (!first) text += ' ';
            first = false;
            text += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
            arg.clear();
        };
        while ((c = std::fgetc(f)) != EOF) {
            if (c == 0)
                flush();
            else
                arg += static_cast<char>(c);
        }
        std::fclose(f);
    }
    line = from_utf8(text);
    return line.c_str();
}

void ExitProcess(UINT code) {
    // The runner names the descriptor of the result pipe; anything that is no descriptor gets nothing.
    const char* fd = std::getenv(RESULT_FD_ENV);
    const qx::number_reading r =
        qx::count_reading(fd ? fd : "", qx::number_domain::count(0).at_most(INT_MAX), RESULT_FD_ENV);
    if (r.in_domain()) {
        const int n = static_cast<int>(r.value);
        unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                                  static_cast<unsigned char>(code >> 16),
                                  static_cast<unsigned char>(code >> 24)};
        writeAll(n, reinterpret_cast<const char*>(bytes), 4);
    }
    std::fflush(nullptr);
    ::_exit(static_cast<int>(code & 0xFF));
}

} // namespace qx::win
