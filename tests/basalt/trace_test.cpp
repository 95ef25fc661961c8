/*
 * Tests a trace writer, each case setting a file name and a folder word, checking the resulting
 * path under the test folder, then reading back what LOG_DP and WriteLine wrote. Text is appended
 * exactly as given. A second writer on the same path appends to the file rather than truncating
 * it. Lines longer than kLineMax are cut, and OnStartup(0, 0) switches all writing off.
 */
#include <gtest/gtest.h>

#include <string>

#include "basalt/basalt.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;

TEST(Trace, FolderWordsAndDefaultFile) {
    struct Case {
        const char* word;
        const char* folder;
    } cases[] = {{"error", "program/error/"}, {"temp", "program/temp/"}, {"", "program/"}, {"other", "program/"}};
    // Only the words error and temp pick their own subfolder; an empty or unrecognised word falls
    // back to program/.
    for (const Case& c : cases) {
        CShdTrace trace;
        trace.SetFileNameEx("Report.txt", c.word);
        EXPECT_EQ(trace.GetFilePath(), InTest(std::string(c.folder) + "Report.txt")) << c.word;
    }
    CShdTrace unnamed;
    EXPECT_EQ(unnamed.GetFilePath(), InTest(std::string("program/") + CShdTrace::kDefaultName));
    ASSERT_TRUE(unnamed.LOG_DP("one\n"));
    EXPECT_EQ(ReadText(unnamed.GetFilePath()), "one\n");
}

TEST(Trace, WritesTextVerbatimAndAppendsPerLine) {
    std::string path;
    {
        CShdTrace trace;
        trace.SetFileNameEx("Report.txt", "temp");
        ASSERT_TRUE(trace.OnStartup(1, 0));
        path = trace.GetFilePath();
        EXPECT_TRUE(plat::FileExists(path));
        ASSERT_TRUE(trace.WriteLine("%s", "index,name,crc\r\n"));
        // Each line is on disk before the next is written.
        EXPECT_EQ(ReadText(path), "index,name,crc\r\n");
        // The expected file shows this text written as it is, percent sign included, with no
        // newline added after it.
        ASSERT_TRUE(trace.LOG_DP("100% no end"));
        ASSERT_TRUE(trace.WriteLine("%d:%s\n", 7, "TOP"));
    }
    CShdTrace again;
    again.SetFileNameEx("Report.txt", "temp");
    again.OnStartup(1, 0);
    ASSERT_TRUE(again.LOG_DP("more\n"));
    EXPECT_EQ(ReadText(path), "index,name,crc\r\n100% no end7:TOP\nmore\n");
}

TEST(Trace, LongLinesAreCutAndOffMeansNothingIsWritten) {
    CShdTrace trace;
    trace.SetFileNameEx("long.log", "error");
    std::string big(5000, 'z');
    ASSERT_TRUE(trace.WriteLine("%s", big.c_str()));
    EXPECT_EQ(ReadText(trace.GetFilePath()), big.substr(0, CShdTrace::kLineMax));

    // After OnStartup(0, 0) every write returns false, and the file keeps only the kLineMax bytes
    // written before.
    EXPECT_FALSE(trace.OnStartup(0, 0));
    EXPECT_FALSE(trace.LOG_DP("dropped"));
    EXPECT_FALSE(trace.WriteLine("dropped"));
    EXPECT_EQ(ReadText(trace.GetFilePath()).size(), CShdTrace::kLineMax);
}
