#include "interpreter_start.hpp"

#include "call_trace.hpp"
#include "failure.hpp"
#include "system_error.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace launcher {
namespace {

constexpr std::wstring_view start_frame = L"InterpreterStart.start";
constexpr std::wstring_view pipe_frame = L"InterpreterStart.makePipe";
constexpr std::wstring_view process_frame = L"InterpreterStart.createProcess";
constexpr std::wstring_view handle_list_frame = L"InterpreterStart.makeHandleList";
constexpr std::wstring_view create_pipe_call = L"CreatePipe";
constexpr std::wstring_view create_process_call = L"CreateProcess";
constexpr std::wstring_view initialize_list_call = L"InitializeProcThreadAttributeList";
constexpr std::wstring_view update_list_call = L"UpdateProcThreadAttribute";
constexpr std::wstring_view interpreter_file = L"\\cmd.exe";
constexpr DWORD pipe_size = 4096 + 24;

// Keeps the launcher's own standard handles out of the child for the length
// of a start and puts their inheritance flags back when it ends, whichever
// way it ends.
class InheritanceHold {
public:
    explicit InheritanceHold(Win32Api& api) : api_(api)
    {
        constexpr std::array<DWORD, 3> which{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (std::size_t i = 0; i < which.size(); ++i) {
            handles_[i] = api_.GetStdHandle(which[i]);
        }
        for (std::size_t i = 0; i < handles_.size(); ++i) {
            DWORD flags = 0;
            if (handles_[i] == INVALID_HANDLE_VALUE ||
                api_.GetHandleInformation(handles_[i], &flags) == FALSE ||
                (flags & HANDLE_FLAG_INHERIT) == 0) {
                continue;
            }
            inheritable_[i] = true;
            // Should it fail, the child inherits one handle too many; the
            // start itself is not harmed, so it goes on.
            static_cast<void>(api_.SetHandleInformation(handles_[i], HANDLE_FLAG_INHERIT, 0));
        }
    }
    InheritanceHold(const InheritanceHold&) = delete;
    InheritanceHold& operator=(const InheritanceHold&) = delete;
    InheritanceHold(InheritanceHold&&) = delete;
    InheritanceHold& operator=(InheritanceHold&&) = delete;

    ~InheritanceHold()
    {
        // Error, output, input: the reverse of the order they were taken in.
        for (std::size_t i = handles_.size(); i-- > 0;) {
            if (handles_[i] == INVALID_HANDLE_VALUE) {
                continue;
            }
            // Nothing can be done about a failure here; the start is over.
            static_cast<void>(api_.SetHandleInformation(handles_[i], HANDLE_FLAG_INHERIT,
                                                        inheritable_[i] ? HANDLE_FLAG_INHERIT : 0));
        }
    }

private:
    Win32Api& api_;
    std::array<HANDLE, 3> handles_{};
    std::array<bool, 3> inheritable_{};
};

// One anonymous pipe. Members are destroyed in reverse order, so on a failure
// the child's end closes before the launcher's.
struct Pipe {
    explicit Pipe(Win32Api& api) noexcept : launcher_end(api), child_end(api) {}
    PipeEnd launcher_end;
    PipeEnd child_end;
};

// The three pipes, closed error first, then output, then input.
struct Pipes {
    explicit Pipes(Win32Api& api) noexcept : input(api), output(api), error(api) {}
    Pipe input;
    Pipe output;
    Pipe error;
};

[[nodiscard]] std::wstring command_line_of(std::span<const std::wstring_view> arguments)
{
    // No argument holds a space or a tab, so none is quoted.
    std::wstring line;
    for (const std::wstring_view argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        line += argument;
    }
    return line;
}

// The failure of a system call: the error number must already have been read.
[[nodiscard]] std::shared_ptr<const Failure> system_call_failure(Win32Api& api,
                                                                 std::wstring_view call,
                                                                 DWORD error)
{
    return std::make_shared<const Failure>(
        Failure::raised_here(FailureKind::input_output, system_error_message(api, call, error)));
}

// The failure of the system call that has just failed. Nothing may come
// between that call and this one: the error number is read first.
[[nodiscard]] std::shared_ptr<const Failure> last_call_failure(Win32Api& api,
                                                               std::wstring_view call)
{
    const DWORD error = api.GetLastError();
    return system_call_failure(api, call, error);
}

// Makes one pipe; `child_reads` says which end is the child's.
void make_pipe(Win32Api& api, Pipe& pipe, bool child_reads, std::shared_ptr<const Failure>& failure)
{
    const CallFrame frame(pipe_frame);
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (api.CreatePipe(&read_end, &write_end, nullptr, pipe_size) == FALSE) {
        failure = last_call_failure(api, create_pipe_call);
        return;
    }
    PipeEnd read_owner(api, read_end);
    PipeEnd write_owner(api, write_end);
    pipe.child_end = std::move(child_reads ? read_owner : write_owner);
    pipe.launcher_end = std::move(child_reads ? write_owner : read_owner);
    // Should it fail, the child starts with that stream closed; that is the
    // interpreter's to live with, not a reason to fail the start.
    static_cast<void>(
        api.SetHandleInformation(pipe.child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
}

// The one attribute of the start: the list of handles that the interpreter
// inherits. Without it, every inheritable handle the launcher holds goes to
// the interpreter and on to the companion, not only the three pipe ends: a
// caller's captured output or any other handle it lent the launcher would
// then stay open for as long as the companion runs.
class InheritedHandles {
public:
    explicit InheritedHandles(Win32Api& api) noexcept : api_(api) {}
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    // The list keeps the address of the handles: neither may move.
    InheritedHandles(InheritedHandles&&) = delete;
    InheritedHandles& operator=(InheritedHandles&&) = delete;
    ~InheritedHandles()
    {
        if (initialised_) {
            api_.DeleteProcThreadAttributeList(list());
        }
    }

    // Makes the list of the child's three ends; returns the failure of the
    // call that could not, or null.
    [[nodiscard]] std::shared_ptr<const Failure> make(const Pipes& pipes);

    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const noexcept
    {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    }

private:
    Win32Api& api_;
    std::array<HANDLE, 3> handles_{};
    // operator new aligns for any fundamental type, as the list needs.
    std::unique_ptr<std::byte[]> storage_;
    bool initialised_ = false;
};

std::shared_ptr<const Failure> InheritedHandles::make(const Pipes& pipes)
{
    const CallFrame frame(handle_list_frame);
    handles_ = {pipes.input.child_end.get(), pipes.output.child_end.get(),
                pipes.error.child_end.get()};
    constexpr DWORD attribute_count = 1;
    SIZE_T size = 0;
    // Asked without a list, the call tells the size it needs and fails with
    // ERROR_INSUFFICIENT_BUFFER as documented; only another error is one.
    if (api_.InitializeProcThreadAttributeList(nullptr, attribute_count, 0, &size) == FALSE) {
        const DWORD error = api_.GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            return system_call_failure(api_, initialize_list_call, error);
        }
    }
    storage_ = std::make_unique<std::byte[]>(size);
    if (api_.InitializeProcThreadAttributeList(list(), attribute_count, 0, &size) == FALSE) {
        return last_call_failure(api_, initialize_list_call);
    }
    initialised_ = true;
    if (api_.UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       handles_.data(), sizeof handles_, nullptr,
                                       nullptr) == FALSE) {
        return last_call_failure(api_, update_list_call);
    }
    return nullptr;
}

// The interpreter is taken from the system directory by its full path, never
// found by a search that would look in the launcher's folder or the caller's
// current directory first. Returns an empty text when the directory is unknown.
[[nodiscard]] std::wstring interpreter_path(Win32Api& api)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = api.GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.assign(length, L'\0');
    }
    path += interpreter_file;
    return path;
}

