// The Windows runner (see runner.h): each run in a job object of its own that
// ends all of its processes when closed and lets none break away; its case
// through an anonymous pipe filled before it starts, its output through an
// overlapped named pipe read as it arrives. A command without cmd syntax is
// started directly, any other by cmd.exe /d /s /c; a command that names one
// file as a whole (spaces, & or ^ in its path) is that program.
#include "runner/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <windows.h>

#include <psapi.h>
#include <winternl.h>

#include "platform/files.h"
#include "platform/list.h"

enum { CHUNK = 65536, TRIES = 10, POLL_MS = 50, DRAIN_MS = 2000, ERRORS_KEPT = 1024 };

// One slot's run.
struct run {
    HANDLE job;      // nullptr where the slot is free
    HANDLE process;  // nullptr where it never started
    HANDLE pipe;     // the read end of its output
    HANDLE event;    // the slot's, set when a read of its output or standard error completes
    OVERLAPPED read;
    HANDLE errors;  // the read end of its standard error
    OVERLAPPED errors_read;
    bool errors_reading;   // a read of it is pending
    size_t kept_size;      // bytes of its standard error kept
    char *kept;            // ERRORS_KEPT bytes: its start; then CHUNK more, read and dropped
    bool reading;          // a read is pending
    bool drained;          // its output is at its end
    bool exited;           // its first process ended
    bool memory_reported;  // the job reported its memory limit
    ending stop;           // why the runner stopped it; EXITED where it did not
    bool by_cmd;           // cmd.exe runs the command
    int restarts;
    unsigned long long serial;  // the completion port's key
    long long begun;            // QueryPerformanceCounter's ticks at its start
    long long ended_at;         // and at its first process's end
    double wall;
    double cpu_seen;        // the most that the polls saw, where the job's
    long long memory_seen;  // accounting is empty (wine)
    long long printed;      // bytes handed out
    char *command;
    wchar_t *dir;  // a direct start's own directory, until it is removed; else nullptr
    char *input;
    size_t size;
    measured failed;  // where failed.how is NOT_STARTED: a start that failed, to be reported
    char *buffer;     // CHUNK bytes
};

// The runner's state: its slots, and what their runs share.
static struct {
    run *runs;
    size_t count;
    limits lim;
    HANDLE port;  // the jobs' notifications
    unsigned long long serials;
    long long frequency;
    wchar_t *search_path;  // ".;" and PATH: where a program is found
    wchar_t shell[MAX_PATH];
    CRITICAL_SECTION guard;  // the jobs, against the console's handler
    bool guarded;
    list<char *> known;  // the commands that started (cmd.exe's 9009 on one later is wine's, not its own)
} state;

static long long ticks()
{
    LARGE_INTEGER now;
    (void)QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static double seconds(long long from, long long to)
{
    return static_cast<double>(to - from) / static_cast<double>(state.frequency);
}

static void *allocate(size_t size)
{
    void *memory = std::calloc(size == 0 ? 1 : size, 1);
    if (memory == nullptr) fail("out of memory");
    return memory;
}

static wchar_t *widen(const char *text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0) return nullptr;
    auto *wide = static_cast<wchar_t *>(allocate(static_cast<size_t>(size) * sizeof(wchar_t)));
    (void)MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size);
    return wide;
}

// The system's message for error, in UTF-8, after what.
static void system_message(char *why, size_t room, const char *what, DWORD error)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text / sizeof *text, nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.'))
        length--;
    text[length] = L'\0';
    char message[512];
    if (length == 0 ||
        WideCharToMultiByte(CP_UTF8, 0, text, -1, message, sizeof message, nullptr, nullptr) == 0)
        (void)std::snprintf(message, sizeof message, "error %lu", static_cast<unsigned long>(error));
    (void)std::snprintf(why, room, "%s: %s", what, message);
}

static bool is_known(const char *command)
{
    return std::any_of(begin(state.known), end(state.known),
                       [&](const char *k) { return std::strcmp(k, command) == 0; });
}

static void remember(const char *command)
{
    if (is_known(command)) return;
    push(state.known, std::strcpy(static_cast<char *>(allocate(std::strlen(command) + 1)), command));
}

// Whether cmd.exe must run command: it has cmd's syntax outside quotes, or a
// % (expanded even inside them), or an unclosed quote.
static bool cmd_syntax(const char *command)
{
    bool quoted = false;
    for (const char *c = command; *c != '\0'; c++) {
        if (*c == '"')
            quoted = !quoted;
        else if (*c == '%' || *c == '\r' || *c == '\n' || (!quoted && std::strchr("&|<>^()", *c) != nullptr))
            return true;
    }
    return quoted;
}

