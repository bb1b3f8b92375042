// The window's layout: places and sizes at 96 dpi, colours and fonts.
#include "shell/TfrmBackup.h"

#include "shell/Fields.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Disabled text as the platform draws it: grey, readable on the grey faces.
const QString kDisabledText = QStringLiteral("#808080");
// Bare declarations without a selector, so the colour reaches the widget it is set on and that
// widget's children.
const QString kMaroon = QStringLiteral("color: #800000;");
// A plain colour would cover the disabled state too and make a disabled option look usable, hence
// the second rule.
const QString kMaroonOption =
    QStringLiteral("QRadioButton { color: #800000; } QRadioButton:disabled { color: %1; }").arg(kDisabledText);

// Fonts go through the style sheet as well: an ancestor's style sheet would
// otherwise put the inherited font back.
QString fontCss(int pixels, bool bold)
{
    // Chained arg calls fill the lowest marker left: fontCss(13, true) gives "font-family: Tahoma;
    // font-size: 13px; font-weight: bold;".
    return QStringLiteral("font-family: Tahoma; font-size: %1px; font-weight: %2;")
        .arg(pixels)
        .arg(bold ? "bold" : "normal");
}

// Replaces the widget's whole style sheet, so a colour set earlier, such as kMaroon from label(),
// is lost unless it is passed again. An empty colour adds no colour rule and leaves the inherited
// one.
void styled(QWidget* widget, int pixels, bool bold, const QString& colour)
{
    widget->setStyleSheet(fontCss(pixels, bold) + (colour.isEmpty() ? QString() : " color: " + colour + ";"));
}

QFont tahoma(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Returns the same concrete type it was given, so a widget can be created, named and stored in its
// member in one expression. The object name is also what selectors such as #Panel4 match.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A width of 0 means the label takes its size from its caption, and h is then ignored; with a
// width given, the box is fixed and the text does not change it.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w = 0, int h = 0)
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
    // The given width is a minimum: with w 154, a size hint of 170 gives 170 and a hint of 120
    // leaves 154.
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

// Callers place the star 2 pixels above its caption's y, 22 beside 24 for instance, and step 32
// pixels from row to row.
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
    // Starts at x 64, flush with the step captions above it; callers pass a top 30 pixels under
    // the last star's, 148 for a star at 118.
    bar->setGeometry(64, top, 377, 14);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #8A8278; background: #E6E2DD; color: black; text-align: center; "
        "font-family: Tahoma; font-size: 11px; } QProgressBar::chunk { background: #800000; }"));
    bar->setVisible(false);
    return bar;
}

// A hidden button still emits clicked when the program calls click(), as long as it is enabled, so
// it can start a handler without being seen.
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
    // Clicking the button leaves the keyboard focus where it is, so the edit being filled in sees
    // no focus change; Tab passes the button by.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, 8, 81, 25);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #C6BEB5; border: 1px solid #8A8278; "
                                         "color: black; } QPushButton:disabled { color: %1; }")
                              .arg(kDisabledText));
    return button;
}

// The page is made without a parent and the stack takes ownership in addWidget. Its index is the
// number of pages added before it, so the order of the calls decides the page numbers.
QWidget* addPage(QStackedWidget* tab, const char* name)
{
    auto* p = named(new QWidget, name);
    tab->addWidget(p);
    return p;
}
} // namespace

