#pragma once
#include <QString>

// A message for whoever sits at the machine, outside the window.
struct Notice {
    QString title;
    QString body;
    bool critical = false; // stays until dismissed
};

class INotifier {
public:
    virtual ~INotifier() = default;
    // False when nothing could show it (no notification service answered).
    virtual bool notify(const Notice& notice) = 0;
};
