/*
 * Works out what another system account may do with a path, and opens paths to it through ACL
 * entries. named() looks up the account's uid and groups once; allowed() then checks one path
 * against them, and canReach() and canRead() apply it to each directory from the root down. The
 * methods that change ACLs work on files and directories of the running process's user, and
 * openPath() and letRead() ask allowed() again afterwards to confirm the result.
 */
#include "adapters/acl/ServerAccess.h"

#include "services/Handles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {
using AclPtr = Unique<std::remove_pointer_t<acl_t>, acl_free>;
// acl_get_qualifier() hands out memory that has to be released with acl_free(), hence the same
// deleter as for a whole ACL.
template <typename Id>
using Qualifier = Unique<Id, acl_free>;

AclPtr aclOf(const QByteArray& path)
{
    return AclPtr(acl_get_file(path.constData(), ACL_TYPE_ACCESS));
}

// Gives the usual mode digits, 4 read, 2 write and 1 execute or search, so ACL entries and mode
// bits can be tested alike. An entry that cannot be read counts as 0, no rights.
int permsOf(acl_entry_t entry)
{
    acl_permset_t set;
    if (acl_get_permset(entry, &set) != 0)
        return 0;
    return (acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0)
           | (acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
}

// Every directory from "/" down to dir (absolute, cleaned).
QStringList chain(const QString& dir)
{
    QStringList dirs;
    // The path must be absolute, since the loop ends only at "/". For /a/b it gives "/", "/a",
    // "/a/b".
    QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    for (;;) {
        dirs.prepend(path);
        if (path == "/")
            break;
        path = QFileInfo(path).path();
    }
    return dirs;
}
} // namespace

std::optional<ServerAccount> ServerAccount::named(const QString& user)
{
    const QByteArray name = user.toLocal8Bit();
    const struct passwd* pw = ::getpwnam(name.constData());
    if (!pw)
        return std::nullopt;
    ServerAccount account;
    account.uid_ = pw->pw_uid;
    account.name_ = user;
    int count = 64;
    account.groups_.resize(size_t(count));
    // A negative result means the buffer was too small, and count then holds the size needed: with
    // 80 groups the list grows from 64 to 80 and is read again.
    if (::getgrouplist(name.constData(), pw->pw_gid, account.groups_.data(), &count) < 0) {
        account.groups_.resize(size_t(count));
        ::getgrouplist(name.constData(), pw->pw_gid, account.groups_.data(), &count);
    }
    // count now tells how many groups were filled in; the unused rest would otherwise stand as
    // group 0.
    account.groups_.resize(size_t(std::max(count, 0)));
    return account;
}

// The POSIX.1e access check algorithm, for the server's account.
bool ServerAccount::allowed(const QByteArray& path, int wanted) const
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    // Root passes the permission checks, so the entries need no reading.
    if (uid_ == 0)
        return true;
    const AclPtr acl = aclOf(path);
    if (!acl) { // no ACL support: the mode alone
        const bool inGroup = std::count(groups_.begin(), groups_.end(), st.st_gid) > 0;
        // Only one class applies, owner, then group, then other. With mode 0750 and the account in
        // the group, the shifted bits end in 5: search (1) passes, write and search (3) does not.
        const int bits = st.st_uid == uid_ ? (st.st_mode >> 6) : inGroup ? (st.st_mode >> 3) : st.st_mode;
        return (bits & wanted) == wanted;
    }
    // These defaults stand for entries the ACL lacks: a mask of 7 takes nothing away, and -1 means
    // no entry names this user, which differs from an entry granting 0.
    int mask = 7, other = 0, userEntry = -1, ownerPerms = 0;
    bool groupMatched = false, groupGrants = false;
    std::vector<int> groupPerms;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_get_tag_type(entry, &tag);
        const int perms = permsOf(entry);
        if (tag == ACL_USER_OBJ) {
            ownerPerms = perms;
        } else if (tag == ACL_USER) {
            const Qualifier<uid_t> id(static_cast<uid_t*>(acl_get_qualifier(entry)));
            if (id && *id == uid_)
                userEntry = perms;
        } else if (tag == ACL_GROUP_OBJ || tag == ACL_GROUP) {
            // The owning group's entry carries no group id of its own; it means the file's group.
            gid_t gid = st.st_gid;
            if (tag == ACL_GROUP) {
                const Qualifier<gid_t> id(static_cast<gid_t*>(acl_get_qualifier(entry)));
                gid = id ? *id : gid_t(-1);
            }
            if (std::count(groups_.begin(), groups_.end(), gid) > 0) {
                groupMatched = true;
                groupPerms.push_back(perms);
            }
        } else if (tag == ACL_MASK) {
            mask = perms;
        } else if (tag == ACL_OTHER) {
            other = perms;
        }
    }
    // The first class that matches decides: an owner with fewer rights than the group is still
    // judged as owner, and the mask does not apply to it.
    if (st.st_uid == uid_)
        return (ownerPerms & wanted) == wanted;
    // The mask limits named users and groups: an entry of 7 under a mask of 5 does not give write
    // and search (3).
    if (userEntry >= 0)
        return (userEntry & mask & wanted) == wanted;
    // One single group entry must grant everything wanted. Read from one group and write from
    // another do not add up to read and write.
    for (int perms : groupPerms)
        groupGrants = groupGrants || (perms & mask & wanted) == wanted;
    // A matching group that grants too little ends the check here; the rights of others are not a
    // fallback.
    if (groupMatched)
        return groupGrants;
    return (other & wanted) == wanted;
}

