#pragma once
// What the pages show, read from and written to the stores.
#include "shell/FormStorage.h"

#include "jobs/RestoreJob.h"

class Registry;
class SystemSettings;
struct TfrmBackupUi;

// The four remembered fields as the pages hold them, and back.
RememberedFields rememberedFields(const TfrmBackupUi& ui);
void showRememberedFields(TfrmBackupUi& ui, const RememberedFields& fields);

// The start page as the sibling product's settings leave it; applied even
// when those settings fail halfway.
void applySiblingSetup(const Registry& registry, TfrmBackupUi& ui);

// The restore page's fields, with the archive password for our own archives.
RestoreRequest restoreRequest(const TfrmBackupUi& ui, const SystemSettings& settings);

// A job's history on the last page, with Close to leave it.
void showHistory(TfrmBackupUi& ui, QString history);