[[nodiscard]] std::shared_ptr<const Failure> create_process(Win32Api& api, const Pipes& pipes,
                                                            const InheritedHandles& inherited,
                                                            std::wstring command_line,
                                                            const std::wstring& folder,
                                                            StartedProcess& started)
{
    const CallFrame frame(process_frame);
    // The child's ends are new pipes, never the launcher's own standard
    // handles, so the interpreter never needs a console window.
    static_cast<void>(api.GetConsoleWindow());
    const DWORD creation_flags =
        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;

    const std::wstring application = interpreter_path(api);
    if (application.empty()) {
        return last_call_failure(api, create_process_call);
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = pipes.input.child_end.get();
    startup.StartupInfo.hStdOutput = pipes.output.child_end.get();
    startup.StartupInfo.hStdError = pipes.error.child_end.get();
    startup.lpAttributeList = inherited.list();
    PROCESS_INFORMATION created{};
    if (api.CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                           creation_flags, nullptr, folder.c_str(), &startup.StartupInfo,
                           &created) == FALSE) {
        return last_call_failure(api, create_process_call);
    }
    KernelHandle thread(api, created.hThread);
    started.process = KernelHandle(api, created.hProcess);
    thread.reset();
    return nullptr;
}

}  // namespace

void StartedProcess::keep_until_exit() && noexcept
{
    static_cast<void>(process.release());
    static_cast<void>(input.release());
    static_cast<void>(output.release());
    static_cast<void>(error.release());
}

StartedProcess start_interpreter(Win32Api& api, std::span<const std::wstring_view> arguments,
                                 std::wstring_view folder)
{
    const CallFrame frame(start_frame);
    std::wstring command_line = command_line_of(arguments);
    std::wstring folder_copy(folder);

    std::shared_ptr<const Failure> failure;
    StartedProcess started{KernelHandle(api), PipeEnd(api), PipeEnd(api), PipeEnd(api)};
    {
        // Declared first, so the flags are put back after the pipes are closed.
        const InheritanceHold hold(api);
        {
            Pipes pipes(api);
            make_pipe(api, pipes.input, true, failure);
            if (!failure) {
                make_pipe(api, pipes.output, false, failure);
            }
            if (!failure) {
                make_pipe(api, pipes.error, false, failure);
            }
            if (!failure) {
                // Gone before the child's ends are closed: it names them.
                InheritedHandles inherited(api);
                failure = inherited.make(pipes);
                if (!failure) {
                    failure = create_process(api, pipes, inherited, std::move(command_line),
                                             folder_copy, started);
                }
            }
            if (!failure) {
                pipes.error.child_end.reset();
                pipes.output.child_end.reset();
                pipes.input.child_end.reset();
                started.input = std::move(pipes.input.launcher_end);
                started.output = std::move(pipes.output.launcher_end);
                started.error = std::move(pipes.error.launcher_end);
            }
        }
    }
    if (failure) {
        std::wstring message = L"Cannot run program \"";
        message += arguments.empty() ? std::wstring_view{} : arguments.front();
        message += L"\" (in directory \"";
        message += folder_copy;
        message += L"\"): ";
        message += *failure->message();
        throw Failure::raised_here(FailureKind::input_output, std::move(message),
                                   std::move(failure));
    }
    return started;
}

}  // namespace launcher
