#pragma once
// The pieces the window's pages are made of: captions, options, stars,
// bars and buttons in the window's fonts and colours.
#include <QFont>
#include <QString>
#include <initializer_list>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace layout {
// Disabled text as the platform draws it: grey, readable on the grey faces.
inline const QString kDisabledText = QStringLiteral("#808080");
inline const QString kMaroon = QStringLiteral("color: #800000;");
inline const QString kMaroonOption =
    QStringLiteral("QRadioButton { color: #800000; } QRadioButton:disabled { color: %1; }").arg(kDisabledText);

QString fontCss(int pixels, bool bold);
QFont tahoma(int pixels, bool bold = false);
// The font, in the widget and in its style sheet, with an optional colour.
void styled(QWidget* widget, int pixels, bool bold, const QString& colour);

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A maroon caption; sized to its text unless w and h are given.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w = 0, int h = 0);
QRadioButton* option(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h);
// Password fields show "*" for every character.
void starred(QLineEdit* edit);
QLabel* star(QWidget* parent, const char* name, int x, int y);
QProgressBar* progressBar(QWidget* page, const char* name, int top);
// Hidden: clicked by the program only.
QPushButton* trigger(QWidget* parent, const char* name, const QString& caption);
QPushButton* flatButton(QWidget* parent, const char* name, const QString& caption, int left);
QWidget* addPage(QStackedWidget* tab, const char* name);

// A job's page: a star and a caption per step, 32 pixels apart, then the bar.
struct StepRow {
    QLabel*& image;
    const char* imageName;
    QLabel*& label;
    const char* labelName;
    QString caption;
};

void stepRows(QWidget* page, int top, std::initializer_list<StepRow> rows, QProgressBar*& bar, const char* barName);
} // namespace layout
