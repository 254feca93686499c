#include "server/ServerSettings.h"

#include "platform/Error.h"
#include "platform/ProfileReader.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace talvesk::server {

QString settingsFile(const platform::AppFolder &app)
{
    return app.credentialFolder() + QStringLiteral("/Database.ini");
}

std::optional<QString> serverConnectionString(const platform::AppFolder &app)
{
    const QString file = settingsFile(app);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    const QString server = platform::readProfileString(file, u"DATABASE", u"server", QString(), 4096).trimmed();
    if (server.isEmpty())
        return std::nullopt;
    // Key-value form (password=…), and a URI's (postgresql://user:secret@host/… or ?password=…).
    static const QRegularExpression password(QStringLiteral("(^|[\\s?&])password\\s*=|://[^/@]*:[^/@]*@"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (password.match(server).hasMatch())
        throw platform::Error(platform::errnum::ObjectInvalid,
                              QStringLiteral("%1 的伺服器連線字串含有密碼；密碼只能放在 PostgreSQL 的密碼檔（.pgpass）或環境變數 PGPASSWORD 中")
                                  .arg(QFileInfo(file).fileName()));
    return server;
}

} // namespace talvesk::server