bool ServerAccount::canReach(const QString& dir, bool write) const
{
    const QStringList dirs = chain(dir);
    for (int i = 0; i < dirs.size(); ++i) {
        // Passing through needs search (1) on each directory; creating files needs write and
        // search (3) on the last one only.
        const int wanted = (i + 1 == dirs.size() && write) ? 3 : 1;
        if (!allowed(QFile::encodeName(dirs[i]), wanted))
            return false;
    }
    return true;
}

bool ServerAccount::canRead(const QString& file) const
{
    const QFileInfo info(file);
    return canReach(info.absolutePath(), false) && allowed(QFile::encodeName(info.absoluteFilePath()), 4);
}

bool ServerAccount::openPath(const QString& dir, const QString& top) const
{
    const QString topPath = QDir::cleanPath(QFileInfo(top).absoluteFilePath());
    for (const QString& d : chain(dir)) {
        const QByteArray path = QFile::encodeName(d);
        if (allowed(path, 1))
            continue;
        struct stat st {};
        // The added slash keeps /data2 from counting as under /data. Only the owner, or a
        // privileged process, may change an ACL, so the uid is compared too.
        const bool ours = (d == topPath || d.startsWith(topPath + '/')) && ::stat(path.constData(), &st) == 0
                          && st.st_uid == ::getuid();
        if (!ours)
            return false;
        // Owner keeps everything; the server's account may only pass through.
        AclPtr acl = aclOf(path);
        // acl_create_entry() and acl_calc_mask() may move the ACL and change the pointer, so
        // ownership leaves the wrapper for these calls and returns with reset().
        acl_t raw = acl.release();
        acl_entry_t entry;
        acl_permset_t set;
        // The new entry has search alone. acl_calc_mask() comes after it is complete, because a
        // named user's entry needs a mask that lets its rights through.
        bool ok = raw && acl_create_entry(&raw, &entry) == 0 && acl_set_tag_type(entry, ACL_USER) == 0
                  && acl_set_qualifier(entry, &uid_) == 0 && acl_get_permset(entry, &set) == 0
                  && acl_clear_perms(set) == 0 && acl_add_perm(set, ACL_EXECUTE) == 0
                  && acl_set_permset(entry, set) == 0 && acl_calc_mask(&raw) == 0
                  && acl_set_file(path.constData(), ACL_TYPE_ACCESS, raw) == 0;
        acl.reset(raw);
        if (!ok || !allowed(path, 1))
            return false;
    }
    return true;
}

QString ServerAccount::makeSharedDirectory(const QString& parent, const QString& prefix) const
{
    // mkdtemp() writes the real name over the six X in place, so path names the new directory from
    // then on. It starts closed to others, mode 0700.
    QByteArray path = QFile::encodeName(parent + '/' + prefix + "-XXXXXX");
    if (!::mkdtemp(path.data()))
        return {};
    const QByteArray access = QStringLiteral("u::rwx,u:%1:wx,g::---,m::rwx,o::---").arg(uid_).toLatin1();
    // The default ACL is inherited by files created inside. Those belong to the server's account,
    // so it is our uid that needs a named entry here.
    const QByteArray inherited =
        QStringLiteral("u::rw,u:%1:rw,g::---,m::rw,o::---").arg(::getuid()).toLatin1();
    const AclPtr accessAcl(acl_from_text(access.constData()));
    const AclPtr defaultAcl(acl_from_text(inherited.constData()));
    const bool ok = accessAcl && defaultAcl && acl_set_file(path.constData(), ACL_TYPE_ACCESS, accessAcl.get()) == 0
                    && acl_set_file(path.constData(), ACL_TYPE_DEFAULT, defaultAcl.get()) == 0;
    // A directory without both ACLs would not serve its purpose, so the still empty one is removed
    // again.
    if (!ok) {
        ::rmdir(path.constData());
        return {};
    }
    return QFile::decodeName(path);
}

bool ServerAccount::letRead(const QString& file) const
{
    const QByteArray path = QFile::encodeName(file);
    // This replaces the file's whole access ACL: the owner keeps read and write, the account gets
    // read, and group and others get nothing.
    const QByteArray text = QStringLiteral("u::rw,u:%1:r,g::---,m::r,o::---").arg(uid_).toLatin1();
    const AclPtr acl(acl_from_text(text.constData()));
    return acl && acl_set_file(path.constData(), ACL_TYPE_ACCESS, acl.get()) == 0 && allowed(path, 4);
}