// Builds the window in one pass: header, eight stacked pages, bottom bar, then the timers and the
// tray icon, storing the widgets in members. A column layout stacks the three bands, and the
// controls inside them sit at fixed pixels. s_ must be ready beforehand, because the file fields
// take its dialogs and the restore page its default password. Running it twice would replace the
// members with a second set of widgets.
void TfrmBackup::buildLayout()
{
    setWindowTitle(QStringLiteral("Backup"));
    // Spelled out so that there is no maximize button. Changing the flags hides a window that is
    // already on show, so this belongs before the first show.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(tahoma(11));
    // Of the 295 pixels of height the header takes 81, the bottom bar 41 and the frame's margin 1,
    // leaving 172 for a page; the width leaves 521 - 10 = 511. The lowest control, GroupBox1, ends
    // at 8 + 158 = 166.
    resize(521, 295);
    // The class selector limits the white to the window itself; a bare background rule would also
    // colour the widgets inside it.
    setStyleSheet(QStringLiteral("TfrmBackup { background: white; }"));

    auto* central = named(new QWidget(this), "Panel1");
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel4 = named(new QFrame(central), "Panel4");
    Panel4->setFixedHeight(81);
    Panel4->setStyleSheet(QStringLiteral("#Panel4 { background: white; }"));
    Image1 = named(new QLabel(Panel4), "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    // The label is 96 high from y -2 inside a panel of 81, so the panel clips it: 2 rows at the
    // top and 13 at the bottom are cut off.
    Image1->setGeometry(-1, -2, 200, 96);
    Label6 = named(new QLabel(QStringLiteral("Orvelin Backup 2.5"), Panel4), "Label6");
    Label6->setFont(tahoma(27, true));
    styled(Label6, 27, true, "#3D5AC2");
    Label6->setGeometry(216, 4, 254, 33);
    Label11 = named(new QLabel(QStringLiteral("Este assistente lhe ajudará a fazer cópias do seu banco de "
                                              "dados de maneira fácil e rápida."), Panel4), "Label11");
    Label11->setWordWrap(true);
    Label11->setGeometry(219, 38, 285, 26);
    BitBtn1 = trigger(Panel4, "BitBtn1", QStringLiteral("Backup"));
    BitBtn2 = trigger(Panel4, "BitBtn2", QStringLiteral("Restore"));
    BtnAgendaNet = trigger(Panel4, "BtnAgendaNet", QStringLiteral("AgendaNet"));
    BtnAgendaLocal = trigger(Panel4, "BtnAgendaLocal", QStringLiteral("AgendaLocal"));
    column->addWidget(Panel4);

    // The pages sit inside a grey frame: 5 pixels at the sides, 1 below.
    auto* pageFrame = named(new QFrame(central), "TabFrame");
    pageFrame->setStyleSheet(QStringLiteral("#TabFrame { background: #C5C5C5; }"));
    auto* framed = new QVBoxLayout(pageFrame);
    framed->setContentsMargins(5, 0, 5, 1);
    Tab = named(new QStackedWidget(pageFrame), "Tab");
    framed->addWidget(Tab);
    Tab->setStyleSheet(QStringLiteral("#Tab { background: #C5C5C5; }"));
    Tab->setAutoFillBackground(true);
    QPalette grey = Tab->palette();
    grey.setColor(QPalette::Window, QColor(0xC5, 0xC5, 0xC5));
    Tab->setPalette(grey);
    // Stretch 1 gives spare height to the pages, since the header and the bottom bar have fixed
    // heights.
    column->addWidget(pageFrame, 1);

    // Page 0 "Inicio"
    QWidget* p0 = addPage(Tab, "Inicio");
    Label3 = named(new QLabel(QStringLiteral("O que você deseja Fazer?"), p0), "Label3");
    Label3->setFont(tahoma(21, true));
    styled(Label3, 21, true, "black");
    Label3->adjustSize();
    Label3->move(16, 11);
    RB1 = option(p0, "RB1", QStringLiteral("Realizar cópia do Banco de Dados"), 32, 60, 217, 17);
    RB2 = option(p0, "RB2", QStringLiteral("Restaurar o Banco de Dados"), 32, 92, 217, 17);
    RB3 = option(p0, "RB3", QStringLiteral("Agendar Backup Automático"), 32, 124, 217, 17);
    for (auto* rb : {RB1, RB2, RB3}) {
        rb->setFont(tahoma(13));
        // Replaces the sheet set by option(), which carries no font. The two-string arg fills both
        // markers in one pass, %1 with the font rules and %2 with the grey.
        rb->setStyleSheet(QStringLiteral("QRadioButton { %1 color: #800000; } QRadioButton:disabled { color: %2; }")
                              .arg(fontCss(13, false), kDisabledText));
    }
    auto* startOptions = new QButtonGroup(this);
    startOptions->addButton(RB1);
    startOptions->addButton(RB2);
    startOptions->addButton(RB3);
    RB1->setChecked(true);

    // Page 1 "Backup"
    QWidget* p1 = addPage(Tab, "Backup");
    Label4 = label(p1, "Label4", QStringLiteral("Selecione o Banco de dados e o diretório destino"), 16, 16);
    Label1 = label(p1, "Label1", QStringLiteral("Banco de Dados:"), 32, 49);
    FilenameEdit1 = named(new FileEdit(s_.fileDialogs, QStringLiteral("Banco de Dados Firebird|*.gdb;*.fdb"),
                                       QString(), p1), "FilenameEdit1");
    FilenameEdit1->setGeometry(32, 69, 465, 21);
    Label2 = label(p1, "Label2", QStringLiteral("Diretório de Backup:"), 32, 105);
    DirectoryEdit1 = named(new FolderEdit(s_.fileDialogs, p1), "DirectoryEdit1");
    DirectoryEdit1->setGeometry(32, 121, 465, 21);
    // Reached by the mouse but skipped by Tab.
    DirectoryEdit1->lineEdit()->setFocusPolicy(Qt::ClickFocus);

    // Page 2 "Backup Andamento"
    QWidget* p2 = addPage(Tab, "Backup Andamento");
    Image2 = star(p2, "Image2", 40, 22);
    Label5 = label(p2, "Label5", QStringLiteral("Iniciando o Processo"), 64, 24);
    Image3 = star(p2, "Image3", 40, 54);
    Label7 = label(p2, "Label7", QStringLiteral("Realizando cópia do banco de dados"), 64, 56);
    Image4 = star(p2, "Image4", 40, 86);
    Label8 = label(p2, "Label8", QStringLiteral("Compactando o arquivo de banco de dados"), 64, 88);
    Image5 = star(p2, "Image5", 40, 118);
    Label9 = label(p2, "Label9", QStringLiteral("Finalizando o Processo"), 64, 120);
    ProgressBar1 = progressBar(p2, "ProgressBar1", 148);

    // Page 3 "Conclusão"
    QWidget* p3 = addPage(Tab, "Conclusão");
    Label10 = label(p3, "Label10", QStringLiteral("Histórico de Operações Realizadas"), 16, 12);
    Label10->setFont(tahoma(13, true));
    styled(Label10, 13, true, "#800000");
    // label() sized this for 11-pixel regular type; without a second measurement the 13-pixel bold
    // caption would be cut.
    Label10->adjustSize();
    Memo1 = named(new QPlainTextEdit(p3), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setGeometry(16, 32, 489, 132);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setStyleSheet(QStringLiteral("background: #C6D7EF;"));

    // Page 4 "Restore"
    QWidget* p4 = addPage(Tab, "Restore");
    Label13 = label(p4, "Label13", QStringLiteral("Informe os dados abaixos:"), 16, 8);
    Label12 = label(p4, "Label12", QStringLiteral("Banco de Dados a ser restaurado (GBK e FBK):"), 32, 30);
    FilenameEdit2 = named(new FileEdit(s_.fileDialogs, QStringLiteral("Backup de Dados Firebird|*.gbk;*.fbk|Arquivos do Tormalin|*.zip"),
                                       QString(), p4), "FilenameEdit2");
    FilenameEdit2->setGeometry(32, 48, 465, 21);
    Label18 = label(p4, "Label18", QStringLiteral("Arquivo onde será restaurado (FDB):"), 32, 76);
    FilenameEdit3 = named(new FileEdit(s_.fileDialogs, QStringLiteral("Banco de Dados Firebird|*.fdb"),
                                       QStringLiteral("FDB"), p4), "FilenameEdit3");
    FilenameEdit3->setGeometry(32, 96, 465, 21);
    Label14 = label(p4, "Label14", QStringLiteral("Nome do Usuário:"), 32, 126);
    Edit1 = named(new QLineEdit(QStringLiteral("SYSDBA"), p4), "Edit1");
    Edit1->setGeometry(32, 144, 89, 19);
    Label15 = label(p4, "Label15", QStringLiteral("Senha:"), 152, 126);
    Edit2 = named(new QLineEdit(s_.settings.defaultAdminPassword(), p4), "Edit2");
    // Masking changes the display alone: text() still returns the real password.
    starred(Edit2);
    Edit2->setGeometry(152, 144, 89, 19);
    RadioButton5 = option(p4, "RadioButton5", QStringLiteral("Substituir o Banco de Dados"), 342, 145, 154, 17);
    (new QButtonGroup(this))->addButton(RadioButton5);
    // Alone in an exclusive group and checked, it cannot be unchecked by a click.
    RadioButton5->setChecked(true);
    // Ordered by the edits themselves: the compound fields' own children
    // would otherwise keep their creation order.
    QWidget::setTabOrder(FilenameEdit2->lineEdit(), Edit1);
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, RadioButton5);
    // Closes the chain with the target file, so it comes after the user, password and option
    // although it is drawn above them.
    QWidget::setTabOrder(RadioButton5, FilenameEdit3->lineEdit());

    // Page 5 "Restore Andamento"
    QWidget* p5 = addPage(Tab, "Restore Andamento");
    Image6 = star(p5, "Image6", 40, 38);
    Label16 = label(p5, "Label16", QStringLiteral("Iniciando o Processo"), 64, 40);
    Image7 = star(p5, "Image7", 40, 70);
    Label17 = label(p5, "Label17", QStringLiteral("Restaurando Banco de Dados"), 64, 72);
    Image9 = star(p5, "Image9", 40, 102);
    Label19 = label(p5, "Label19", QStringLiteral("Finalizando o Processo"), 64, 104);
    ProgressBar2 = progressBar(p5, "ProgressBar2", 132);

    // Page 6 "Agendamento"
    QWidget* p6 = addPage(Tab, "Agendamento");
    GroupBox1 = named(new QGroupBox(p6), "GroupBox1");
    GroupBox1->setGeometry(16, 8, 489, 158);
    RadioButton1 = option(p6, "RadioButton1", QStringLiteral("Backup Diário"), 24, 8, 89, 17);
    (new QButtonGroup(this))->addButton(RadioButton1);
    RadioButton1->setChecked(true);
    // RadioButton1 is a sibling of GroupBox1, not its child, and lies over the top of its frame at
    // the same y of 8, so it has to stack above the box to be seen and clicked.
    RadioButton1->raise();
    Label20 = label(GroupBox1, "Label20", QStringLiteral("Sempre às:"), 24, 20);
    AgendaHora1 = named(new MaskedTimeEdit(GroupBox1), "AgendaHora1");
    AgendaHora1->setGeometry(24, 40, 73, 21);
    AgendaHora1->setText5(QStringLiteral("  :  "));
    Label22 = label(GroupBox1, "Label22", QStringLiteral("Banco de Dados:"), 104, 20);
    AgendaDB = named(new FileEdit(s_.fileDialogs, QStringLiteral("Banco de Dados Firebird|*.gdb;*.fdb"),
                                  QString(), GroupBox1), "AgendaDB");
    AgendaDB->setGeometry(104, 40, 361, 21);
    RadioButton2 = option(GroupBox1, "RadioButton2", QStringLiteral("Backup em Disco/Rede"), 24, 68, 137, 17);
    AgendaDiretorio = named(new FolderEdit(s_.fileDialogs, GroupBox1), "AgendaDiretorio");
    AgendaDiretorio->setGeometry(24, 85, 441, 21);
    AgendaDiretorio->lineEdit()->setFocusPolicy(Qt::ClickFocus);
    RadioButton3 = option(GroupBox1, "RadioButton3", QStringLiteral("Backup na Internet"), 24, 112, 121, 17);
    auto* variants = new QButtonGroup(this);
    variants->addButton(RadioButton2);
    variants->addButton(RadioButton3);
    RadioButton2->setChecked(true);
    // The prompts are real text, not placeholders: until replaced, text() returns "Digite o FTP",
    // and code that reads these fields must tell prompt from entry. The password prompt shows as
    // 12 asterisks.
    AgendaHost = named(new QLineEdit(QStringLiteral("Digite o FTP"), GroupBox1), "AgendaHost");
    AgendaHost->setGeometry(24, 130, 217, 21);
    AgendaUsuario = named(new QLineEdit(QStringLiteral("Usuario do FTP"), GroupBox1), "AgendaUsuario");
    AgendaUsuario->setGeometry(248, 130, 97, 21);
    AgendaSenha = named(new QLineEdit(QStringLiteral("Senha do FTP"), GroupBox1), "AgendaSenha");
    starred(AgendaSenha);
    AgendaSenha->setGeometry(352, 130, 112, 21);
    for (auto* edit : {AgendaHost, AgendaUsuario, AgendaSenha}) {
        edit->setEnabled(false);
        edit->installEventFilter(this);
    }
    AgendaAtivo = named(new QLineEdit(QStringLiteral("0"), GroupBox1), "AgendaAtivo");
    AgendaAtivo->setVisible(false);
    // The folder field is left out of this chain, as its line edit takes the focus by mouse click
    // and not by Tab.
    QWidget::setTabOrder(AgendaHora1, AgendaDB);
    QWidget::setTabOrder(AgendaDB, RadioButton2);
    QWidget::setTabOrder(RadioButton2, RadioButton3);
    QWidget::setTabOrder(RadioButton3, AgendaHost);
    QWidget::setTabOrder(AgendaHost, AgendaUsuario);
    QWidget::setTabOrder(AgendaUsuario, AgendaSenha);

    // Page 7 "Agendamento StandBy"
    QWidget* p7 = addPage(Tab, "Agendamento StandBy");
    LblStatus = label(p7, "LblStatus", QStringLiteral("Aguardando, horário para Backup Automático..."),
                      25, 24, 470, 16);
    LblWait = label(p7, "LblWait", QStringLiteral("Realizar backup às : 00 e às 00"), 35, 64, 450, 16);
    for (auto* l : {LblStatus, LblWait}) {
        l->setFont(tahoma(13, true));
        styled(l, 13, true, "#800000");
        // Fixed boxes with centred text share one axis whatever the caption's length: 25 + 470 / 2
        // and 35 + 450 / 2 both give 260, and the clock's 167 + 185 / 2 gives 259.5.
        l->setAlignment(Qt::AlignHCenter);
    }
    RxClock1 = named(new QLabel(p7), "RxClock1");
    RxClock1->setFont(tahoma(21, true));
    styled(RxClock1, 21, true, "black");
    RxClock1->setAlignment(Qt::AlignCenter);
    RxClock1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    RxClock1->setLineWidth(2);
    RxClock1->setGeometry(167, 104, 185, 41);

    // Bottom bar
    Panel3 = named(new QFrame(central), "Panel3");
    Panel3->setFixedHeight(41);
    Panel3->setStyleSheet(QStringLiteral("#Panel3 { background: #6A6A6A; }"));
    FB1 = flatButton(Panel3, "FB1", QStringLiteral("&Voltar"), 32);
    FB2 = flatButton(Panel3, "FB2", QStringLiteral("&Avançar"), 123);
    FB3 = flatButton(Panel3, "FB3", QStringLiteral("&Fechar"), 416);
    FB1->setEnabled(false);
    column->addWidget(Panel3);

    // Components
    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(10000);
    clockTimer_ = new QTimer(this);
    // Under half a second, so a label of seconds refreshed on this timer does not skip one.
    // Neither timer is started here.
    clockTimer_->setInterval(450);
    // Created hidden: a tray icon does not appear until show() or setVisible(true) is called on
    // it.
    RxTrayIcon1 = named(new QSystemTrayIcon(QIcon(QStringLiteral(":/images/tray.png")), this), "RxTrayIcon1");
    setTrayTip(QStringLiteral("Orvelin Backup"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tray.png")));
}
