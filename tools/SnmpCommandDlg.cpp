/*
 * Runs a dialog that asks a host for a list of SNMP objects and appends the answers to a result
 * list. The object list comes from a saved command, or row by row from the MIB browser window.
 * Execute takes a snapshot of fields and rows and queues one job on a fresh worker; the job
 * reaches the widgets only through reports. The request mode is kept twice: the chosen mode
 * outlives a version that cannot do it, while the effective mode is what Execute and Save use.
 * Widget text and stored bytes convert as Latin-1.
 */
#include "tools/SnmpCommandDlg.h"

#include "snmp/MibViewer.h"
#include "snmp/SnmpEng.h"
#include "tools/ResultListMenu.h"
#include "tools/SnmpCommandWorker.h"
#include "platform/ProgramDirectory.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Both lists of the dialog share these settings. Whole rows are selected, several at a time, so
// the result menu can act on a group of rows.
QTreeWidget *MakeList(QWidget *parent, const char *name, const QString &first,
                      const QString &second, int firstWidth)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHeaderLabels({first, second});
    list->header()->resizeSection(0, firstWidth);
    list->header()->resizeSection(1, 130);
    return list;
}

// Each byte becomes one character, so a byte above 127 survives its stay in a widget: 0xE9 is
// shown as U+00E9, and Bytes turns it back into 0xE9.
QString Latin1(const std::string &text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Bytes(const QString &text)
{
    return text.toLatin1().toStdString();
}

} // namespace

