#include "start_m.hpp"
#include "startup.hpp"
#include "win32_api.hpp"

#include <span>

int main(int argc, char** argv)
{
    const int status = launcher::run_entry(
        &launcher::StartM::main, std::span<char* const>(argv, argc), launcher::system_api());
    // Ends at once: nothing is flushed, waited for or torn down, and the
    // handles the start left open are closed by the system.
    ::ExitProcess(static_cast<UINT>(status));
}