static bool ends_with(const wchar_t *text, const wchar_t *end)
{
    size_t length = std::wcslen(text);
    size_t tail = std::wcslen(end);
    return length >= tail && _wcsicmp(text + length - tail, end) == 0;
}

// The program that command starts, where it is an .exe or .com found as
// typed, in the current directory or on PATH; false where cmd.exe must find
// it (a batch file, a built-in command, one that is missing).
static bool find_program(const wchar_t *command, wchar_t *program)
{
    wchar_t name[MAX_PATH];
    size_t length = 0;
    const wchar_t *c = command;
    bool quoted = *c == L'"';
    if (quoted) c++;
    for (; *c != L'\0' && (quoted ? *c != L'"' : *c != L' ' && *c != L'\t'); c++) {
        if (length + 1 >= MAX_PATH) return false;
        name[length++] = *c;
    }
    name[length] = L'\0';
    if (length == 0) return false;
    DWORD found = SearchPathW(state.search_path, name, L".exe", MAX_PATH, program, nullptr);
    if (found == 0 || found >= MAX_PATH) return false;
    DWORD attributes = GetFileAttributesW(program);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (ends_with(program, L".exe") || ends_with(program, L".com"));
}

// Whether command, as a whole, names a file (spaces, & and ^ included): the
// program to start, then, with its full path in program.
static bool names_a_file(const wchar_t *command, wchar_t *program)
{
    DWORD attributes = GetFileAttributesW(command);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    DWORD length = GetFullPathNameW(command, MAX_PATH, program, nullptr);
    return length > 0 && length < MAX_PATH;
}

static void not_started(run &r, const char *why)
{
    r.failed = measured{};
    r.failed.how = NOT_STARTED;
    (void)std::snprintf(r.failed.why, sizeof r.failed.why, "%s", why);
}

static void close_handle(HANDLE &handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) (void)CloseHandle(handle);
    handle = nullptr;
}

// A job that ends its processes when closed, within the limits, reporting to port.
static HANDLE make_job(unsigned long long serial)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (state.lim.cpu < 1e6) {  // the user time a little past the processor limit; the polls see the rest
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_JOB_TIME;
        info.BasicLimitInformation.PerJobUserTimeLimit.QuadPart =
            static_cast<LONGLONG>((state.lim.cpu + 0.01) * 1e7);
    }
    if (state.lim.memory > 0) {
        info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_JOB_MEMORY;
        info.JobMemoryLimit = static_cast<SIZE_T>(state.lim.memory);
    }
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT notify{reinterpret_cast<PVOID>(serial), state.port};
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
        (state.port != nullptr && !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation,
                                                           &notify, sizeof notify))) {
        (void)CloseHandle(job);
        return nullptr;
    }
    return job;
}

// A pipe for the run's output (what: "out") or standard error ("err"): the
// read end, overlapped, into read_end, kept; the write end for the run.
static bool make_pipe(const run &r, const wchar_t *what, HANDLE &read_end, HANDLE &write_end)
{
    wchar_t name[96];
    (void)_snwprintf(name, sizeof name / sizeof *name, L"\\\\.\\pipe\\raycases-check.%lu.%llu.%ls",
                     GetCurrentProcessId(), r.serial, what);
    name[sizeof name / sizeof *name - 1] = L'\0';
    read_end = CreateNamedPipeW(
        name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, CHUNK, CHUNK, 0, nullptr);
    if (read_end == INVALID_HANDLE_VALUE) {
        read_end = nullptr;
        return false;
    }
    write_end = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return write_end != INVALID_HANDLE_VALUE;
}

// The input pipe, holding the case and its end: the read end for the run.
static bool make_input(const run &r, HANDLE &read_end)
{
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, static_cast<DWORD>(r.size + 4096))) return false;
    DWORD written = 0;
    bool whole =
        r.size == 0 ||
        (WriteFile(write_end, r.input, static_cast<DWORD>(r.size), &written, nullptr) && written == r.size);
    (void)CloseHandle(write_end);
    return whole;
}

