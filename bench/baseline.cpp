// The least any launcher can do: start the same interpreter command line, with
// the same three pipes, flags and list of inherited handles, in its own
// folder, and end. Anything the launcher costs beyond this program is its own
// overhead.
//
// No error handling beyond giving up: the benchmark only runs it where the
// start succeeds.

#include <windows.h>

#include <cwchar>

namespace {

wchar_t own_folder[32768];
wchar_t interpreter[MAX_PATH + 16];
wchar_t command_line[] = L"cmd.exe /d /c start /b .\\kelvane.exe";
alignas(16) unsigned char attribute_list[256];

}  // namespace

int main()
{
    const DWORD length = ::GetModuleFileNameW(nullptr, own_folder, 32768);
    if (length == 0 || length >= 32768) {
        return 1;
    }
    wchar_t* last = std::wcsrchr(own_folder, L'\\');
    if (last == nullptr) {
        return 1;
    }
    *last = L'\0';

    const UINT system_length = ::GetSystemDirectoryW(interpreter, MAX_PATH);
    if (system_length == 0 || system_length >= MAX_PATH) {
        return 1;
    }
    std::wcscat(interpreter, L"\\cmd.exe");

    // Made uninheritable, then the child's ends (read end of input, write ends
    // of output and error) opened to inheritance.
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE error_read = nullptr;
    HANDLE error_write = nullptr;
    constexpr DWORD pipe_size = 4096 + 24;
    if (!::CreatePipe(&input_read, &input_write, nullptr, pipe_size) ||
        !::CreatePipe(&output_read, &output_write, nullptr, pipe_size) ||
        !::CreatePipe(&error_read, &error_write, nullptr, pipe_size)) {
        return 1;
    }
    ::SetHandleInformation(input_read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ::SetHandleInformation(output_write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ::SetHandleInformation(error_write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    // Only the child's ends are inherited.
    HANDLE inherited[3] = {input_read, output_write, error_write};
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_list);
    SIZE_T list_size = sizeof attribute_list;
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size) ||
        !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr)) {
        return 1;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input_read;
    startup.StartupInfo.hStdOutput = output_write;
    startup.StartupInfo.hStdError = error_write;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(
            interpreter, command_line, nullptr, nullptr, TRUE,
            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
            own_folder, &startup.StartupInfo, &created)) {
        return 1;
    }
    ::ExitProcess(0);
}
