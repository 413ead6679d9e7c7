#include "start_m.hpp"

#include "call_trace.hpp"
#include "failure.hpp"
#include "failure_report.hpp"
#include "interpreter_start.hpp"
#include "own_folder.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {
namespace {

constexpr std::wstring_view main_frame = L"StartM.main";

// Fixed in the program: nothing of the command line, the environment or a
// file goes into it.
constexpr std::array<std::wstring_view, 5> launch_arguments{L"cmd.exe", L"/c", L"start", L"/b",
                                                            L"kelvane.exe"};

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): see the declaration.
int StartM::main([[maybe_unused]] std::span<char* const> args, Win32Api& api, ErrorStream& errors)
{
    const CallFrame frame(main_frame);
    try {
        const std::optional<std::wstring> path = executable_path(api);
        std::optional<std::wstring> folder;
        if (path) {
            folder = folder_of(normalize_path(*path));
        }
        if (!folder) {
            throw Failure::raised_here(FailureKind::missing_value);
        }
        // The interpreter and the pipes run on after the launcher has ended;
        // nothing here waits for them or uses them.
        start_interpreter(api, launch_arguments, *folder).keep_until_exit();
        return status_started;
    } catch (const Failure& failure) {
        if (!is_ordinary(failure.kind())) {
            throw;
        }
        write_failure_report(errors, failure);
    }
    return status_reported;
}

}  // namespace launcher
