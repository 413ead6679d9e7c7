// What the launcher hands on, and to whom: no handle of its caller's may reach
// the companion, and no kelvane.exe but the one in its own folder may run.

#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// A kelvane.exe of someone else's stands in a folder at the front of PATH and
// in the caller's current directory. The launcher must never start either:
// the interpreter's own search would look in PATH when the launcher's folder
// has no kelvane.exe, and in the caller's folder if the interpreter were
// left there.
class StrangersAround : public WithInterpreter {
protected:
    void SetUp() override
    {
        WithInterpreter::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::wstring path_folder = scratch() + L"\\on the path";
        ASSERT_TRUE(make_folder(path_folder)) << "cannot make the folder for PATH";
        plant_stranger(path_folder);
        plant_stranger(caller());
        const std::wstring path = environment_value(L"PATH").value_or(L"");
        path_.emplace(L"PATH", path.empty() ? path_folder : path_folder + L";" + path);
    }

    // How long to wait before a stranger that has not come up is taken not
    // to run at all. A stranger that did run would come up the way the
    // companion does: the interpreter reads the same command and `start`
    // creates whichever kelvane.exe it found, a search of one more folder
    // being the only difference. So its record would appear about as soon
    // as the companion's does on a start that finds it, measured on this
    // machine just before. Four times that is far beyond the spread between
    // two such starts; the floor covers a measure taken in a quick moment
    // of a machine that then gets busy.
    [[nodiscard]] static DWORD absence_bound(ULONGLONG came_up_ms)
    {
        constexpr ULONGLONG factor = 4;
        constexpr ULONGLONG floor_ms = 5'000;
        return static_cast<DWORD>(std::max(floor_ms, factor * came_up_ms));
    }

    // Starts the launcher in `folder`, beside the companion, which must be
    // the one that comes up; returns how long it took.
    std::optional<ULONGLONG> start_own_companion(const std::wstring& folder)
    {
        const Start run = start(folder);
        EXPECT_TRUE(run.launcher.ended) << "the launcher did not end in time";
        EXPECT_EQ(run.launcher.exit_code, 0u);
        EXPECT_EQ(run.launcher.standard_error, "");
        EXPECT_EQ(run.launcher.standard_output, "");
        // Looked for even when the companion did not come up, to tell what
        // came in its place. Nothing ties a stranger's start to the
        // companion's, so it is given the whole bound from here.
        const std::optional<Record> stranger =
            await_record(run, run.stranger_record_path, absence_bound(run.came_up_ms.value_or(0)));
        EXPECT_FALSE(stranger) << "a stranger came up: " << stranger->at(L"module");
        if (!run.record || !run.came_up_ms) {
            ADD_FAILURE() << "the companion beside the launcher did not come up";
            return std::nullopt;
        }
        EXPECT_EQ(run.record->at(L"role"), L"companion");
        EXPECT_EQ(run.record->at(L"module"), folder + L"\\kelvane.exe");
        EXPECT_EQ(run.record->at(L"cwd"), folder);
        return run.came_up_ms;
    }

private:
    std::optional<EnvironmentVariable> path_;
};

TEST_F(StrangersAround, TheOwnFolderCompanionComesUpAndNoStranger)
{
    start_own_companion(install(L"own folder"));
}

TEST_F(StrangersAround, MissingCompanionLetsNoStrangerRun)
{
    // The positive control: the same start beside a companion, to measure how
    // long one takes to come up here.
    const std::optional<ULONGLONG> came_up_ms = start_own_companion(install(L"control"));
    ASSERT_TRUE(came_up_ms) << "no measure of a companion's start to bound the wait by";

    const std::wstring folder = install(L"no companion", false);
    const Start run = start(folder, {}, ErrorHandle::file, false);
    ASSERT_TRUE(run.launcher.ended) << "the launcher did not end in time";
    EXPECT_EQ(run.launcher.exit_code, 0u);
    EXPECT_EQ(run.launcher.standard_error, "");
    EXPECT_EQ(run.launcher.standard_output, "");
    const std::optional<Record> stranger =
        await_record(run, run.stranger_record_path, absence_bound(*came_up_ms));
    EXPECT_FALSE(stranger) << "a stranger ran in place of the missing companion: "
                           << stranger->at(L"module");
}

}  // namespace
}  // namespace e2e
