/*
 * Checks the service_requests helpers without a server: two build the binary requests for
 * attaching and for starting a backup, the others read the text that comes back. Requests are
 * compared byte by byte because the server reads them by position and length.
 */
#include "services/BackupService.h"
#include "services/Errors.h"

#include <gtest/gtest.h>

namespace {
// Takes a list because the requests contain zero bytes, which would end a C string literal.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(ServiceRequestsTest, AttachBlockByteForByte)
{
    // After the two leading bytes, each parameter is a tag, a one-byte length and the text: SYSDBA
    // gives 28, 6 and its six letters. An empty value is still sent, with length 0.
    EXPECT_EQ(service_requests::attachBlock({}), bytes({2, 2}));
    EXPECT_EQ(service_requests::attachBlock({"user_name=SYSDBA", "password=a=b"}),
              bytes({2, 2, 28, 6}) + "SYSDBA" + bytes({29, 3}) + "a=b")
        << "the value is the text after the first '='";
    EXPECT_EQ(service_requests::attachBlock({"password="}), bytes({2, 2, 29, 0}));
}

TEST(ServiceRequestsTest, BackupStartByteForByte)
{
    EXPECT_EQ(service_requests::backupStart("/d/loja.fdb", "stdout"),
              bytes({1, 106, 11, 0}) + "/d/loja.fdb" + bytes({108, 8, 0, 0, 0, 5, 6, 0}) + "stdout");
    // Lengths here take two bytes, low byte first: 300 is 1 * 256 + 44, hence 44, 1.
    const QByteArray longPath(300, 'x');
    EXPECT_EQ(service_requests::backupStart(longPath, "b").mid(1, 3), bytes({106, 44, 1}));
}

// gbak reports long tables every 20000 records: the total is the last line.
TEST(ServiceRequestsTest, TableCountsFromVerboseText)
{
    const QString backup = "gbak:    writing data for table U\ngbak:0 records written\n"
                           "gbak:    writing index RDB$PRIMARY1\ngbak:    writing data for table SALES\n"
                           "gbak:20000 records written\ngbak:40000 records written\ngbak:41234 records written\n"
                           "gbak:writing triggers\n";
    // Counts replace each other and are not added up, which would give 101234 for SALES. A table
    // with no records keeps its entry.
    EXPECT_EQ(service_requests::tableCounts(backup), (QMap<QString, qint64>{{"U", 0}, {"SALES", 41234}}));
    const QString restore = "gbak:restoring data for table SALES \ngbak:   20000 records restored \n"
                            "gbak:   41234 records restored \ngbak:creating indexes \n";
    EXPECT_EQ(service_requests::tableCounts(restore), (QMap<QString, qint64>{{"SALES", 41234}}));
}

TEST(ServiceRequestsTest, StatusTextDropsFinalFullStop)
{
    EXPECT_EQ(service_requests::joinStatusMessages({"I/O error", "-file not found."}),
              "I/O error\r\n-file not found");
}
} // namespace
