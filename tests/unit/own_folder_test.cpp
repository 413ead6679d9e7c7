#include "own_folder.hpp"
#include "fake_win32.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace launcher {
namespace {

using testing::FakeWin32;
using testing::narrow;

struct FolderCase {
    std::wstring path;
    std::optional<std::wstring> folder;
};

class OwnFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OwnFolder, IsTheNormalisedPathWithoutItsLastComponent)
{
    const FolderCase& c = GetParam();
    const std::optional<std::wstring> folder = folder_of(normalize_path(c.path));
    ASSERT_EQ(folder.has_value(), c.folder.has_value()) << narrow(c.path);
    if (folder) {
        EXPECT_EQ(narrow(*folder), narrow(*c.folder)) << narrow(c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExecutablePaths, OwnFolder,
    ::testing::Values(
        // Drive paths; a drive root keeps its backslash.
        FolderCase{L"C:\\dir\\app.exe", L"C:\\dir"}, FolderCase{L"C:\\app.exe", L"C:\\"},
        FolderCase{L"c:\\Dir\\app.exe", L"c:\\Dir"},
        FolderCase{L"C:\\my dir\\app.exe", L"C:\\my dir"},
        FolderCase{L"C:\\100%\\app.exe", L"C:\\100%"},
        FolderCase{L"C:\\dir\\sub\\..\\app.exe", L"C:\\dir\\sub\\.."},
        FolderCase{L"C:\\dir\\.\\app.exe", L"C:\\dir\\."},
        FolderCase{L"C:\\PROGRA~1\\app.exe", L"C:\\PROGRA~1"},
        FolderCase{L"C:\\\u4E2D\u6587\\\u041F\u0430\u043F\u043A\u0430\\app.exe",
                   L"C:\\\u4E2D\u6587\\\u041F\u0430\u043F\u043A\u0430"},
        // Network paths keep their two leading backslashes and nothing more.
        FolderCase{L"\\\\server\\share\\dir\\app.exe", L"\\\\server\\share\\dir"},
        FolderCase{L"\\\\server\\share\\app.exe", L"\\\\server\\share"},
        // The \\?\ form is a two-backslash prefix like a network path.
        FolderCase{L"\\\\?\\C:\\dir\\app.exe", L"\\\\?\\C:\\dir"},
        FolderCase{L"\\\\?\\C:\\app.exe", L"\\\\?\\C:"},
        FolderCase{L"\\\\?\\UNC\\server\\share\\app.exe", L"\\\\?\\UNC\\server\\share"},
        // Slashes and runs of separators.
        FolderCase{L"C:/dir/app.exe", L"C:\\dir"}, FolderCase{L"C:\\\\dir//\\app.exe", L"C:\\dir"},
        FolderCase{L"//server/share/app.exe", L"\\\\server\\share"},
        FolderCase{L"\\\\\\\\server\\share\\app.exe", L"\\\\server\\share"},
        FolderCase{L"\\\\C:\\dir\\app.exe", L"C:\\dir"},
        // No folder to be had.
        FolderCase{L"app.exe", std::nullopt}, FolderCase{L"\\app.exe", std::nullopt},
        FolderCase{L"", std::nullopt}));

struct NormalCase {
    std::wstring path;
    std::wstring normal;
};

class NormalizePath : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalizePath, RewritesSeparatorsAndNothingElse)
{
    const NormalCase& c = GetParam();
    EXPECT_EQ(narrow(normalize_path(c.path)), narrow(c.normal)) << narrow(c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NormalizePath,
    ::testing::Values(
        // Leading separators before a drive letter go, however many.
        NormalCase{L"\\C:\\x", L"C:\\x"}, NormalCase{L"///c:/x", L"c:\\x"},
        // Two or more leading separators without a drive keep exactly two.
        NormalCase{L"\\\\\\server\\x", L"\\\\server\\x"}, NormalCase{L"/\\server", L"\\\\server"},
        // One leading separator stays one.
        NormalCase{L"\\dir\\x", L"\\dir\\x"}, NormalCase{L"/dir//x", L"\\dir\\x"},
        // Runs inside become one backslash; slashes become backslashes.
        NormalCase{L"C:\\a//b\\/\\c", L"C:\\a\\b\\c"},
        // A trailing separator goes, except after a drive letter and colon.
        NormalCase{L"C:\\dir\\", L"C:\\dir"}, NormalCase{L"C:\\dir//", L"C:\\dir"},
        NormalCase{L"C:\\", L"C:\\"}, NormalCase{L"C://", L"C:\\"},
        NormalCase{L"\\\\?\\C:\\", L"\\\\?\\C:\\"}, NormalCase{L"\\\\server\\", L"\\\\server"},
        // A path of only separators keeps one or two.
        NormalCase{L"\\", L"\\"}, NormalCase{L"/", L"\\"}, NormalCase{L"\\\\", L"\\\\"},
        NormalCase{L"////", L"\\\\"},
        // Everything else stays: case, dots, spaces, short names, other text.
        NormalCase{L"C:\\A b\\..\\.\\PROGRA~1\\x.EXE", L"C:\\A b\\..\\.\\PROGRA~1\\x.EXE"},
        NormalCase{L"C:dir\\x", L"C:dir\\x"}, NormalCase{L"1:\\x", L"1:\\x"},
        NormalCase{L"", L""}));

TEST(ExecutablePath, ReadsTheWholePathHoweverLong)
{
    // Longer than the classic 260-unit limit and with non-ASCII characters,
    // which a narrow read would cut or garble.
    FakeWin32 api;
    api.module_path = L"C:\\" + std::wstring(700, L'\u4E2D') + L"\\app.exe";
    const std::optional<std::wstring> path = executable_path(api);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, api.module_path);
    EXPECT_EQ(api.calls.front(), "GetModuleHandleW(null)");
}

TEST(ExecutablePath, ReadsAPathThatExactlyFillsTheFirstBuffer)
{
    FakeWin32 api;
    api.module_path = L"C:\\" + std::wstring(MAX_PATH - 3, L'a');
    ASSERT_EQ(api.module_path.size(), static_cast<std::size_t>(MAX_PATH));
    EXPECT_EQ(executable_path(api), api.module_path);
}

TEST(ExecutablePath, IsMissingWhenTheSystemGivesNone)
{
    FakeWin32 api;
    api.fail("GetModuleFileNameW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(executable_path(api), std::nullopt);
    EXPECT_EQ(api.calls_of("GetModuleFileNameW").size(), 1U);
}

}  // namespace
}  // namespace launcher
