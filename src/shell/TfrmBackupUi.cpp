// The window's layout: places and sizes at 96 dpi, colours and fonts.
#include "shell/TfrmBackupUi.h"

#include "shell/Fields.h"
#include "shell/LayoutParts.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace layout;

// Builds the wizard's controls in one pass through setupUi, then switches its pages and shows how
// a job advances. The header, the framed page stack and the bottom bar go into one column, and the
// page methods fill the stack. The control pointers are null until setupUi has run, so the other
// methods and the window's event wiring must come after it. During a job markRow opens a step,
// showProgress moves its bar, and hideProgress clears both bars.
Page TfrmBackupUi::page() const
{
    return Page(Tab->currentIndex());
}

void TfrmBackupUi::showPage(Page page)
{
    Tab->setCurrentIndex(int(page));
}

void TfrmBackupUi::showProgress(QProgressBar* bar, double done)
{
    // The fraction is cut to a whole percent and then clamped: 0.999 gives 99, 1.2 gives 100 and
    // -0.5 gives 0.
    bar->setValue(qBound(0, int(done * 100), 100));
    bar->setVisible(true);
    // The figures are found by name beside the bar: ProgressBar1 pairs with a label called
    // ProgressBar1Texto. Renaming either one breaks the pair, and the bar then moves without
    // figures.
    if (auto* figures = bar->parentWidget()->findChild<QLabel*>(bar->objectName() + "Texto")) {
        figures->setVisible(true);
        figures->repaint();
    }
    // repaint draws at once instead of waiting for the event loop, so the bar moves even while a
    // job keeps this thread busy.
    bar->repaint();
}

void TfrmBackupUi::hideProgress()
{
    // Both bars are treated alike, so the caller need not know which job failed; each must already
    // exist.
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2}) {
        bar->setVisible(false);
        if (auto* figures = bar->parentWidget()->findChild<QLabel*>(bar->objectName() + "Texto"))
            figures->setVisible(false);
    }
}

void TfrmBackupUi::makeBold(QLabel* label)
{
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    // A font set in a style sheet overrides setFont, so the weight has to go there as well. The
    // test keeps repeated calls from adding it again. The text is appended as a bare declaration,
    // which relies on the label's own sheet being plain declarations ended by a semicolon, with no
    // selector.
    if (!label->styleSheet().contains("font-weight"))
        label->setStyleSheet(label->styleSheet() + " font-weight: bold;");
    // Sized for regular type: widen to the bold caption, never narrower.
    label->ensurePolished();
    // Wrapped labels are left alone, as they grow in height rather than width. A label 100 wide
    // whose bold text needs 112 becomes 112 wide and keeps its height.
    if (!label->wordWrap() && label->width() < label->sizeHint().width())
        label->resize(label->sizeHint().width(), label->height());
}

void TfrmBackupUi::markRow(QLabel* image, QLabel* label)
{
    // Resets the bar on the page that holds the label; the other job's bar keeps its value.
    for (QProgressBar* bar : {ProgressBar1, ProgressBar2})
        if (bar->parentWidget()->isAncestorOf(label))
            bar->setValue(0);
    // Made visible before the repaint below, because a hidden widget is not drawn.
    image->setVisible(true);
    makeBold(label);
    image->repaint();
    label->repaint();
}

