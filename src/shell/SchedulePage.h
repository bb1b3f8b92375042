#pragma once
#include "schedule/ScheduleSettings.h"

class ErrorReport;
class IMessageBoxes;
class QLineEdit;
class SystemSettings;
struct TfrmBackupUi;

// The schedule page: its checks before confirming, the variant toggle and
// the fields as the schedule stores them.
class SchedulePage {
public:
    SchedulePage(TfrmBackupUi& ui, IMessageBoxes& messages, const SystemSettings& settings)
        : ui_(ui), messages_(messages), settings_(settings)
    {
    }

    // Fills in what can be read from the page; a missing field gets the
    // focus and false comes back.
    bool check();
    // The internet fields serve the internet variant, the directory the local one.
    void toggleVariant();
    schedule::ScheduleFields fields() const;
    // Entering a field that still shows its hint empties it.
    void clearHint(QLineEdit* edit) const;
    // A time the field cannot take: beep, report once the focus has moved,
    // then back to the first position still missing.
    void reportInvalidTime(ErrorReport& report);

private:
    TfrmBackupUi& ui_;
    IMessageBoxes& messages_;
    const SystemSettings& settings_;
};
