/*
 * Runs single SQL statements over an attachment that lasts as long as its object. The constructor
 * packs the login into a parameter block and attaches; each statement then gets a transaction of
 * its own, which ends before the method returns. Queries bind text buffers and are rolled back,
 * while execute commits. Every status vector goes through check, except in the destructors, which
 * ignore failures.
 */
#include "adapters/firebird/FirebirdSql.h"

#include <vector>

namespace {
// Appends one entry as item, one-byte length and value. That length can't pass 255, so a longer
// value is cut to match: 300 bytes are stored as length 255 and the first 255 bytes.
void appendDpb(QByteArray& dpb, char item, const QByteArray& value)
{
    dpb.append(item);
    dpb.append(char(quint8(qMin<qsizetype>(value.size(), 255))));
    dpb.append(value.left(255));
}

// A transaction that is rolled back when it goes unless committed; read-only
// by default.
class Transaction {
public:
    Transaction(const FirebirdClientLibrary& library, FB_API_HANDLE& database, bool write = false)
        : library_(library)
    {
        // Both blocks read committed data and don't wait for locks (nowait), so a conflict comes
        // back as an error at once; they differ only in read or write access.
        static const char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
        static const char readWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_nowait};
        const char* tpb = write ? readWrite : readOnly;
        // isc_start_multiple's element, as the client library declares it.
        struct {
            FB_API_HANDLE* database;
            int length;
            const char* parameters;
        } teb{&database, int(write ? sizeof readWrite : sizeof readOnly), tpb};
        ISC_STATUS_ARRAY status{};
        library.api().startMultiple(status, &handle_, 1, &teb);
        check(library, status);
    }
    ~Transaction()
    {
        ISC_STATUS_ARRAY ignored{};
        if (handle_)
            library_.api().rollback(ignored, &handle_);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    FB_API_HANDLE& handle() { return handle_; }
    void commit()
    {
        ISC_STATUS_ARRAY status{};
        library_.api().commit(status, &handle_);
        check(library_, status);
        // Cleared only after check has passed: a failed commit leaves the handle set, and the
        // destructor then rolls back.
        handle_ = 0;
    }

private:
    const FirebirdClientLibrary& library_;
    FB_API_HANDLE handle_ = 0;
};
} // namespace

DatabaseAttachment::DatabaseAttachment(const FirebirdClientLibrary& library, const QString& database,
                                       const QStringList& login, int connectTimeoutSeconds)
    : library_(&library)
{
    QByteArray dpb(1, char(isc_dpb_version1));
    for (const QString& line : login) {
        // Splitting at the first "=" keeps later ones in the value: "password=a=b" gives the
        // password "a=b". Lines with other names are ignored.
        const qsizetype eq = line.indexOf('=');
        const QString name = line.left(eq);
        const QByteArray value = line.mid(eq + 1).toUtf8();
        if (name == QLatin1String("user_name"))
            appendDpb(dpb, isc_dpb_user_name, value);
        else if (name == QLatin1String("password"))
            appendDpb(dpb, isc_dpb_password, value);
    }
    appendDpb(dpb, isc_dpb_lc_ctype, "UTF8");
    if (connectTimeoutSeconds > 0) {
        char seconds[4];
        // The number is sent as four little-endian bytes whatever the host's byte order: 20
        // becomes 14 00 00 00 in hex. Zero or less leaves the entry out.
        qToLittleEndian<quint32>(quint32(connectTimeoutSeconds), seconds);
        appendDpb(dpb, isc_dpb_connect_timeout, QByteArray(seconds, 4));
    }
    const QByteArray name = database.toUtf8();
    ISC_STATUS_ARRAY status{};
    library.api().attachDatabase(status, short(name.size()), name.constData(), &handle_, short(dpb.size()),
                                 dpb.constData());
    if (status[0] == 1 && status[1])
        handle_ = 0;
    check(library, status);
}

DatabaseAttachment::~DatabaseAttachment()
{
    ISC_STATUS_ARRAY ignored{};
    if (handle_)
        library_->api().detachDatabase(ignored, &handle_);
}

// Passes an output descriptor to an immediate execution, so the row arrives in the buffers without
// a cursor or a fetch. The vectors own those buffers and must outlive the call, because the
// descriptor holds only pointers into them.
QStringList DatabaseAttachment::singleRow(const QString& sql, int columns)
{
    constexpr short kWidth = 255;
    std::vector<char> area(XSQLDA_LENGTH(columns));
    auto* out = reinterpret_cast<XSQLDA*>(area.data());
    out->version = SQLDA_VERSION1;
    out->sqln = out->sqld = short(columns);
    // Two bytes more than the width, since a varying value starts with its own two-byte length.
    std::vector<std::vector<char>> values(columns, std::vector<char>(kWidth + 2));
    std::vector<short> nulls(columns);
    for (int i = 0; i < columns; ++i) {
        XSQLVAR& var = out->sqlvar[i];
        // The added 1 marks the column as nullable, which makes the library fill sqlind; a
        // negative indicator means NULL.
        var.sqltype = SQL_VARYING + 1;
        var.sqllen = kWidth;
        var.sqldata = values[i].data();
        var.sqlind = &nulls[i];
    }
    Transaction transaction(*library_, handle_);
    const QByteArray text = sql.toUtf8();
    ISC_STATUS_ARRAY status{};
    library_->api().execImmediate2(status, &handle_, &transaction.handle(), quint16(text.size()), text.constData(),
                                   SQL_DIALECT_V6, nullptr, out);
    check(*library_, status);
    QStringList row;
    for (int i = 0; i < columns; ++i) {
        // The text starts after the length prefix: with a length of 3, bytes 2 to 4 are read. The
        // cap keeps the read inside the buffer.
        const quint16 length = qMin<quint16>(qFromLittleEndian<quint16>(values[i].data()), kWidth);
        row << (nulls[i] < 0 ? QString() : QString::fromUtf8(values[i].data() + 2, length));
    }
    return row;
}

void DatabaseAttachment::execute(const QString& sql)
{
    Transaction transaction(*library_, handle_, true);
    const QByteArray text = sql.toUtf8();
    ISC_STATUS_ARRAY status{};
    library_->api().execImmediate2(status, &handle_, &transaction.handle(), quint16(text.size()), text.constData(),
                                   SQL_DIALECT_V6, nullptr, nullptr);
    check(*library_, status);
    // Reached only when the statement succeeded; if check throws first, the transaction's
    // destructor undoes the work.
    transaction.commit();
}