// Reads what has arrived of the run's standard error: its start kept, the
// rest dropped; then reads on. At most 256 reads a call, so that a flood of it
// keeps no other run waiting.
static void read_errors(run &r)
{
    for (int reads = 0; r.errors != nullptr && reads < 256; reads++) {
        DWORD got = 0;
        if (r.errors_reading) {
            if (!GetOverlappedResult(r.errors, &r.errors_read, &got, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE) return;
                close_handle(r.errors);  // ERROR_BROKEN_PIPE: every writer has gone
                r.errors_reading = false;
                return;
            }
            if (r.kept_size < ERRORS_KEPT) r.kept_size += got;
        }
        bool keep = r.kept_size < ERRORS_KEPT;
        // The slot's event, shared with the output's reads: a completion of
        // either wakes the runner, which then looks at both (and every
        // POLL_MS in any case).
        r.errors_read = OVERLAPPED{};
        r.errors_read.hEvent = r.event;
        r.errors_reading = true;
        char *to = keep ? r.kept + r.kept_size : r.kept + ERRORS_KEPT;
        DWORD room = keep ? static_cast<DWORD>(ERRORS_KEPT - r.kept_size) : DWORD{CHUNK};
        if (!ReadFile(r.errors, to, room, nullptr, &r.errors_read) && GetLastError() != ERROR_IO_PENDING) {
            close_handle(r.errors);
            r.errors_reading = false;
        }
    }
}

// Stops reading the run's standard error, after what has arrived.
static void end_errors(run &r)
{
    read_errors(r);
    if (r.errors_reading) {
        (void)CancelIoEx(r.errors, &r.errors_read);
        DWORD got = 0;
        if (GetOverlappedResult(r.errors, &r.errors_read, &got, TRUE) && r.kept_size < ERRORS_KEPT)
            r.kept_size += got;
        r.errors_reading = false;
    }
    close_handle(r.errors);
}

static void begin_read(run &r)
{
    (void)ResetEvent(r.event);
    r.read = OVERLAPPED{};
    r.read.hEvent = r.event;
    if (ReadFile(r.pipe, r.buffer, CHUNK, nullptr, &r.read) || GetLastError() == ERROR_IO_PENDING)
        r.reading = true;
    else
        r.drained = true;  // ERROR_BROKEN_PIPE: every writer has gone
}

// CreateProcessW, tried again on wine's ERROR_INTERNAL_ERROR, which it gives
// now and then while many processes start and end.
static bool create(const wchar_t *program, wchar_t *line, const wchar_t *dir, STARTUPINFOEXW &startup,
                   PROCESS_INFORMATION &info)
{
    for (int attempt = 0; attempt < TRIES; attempt++) {
        if (attempt > 0) Sleep(50);
        if (CreateProcessW(program, line, nullptr, nullptr, TRUE,
                           CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, dir,
                           &startup.StartupInfo, &info))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR) return false;
    }
    return false;
}

// Starts the process with only the three handles inherited, suspended, into
// the job, then lets it run; false with the message in why otherwise.
static bool spawn(run &r, const wchar_t *program, wchar_t *line, HANDLE (&handles)[3], char *why, size_t room)
{
    for (HANDLE h : handles) (void)SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SIZE_T size = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto *attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(allocate(size));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                            sizeof handles, nullptr, nullptr);
    EnterCriticalSection(&state.guard);
    bool created = listed && create(program, line, r.dir, startup, info);
    DWORD error = GetLastError();
    if (created && !AssignProcessToJobObject(r.job, info.hProcess)) {
        error = GetLastError();
        (void)TerminateProcess(info.hProcess, 1);
        (void)WaitForSingleObject(info.hProcess, INFINITE);
        close_handle(info.hProcess);
        close_handle(info.hThread);
        system_message(why, room, "cannot put it into a job object", error);
        created = false;
    } else if (!created) {
        system_message(why, room, "cannot start it", error);
    }
    if (created) {
        r.process = info.hProcess;
        r.begun = ticks();
        (void)ResumeThread(info.hThread);
        close_handle(info.hThread);
    }
    LeaveCriticalSection(&state.guard);
    if (listed) DeleteProcThreadAttributeList(attributes);
    std::free(attributes);
    return created;
}

// Whether word is a relative path of something that exists (from the
// current directory, the setter's).
static bool names_something_here(const wchar_t *word)
{
    bool absolute = word[0] == L'\\' || word[0] == L'/' || (word[0] != L'\0' && word[1] == L':');
    return word[0] != L'\0' && !absolute && GetFileAttributesW(word) != INVALID_FILE_ATTRIBUTES;
}