void TfrmBackupUi::setupUi(QMainWindow* window, IFileDialogs& pickers, const QString& adminPassword)
{
    window->setWindowTitle(QStringLiteral("Backup"));
    // These flags replace the default set, which leaves out the maximise button. Changing flags
    // hides a window that is already visible, so this belongs before the first show.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window->setFont(tahoma(11));
    window->resize(521, 295);
    // The selector matches the window's class name, so the white does not spread to the controls
    // inside. Renaming the class would lose the background.
    window->setStyleSheet(QStringLiteral("TfrmBackup { background: white; }"));
    window->setWindowIcon(QIcon(QStringLiteral(":/images/tray.png")));

    auto* central = named(new QWidget(window), "Panel1");
    window->setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setupHeader(window, central);
    // Panel4 is null until setupHeader has created it, so the two calls cannot change places; the
    // same holds for setupBottomBar and Panel3.
    column->addWidget(Panel4);

    // The pages sit inside a grey frame: 5 pixels at the sides, 1 below.
    auto* pageFrame = named(new QFrame(central), "TabFrame");
    // Matches by object name, so it depends on the name given on creation and does not colour the
    // children.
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
    // Stretch 1 gives the pages the height left by the two fixed bars: 295 - 81 - 41 = 173, less
    // the 1 pixel margin below, makes 172. The width is 521 - 5 - 5 = 511. The coordinates on the
    // pages are chosen for that area.
    column->addWidget(pageFrame, 1);

    // The calls follow the order of the Page enum, since page and showPage turn an index straight
    // into a Page. The schedule page is the seventh call, index 6, which is Page::Schedule. Moving
    // a page here means moving it in the enum too.
    setupStartPage(window);
    setupBackupPage(pickers);
    setupBackupProgressPage();
    setupHistoryPage();
    setupRestorePage(window, pickers, adminPassword);
    setupRestoreProgressPage();
    setupSchedulePage(window, pickers);
    setupStandbyPage();
    setupBottomBar(central);
    column->addWidget(Panel3);
    // Each job's later steps show their star when they start.
    for (auto* image : {Image3, Image4, Image5, Image7, Image9})
        image->setVisible(false);
    // The first step of each job looks started from the outset: its caption is bold and its star,
    // Image2 or Image6, was not hidden above. The step pages must be built by now, as these labels
    // are used directly.
    for (auto* first : {Label5, Label16})
        makeBold(first);

    // Neither timer is started here; only the intervals are set, 10 seconds for this one.
    Timer1 = named(new QTimer(window), "Timer1");
    Timer1->setInterval(10000);
    clockTimer = new QTimer(window);
    // Ticking more than twice a second keeps a late tick from making the clock, shown to the
    // second, skip one.
    clockTimer->setInterval(450);
}

