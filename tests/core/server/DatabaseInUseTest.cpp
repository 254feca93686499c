// Which database a desk works on, and the warning for a desk's file on a network share.
#include "server/DatabaseInUse.h"
#include "server/ServerSettings.h"
#include "support/Postgres.h"
#include "support/TestApp.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>

using namespace talvesk;
using test::nameServer;

namespace {

// libpq's environment as a test sets it, put back as it was afterwards.
class PgEnvironment {
public:
    PgEnvironment()
    {
        for (const char *name : kNames) {
            if (qEnvironmentVariableIsSet(name))
                saved_[name] = qgetenv(name);
            qunsetenv(name);
        }
    }
    ~PgEnvironment()
    {
        for (const char *name : kNames)
            if (const auto kept = saved_.find(name); kept != saved_.end())
                qputenv(name, kept->second);
            else
                qunsetenv(name);
    }
    PgEnvironment(const PgEnvironment &) = delete;
    PgEnvironment &operator=(const PgEnvironment &) = delete;

private:
    static constexpr const char *kNames[] = {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE"};
    std::map<const char *, QByteArray> saved_;
};

} // namespace

// The desk's own file by its full path; a server by where it is and which database, whether
// named by key and value, by URI or by libpq's environment, never with its user or a password;
// a Database.ini that is refused or unreadable says so instead of naming anything.
TEST(DatabaseInUse, TheDesksFileAServerOrARefusedSetting)
{
    PgEnvironment environment;
    test::TestApp app;
    const QString deskText = QStringLiteral("資料庫：本機檔案 ")
        + QDir::toNativeSeparators(QDir(app.folder().root()).absoluteFilePath(QStringLiteral("ldb/Vellaroke.mdb")));
    EXPECT_EQ(server::describeDatabase(app.folder()), deskText);
    nameServer(app, QString());
    EXPECT_EQ(server::describeDatabase(app.folder()), deskText);

    const std::pair<const char *, const char *> servers[] = {
        {"host=db.office.lan dbname=talvesk user=clerk7", "db.office.lan/talvesk"},
        {"host=/var/run/talvesk port=5433 dbname=ledger", "/var/run/talvesk:5433/ledger"},
        {"postgresql://clerk7@db.office.lan:5432/talvesk?sslmode=require", "db.office.lan/talvesk"},
        {"postgresql:///talvesk?host=/tmp/pg&port=6000", "/tmp/pg:6000/talvesk"},
        {"hostaddr=192.168.1.5 dbname=talvesk passfile=/home/clerk7/.pgpass", "192.168.1.5/talvesk"},
        {"host=db.office.lan user=clerk7", "db.office.lan/clerk7"}, // libpq's database: the user's name
    };
    for (const auto &[connection, shown] : servers) {
        nameServer(app, QString::fromUtf8(connection));
        EXPECT_EQ(server::describeDatabase(app.folder()), QStringLiteral("資料庫：共用伺服器 ") + QString::fromUtf8(shown))
            << connection;
    }
    qputenv("PGHOST", "pg.office.lan");
    qputenv("PGPORT", "6543");
    qputenv("PGDATABASE", "talvesk");
    nameServer(app, QStringLiteral("user=clerk7"));
    EXPECT_EQ(server::describeDatabase(app.folder()), QStringLiteral("資料庫：共用伺服器 pg.office.lan:6543/talvesk"));

    for (const char *refused : {"host=db.office.lan password=s3cret dbname=talvesk",
                                "postgresql://clerk7:s3cret@db.office.lan/talvesk", "host=db.office.lan dbname"}) {
        nameServer(app, QString::fromUtf8(refused));
        const QString text = server::describeDatabase(app.folder());
        EXPECT_TRUE(text.startsWith(QStringLiteral("資料庫：Env/Database.ini 不予採用 （"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("共用伺服器"))) << text.toStdString();
    }
}

// The warning names the file and the shared mode; none when the file is local (the real look at
// the disk) or a server is named; a refused Database.ini leaves the file in use, and at risk.
TEST(DatabaseInUse, AFileOnANetworkShareIsWarnedOfUnlessAServerIsNamed)
{
    PgEnvironment environment;
    test::TestApp app;
    QStringList asked;
    const server::ShareCheck onShare = [&asked](const QString &path) {
        asked << path;
        return true;
    };
    const std::optional<QString> warning = server::networkShareWarning(app.folder(), onShare);
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(asked, QStringList{app.folder().databaseFile()});
    EXPECT_TRUE(warning->contains(QDir::toNativeSeparators(QDir(app.folder().root()).absoluteFilePath(QStringLiteral("ldb/Vellaroke.mdb")))))
        << warning->toStdString();
    EXPECT_TRUE(warning->contains(QStringLiteral("網路共用資料夾")));
    EXPECT_TRUE(warning->contains(QStringLiteral("共用資料庫伺服器（Env/Database.ini）")));
    EXPECT_EQ(server::networkShareWarning(app.folder()), std::nullopt);

    nameServer(app, QStringLiteral("host=db.office.lan password=s3cret"));
    EXPECT_EQ(server::networkShareWarning(app.folder(), onShare), warning);
    nameServer(app, QStringLiteral("host=db.office.lan dbname=talvesk"));
    EXPECT_EQ(server::networkShareWarning(app.folder(), onShare), std::nullopt);
}