// The command line of a direct start, for a run in a directory of its own:
// each argument after the program's that names something in the current
// directory (sol.py, data\\points.txt) becomes its full path, quoted; the
// rest stays as it was. Arguments are read as the C runtime splits them.
static wchar_t *with_full_paths(const wchar_t *command)
{
    size_t length = std::wcslen(command);
    size_t room = 2 * length + 1;
    auto *line = static_cast<wchar_t *>(allocate(room * sizeof(wchar_t)));
    auto *word = static_cast<wchar_t *>(allocate((length + 1) * sizeof(wchar_t)));
    const wchar_t *c = command;
    // The program's name: to its closing quote, or to white space.
    bool quoted = *c == L'"';
    for (c += quoted ? 1 : 0; *c != L'\0' && (quoted ? *c != L'"' : *c != L' ' && *c != L'\t');) c++;
    if (quoted && *c == L'"') c++;
    size_t used = static_cast<size_t>(c - command);
    std::wmemcpy(line, command, used);
    while (*c != L'\0') {
        const wchar_t *start = c;
        while (*c == L' ' || *c == L'\t') c++;
        std::wmemcpy(line + used, start, static_cast<size_t>(c - start));
        used += static_cast<size_t>(c - start);
        if (*c == L'\0') break;
        start = c;
        size_t w = 0;
        bool in_quotes = false;
        while (*c != L'\0' && (in_quotes || (*c != L' ' && *c != L'\t'))) {
            size_t slashes = 0;
            while (c[slashes] == L'\\') slashes++;
            if (c[slashes] == L'"') {
                for (size_t k = 0; k < slashes / 2; k++) word[w++] = L'\\';
                if (slashes % 2 == 1) {
                    word[w++] = L'"';
                } else if (in_quotes && c[slashes + 1] == L'"') {
                    word[w++] = L'"';  // "" inside quotes: a quote
                    c++;
                } else {
                    in_quotes = !in_quotes;
                }
                c += slashes + 1;
            } else if (slashes > 0) {
                for (size_t k = 0; k < slashes; k++) word[w++] = L'\\';
                c += slashes;
            } else {
                word[w++] = *c++;
            }
        }
        word[w] = L'\0';
        wchar_t full[MAX_PATH];
        DWORD got = names_something_here(word) ? GetFullPathNameW(word, MAX_PATH, full, nullptr) : 0;
        if (got > 0 && got < MAX_PATH && used + got + 3 < room) {
            used += static_cast<size_t>(_snwprintf(line + used, room - used, L"\"%ls\"", full));
        } else {
            std::wmemcpy(line + used, start, static_cast<size_t>(c - start));
            used += static_cast<size_t>(c - start);
        }
    }
    line[used] = L'\0';
    std::free(word);
    return line;
}