// The directory and the file name are joined as they are, so programDir must end with its
// separator. The command file is built from m_strProgramDir because programDir has been moved from
// by then, which also means that m_strProgramDir must be declared before m_strCommandFile.
CSnmpCommandDlg::CSnmpCommandDlg(std::string programDir, QWidget *parent)
    : QDialog(parent)
    , m_strProgramDir(std::move(programDir))
    , m_strCommandFile(m_strProgramDir + SNMP_COMMAND_FILE)
{
    setWindowTitle(QStringLiteral("SNMP Command"));
    auto *layout = new QVBoxLayout(this);

    auto *fields = new QGridLayout;
    m_pHost = new QLineEdit(this);
    m_pHost->setObjectName(QStringLiteral("edit1114"));
    m_pCommunity = new QLineEdit(QStringLiteral("public"), this);
    m_pCommunity->setObjectName(QStringLiteral("edit1104"));
    m_pTimeout = new QLineEdit(QString::number(DEFAULT_TIMEOUT), this);
    m_pTimeout->setObjectName(QStringLiteral("edit1109"));
    // An emptied field is still possible, as the validator counts it as unfinished input;
    // OnExecute then reads it as 0.
    m_pTimeout->setValidator(new QIntValidator(0, 2147483647, m_pTimeout));
    auto label = [this](const char *text, QWidget *buddy) {
        auto *l = new QLabel(QString::fromLatin1(text), this);
        // The buddy is what lets the label's underlined letter move the focus to its field.
        l->setBuddy(buddy);
        return l;
    };
    fields->addWidget(label("Name or &IP Address:", m_pHost), 0, 0);
    fields->addWidget(m_pHost, 0, 1);
    fields->addWidget(label("C&ommunity:", m_pCommunity), 1, 0);
    fields->addWidget(m_pCommunity, 1, 1);
    fields->addWidget(label("&Timeout:", m_pTimeout), 2, 0);
    fields->addWidget(m_pTimeout, 2, 1);
    m_pGet = new QRadioButton(QStringLiteral("&Get"), this);
    m_pGet->setObjectName(QStringLiteral("radio1105"));
    m_pGetNext = new QRadioButton(QStringLiteral("Get &Next"), this);
    m_pGetNext->setObjectName(QStringLiteral("radio1106"));
    m_pGetNext->setChecked(true);
    m_pGetBulk = new QRadioButton(QStringLiteral("Get &Bulk"), this);
    m_pGetBulk->setObjectName(QStringLiteral("radioGetBulk"));
    fields->addWidget(m_pGet, 0, 2);
    fields->addWidget(m_pGetNext, 1, 2);
    fields->addWidget(m_pGetBulk, 2, 2);
    for (auto [button, mode] : {std::pair{m_pGet, MODE_GET}, std::pair{m_pGetNext, MODE_GET_NEXT},
                                std::pair{m_pGetBulk, MODE_GET_BULK}}) {
        // The clicked signal comes from the user and not from setChecked, so ApplyMode can move
        // the selection without changing m_nChosenMode.
        connect(button, &QRadioButton::clicked, this, [this, mode = mode] {
            m_nGetMode = mode;
            m_nChosenMode = mode;
        });
    }
    // The two numbers of a GetBulk; they count only in get-bulk mode.
    auto *bulk = new QHBoxLayout;
    m_pNonRepeaters = new QLineEdit(QString::number(DEFAULT_NON_REPEATERS), this);
    m_pNonRepeaters->setObjectName(QStringLiteral("editNonRepeaters"));
    m_pMaxRepetitions = new QLineEdit(QString::number(DEFAULT_MAX_REPETITIONS), this);
    m_pMaxRepetitions->setObjectName(QStringLiteral("editMaxRepetitions"));
    for (QLineEdit *edit : {m_pNonRepeaters, m_pMaxRepetitions}) {
        // The agent caps both by what fits one reply.
        edit->setValidator(new QIntValidator(0, 65535, edit));
        edit->setMaximumWidth(60);
    }
    bulk->addWidget(label("Non-repeater&s:", m_pNonRepeaters));
    bulk->addWidget(m_pNonRepeaters);
    bulk->addWidget(label("Ma&x-repetitions:", m_pMaxRepetitions));
    bulk->addWidget(m_pMaxRepetitions);
    bulk->addStretch();
    fields->addLayout(bulk, 3, 0, 1, 3);
    m_pVersion = new QLabel(this);
    m_pVersion->setObjectName(QStringLiteral("labelVersion"));
    fields->addWidget(m_pVersion, 4, 0, 1, 3);
    layout->addLayout(fields);

    auto *commandRow = new QHBoxLayout;
    m_pCommands = new QComboBox(this);
    m_pCommands->setObjectName(QStringLiteral("combo1100"));
    m_pCommands->setEditable(true);
    // Typing a name must not add it to the list; entries come only from LoadCommands and OnSave.
    m_pCommands->setInsertPolicy(QComboBox::NoInsert);
    m_pCommands->setMinimumWidth(160);
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("button1111"));
    // An auto-default button becomes the default one while it has the focus, and Enter would then
    // press it instead of Execute. The same holds for the other buttons that switch this off.
    save->setAutoDefault(false);
    commandRow->addWidget(label("Co&mmand:", m_pCommands));
    commandRow->addWidget(m_pCommands, 1);
    commandRow->addWidget(save);
    layout->addLayout(commandRow);
    // Picking a name from the list (or stepping through it with the arrow keys) loads it.
    connect(m_pCommands, &QComboBox::textActivated, this, &CSnmpCommandDlg::LoadCommand);
    m_pCommands->lineEdit()->installEventFilter(this);
    connect(save, &QPushButton::clicked, this, &CSnmpCommandDlg::OnSave);

    auto *lists = new QHBoxLayout;
    m_pResults =
        MakeList(this, "list1110", QStringLiteral("SNMP Object"), QStringLiteral("Value"), 130);
    auto *arrows = new QVBoxLayout;
    auto *pick = new QPushButton(QStringLiteral("->"), this);
    pick->setObjectName(QStringLiteral("button1101"));
    auto *remove = new QPushButton(QStringLiteral("<-"), this);
    remove->setObjectName(QStringLiteral("button1103"));
    for (QPushButton *button : {pick, remove}) {
        button->setAutoDefault(false);
        button->setFixedWidth(36);
    }
    arrows->addStretch();
    arrows->addWidget(pick);
    arrows->addWidget(remove);
    arrows->addStretch();
    m_pObjects =
        MakeList(this, "list1113", QStringLiteral("Object"), QStringLiteral("SNMP Object"), 100);
    lists->addWidget(m_pResults, 3);
    lists->addLayout(arrows);
    lists->addWidget(m_pObjects, 2);
    layout->addLayout(lists, 1);
    connect(pick, &QPushButton::clicked, this, &CSnmpCommandDlg::OnPickObject);
    connect(remove, &QPushButton::clicked, this, &CSnmpCommandDlg::OnRemoveObject);

    auto *buttons = new QHBoxLayout;
    m_pExecute = new QPushButton(QStringLiteral("&Execute"), this);
    m_pExecute->setObjectName(QStringLiteral("button1107"));
    m_pExecute->setDefault(true);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("button1148"));
    help->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(m_pExecute);
    buttons->addWidget(help);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_pExecute, &QPushButton::clicked, this, &CSnmpCommandDlg::OnExecute);
    connect(help, &QPushButton::clicked, this,
            [this] { PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The network tools' menu; each row is its identifier, two blanks and its value.
    m_pResultMenu = new CResultListMenu(m_pResults, "  ", "commrouter.txt");
    resize(620, 460);
    // Both calls need the widgets made above: the first writes the version label and the mode
    // buttons, the second fills the command box and loads the first command with its rows and
    // mode.
    SetSecurity(CSnmpSecurity());
    LoadCommands();
}

// The dialog can be destroyed without done having run, so the worker is stopped and the wait
// cursor given back here as well. The cursor belongs to the whole application and would otherwise
// outlast the dialog. After done these steps change nothing.
CSnmpCommandDlg::~CSnmpCommandDlg()
{
    if (m_pWorker)
        m_pWorker->Stop();
    m_pWorker = nullptr;
    SetExecuting(false);
    if (m_pMibBrowser)
        m_pMibBrowser->close();
}

void CSnmpCommandDlg::SetHost(const std::string &host)
{
    m_pHost->setText(Latin1(host));
}

void CSnmpCommandDlg::SetCommunity(const std::string &community)
{
    m_pCommunity->setText(Latin1(community));
}

// Version 0 is SNMPv1, which has no get-bulk, so that button and its two number fields are
// switched off. ApplyMode gets the chosen mode rather than the effective one: a get-bulk picked
// earlier falls back to get-next under version 0 and returns when a later call brings a version
// that has it.
void CSnmpCommandDlg::SetSecurity(const CSnmpSecurity &security)
{
    m_security = security;
    const bool bulk = security.m_nVersion != 0;
    m_pGetBulk->setEnabled(bulk);
    m_pNonRepeaters->setEnabled(bulk);
    m_pMaxRepetitions->setEnabled(bulk);
    m_pGetBulk->setToolTip(bulk ? QString() : QLatin1String(CSnmpEng::NO_BULK_IN_V1));
    QString version = QStringLiteral("SNMP version: %1")
                          .arg(QLatin1String(SnmpSecurityText::VersionName(security.m_nVersion)));
    // Both values go into one arg call, so a user name that contains "%2" is not taken for a place
    // marker.
    if (security.m_nVersion == 3)
        version += QStringLiteral(", user \"%1\", %2")
                       .arg(Latin1(security.m_strUser),
                            QLatin1String(SnmpSecurityText::LevelName(security.m_level)));
    else if (!bulk)
        version += QStringLiteral(" (no Get Bulk)");
    m_pVersion->setText(version);
    ApplyMode(m_nChosenMode);
}

void CSnmpCommandDlg::ApplyMode(int mode)
{
    // Only the parameter falls back; m_nChosenMode keeps the user's or the command's wish for the
    // next SetSecurity.
    if (mode == MODE_GET_BULK && m_security.m_nVersion == 0)
        mode = MODE_GET_NEXT;
    m_nGetMode = mode;
    (mode == MODE_GET ? m_pGet : mode == MODE_GET_BULK ? m_pGetBulk : m_pGetNext)
        ->setChecked(true);
}

void CSnmpCommandDlg::Message(const QString &text)
{
    PromptsOrDialogs(m_pPrompts).ShowMessage(this, QString(), text, MessageKind::Warning);
}

void CSnmpCommandDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSnmpCommandDlg::done(int result)
{
    // A request still out ends on the worker; its answer reaches nobody.
    if (m_pWorker)
        m_pWorker->Stop();
    m_pWorker = nullptr;
    // The job's closing report does not arrive once the worker is stopped, so Execute and the
    // cursor are reset by hand.
    SetExecuting(false);
    QDialog::done(result);
}

// Enter in the command box's edit field would otherwise reach the dialog's default button and send
// a request while the user is still naming a command. Return is the main key and Enter the one on
// the keypad, so both are swallowed.
bool CSnmpCommandDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pCommands->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CSnmpCommandDlg::LoadCommands()
{
    const std::vector<std::string> names = CSnmpCommFile(m_strCommandFile).ReadCommandNames();
    QStringList sorted;
    for (const std::string &name : names)
        sorted << Latin1(name);
    sorted.sort();
    m_pCommands->clear();
    m_pCommands->addItems(sorted);
    if (!sorted.isEmpty()) {
        m_pCommands->setCurrentIndex(0);
        // Setting the index from code does not emit textActivated, so the first command has to be
        // loaded explicitly.
        LoadCommand(sorted.front());
    }
}

// A command without usable lines leaves the object rows as they are, but its mode is applied all
// the same, since the file class sets getMode in either case.
void CSnmpCommandDlg::LoadCommand(const QString &name)
{
    std::vector<CSnmpCommandObject> objects;
    int getMode = 0;
    if (CSnmpCommFile(m_strCommandFile).LoadCommand(Bytes(name), objects, getMode) > 0) {
        m_pObjects->clear();
        for (const CSnmpCommandObject &object : objects)
            AddObject(Latin1(object.m_strName), Latin1(object.m_strOid));
    }
    // Any other value reads as get, as the file's first readers took it.
    m_nChosenMode = getMode == MODE_GET_BULK ? MODE_GET_BULK : getMode ? MODE_GET : MODE_GET_NEXT;
    ApplyMode(m_nChosenMode);
}

void CSnmpCommandDlg::AddObject(const QString &name, const QString &objId)
{
    // Constructing the item with the list as its parent appends the row and gives the list
    // ownership of it.
    auto *row = new QTreeWidgetItem(m_pObjects);
    row->setText(0, name);
    row->setText(1, objId);
}

// One browser window is open at a time. While m_pMibBrowser is set, a further click only shows and
// raises that window, and changes to the host, community or timeout fields do not reach it.
// Without a host no window is opened.
void CSnmpCommandDlg::OnPickObject()
{
    const std::string host = Bytes(m_pHost->text());
    if (!m_pMibBrowser && !host.empty()) {
        auto *browser = new CMibViewer;
        browser->m_strTitle = host;
        browser->m_strHost = host;
        // Copied when the window opens.
        const std::string community = Bytes(m_pCommunity->text());
        browser->m_pszCommunity = community.c_str();
        browser->m_security = m_security;
        browser->m_dwTimeout = m_pTimeout->text().toULong();
        browser->m_strMibFile = Platform::FindProgramFile(m_strProgramDir, "mib.txt");
        browser->m_strProgramDir = m_strProgramDir;
        connect(browser, &CMibViewer::MibObject, this,
                [this](const QString &name, const QString &id) {
                    // An empty identifier adds no row. The pointer is dropped in either case, so
                    // the next click builds a new window from the current fields.
                    if (!id.isEmpty())
                        AddObject(name, id);
                    m_pMibBrowser = nullptr;
                });
        connect(browser, &CMibViewer::MibClosed, this, [this] { m_pMibBrowser = nullptr; });
        // Create has to run while the local community string still exists, because until then the
        // viewer holds only a pointer into it.
        browser->Create(this);
        m_pMibBrowser = browser;
    }
    if (m_pMibBrowser) {
        m_pMibBrowser->show();
        m_pMibBrowser->raise();
    }
}

void CSnmpCommandDlg::OnRemoveObject()
{
    // With several rows selected only the first one returned goes. Deleting the item also takes it
    // out of the list.
    const QList<QTreeWidgetItem *> selected = m_pObjects->selectedItems();
    if (!selected.isEmpty())
        delete selected.front();
}

void CSnmpCommandDlg::OnSave()
{
    // Blanks around a section name do not count, so they do not make a second command.
    const QString name = m_pCommands->currentText().trimmed();
    // Names of fewer than two characters are never read back.
    if (name.size() < 2)
        return;
    if (const char *refused = CSnmpCommFile::RefusedNameText(Bytes(name))) {
        Message(QString::fromLatin1(refused));
        return;
    }
    std::vector<CSnmpCommandObject> objects;
    // The rows are saved in the order shown, which is also the order LoadCommand brings them back
    // in and Execute asks for them.
    for (int i = 0; i < m_pObjects->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_pObjects->topLevelItem(i);
        objects.push_back({Bytes(row->text(0)), Bytes(row->text(1))});
    }
    // Sections match without regard to case: "routes" is the command "Routes".
    const bool isNew = m_pCommands->findText(name, Qt::MatchFixedString) < 0;
    CSnmpCommFile(m_strCommandFile).SaveCommand(Bytes(name), objects, m_nGetMode, isNew);
    if (isNew) {
        QStringList names{name};
        for (int i = 0; i < m_pCommands->count(); ++i)
            names << m_pCommands->itemText(i);
        names.sort();
        // The box is rebuilt to put the new name in its sorted place. Clearing it also empties the
        // edit field, and selecting the name again restores the text.
        m_pCommands->clear();
        m_pCommands->addItems(names);
        m_pCommands->setCurrentIndex(
            m_pCommands->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

// Override cursors stack, so each one set needs exactly one restore. The early return keeps them
// paired when the state is already as asked, which done and the destructor rely on.
void CSnmpCommandDlg::SetExecuting(bool executing)
{
    if (executing == (m_bExecuting != 0))
        return;
    m_bExecuting = executing ? 1 : 0;
    // One Execute at a time: the next continues from rows the last one has appended.
    m_pExecute->setEnabled(!executing);
    if (executing)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void CSnmpCommandDlg::AppendResult(const std::string &objId, const std::string &value)
{
    auto *row = new QTreeWidgetItem(m_pResults);
    // A later get-next reads this column back as its starting point, so it must hold the plain
    // identifier and nothing else.
    row->setText(0, Latin1(objId));
    // Error texts end with CR LF; a row shows one line.
    std::string shown = value;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    row->setText(1, Latin1(shown));
    m_pResults->scrollToItem(row);
}

// Checks the fields, settles the list of identifiers and the mode, and queues one job that asks
// for them. All that the job needs is copied into locals here, so edits made during the request do
// not affect it.
void CSnmpCommandDlg::OnExecute()
{
    const std::string host = Bytes(m_pHost->text());
    const std::string community = Bytes(m_pCommunity->text());
    const unsigned long timeout = m_pTimeout->text().toULong();
    // A v3 user needs no community.
    if (host.empty() || (community.empty() && m_security.m_nVersion != 3) || m_bExecuting)
        return;

    // What to ask for is settled now, from the rows as they are.
    const int objects = m_pObjects->topLevelItemCount();
    const int results = m_pResults->topLevelItemCount();
    const int getMode = m_nGetMode;
    const CSnmpSecurity security = m_security;
    const int nonRepeaters = m_pNonRepeaters->text().toInt();
    const int maxRepetitions = m_pMaxRepetitions->text().toInt();
    std::vector<std::string> oids;
    // Get-next walks on from its own answers: the last block of result rows, one per object,
    // becomes the next question. With 2 objects and 6 results, rows 4 and 5 (counted from 0) are
    // asked. With fewer results than objects, as after the list was cleared, the walk begins at
    // the object list.
    if (getMode == MODE_GET_NEXT && results >= objects) {
        for (int i = results - objects; i < results; ++i)
            oids.push_back(Bytes(m_pResults->topLevelItem(i)->text(0)));
    } else {
        for (int i = 0; i < objects; ++i)
            oids.push_back(Bytes(m_pObjects->topLevelItem(i)->text(1)));
    }

    // The session of the last Execute goes with its worker; this one starts afresh.
    if (m_pWorker)
        m_pWorker->Stop();
    m_pWorker = CSnmpCommandWorker::Create(this);
    SetExecuting(true);
    // The job owns copies of the locals and uses the dialog pointer only inside reports, never
    // directly, since widgets may not be touched from a worker thread.
    m_pWorker->Queue(
        [=, this](std::unique_ptr<CSnmpEng> &session, const CSnmpCommandWorker::Reporter &report) {
            session = std::make_unique<CSnmpEng>();
            if (!session->Init(host.c_str(), community.c_str(), timeout)) {
                session.reset();
                // The executing state ends before the message appears, so the user does not face
                // the message box with a wait cursor.
                report([this] {
                    SetExecuting(false);
                    Message(QLatin1String(INIT_FAILED));
                });
                return;
            }
            if (security.m_nVersion != 0)
                session->SetSecurity(security);
            if (getMode == MODE_GET_BULK) {
                // One call covers all the identifiers, so no row appears before it has returned.
                std::vector<CSnmpEngAnswer> answers;
                session->GetBulkObjects(oids, nonRepeaters, maxRepetitions, answers);
                for (const CSnmpEngAnswer &answer : answers) {
                    // When a report returns false the job ends without its closing report; done
                    // and the destructor reset the executing state themselves.
                    if (!report([=, this] { AppendResult(answer.strOid, answer.strValue); }))
                        return;
                }
                report([this] { SetExecuting(false); });
                return;
            }
            // Here each identifier is a request of its own and is reported at once, so rows fill
            // in one by one and a report that returns false spares the remaining requests.
            for (const std::string &asked : oids) {
                char oid[SNMP_OID_TEXT_SIZE];
                char result[SNMP_RESULT_TEXT_SIZE];
                int type = 0;
                // The buffer carries the asked identifier in and is read again after the call for
                // the row's first column. An identifier that does not fit is cut, and since
                // strncpy adds no end mark to a text that fills its count, the last byte is set by
                // hand.
                std::strncpy(oid, asked.c_str(), sizeof oid - 1);
                oid[sizeof oid - 1] = '\0';
                if (getMode == MODE_GET)
                    session->GetObject(oid, result, &type);
                else
                    session->GetNextObject(oid, result, &type);
                const std::string answered = oid, value = result;
                if (!report([=, this] { AppendResult(answered, value); }))
                    return;
            }
            // This is sent after the rows, so Execute is enabled again only when the rows the next
            // get-next continues from have been reported.
            report([this] { SetExecuting(false); });
        });
}
