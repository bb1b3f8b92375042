// The pieces the window's pages are made of.
#include "shell/LayoutParts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace layout {
// Fonts go through the style sheet as well: an ancestor's style sheet would
// otherwise put the inherited font back.
QString fontCss(int pixels, bool bold)
{
    return QStringLiteral("font-family: Tahoma; font-size: %1px; font-weight: %2;")
        .arg(pixels)
        .arg(bold ? "bold" : "normal");
}

QFont tahoma(int pixels, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The font, in the widget and in its style sheet, with an optional colour.
void styled(QWidget* widget, int pixels, bool bold, const QString& colour)
{
    widget->setFont(tahoma(pixels, bold));
    widget->setStyleSheet(fontCss(pixels, bold) + (colour.isEmpty() ? QString() : " color: " + colour + ";"));
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h)
{
    auto* l = named(new QLabel(text, parent), name);
    l->setFont(tahoma(11));
    l->setStyleSheet(kMaroon);
    if (w > 0)
        l->setGeometry(x, y, w, h);
    else {
        l->adjustSize();
        l->move(x, y);
    }
    return l;
}

QRadioButton* option(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h)
{
    auto* r = named(new QRadioButton(text, parent), name);
    r->setStyleSheet(kMaroonOption);
    // At least as wide as its caption: the last letters are never cut.
    r->ensurePolished();
    r->setGeometry(x, y, qMax(w, r->sizeHint().width()), h);
    return r;
}

// Password fields show "*" for every character, as the layout asks.
void starred(QLineEdit* edit)
{
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    edit->setEchoMode(QLineEdit::Password);
    // The edit reads its echo character on a style change only, and under an
    // ancestor's style sheet none comes after its own sheet is applied.
    edit->ensurePolished();
    QEvent restyled(QEvent::StyleChange);
    QCoreApplication::sendEvent(edit, &restyled);
}

QLabel* star(QWidget* parent, const char* name, int x, int y)
{
    auto* image = named(new QLabel(parent), name);
    image->setPixmap(QPixmap(QStringLiteral(":/images/star.png")));
    image->setGeometry(x, y, 16, 16);
    return image;
}

// Below the rows: how far the current step is; shown once a step reports.
QProgressBar* progressBar(QWidget* page, const char* name, int top)
{
    auto* bar = named(new QProgressBar(page), name);
    bar->setGeometry(64, top, 337, 14);
    bar->setRange(0, 100);
    bar->setValue(0);
    // The share in figures beside the bar, where the dark chunk never runs under it.
    bar->setTextVisible(false);
    auto* figures = named(new QLabel(page), (QByteArray(name) + "Texto").constData());
    figures->setGeometry(405, top, 40, 14);
    figures->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 11px; color: black;"));
    figures->setVisible(false);
    QObject::connect(bar, &QProgressBar::valueChanged, figures,
                     [figures](int value) { figures->setText(QString::number(value) + '%'); });
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #8A8278; background: #E6E2DD; color: black; text-align: center; "
        "font-family: Tahoma; font-size: 11px; } QProgressBar::chunk { background: #800000; }"));
    bar->setVisible(false);
    return bar;
}

QPushButton* trigger(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = named(new QPushButton(caption, parent), name);
    button->setVisible(false); // reachable only by the program
    return button;
}

QPushButton* flatButton(QWidget* parent, const char* name, const QString& caption, int left)
{
    auto* button = named(new QPushButton(caption, parent), name);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, 8, 81, 25);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #C6BEB5; border: 1px solid #8A8278; "
                                         "color: black; } QPushButton:disabled { color: %1; }")
                              .arg(kDisabledText));
    return button;
}

QWidget* addPage(QStackedWidget* tab, const char* name)
{
    auto* p = named(new QWidget, name);
    tab->addWidget(p);
    return p;
}

void stepRows(QWidget* page, int top, std::initializer_list<StepRow> rows, QProgressBar*& bar, const char* barName)
{
    for (const StepRow& row : rows) {
        row.image = star(page, row.imageName, 40, top);
        row.label = label(page, row.labelName, row.caption, 64, top + 2);
        top += 32;
    }
    bar = progressBar(page, barName, top - 2);
}
} // namespace layout