// A direct start's own directory, new and empty:
// %TEMP%\\raycases-run-PID-SERIAL, or with -K after it where an earlier
// checker of the same process id left that name behind; nullptr where none
// can be made.
static wchar_t *make_run_directory(unsigned long long serial)
{
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length + 64 >= MAX_PATH) return nullptr;
    auto *dir = static_cast<wchar_t *>(allocate(MAX_PATH * sizeof(wchar_t)));
    int name = _snwprintf(dir, MAX_PATH, L"%lsraycases-run-%lu-%llu", temp,
                          static_cast<unsigned long>(GetCurrentProcessId()), serial);
    for (int k = 0; name > 0 && k < 100; k++) {
        if (k > 0) (void)_snwprintf(dir + name, static_cast<size_t>(MAX_PATH - name), L"-%d", k);
        if (CreateDirectoryW(dir, nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    DWORD error = GetLastError();
    std::free(dir);
    SetLastError(error);
    return nullptr;
}

// Removes dir and all that a run left in it. A link (a junction, a symbolic
// link) is removed itself, never what it points to.
static bool remove_tree(const wchar_t *dir)
{
    wchar_t path[MAX_PATH];
    (void)_snwprintf(path, MAX_PATH, L"%ls\\*", dir);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
            (void)_snwprintf(path, MAX_PATH, L"%ls\\%ls", dir, found.cFileName);
            DWORD kind = found.dwFileAttributes;
            (void)SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            if ((kind & FILE_ATTRIBUTE_DIRECTORY) == 0)
                (void)DeleteFileW(path);
            else if ((kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                (void)RemoveDirectoryW(path);
            else
                (void)remove_tree(path);
        } while (FindNextFileW(search, &found));
        (void)FindClose(search);
    }
    return RemoveDirectoryW(dir) != 0;
}

// Starts the slot's command on its input; a failure waits to be reported.
static void launch(run &r)
{
    r.serial = ++state.serials;
    r.reading = r.drained = r.exited = r.memory_reported = false;
    r.stop = EXITED;
    r.printed = 0;
    r.cpu_seen = 0;
    r.memory_seen = 0;
    r.failed.how = EXITED;
    char why[sizeof r.failed.why];
    wchar_t *command = widen(r.command);
    if (command == nullptr) return not_started(r, "its command is not UTF-8");
    wchar_t program[MAX_PATH];
    wchar_t *line = command;
    if (names_a_file(command, program)) {
        // That program, its name quoted as one argument; a batch file by cmd.exe.
        r.by_cmd = !ends_with(program, L".exe") && !ends_with(program, L".com");
        size_t size = std::wcslen(command) + 32;
        line = static_cast<wchar_t *>(allocate(size * sizeof(wchar_t)));
        (void)_snwprintf(line, size, r.by_cmd ? L"cmd.exe /d /s /c \"\"%ls\"\"" : L"\"%ls\"", command);
        if (r.by_cmd) (void)std::wcscpy(program, state.shell);
    } else {
        r.by_cmd = cmd_syntax(r.command) || !find_program(command, program);
        if (r.by_cmd) {
            size_t size = std::wcslen(command) + 32;
            line = static_cast<wchar_t *>(allocate(size * sizeof(wchar_t)));
            (void)_snwprintf(line, size, L"cmd.exe /d /s /c \"%ls\"", command);
            (void)std::wcscpy(program, state.shell);
        }
    }
    if (!r.by_cmd) {
        // A direct start runs in an empty directory of its own, so that runs
        // side by side share no scratch file; a command for cmd.exe stays in
        // the setter's directory, since cmd can change to any.
        wchar_t *full = with_full_paths(line);
        if (line != command) std::free(line);
        line = full;
        r.dir = make_run_directory(r.serial);
    }
    DWORD dir_error = GetLastError();
    HANDLE handles[3] = {nullptr, nullptr, nullptr};
    r.job = make_job(r.serial);
    bool ready = r.job != nullptr;
    if (!ready) system_message(why, sizeof why, "cannot make a job object for it", GetLastError());
    if (ready && !r.by_cmd && r.dir == nullptr) {
        system_message(why, sizeof why, "cannot make a directory for it", dir_error);
        ready = false;
    }
    r.kept_size = 0;
    if (ready && !(make_input(r, handles[0]) && make_pipe(r, L"out", r.pipe, handles[1]) &&
                   make_pipe(r, L"err", r.errors, handles[2]))) {
        system_message(why, sizeof why, "cannot make a pipe for it", GetLastError());
        ready = false;
    }
    ready = ready && spawn(r, program, line, handles, why, sizeof why);
    for (HANDLE &h : handles) close_handle(h);
    if (line != command) std::free(line);
    std::free(command);
    if (!ready) {
        not_started(r, why);
        close_handle(r.pipe);
        close_handle(r.errors);
        close_handle(r.job);
        r.job = INVALID_HANDLE_VALUE;  // busy until its failure is reported
        return;
    }
    begin_read(r);
    read_errors(r);
}

// Ends every process of the run, for the reason given.
static void stop(run &r, ending why)
{
    if (r.stop == EXITED) r.stop = why;
    (void)TerminateJobObject(r.job, 1);
}

static double job_cpu(const run &r)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION account{};
    double cpu = 0;
    if (QueryInformationJobObject(r.job, JobObjectBasicAccountingInformation, &account, sizeof account,
                                  nullptr))
        cpu = static_cast<double>(account.TotalUserTime.QuadPart + account.TotalKernelTime.QuadPart) / 1e7;
    return cpu > r.cpu_seen ? cpu : r.cpu_seen;
}

static long long job_memory(const run &r)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    long long peak = 0;
    if (QueryInformationJobObject(r.job, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr))
        peak = static_cast<long long>(info.PeakJobMemoryUsed);
    return peak > r.memory_seen ? peak : r.memory_seen;
}

// Where the job counts no memory (wine counts none for a job): its first
// process's peak, the most seen so far.
static void poll_peak_memory(run &r)
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (K32GetProcessMemoryInfo(r.process, &counters, sizeof counters) &&
        static_cast<long long>(counters.PeakPagefileUsage) > r.memory_seen)
        r.memory_seen = static_cast<long long>(counters.PeakPagefileUsage);
}