void TfrmBackupUi::setupHeader(QMainWindow*, QWidget* parent)
{
    Panel4 = named(new QFrame(parent), "Panel4");
    Panel4->setFixedHeight(81);
    Panel4->setStyleSheet(QStringLiteral("#Panel4 { background: white; }"));
    Image1 = named(new QLabel(Panel4), "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    // Taller than its panel: it ends at -2 + 96 = 94, so the 13 pixels below 81 are clipped.
    Image1->setGeometry(-1, -2, 200, 96);
    Label6 = named(new QLabel(QStringLiteral("Orvelin Backup 2.5"), Panel4), "Label6");
    styled(Label6, 27, true, "#3D5AC2");
    Label6->setGeometry(216, 4, 254, 33);
    Label11 = named(new QLabel(QStringLiteral("Este assistente lhe ajudará a fazer cópias do seu banco de "
                                              "dados de maneira fácil e rápida."), Panel4), "Label11");
    Label11->setWordWrap(true);
    Label11->setGeometry(219, 38, 285, 26);
    // Clicked by the program only: each starts one job.
    BitBtn1 = trigger(Panel4, "BitBtn1", QStringLiteral("Backup"));
    BitBtn2 = trigger(Panel4, "BitBtn2", QStringLiteral("Restore"));
    BtnAgendaNet = trigger(Panel4, "BtnAgendaNet", QStringLiteral("AgendaNet"));
    BtnAgendaLocal = trigger(Panel4, "BtnAgendaLocal", QStringLiteral("AgendaLocal"));
}



void TfrmBackupUi::setupStartPage(QMainWindow* window)
{
    QWidget* page = addPage(Tab, "Inicio");
    Label3 = named(new QLabel(QStringLiteral("O que você deseja Fazer?"), page), "Label3");
    styled(Label3, 21, true, "black");
    // Comes after styled, because the size must be measured with the final font.
    Label3->adjustSize();
    Label3->move(16, 11);
    RB1 = option(page, "RB1", QStringLiteral("Realizar cópia do Banco de Dados"), 32, 60, 217, 17);
    RB2 = option(page, "RB2", QStringLiteral("Restaurar o Banco de Dados"), 32, 92, 217, 17);
    RB3 = option(page, "RB3", QStringLiteral("Agendar Backup Automático"), 32, 124, 217, 17);
    // The group makes the three options exclusive and belongs to the window, which deletes it.
    auto* startOptions = new QButtonGroup(window);
    for (auto* rb : {RB1, RB2, RB3}) {
        rb->setFont(tahoma(13));
        // The colour is written for both states, because the first rule alone would also colour a
        // disabled option and hide that it is disabled.
        rb->setStyleSheet(QStringLiteral("QRadioButton { %1 color: #800000; } QRadioButton:disabled { color: %2; }")
                              .arg(fontCss(13, false), kDisabledText));
        startOptions->addButton(rb);
    }
    RB1->setChecked(true);
}

void TfrmBackupUi::setupBackupPage(IFileDialogs& pickers)
{
    QWidget* page = addPage(Tab, "Backup");
    Label4 = label(page, "Label4", QStringLiteral("Selecione o Banco de dados e o diretório destino"), 16, 16);
    Label1 = label(page, "Label1", QStringLiteral("Banco de Dados:"), 32, 49);
    FilenameEdit1 = named(new FileEdit(pickers, QStringLiteral("Banco de Dados Firebird|*.gdb;*.fdb"), QString(), page),
                          "FilenameEdit1");
    FilenameEdit1->setGeometry(32, 69, 465, 21);
    Label2 = label(page, "Label2", QStringLiteral("Diretório de Backup:"), 32, 105);
    DirectoryEdit1 = named(new FolderEdit(pickers, page), "DirectoryEdit1");
    DirectoryEdit1->setGeometry(32, 121, 465, 21);
    // Click focus takes the field out of the Tab key's path; the mouse still reaches it.
    DirectoryEdit1->lineEdit()->setFocusPolicy(Qt::ClickFocus);
}

// The label and bar members are handed to stepRows to be set there; setupUi uses Image3 to Image5
// and Label5 right after the pages are built. The rows are listed in the order the steps are read
// on the page.
void TfrmBackupUi::setupBackupProgressPage()
{
    stepRows(addPage(Tab, "Backup Andamento"), 22,
             {{Image2, "Image2", Label5, "Label5", QStringLiteral("Iniciando o Processo")},
              {Image3, "Image3", Label7, "Label7", QStringLiteral("Realizando cópia do banco de dados")},
              {Image4, "Image4", Label8, "Label8", QStringLiteral("Compactando o arquivo de banco de dados")},
              {Image5, "Image5", Label9, "Label9", QStringLiteral("Finalizando o Processo")}},
             ProgressBar1, "ProgressBar1");
}

void TfrmBackupUi::setupHistoryPage()
{
    QWidget* page = addPage(Tab, "Conclusão");
    Label10 = named(new QLabel(QStringLiteral("Histórico de Operações Realizadas"), page), "Label10");
    styled(Label10, 13, true, "#800000");
    Label10->adjustSize();
    Label10->move(16, 12);
    Memo1 = named(new QPlainTextEdit(page), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setGeometry(16, 32, 489, 132);
    // Wrapping to the widget matters because the horizontal bar is off: a long line would
    // otherwise run out of sight. Without the vertical bar, text past the visible height is still
    // reached with the wheel or the keyboard.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setStyleSheet(QStringLiteral("background: #C6D7EF;"));
}

void TfrmBackupUi::setupRestorePage(QMainWindow* window, IFileDialogs& pickers, const QString& adminPassword)
{
    QWidget* page = addPage(Tab, "Restore");
    Label13 = label(page, "Label13", QStringLiteral("Informe os dados abaixos:"), 16, 8);
    Label12 = label(page, "Label12", QStringLiteral("Banco de Dados a ser restaurado (GBK e FBK):"), 32, 30);
    // The filter is written as pairs of caption and patterns split by "|", so this one offers two
    // choices: .gbk with .fbk, and .zip.
    FilenameEdit2 = named(new FileEdit(pickers,
                                       QStringLiteral("Backup de Dados Firebird|*.gbk;*.fbk|Arquivos do Tormalin|*.zip"),
                                       QString(), page),
                          "FilenameEdit2");
    FilenameEdit2->setGeometry(32, 48, 465, 21);
    FilenameEdit2->setToolTip(QStringLiteral(
        "Um arquivo .GBK ou .FBK solto não traz como conferir se está íntegro: um arquivo danificado pode ser "
        "restaurado sem aviso. Prefira o .ZIP do Tormalin, que é conferido (CRC e, na internet, AES) antes de "
        "tocar no banco."));
    Label18 = label(page, "Label18", QStringLiteral("Arquivo onde será restaurado (FDB):"), 32, 76);
    FilenameEdit3 = named(new FileEdit(pickers, QStringLiteral("Banco de Dados Firebird|*.fdb"), QStringLiteral("FDB"),
                                       page),
                          "FilenameEdit3");
    FilenameEdit3->setGeometry(32, 96, 465, 21);
    Label14 = label(page, "Label14", QStringLiteral("Nome do Usuário:"), 32, 126);
    Edit1 = named(new QLineEdit(QStringLiteral("SYSDBA"), page), "Edit1");
    Edit1->setGeometry(32, 144, 89, 19);
    Label15 = label(page, "Label15", QStringLiteral("Senha:"), 152, 126);
    Edit2 = named(new QLineEdit(adminPassword, page), "Edit2");
    starred(Edit2);
    Edit2->setGeometry(152, 144, 89, 19);
    // Alone in an exclusive group, the checked button cannot be unchecked by a click, so it stays
    // on as a statement of what the restore does.
    RadioButton5 = option(page, "RadioButton5", QStringLiteral("Substituir o Banco de Dados"), 342, 145, 154, 17);
    (new QButtonGroup(window))->addButton(RadioButton5);
    RadioButton5->setChecked(true);
    BtnCopias = named(new QPushButton(QStringLiteral("Cópias guardadas..."), page), "BtnCopias");
    // Ends at 372 + 125 = 497, level with the file fields (32 + 465) and the mode list (260 +
    // 237). Widening one of them means moving its left edge as well.
    BtnCopias->setGeometry(372, 25, 125, 21);
    BtnCopias->setToolTip(QStringLiteral("Escolher um backup entre os guardados no diretório, no servidor ou no S3 "
                                         "(baixado e conferido antes de restaurar)."));
    CmbModo = named(new QComboBox(page), "CmbModo");
    // Filling an empty list selects its first entry, so restoring into the named file is the
    // starting mode.
    CmbModo->addItems({QStringLiteral("Restaurar no arquivo indicado"), QStringLiteral("Restaurar como cópia ao lado"),
                       QStringLiteral("Substituir o banco em uso (guarda o anterior)")});
    CmbModo->setGeometry(260, 121, 237, 21);
    // Ordered by the edits themselves: the compound fields' own children
    // would otherwise keep their creation order.
    QWidget::setTabOrder(FilenameEdit2->lineEdit(), Edit1);
    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back.
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, RadioButton5);
    QWidget::setTabOrder(RadioButton5, FilenameEdit3->lineEdit());
}

void TfrmBackupUi::setupRestoreProgressPage()
{
    stepRows(addPage(Tab, "Restore Andamento"), 38,
             {{Image6, "Image6", Label16, "Label16", QStringLiteral("Iniciando o Processo")},
              {Image7, "Image7", Label17, "Label17", QStringLiteral("Restaurando Banco de Dados")},
              {Image9, "Image9", Label19, "Label19", QStringLiteral("Finalizando o Processo")}},
             ProgressBar2, "ProgressBar2");
}

void TfrmBackupUi::setupSchedulePage(QMainWindow* window, IFileDialogs& pickers)
{
    QWidget* page = addPage(Tab, "Agendamento");
    GroupBox1 = named(new QGroupBox(page), "GroupBox1");
    GroupBox1->setGeometry(16, 8, 489, 158);
    RadioButton1 = option(page, "RadioButton1", QStringLiteral("Backup Diário"), 24, 8, 89, 17);
    (new QButtonGroup(window))->addButton(RadioButton1);
    RadioButton1->setChecked(true);
    // The button is a child of the page, not of the box, and overlaps the box's top edge at y = 8.
    // Raising it keeps it above the box, visible and clickable.
    RadioButton1->raise();
    Label20 = label(GroupBox1, "Label20", QStringLiteral("Sempre às:"), 24, 20);
    AgendaHora1 = named(new MaskedTimeEdit(GroupBox1), "AgendaHora1");
    AgendaHora1->setGeometry(24, 40, 73, 21);
    // Two blanks, the colon and two blanks: five characters standing for no time entered yet.
    AgendaHora1->setText5(QStringLiteral("  :  "));
    Label22 = label(GroupBox1, "Label22", QStringLiteral("Banco de Dados:"), 104, 20);
    AgendaDB = named(new FileEdit(pickers, QStringLiteral("Banco de Dados Firebird|*.gdb;*.fdb"), QString(), GroupBox1),
                     "AgendaDB");
    AgendaDB->setGeometry(104, 40, 361, 21);
    RadioButton2 = option(GroupBox1, "RadioButton2", QStringLiteral("Backup em Disco/Rede"), 24, 68, 137, 17);
    AgendaDiretorio = named(new FolderEdit(pickers, GroupBox1), "AgendaDiretorio");
    AgendaDiretorio->setGeometry(24, 85, 441, 21);
    AgendaDiretorio->lineEdit()->setFocusPolicy(Qt::ClickFocus);
    RadioButton3 = option(GroupBox1, "RadioButton3", QStringLiteral("Backup na Internet"), 24, 112, 121, 17);
    // Disk and internet exclude each other within this group, apart from RadioButton1, which has a
    // group of its own.
    auto* variants = new QButtonGroup(window);
    variants->addButton(RadioButton2);
    variants->addButton(RadioButton3);
    RadioButton2->setChecked(true);
    // These captions are real text, not placeholders, so reading an untouched field returns the
    // caption itself.
    AgendaHost = named(new QLineEdit(QStringLiteral("Digite o FTP"), GroupBox1), "AgendaHost");
    AgendaHost->setGeometry(24, 130, 217, 21);
    AgendaUsuario = named(new QLineEdit(QStringLiteral("Usuario do FTP"), GroupBox1), "AgendaUsuario");
    AgendaUsuario->setGeometry(248, 130, 97, 21);
    AgendaSenha = named(new QLineEdit(QStringLiteral("Senha do FTP"), GroupBox1), "AgendaSenha");
    starred(AgendaSenha);
    AgendaSenha->setGeometry(352, 130, 112, 21);
    // Disk is the initial choice, so the three FTP fields must start disabled. It is done by hand
    // because the toggle handler cannot be connected before these controls exist.
    for (auto* edit : {AgendaHost, AgendaUsuario, AgendaSenha})
        edit->setEnabled(false);
    // A hidden field that carries a text value, "0" at first; being invisible, it is also passed
    // over by the Tab key.
    AgendaAtivo = named(new QLineEdit(QStringLiteral("0"), GroupBox1), "AgendaAtivo");
    AgendaAtivo->setVisible(false);
    QWidget::setTabOrder(AgendaHora1, AgendaDB);
    QWidget::setTabOrder(AgendaDB, RadioButton2);
    QWidget::setTabOrder(RadioButton2, RadioButton3);
    QWidget::setTabOrder(RadioButton3, AgendaHost);
    QWidget::setTabOrder(AgendaHost, AgendaUsuario);
    QWidget::setTabOrder(AgendaUsuario, AgendaSenha);
}

void TfrmBackupUi::setupStandbyPage()
{
    QWidget* page = addPage(Tab, "Agendamento StandBy");
    LblStatus = label(page, "LblStatus", QStringLiteral("Aguardando, horário para Backup Automático..."), 25, 24, 470, 16);
    LblWait = label(page, "LblWait", QStringLiteral("Realizar backup às : 00 e às 00"), 35, 64, 450, 16);
    // Both labels are centred in fixed boxes with the same middle, 25 + 470 / 2 = 260 and 35 + 450
    // / 2 = 260, so texts of other lengths stay aligned.
    for (auto* l : {LblStatus, LblWait}) {
        styled(l, 13, true, "#800000");
        l->setAlignment(Qt::AlignHCenter);
    }
    // Stays blank until the first tick of clockTimer writes the time.
    RxClock1 = named(new QLabel(page), "RxClock1");
    styled(RxClock1, 21, true, "black");
    RxClock1->setAlignment(Qt::AlignCenter);
    RxClock1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    RxClock1->setLineWidth(2);
    RxClock1->setGeometry(167, 104, 185, 41);
}

void TfrmBackupUi::setupBottomBar(QWidget* parent)
{
    Panel3 = named(new QFrame(parent), "Panel3");
    Panel3->setFixedHeight(41);
    Panel3->setStyleSheet(QStringLiteral("#Panel3 { background: #6A6A6A; }"));
    // The ampersands make Alt+V, Alt+A and Alt+F press these buttons.
    FB1 = flatButton(Panel3, "FB1", QStringLiteral("&Voltar"), 32);
    FB2 = flatButton(Panel3, "FB2", QStringLiteral("&Avançar"), 123);
    FB3 = flatButton(Panel3, "FB3", QStringLiteral("&Fechar"), 416);
    // The wizard opens on its first page, where there is nothing to go back to.
    FB1->setEnabled(false);
}
