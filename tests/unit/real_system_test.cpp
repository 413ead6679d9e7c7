/*
 * Writes an uncaught-failure report for a failure and its cause through system_api into a real
 * anonymous pipe, then reads the pipe dry and compares the exact bytes, including how non-ASCII
 * text is narrowed and how frames shared with the cause are folded.
 */
#include "failure_report.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace launcher {
namespace {

// The report through the real system calls, into a real pipe: every byte the
// stand-in tests promise must also arrive from the platform itself.
TEST(RealSystem, AReportArrivesThroughAPipeByteForByte)
{
    Win32Api& api = system_api();
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
    const std::unique_ptr<void, decltype(&::CloseHandle)> reader(read_end, &::CloseHandle);
    {
        // The writer closes when this block ends, so the reads below stop at the pipe's end; the
        // 65536-byte buffer holds the whole report before anything is read on this thread.
        const std::unique_ptr<void, decltype(&::CloseHandle)> writer(write_end, &::CloseHandle);
        auto cause = std::make_shared<const Failure>(
            FailureKind::input_output, L"CreateProcess error=2, \u7CFB\u7EDF\u627E\u4E0D\u5230",
            std::vector<std::wstring_view>{L"Inner.call", L"Outer.start", L"StartM.main"});
        const Failure failure(FailureKind::input_output,
                              L"in \"D:\\\u4E2D\u6587 \u20AC\U0001F600\"",
                              {L"Outer.start", L"StartM.main"}, cause);
        ErrorStream out(api, write_end);
        write_uncaught_failure_report(out, failure);
    }
    std::string received;
    char buffer[256];
    DWORD count = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        received.append(buffer, count);
    }
    // The cause's last two frames repeat the outer trace, so after Inner.call they appear as "...
    // 2 more".
    EXPECT_EQ(received,
              "Exception in thread \"main\" InputOutputFailure: in \"D:\\\xD6\xD0\xCE\xC4 \x80?\""
              "\r\n\tat Outer.start\r\n\tat StartM.main\r\n"
              "Caused by: InputOutputFailure: CreateProcess error=2, "
              "\xCF\xB5\xCD\xB3\xD5\xD2\xB2\xBB\xB5\xBD\r\n"
              "\tat Inner.call\r\n\t... 2 more\r\n");
}

}  // namespace
}  // namespace launcher
