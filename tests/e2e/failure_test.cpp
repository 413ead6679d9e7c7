// Starts that fail for real, and the report they leave on standard error.
//
// Two failures can be had under Wine: a system whose system directory has no
// cmd.exe (a Wine prefix of its own, see no_interpreter_test.sh), and a folder
// too long to serve as the interpreter's current directory. Wine cannot start
// a program from such a long folder through CreateProcessW, only from the
// host, so long_folder_test.sh starts it and leaves the results here.

#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {
namespace {

class WithoutInterpreter : public LauncherFixture {
protected:
    void SetUp() override
    {
        if (interpreter_present()) {
            GTEST_SKIP() << "needs a system without cmd.exe (see no_interpreter_test.sh)";
        }
        LauncherFixture::SetUp();
    }
};

class NoInterpreterReport : public WithoutInterpreter,
                            public ::testing::WithParamInterface<FolderCase> {};

TEST_P(NoInterpreterReport, IsWrittenByteForByteInCodePage936)
{
    const std::wstring folder = install(GetParam().name, false);
    const Start run = start(folder, {}, ErrorHandle::file, false);

    ASSERT_TRUE(run.launcher.ended);
    EXPECT_EQ(run.launcher.exit_code, 1u);
    EXPECT_EQ(run.launcher.standard_output, "");
    EXPECT_EQ(reported_error(run.launcher.standard_error), ERROR_FILE_NOT_FOUND)
        << run.launcher.standard_error;
    EXPECT_EQ(run.launcher.standard_error,
              expected_start_failure_report(folder, ERROR_FILE_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(
    FolderNames, NoInterpreterReport,
    ::testing::Values(FolderCase{"chinese", L"启动器 测试"},
                      FolderCase{"cyrillic", L"Пусковая папка"},
                      // Hangul is not in code page 936: each letter becomes "?".
                      FolderCase{"outside_code_page", L"한글 folder"},
                      FolderCase{"euro_sign", L"price €"},
                      FolderCase{"specials", L"a %b% #c ;d [e] & ^f"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.label; });

struct ErrorHandleCase {
    const char* label;
    ErrorHandle handle;
    // Whether standard error is a file that is read back: only there could a
    // write that went through show. An invalid or absent handle leaves
    // nothing to read, so for those the other checks must tell.
    bool read_back;
};

void PrintTo(const ErrorHandleCase& handle, std::ostream* out)
{
    *out << handle.label;
}

class NoInterpreterUnwritableError : public WithoutInterpreter,
                                     public ::testing::WithParamInterface<ErrorHandleCase> {};

TEST_P(NoInterpreterUnwritableError, WritesNothingAndStillEndsWithOne)
{
    const std::wstring folder = install(L"unwritable error", false);
    const Start run = start(folder, {}, GetParam().handle, false);
    ASSERT_TRUE(run.launcher.started);
    ASSERT_TRUE(run.launcher.ended);
    // A launcher that stumbled on the handle would end with the status of a
    // crash, not with that of a failure it could not report.
    EXPECT_EQ(run.launcher.exit_code, 1u);
    // The report must not go elsewhere instead: to standard output, or to a
    // file of its own beside it or in the caller's current directory.
    EXPECT_EQ(run.launcher.standard_output, "");
    EXPECT_EQ(folder_entries(folder), std::vector<std::wstring>{L"launcher.exe"});
    EXPECT_EQ(folder_entries(caller()), std::vector<std::wstring>{});
    if (GetParam().read_back) {
        EXPECT_EQ(run.launcher.standard_error, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handles, NoInterpreterUnwritableError,
    ::testing::Values(ErrorHandleCase{"invalid", ErrorHandle::invalid, false},
                      ErrorHandleCase{"absent", ErrorHandle::null, false},
                      ErrorHandleCase{"read_only", ErrorHandle::read_only_file, true}),
    [](const ::testing::TestParamInfo<ErrorHandleCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// The runs of long_folder_test.sh: for each, <name>.status holds the exit
// status, <name>.out and <name>.err what reached standard output and error.

// Long enough that Wine reliably refuses the folder as a current directory
// (at 259 to about 300 characters Wine itself crashes instead).
constexpr std::size_t long_folder_length = 400;

class LongFolderFromTheHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<std::wstring> runs = environment_value(L"KELVANE_TEST_HOST_RUNS");
        if (!runs) {
            GTEST_SKIP() << "needs the runs of long_folder_test.sh";
        }
        runs_ = *runs;
    }

    [[nodiscard]] std::optional<std::string> result(std::wstring_view name) const
    {
        return read_file(runs_ + L"\\" + std::wstring(name));
    }

    [[nodiscard]] std::optional<DWORD> status(std::wstring_view run) const
    {
        const std::optional<std::string> text = result(std::wstring(run) + L".status");
        if (!text || text->empty()) {
            return std::nullopt;
        }
        return static_cast<DWORD>(std::stoul(*text));
    }

private:
    std::wstring runs_;
};

TEST_F(LongFolderFromTheHost, ReportNamesTheWholeFolderByteForByte)
{
    const std::optional<std::string> folder_utf8 = result(L"folder.txt");
    ASSERT_TRUE(folder_utf8) << "the host left no folder.txt";
    const std::wstring folder = from_utf8(*folder_utf8);
    ASSERT_GE(folder.size(), long_folder_length);

    EXPECT_EQ(status(L"report"), 1u);
    EXPECT_EQ(result(L"report.out"), "");
    const std::optional<std::string> report = result(L"report.err");
    ASSERT_TRUE(report);
    const std::optional<DWORD> error = reported_error(*report);
    ASSERT_TRUE(error) << "no error number in: " << *report;
    EXPECT_TRUE(*error == ERROR_PATH_NOT_FOUND || *error == ERROR_DIRECTORY)
        << "unexpected error " << *error;
    // The whole folder is named, so the launcher read its own path in full.
    EXPECT_EQ(*report, expected_start_failure_report(folder, *error));
}

class LongFolderUnwritableError : public LongFolderFromTheHost,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(LongFolderUnwritableError, WritesNothingAndStillEndsWithOne)
{
    const std::wstring run = from_utf8(GetParam());
    EXPECT_EQ(status(run), 1u);
    EXPECT_EQ(result(run + L".out"), "");
    if (const std::optional<std::string> error = result(run + L".err")) {
        EXPECT_EQ(*error, "");
    }
}

// Standard error closed, a file opened for reading only, and a device that is
// always full.
INSTANTIATE_TEST_SUITE_P(Runs, LongFolderUnwritableError,
                         ::testing::Values("closed", "read_only", "full"));

}  // namespace
}  // namespace e2e
