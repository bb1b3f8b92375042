/*
 * Copies the remembered fields between the form and one registry key, trimming each value both
 * ways. restore has to run first: it unlocks save and notes whether the stored password could be
 * opened, which save needs to know before it writes that value. Read errors are swallowed in
 * restore, whereas a failing write in save reaches the caller.
 */
#include "shell/FormStorage.h"

#include "services/SettingsStore.h"

#include <functional>

namespace {
// Leading and trailing blanks and control characters.
QString trimmed(const QString& text)
{
    // Cuts everything up to U+0020 at both ends, tabs and line breaks included, but not a no-break
    // space. For a tab, a blank, "ab" and a blank, from stops at 2 and to at 4, leaving "ab". Text
    // made of blanks alone gives an empty string.
    int from = 0, to = int(text.size());
    while (from < to && text[from].unicode() <= ' ')
        ++from;
    while (to > from && text[to - 1].unicode() <= ' ')
        --to;
    return text.mid(from, to - from);
}
} // namespace

FormStorage::FormStorage(Registry& registry, QString executableName)
    : registry_(registry),
      parentKey_("Software\\" + executableName),
      key_(parentKey_ + "\\TfrmBackup")
{
}

void FormStorage::restore(RememberedFields& fields)
{
    // Set before anything can fail, so save still works after a restore that gave up early.
    restored_ = true;
    try {
        registry_.createKey(parentKey_);
    } catch (const std::exception&) {
        return;
    }
    bool ok = false;
    int version = 0;
    try {
        version = registry_.readString(key_, "FormVersion").toInt(&ok);
    } catch (const std::exception&) {
    }
    // A missing or non-numeric version counts as 0 and the fields are still read; a negative one
    // such as "-1" leaves them all untouched.
    if (!ok)
        version = 0;
    if (version < 0)
        return;

    // Each field has its own try block, so one that cannot be read keeps its text and does not
    // stop the ones after it.
    auto field = [&](QString& text, const QString& name, bool secret) {
        try {
            if (!registry_.raw(key_, name))
                return; // missing: the field keeps its text
            if (!secret) {
                text = trimmed(registry_.readString(key_, name));
            } else if (const auto clear = registry_.tryReadSecret(key_, name)) {
                text = trimmed(*clear);
            } else {
                // The field is emptied and the failure remembered; save then leaves the stored
                // password alone until it is given a non-empty one.
                secretUnreadable_ = true;
                text.clear();
            }
        } catch (const std::exception&) {
        }
    };
    field(fields.backupDatabase, "FilenameEdit1_Text", false);
    field(fields.backupDirectory, "DirectoryEdit1_Text", false);
    field(fields.restoreUser, "Edit1_Text", false);
    field(fields.restorePassword, "Edit2_Text", true);
}

void FormStorage::save(const RememberedFields& fields)
{
    if (!restored_)
        return;
    registry_.writeString(key_, "FormVersion", "0");
    registry_.writeString(key_, "FilenameEdit1_Text", trimmed(fields.backupDatabase));
    registry_.writeString(key_, "DirectoryEdit1_Text", trimmed(fields.backupDirectory));
    registry_.writeString(key_, "Edit1_Text", trimmed(fields.restoreUser));
    // Never replace a value we could not read with an empty one.
    if (!(secretUnreadable_ && trimmed(fields.restorePassword).isEmpty()))
        registry_.writeSecret(key_, "Edit2_Text", trimmed(fields.restorePassword));
}