// Where the job counts nothing (wine counts neither time nor memory for a
// job): its first process's peak memory, and the processor time of the
// threads of all of its processes, as the system lists them now.
static void poll_measures(run &r, const SYSTEM_PROCESS_INFORMATION *processes)
{
    poll_peak_memory(r);
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    if (!QueryInformationJobObject(r.job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) ||
        ids.list.NumberOfProcessIdsInList == 0) {
        ids.list.NumberOfProcessIdsInList = 1;
        ids.list.ProcessIdList[0] = GetProcessId(r.process);
    }
    const ULONG_PTR *id = ids.list.ProcessIdList;
    double cpu = 0;
    for (auto *p = processes; p != nullptr;
         p = p->NextEntryOffset == 0 ? nullptr
                                     : reinterpret_cast<const SYSTEM_PROCESS_INFORMATION *>(
                                           reinterpret_cast<const char *>(p) + p->NextEntryOffset)) {
        auto pid = reinterpret_cast<ULONG_PTR>(p->UniqueProcessId);
        if (std::find(id, id + ids.list.NumberOfProcessIdsInList, pid) ==
            id + ids.list.NumberOfProcessIdsInList)
            continue;
        // Each thread's record begins with its kernel and its user time.
        const auto *times = reinterpret_cast<const LARGE_INTEGER *>(p + 1);
        for (ULONG t = 0; t < p->NumberOfThreads; t++) {
            const LARGE_INTEGER *thread =
                times + t * (sizeof(SYSTEM_THREAD_INFORMATION) / sizeof(LARGE_INTEGER));
            cpu += static_cast<double>(thread[0].QuadPart + thread[1].QuadPart) / 1e7;
        }
    }
    if (cpu > r.cpu_seen) r.cpu_seen = cpu;
}

// The system's list of processes, in memory that the caller frees, where
// some run's job counts no time.
static SYSTEM_PROCESS_INFORMATION *processes_now()
{
    using query = NTSTATUS(WINAPI *)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static auto ask = reinterpret_cast<query>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    static ULONG room = 1 << 18;
    while (ask != nullptr) {
        void *list = allocate(room);
        ULONG size = 0;
        NTSTATUS status = ask(SystemProcessInformation, list, room, &size);
        if (status >= 0) return static_cast<SYSTEM_PROCESS_INFORMATION *>(list);
        std::free(list);
        if (room >= (1U << 26)) return nullptr;
        room *= 2;
    }
    return nullptr;
}

// The run's measures and how it ended; false where it is to run again.
static bool measures_at_end(run &r, measured &m)
{
    DWORD code = 0;
    (void)GetExitCodeProcess(r.process, &code);
    m = measured{};
    m.cpu = job_cpu(r);
    m.wall = r.wall;
    m.memory = job_memory(r);
    m.status = code;
    bool over_time = m.cpu > state.lim.cpu || m.wall > state.lim.wall;
    if (r.stop == EXITED && (code == 0xC0000135 || code == 0xC000007B || code == 0xC0000139)) {
        m.how = NOT_STARTED;
        (void)std::snprintf(m.why, sizeof m.why, "%s (exception 0x%08lX)",
                            code == 0xC0000135 ? "a DLL that it needs is missing"
                            : code == 0xC000007B
                                ? "it or a DLL that it needs is not a program for this system"
                                : "a DLL that it needs lacks a function that it uses",
                            static_cast<unsigned long>(code));
        return true;
    }
    if (r.stop == EXITED && r.by_cmd && code == 9009 && r.printed == 0 && !over_time) {
        if (is_known(r.command) && r.restarts < TRIES) return false;  // wine's, on a later case
        m.how = NOT_STARTED;
        (void)std::snprintf(m.why, sizeof m.why,
                            "cmd.exe finds no such program, command or batch file "
                            "(exit status 9009)");
        return true;
    }
    if (r.by_cmd) remember(r.command);
    // What stopped it, as the job saw it; the verdict is the judge's (judge.cpp).
    m.how = r.stop == OVER_OUTPUT                        ? OVER_OUTPUT
            : r.stop == OVER_TIME                        ? OVER_TIME
            : r.stop == OVER_MEMORY || r.memory_reported ? OVER_MEMORY
            : code >= 0xC0000000                         ? SIGNALED
                                                         : EXITED;
    return true;
}

static void release_run(run &r)
{
    end_errors(r);
    close_handle(r.process);
    close_handle(r.pipe);
    EnterCriticalSection(&state.guard);
    close_handle(r.job);
    LeaveCriticalSection(&state.guard);
    // The job's last processes may hold their files a moment after it ends.
    for (int attempt = 0; r.dir != nullptr && attempt < TRIES && !remove_tree(r.dir); attempt++) Sleep(20);
    std::free(r.dir);
    r.dir = nullptr;
}

