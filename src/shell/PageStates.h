#pragma once
// What the pages show, read from and written to the stores.
#include "schedule/FormStorage.h"

class Registry;
struct TfrmBackupUi;

// The four remembered fields as the pages hold them, and back.
RememberedFields rememberedFields(const TfrmBackupUi& ui);
void showRememberedFields(TfrmBackupUi& ui, const RememberedFields& fields);

// The start page as the sibling product's settings leave it; applied even
// when those settings fail halfway.
void applySiblingSetup(const Registry& registry, TfrmBackupUi& ui);
