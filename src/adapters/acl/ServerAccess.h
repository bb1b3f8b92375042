#pragma once
#include <QString>
#include <optional>
#include <sys/types.h>
#include <vector>

// What the database server's system account (the one that opens backup and
// database files) may do in the file system, read from modes and POSIX ACLs.
class ServerAccount {
public:
    // The named system account, or nothing when the system does not know it.
    static std::optional<ServerAccount> named(const QString& user = QStringLiteral("firebird"));

    uid_t uid() const { return uid_; }
    const QString& name() const { return name_; }

    // Can it reach dir (search every directory from "/" down) and, with
    // write, create files in it?
    bool canReach(const QString& dir, bool write) const;
    // Can it open file for reading?
    bool canRead(const QString& file) const;

    // Gives the account search on every directory from top down to dir that
    // it cannot search yet: only directories of ours at or under top qualify.
    // False when some directory above stays closed to it.
    bool openPath(const QString& dir, const QString& top) const;

    // A new directory "<parent>/<prefix>-XXXXXX" of ours where the account
    // may create files (write and search only) and whatever it creates is
    // readable and writable by us; nobody else gets in. Empty where ACLs
    // cannot be set.
    QString makeSharedDirectory(const QString& parent, const QString& prefix) const;

    // Lets the account read one file of ours (the rest of the world still
    // cannot); the directories above must already let it through.
    bool letRead(const QString& file) const;

private:
    bool allowed(const QByteArray& path, int wanted) const;
    uid_t uid_ = 0;
    QString name_;
    std::vector<gid_t> groups_;
};