// Reads what has arrived on the slot's pipe and hands it out.
static void collect(size_t k, void (*output)(void *, size_t, const char *, size_t), void *context)
{
    run &r = state.runs[k];
    while (r.reading) {
        DWORD got = 0;
        if (!GetOverlappedResult(r.pipe, &r.read, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return;
            r.reading = false;
            r.drained = true;
            return;
        }
        r.reading = false;
        long long room = state.lim.output - r.printed;
        size_t give = static_cast<long long>(got) > room ? static_cast<size_t>(room < 0 ? 0 : room) : got;
        if (give > 0) output(context, k, r.buffer, give);
        r.printed += static_cast<long long>(give);
        if (give < got) stop(r, OVER_OUTPUT);
        begin_read(r);
    }
}

// The job's notifications: a memory limit reached.
static void notifications()
{
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED *overlapped = nullptr;
    while (state.port != nullptr && GetQueuedCompletionStatus(state.port, &message, &key, &overlapped, 0)) {
        if (message != JOB_OBJECT_MSG_JOB_MEMORY_LIMIT && message != JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT)
            continue;
        for (size_t k = 0; k < state.count; k++)
            if (state.runs[k].job != nullptr && state.runs[k].serial == key)
                state.runs[k].memory_reported = true;
    }
}

// The limits, checked at each wake: the clock, the processor, the memory
// where the job does not hold it itself.
static void enforce_limits(run &r, long long now, SYSTEM_PROCESS_INFORMATION *&processes, bool &listed)
{
    if (r.exited || r.stop != EXITED) return;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION account{};
    if (QueryInformationJobObject(r.job, JobObjectBasicAccountingInformation, &account, sizeof account,
                                  nullptr) &&
        account.TotalUserTime.QuadPart + account.TotalKernelTime.QuadPart == 0) {
        if (!listed) processes = processes_now();
        listed = true;
        poll_measures(r, processes);
    }
    if (seconds(r.begun, now) > state.lim.wall || job_cpu(r) > state.lim.cpu)
        stop(r, OVER_TIME);
    else if (r.memory_reported || (state.lim.memory > 0 && job_memory(r) > state.lim.memory))
        stop(r, OVER_MEMORY);
}

// Ctrl+C, Ctrl+Break or the console's closing: every run stopped, then the
// checker ends as Ctrl+C ends a program.
static BOOL WINAPI on_control(DWORD event)
{
    EnterCriticalSection(&state.guard);
    for (size_t k = 0; k < state.count; k++)
        if (state.runs[k].job != nullptr && state.runs[k].job != INVALID_HANDLE_VALUE)
            (void)TerminateJobObject(state.runs[k].job, 1);
    runner_say_stopped(event == CTRL_C_EVENT       ? "Ctrl+C"
                       : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                       : event == CTRL_CLOSE_EVENT ? "the console's closing"
                                                   : "the session's ending");
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void runner_open(size_t slots, const limits &limit)
{
    if (slots > runner_slots()) slots = runner_slots();
    if (slots == 0) slots = 1;
    if (!state.guarded) InitializeCriticalSection(&state.guard);
    state.guarded = true;
    state.lim = limit;
    LARGE_INTEGER f;
    (void)QueryPerformanceFrequency(&f);
    state.frequency = f.QuadPart;
    // No dialog box for a crash or a missing DLL: the solutions inherit this.
    (void)SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    state.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    state.search_path = static_cast<wchar_t *>(allocate((length + 3) * sizeof(wchar_t)));
    (void)std::wcscpy(state.search_path, L".;");
    if (length > 0) (void)GetEnvironmentVariableW(L"PATH", state.search_path + 2, length);
    UINT system = GetSystemDirectoryW(state.shell, MAX_PATH - 16);
    if (system == 0 || system >= MAX_PATH - 16) fail("cannot find the system's directory for cmd.exe");
    (void)std::wcscat(state.shell, L"\\cmd.exe");
    state.runs = static_cast<run *>(allocate(slots * sizeof *state.runs));
    state.count = slots;
    for (size_t k = 0; k < state.count; k++) {
        run &r = state.runs[k];
        r.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        r.buffer = static_cast<char *>(allocate(CHUNK));
        r.kept = static_cast<char *>(allocate(ERRORS_KEPT + CHUNK));
        if (r.event == nullptr) fail("cannot make an event for the solutions' output");
    }
    (void)SetConsoleCtrlHandler(on_control, TRUE);
}

size_t runner_cores()
{
    DWORD cores = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return cores > 0 ? cores : 1;
}

// Each run waits on two handles, its process and its pipe's event.
size_t runner_slots()
{
    return MAXIMUM_WAIT_OBJECTS / 2;
}

void runner_start(size_t slot, const char *command, const char *input, size_t size)
{
    run &r = state.runs[slot];
    std::free(r.command);
    std::free(r.input);
    r.command = std::strcpy(static_cast<char *>(allocate(std::strlen(command) + 1)), command);
    r.input = static_cast<char *>(allocate(size));
    if (size > 0) std::memcpy(r.input, input, size);
    r.size = size;
    r.restarts = 0;
    launch(r);
}

bool runner_busy(size_t slot)
{
    return slot < state.count && state.runs[slot].job != nullptr;
}

// Whether the slot's run is over: its first process ended, its output drained.
static bool finished(run &r, long long now)
{
    if (r.failed.how == NOT_STARTED) return true;
    if (r.exited && !r.drained && seconds(r.ended_at, now) * 1000 > DRAIN_MS) {
        // Something holds its output open past the job's end: give it up.
        (void)CancelIoEx(r.pipe, &r.read);
        DWORD got = 0;
        (void)GetOverlappedResult(r.pipe, &r.read, &got, TRUE);
        r.reading = false;
        r.drained = true;
    }
    return r.exited && r.drained;
}

static DWORD timeout(long long now)
{
    DWORD wait = INFINITE;
    for (size_t k = 0; k < state.count; k++) {
        run &r = state.runs[k];
        if (!runner_busy(k)) continue;
        if (r.failed.how == NOT_STARTED) return 0;
        wait = POLL_MS;
        if (!r.exited && r.stop == EXITED) {
            double left = state.lim.wall - seconds(r.begun, now);
            DWORD ms = left <= 0 ? 0 : static_cast<DWORD>(left * 1000) + 1;
            if (ms < wait) wait = ms;
        }
    }
    return wait;
}

void runner_wait(void (*output)(void *context, size_t slot, const char *bytes, size_t size),
                 void (*ended)(void *context, size_t slot, const measured &m), void *context)
{
    bool any = false;
    for (size_t k = 0; k < state.count; k++) any = any || runner_busy(k);
    for (bool done = !any; !done;) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD waited = 0;
        for (size_t k = 0; k < state.count; k++) {
            run &r = state.runs[k];
            if (!runner_busy(k) || r.failed.how == NOT_STARTED) continue;
            if (!r.exited) handles[waited++] = r.process;
            if (r.reading) handles[waited++] = r.event;
        }
        DWORD wait = timeout(ticks());
        if (waited > 0)
            (void)WaitForMultipleObjects(waited, handles, FALSE, wait);
        else if (wait != INFINITE)
            Sleep(wait);
        notifications();
        long long now = ticks();
        SYSTEM_PROCESS_INFORMATION *processes = nullptr;
        bool listed = false;
        for (size_t k = 0; k < state.count; k++) {
            run &r = state.runs[k];
            if (!runner_busy(k)) continue;
            if (r.failed.how != NOT_STARTED) {
                collect(k, output, context);
                read_errors(r);
                if (!r.exited && WaitForSingleObject(r.process, 0) == WAIT_OBJECT_0) {
                    r.exited = true;
                    r.ended_at = now;
                    r.wall = seconds(r.begun, now);
                    poll_peak_memory(r);
                    (void)TerminateJobObject(r.job, 1);  // what it left behind
                }
                enforce_limits(r, now, processes, listed);
            }
            if (!finished(r, now)) continue;
            measured m = r.failed;
            if (r.failed.how != NOT_STARTED && !measures_at_end(r, m)) {
                release_run(r);
                r.restarts++;
                launch(r);
                continue;
            }
            end_errors(r);
            keep_errors(m, r.kept, r.kept_size);
            release_run(r);
            done = true;
            ended(context, k, m);
        }
        std::free(processes);
    }
}

void runner_close()
{
    if (!state.guarded) return;
    EnterCriticalSection(&state.guard);
    for (size_t k = 0; k < state.count; k++)
        if (state.runs[k].job != nullptr && state.runs[k].job != INVALID_HANDLE_VALUE)
            (void)TerminateJobObject(state.runs[k].job, 1);
    for (size_t k = 0; k < state.count; k++) {
        run &r = state.runs[k];
        if (r.process != nullptr) (void)WaitForSingleObject(r.process, 1000);
        if (r.reading) {
            (void)CancelIoEx(r.pipe, &r.read);
            DWORD got = 0;
            (void)GetOverlappedResult(r.pipe, &r.read, &got, TRUE);
            r.reading = false;
        }
        end_errors(r);
        close_handle(r.process);
        close_handle(r.pipe);
        if (r.job != INVALID_HANDLE_VALUE) close_handle(r.job);
        r.job = nullptr;
        if (r.dir != nullptr) (void)remove_tree(r.dir);
    }
    LeaveCriticalSection(&state.guard);
}
