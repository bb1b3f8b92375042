#pragma once
#include <QString>

class QApplication;

// Title, version metadata and the Tahoma font of the program.
void setUpApplication(QApplication& app);

inline const QString kApplicationTitle = QStringLiteral("Sistema de Backup");
inline const QString kFileDescription = QStringLiteral("Utilitário Firebird");
