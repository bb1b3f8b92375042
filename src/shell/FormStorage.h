#pragma once
#include <QString>

class Registry;

// Said at start-up when the remembered restore password cannot be opened.
inline const QString kUnreadableRestorePassword = QStringLiteral(
    "A senha guardada para a restauração não pôde ser lida: o arquivo de chave (secret.key) deste usuário "
    "foi trocado ou removido. Digite a senha novamente quando restaurar.");

// Remembers four fields of the wizard between runs.
struct RememberedFields {
    QString backupDatabase;  // FilenameEdit1
    QString backupDirectory; // DirectoryEdit1
    QString restoreUser;     // Edit1
    QString restorePassword; // Edit2 (kept protected)
};

class FormStorage {
public:
    // key: "Software\<executable name>\TfrmBackup".
    FormStorage(Registry& registry, QString executableName);
    QString key() const { return key_; }

    // Before the window's show handler. Unreadable values are skipped.
    void restore(RememberedFields& fields);
    // On close; only when restore ran in this process.
    void save(const RememberedFields& fields);
    // A protected field that restore could not open (kept as stored until
    // the user types a new one).
    bool secretUnreadable() const { return secretUnreadable_; }

private:
    Registry& registry_;
    QString parentKey_;
    QString key_;
    bool restored_ = false;
    bool secretUnreadable_ = false;
};
