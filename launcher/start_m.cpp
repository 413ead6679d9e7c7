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
// file goes into it. "/d" keeps the user's AutoRun commands from running
// first (one that changes directory would lose the companion). ".\" lets the
// interpreter look in its current directory, the own folder, and nowhere
// else: a bare name would be searched along PATH when the companion is
// missing, and whether the current directory is searched at all depends on
// the machine's settings.
constexpr std::array<std::wstring_view, 6> launch_arguments{L"cmd.exe", L"/d", L"/c",
                                                            L"start",   L"/b", L".\\kelvane.exe"};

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
