#pragma once
#include <QString>

class QApplication;

// Version metadata, the Tahoma font and Qt's pt_BR translations of the program.
void setUpApplication(QApplication& app);

inline const QString kApplicationTitle = QStringLiteral("Sistema de Backup");
inline const QString kFileDescription = QStringLiteral("Utilitário Firebird");
