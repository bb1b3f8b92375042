#pragma once
#include <QString>

class QApplication;
class IMessageBoxes;
class IFileDialogs;

// Creates the real services and the main window, then runs the event loop.
// When the window cannot be created (the Firebird client library is missing,
// say) shows "Erro na aplicação" and returns 1 without a window or tray icon.
int runTormalin(QApplication& app, IMessageBoxes& messages, IFileDialogs& fileDialogs,
                const QString& clientLibrary);
