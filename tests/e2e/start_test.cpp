// Starts that go through: the real launcher.exe, started as a user would
// start it, brings up the test companion placed beside it as kelvane.exe.

#include "e2e_support.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace e2e {
namespace {

// Folder names that the interpreter would take apart if the folder ever
// reached its command line.
class CompanionStart : public WithInterpreter, public ::testing::WithParamInterface<FolderCase> {};

// The launcher must end with status 0 and write nothing on either stream. The companion's record
// then has to show four things: its working folder is exactly the installed folder, its module is
// kelvane.exe there, all three standard streams are pipes, and the mark set in the caller's
// environment arrived unchanged.
TEST_P(CompanionStart, ComesUpInTheLauncherFolderOnPipesWithTheCallersEnvironment)
{
    const std::wstring folder = install(GetParam().name);
    const Start run = start(folder);

    // Each check below reads the launcher's results, so a launcher that did not end in time stops
    // the test here.
    ASSERT_TRUE(run.launcher.ended) << "the launcher did not end in time";
    EXPECT_EQ(run.launcher.exit_code, 0u);
    EXPECT_EQ(run.launcher.standard_error, "");
    EXPECT_EQ(run.launcher.standard_output, "");
    ASSERT_TRUE(run.record) << "the companion did not come up";
    const Record& record = *run.record;
    EXPECT_EQ(record.at(L"role"), L"companion");
    // The folder is compared whole, so a name with %, &, ^, ; or brackets must reach the companion
    // as its current directory with no character changed.
    EXPECT_EQ(record.at(L"cwd"), folder);
    EXPECT_EQ(record.at(L"module"), folder + L"\\kelvane.exe");
    EXPECT_EQ(record.at(L"stdin"), L"pipe");
    EXPECT_EQ(record.at(L"stdout"), L"pipe");
    EXPECT_EQ(record.at(L"stderr"), L"pipe");
    ASSERT_TRUE(record.contains(L"mark")) << "the environment did not come through";
    EXPECT_EQ(record.at(L"mark"), mark_text);

    // The companion has to be still running after the launcher has ended. It writes its .after
    // note only once release() has ended it, so this order is required.
    ASSERT_NE(run.companion, nullptr);
    ASSERT_TRUE(run.companion->found()) << "the companion's process cannot be opened";
    EXPECT_TRUE(run.companion->running()) << "the companion did not outlive the launcher";
    ASSERT_TRUE(run.companion->release()) << "the companion did not end when released";

    // The launcher has ended, and it alone held the reading end of the
    // companion's standard output: nobody may be left to read it.
    const std::optional<Record> after = read_record(run.record_path + L".after");
    ASSERT_TRUE(after) << "the released companion left no note";
    // The note records how a write to standard output went after release; a value starting with
    // "failed" means no reader was left on the pipe.
    EXPECT_TRUE(after->at(L"stdout-after-release").starts_with(L"failed"))
        << "someone still reads the companion's standard output";
}

INSTANTIATE_TEST_SUITE_P(
    FolderNames, CompanionStart,
    ::testing::Values(
        FolderCase{"plain", L"plain"}, FolderCase{"spaces", L"two  spaced name"},
        FolderCase{"percent", L"100% of %PATH%"}, FolderCase{"number_sign", L"#1 number"},
        FolderCase{"semicolon", L"semi;colon"}, FolderCase{"square_brackets", L"[bracketed]"},
        FolderCase{"ampersand", L"this & that"}, FolderCase{"caret", L"up^caret"},
        FolderCase{"parentheses_and_bang", L"(x) bang!"}, FolderCase{"chinese", L"启动器 测试"},
        FolderCase{"cyrillic", L"Пусковая папка"},
        FolderCase{"all_at_once", L"a %b% #c ;d [e] & ^f 中 Ж"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.label; });

// A plain start gives the baseline record, and its companion is released before the second start.
TEST_F(WithInterpreter, ArgumentsGivenToTheLauncherChangeNothing)
{
    const std::wstring folder = install(L"arguments");
    const Start plain = start(folder);
    ASSERT_TRUE(plain.record) << "the companion did not come up without arguments";
    ASSERT_NE(plain.companion, nullptr);
    ASSERT_TRUE(plain.companion->release());

    // The arguments mix a path, interpreter switches, a quoted word, a variable and the & and ^
    // operators. If any of them reached the companion, its cmdline or another key would differ
    // from the plain run.
    const Start with_arguments =
        start(folder, L"C:\\elsewhere /c start /b other.exe \"quoted arg\" %PATH% & echo ^x");
    ASSERT_TRUE(with_arguments.launcher.ended);
    EXPECT_EQ(with_arguments.launcher.exit_code, 0u);
    EXPECT_EQ(with_arguments.launcher.standard_error, "");
    ASSERT_TRUE(with_arguments.record) << "the companion did not come up with arguments";
    // The key is streamed into each failure message so a mismatch names the field that differs.
    for (const wchar_t* key :
         {L"role", L"cwd", L"module", L"cmdline", L"stdin", L"stdout", L"stderr", L"mark"}) {
        EXPECT_EQ(with_arguments.record->at(key), plain.record->at(key)) << "key " << key;
    }
}

// Installed without kelvane.exe, with standard error sent to a file that is read back. The
// launcher still ends with 0 and writes nothing, unlike a missing interpreter, which ends with 1
// and a report.
TEST_F(WithInterpreter, MissingCompanionIsNotTheLaunchersToReport)
{
    const std::wstring folder = install(L"no companion", false);
    const Start run = start(folder, {}, ErrorHandle::file, false);
    ASSERT_TRUE(run.launcher.ended);
    EXPECT_EQ(run.launcher.exit_code, 0u);
    EXPECT_EQ(run.launcher.standard_error, "");
    EXPECT_EQ(run.launcher.standard_output, "");
}

// Copies of cmd.exe are planted in the launcher's folder and in the caller's current directory.
// Neither may run, yet the companion still comes up in the folder.
TEST_F(WithInterpreter, PlantedInterpreterDoesNotRun)
{
    const std::wstring folder = install(L"planted");
    plant_interpreter(folder);
    plant_interpreter(caller());
    const Start run = start(folder);
    ASSERT_TRUE(run.launcher.ended);
    EXPECT_FALSE(run.planted_interpreter_ran) << "a planted cmd.exe ran";
    EXPECT_EQ(run.launcher.exit_code, 0u);
    EXPECT_EQ(run.launcher.standard_error, "");
    ASSERT_TRUE(run.record) << "the companion did not come up";
    EXPECT_EQ(run.record->at(L"role"), L"companion");
    EXPECT_EQ(run.record->at(L"cwd"), folder);
}

}  // namespace
}  // namespace e2e
