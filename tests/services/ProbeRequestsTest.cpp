/*
 * Checks service_requests on plain text and bytes, with no Firebird server. Canned replies go
 * through parseHeader and parseValidation, whose results are compared field by field. The request
 * builders are compared with exact byte strings, so a change in layout, length or order shows up
 * here.
 */
#include "services/BackupService.h"
#include "services/DatabaseProbe.h"

#include <gtest/gtest.h>

namespace {
// The header page as the statistics service prints it, with one line changed.
QString header(const QString& attributes, const QString& oldestActive = "6")
{
    return "Database \"/d/loja.fdb\"\n\nDatabase header page information:\n\tFlags\t\t\t0\n"
           "\tOldest transaction\t5 \n\tOldest active\t\t" + oldestActive + " \n\tOldest snapshot\t\t6 \n"
           "\tNext transaction\t60013 \n\tNext attachment ID\t11\n\tAttributes\t\t" + attributes + " \n\n"
           "    Variable header data:\n\t*END*\n";
}

TEST(ProbeRequestsTest, HeaderAttributesAndTransactions)
{
    struct Case {
        const char* attributes;
        bool forcedWrites;
        DatabaseHeader::Backup backup;
    };
    // Forced writes and backup state are read independently of each other: "force write, backup
    // lock" sets both, an empty list gives false and Normal, and "no reserve" changes neither.
    for (const Case& c : {Case{"force write", true, DatabaseHeader::Backup::Normal},
                          Case{"", false, DatabaseHeader::Backup::Normal},
                          Case{"force write, backup lock", true, DatabaseHeader::Backup::Locked},
                          Case{"backup merge", false, DatabaseHeader::Backup::Merge},
                          Case{"force write, no reserve", true, DatabaseHeader::Backup::Normal}}) {
        const DatabaseHeader h = service_requests::parseHeader(header(c.attributes));
        EXPECT_EQ(h.forcedWrites, c.forcedWrites) << c.attributes;
        EXPECT_EQ(h.backup, c.backup) << c.attributes;
        EXPECT_EQ(h.oldestInteresting, 5);
        EXPECT_EQ(h.oldestActive, 6);
        EXPECT_EQ(h.nextTransaction, 60013);
    }
    EXPECT_THROW(service_requests::parseHeader("Database \"/d/loja.fdb\"\n"), std::exception)
        << "a reply without the header is no healthy header";
}

TEST(ProbeRequestsTest, ValidationTellsBusyTablesFromDamage)
{
    // VENDAS reports a failed lock and then "1 ERRORS found", so it counts as busy and not as
    // damaged. FOTOS has errors without a lock failure and goes to errors, with its time stamp cut
    // off. CLIENTES is ok and appears in neither list.
    const QString text = "22:57:58.58 Validation started\n\n"
                         "22:57:58.58 Relation 128 (VENDAS)\n22:57:58.58 Acquire relation lock failed\n"
                         "22:57:58.58 Relation 128 (VENDAS) : 1 ERRORS found\n\n"
                         "22:57:58.58 Relation 129 (CLIENTES)\n22:57:58.58   process pointer page    0 of    1\n"
                         "22:57:58.58 Relation 129 (CLIENTES) is ok\n"
                         "22:57:58.58 Relation 130 (FOTOS)\n"
                         "22:57:58.58 Relation 130 (FOTOS) : 2 ERRORS found\n\n22:57:58.58 Validation finished\n";
    const ValidationReport report = service_requests::parseValidation(text);
    EXPECT_EQ(report.busy, QStringList{"VENDAS"});
    EXPECT_EQ(report.errors, QStringList{"Relation 130 (FOTOS) : 2 ERRORS found"});
}

TEST(ProbeRequestsTest, RequestsByteForByte)
{
    // Built from numbers because the requests contain zero bytes, which would end a C string
    // early.
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (int v : values)
            out.append(char(v));
        return out;
    };
    // The 8, 0 before the path is its length, low byte first: "/d/a.fdb" has eight characters.
    EXPECT_EQ(service_requests::headerStatsStart("/d/a.fdb"), bytes({11, 106, 8, 0}) + "/d/a.fdb" + bytes({108, 4, 0, 0, 0}));
    EXPECT_EQ(service_requests::validateWithoutWaitingStart("/d/a.fdb"),
              bytes({30, 106, 8, 0}) + "/d/a.fdb" + bytes({5, 0, 0, 0, 0}));
    EXPECT_EQ(service_requests::serverLogStart(), bytes({12}));
    // Text carries its length, 1 for "U"; the timeout 20 is written as four bytes, low byte first.
    EXPECT_EQ(service_requests::attachBlock({"user_name=U", "connect_timeout=20"}),
              bytes({2, 2, 28, 1}) + "U" + bytes({57, 4, 20, 0, 0, 0}));
}
} // namespace
