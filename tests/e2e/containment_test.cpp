// What the launcher hands on: no handle of its caller's may reach the
// companion.

#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace e2e {
namespace {

// Once the launcher and its interpreter have ended, nothing else may hold a
// writing end, so end of file follows within a moment. A companion that held
// one would keep it until it is released (the test releases it only after
// this wait), so any bound well short of its lifetime tells the two apart.
constexpr DWORD end_of_file_timeout_ms = 5'000;

// A caller that captures the launcher's output reads until end of file, and a
// caller with more inheritable handles (a build tool's log pipe, say) waits
// for those as well. Both must end with the launcher, not with the companion.
class CapturingCaller : public WithInterpreter {};

TEST_F(CapturingCaller, PipesEndWithTheLauncherWhileTheCompanionRuns)
{
    const std::wstring folder = install(L"captured");
    std::optional<CallerPipe> output = make_caller_pipe();
    std::optional<CallerPipe> inherited = make_caller_pipe();
    ASSERT_TRUE(output && inherited) << "cannot make the caller's pipes";

    // Our writing ends go to the launcher and are closed here once it has
    // started; from then on only the launcher and what it hands them on to
    // hold them.
    Streams streams;
    streams.output = std::move(output->write_end);
    streams.inherited = std::move(inherited->write_end);
    const Start run = start(folder, std::move(streams));
    ASSERT_TRUE(run.launcher.ended) << "the launcher did not end in time";
    EXPECT_EQ(run.launcher.exit_code, 0u);
    EXPECT_EQ(run.launcher.standard_error, "");
    // Waiting for the record first makes sure that the companion is up, and
    // so would be holding whatever it was handed, while the pipes are read.
    ASSERT_TRUE(run.record) << "the companion did not come up";
    ASSERT_NE(run.companion, nullptr);
    ASSERT_TRUE(run.companion->found()) << "the companion's process cannot be opened";

    const Drained captured =
        drain_until_end_of_file(output->read_end.get(), end_of_file_timeout_ms);
    const Drained other =
        drain_until_end_of_file(inherited->read_end.get(), end_of_file_timeout_ms);
    EXPECT_TRUE(captured.end_of_file)
        << "the launcher's standard output is still open after it ended: what it started holds it";
    EXPECT_EQ(captured.bytes, "");
    EXPECT_TRUE(other.end_of_file)
        << "the caller's other inheritable pipe is still open after the launcher ended: what it "
           "started holds it";
    EXPECT_EQ(other.bytes, "");

    // Checked after the reads: had the companion ended first, end of file
    // would prove nothing about what it held.
    EXPECT_TRUE(run.companion->running()) << "the companion ended before the pipes were read";
    EXPECT_TRUE(run.companion->release()) << "the companion did not end when released";
}

}  // namespace
}  // namespace e2e
