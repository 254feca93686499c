// The office's move to the shared database, through the batch tool, against a real server.
#include "core/shell/BatchRun.h"
#include "platform/Postgres.h"
#include "support/Postgres.h"
#include "support/Tables.h"
#include "support/TestApp.h"

#include <gtest/gtest.h>

using namespace talvesk;
using test::batch;
using test::nameServer;

namespace {

// A table as rows of "rid|value|…", NULL as <null>, in row id order.
QStringList serverRows(const QString &connection, const char *table, const char *columns)
{
    platform::pg::Connection server(connection);
    const platform::pg::Result r = server.execute(std::string("SELECT rid, ") + columns + " FROM " + table + " ORDER BY rid");
    QStringList rows;
    for (int i = 0; i < r.rowCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < r.columnCount(); ++c)
            cells << (r.isNull(i, c) ? QStringLiteral("<null>") : r.text(i, c));
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList deskRows(const test::TestApp &app, const char *table, const char *columns)
{
    platform::Database db = platform::Database::open(app.folder().databaseFile(), platform::Database::ReadOnly);
    platform::Statement s = db.prepare(std::string("SELECT rowid, ") + columns + " FROM " + table + " ORDER BY rowid");
    QStringList rows;
    while (s.next()) {
        QStringList cells;
        for (int c = 0; c < s.columnCount(); ++c)
            cells << (s.isNull(c) ? QStringLiteral("<null>") : s.text(c));
        rows << cells.join(u'|');
    }
    return rows;
}

const char *const kAccountColumns = "UserName, UserNum, Memo, Bankcode, Total, PayDate, PayTotal, N_PayTotal, Spare";

} // namespace

// A desk's file arrives whole: every row under its own id, NULL apart from the empty text, text
// with tabs, line ends and backslashes as it was; only into tables server-init made, only while
// they are empty, and never with a password in the shared settings.
TEST(ServerCopy, ADesksFileArrivesWholeOnlyIntoEmptyTablesTheServerWasGiven)
{
    test::TestApp app;
    test::PostgresDatabase database;
    test::execute(app.folder(), "INSERT INTO F_AccountData VALUES ('王\t小明', '1', NULL, 'A1', '1500', '', '', '', NULL);"
                                "INSERT INTO F_AccountData VALUES ('gone', '', '', 'X', '1', '', '', '', '');"
                                "INSERT INTO F_AccountData VALUES ('a\\b\r\nc', '2', 'm', 'A2', 900, '', '', '', '');"
                                "DELETE FROM F_AccountData WHERE Bankcode = 'X';"
                                "INSERT INTO SMdata VALUES ('2', 'c', 'a', 's', '', '', 'b1', 'OLD', 'b3', '10');"
                                "INSERT INTO ImportSetting VALUES ('A', '', '', 'B', 'C');");

    test::BatchRun refused;
    for (const QString &withPassword : QStringList{database.connectionString() + QStringLiteral(" password=secret"),
                                        QStringLiteral("postgresql://clerk:secret@office/talvesk"),
                                        QStringLiteral("postgresql://office/talvesk?user=clerk&password=secret")}) {
        nameServer(app, withPassword);
        refused = batch(app, {QStringLiteral("server-init")});
        EXPECT_EQ(refused.out, QStringLiteral("server-init: failed, nothing made\n")) << withPassword.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("密碼"))) << refused.err.toStdString();
    }

    nameServer(app, database.connectionString());
    refused = batch(app, {QStringLiteral("server-copy")});
    EXPECT_EQ(refused.out, QStringLiteral("server-copy: failed, nothing copied\n"));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("server-init"))) << refused.err.toStdString();

    ASSERT_EQ(batch(app, {QStringLiteral("server-init")}).code, shell::kBatchOk);
    // A server that changes rows as they arrive (a trigger of someone's): the check finds it, and
    // nothing is kept.
    const char *const shout = "CREATE FUNCTION shout() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN NEW.UserName := upper(NEW.UserName); RETURN NEW; END $$;"
                              "CREATE TRIGGER shout BEFORE INSERT ON F_AccountData FOR EACH ROW EXECUTE FUNCTION shout()";
    platform::pg::Connection(database.connectionString()).execute(shout);
    refused = batch(app, {QStringLiteral("server-copy")});
    EXPECT_EQ(refused.out, QStringLiteral("server-copy: failed, nothing copied\n"));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("核對不符"))) << refused.err.toStdString();
    EXPECT_TRUE(serverRows(database.connectionString(), "F_AccountData", "Bankcode").isEmpty());
    platform::pg::Connection(database.connectionString()).execute("DROP TRIGGER shout ON F_AccountData");

    const test::BatchRun copied = batch(app, {QStringLiteral("server-copy")});
    ASSERT_EQ(copied.code, shell::kBatchOk) << copied.err.toStdString();
    EXPECT_TRUE(copied.out.startsWith(QStringLiteral("server-copy: 2 receivables, 1 store records, 1 mapping rows copied to ")))
        << copied.out.toStdString();
    const QStringList desk = deskRows(app, "F_AccountData", kAccountColumns);
    EXPECT_EQ(serverRows(database.connectionString(), "F_AccountData", kAccountColumns), desk);
    EXPECT_EQ(desk.size(), 2);
    EXPECT_EQ(serverRows(database.connectionString(), "SMdata", "REC, BARCODE2"), deskRows(app, "SMdata", "REC, BARCODE2"));

    // New rows on the server continue after the copied ids.
    {
        platform::pg::Connection server(database.connectionString());
        EXPECT_EQ(server.execute("INSERT INTO F_AccountData (Bankcode) VALUES ('A9') RETURNING rid").integer(0, 0), 4);
    }
    // Again: the tables are there and hold rows; nothing changes.
    EXPECT_EQ(batch(app, {QStringLiteral("server-init")}).code, shell::kBatchFailed);
    refused = batch(app, {QStringLiteral("server-copy")});
    EXPECT_EQ(refused.code, shell::kBatchFailed);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("已有資料"))) << refused.err.toStdString();
    EXPECT_EQ(serverRows(database.connectionString(), "F_AccountData", "Bankcode").size(), 3);
}
