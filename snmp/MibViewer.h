#pragma once

#include "snmp/MibTree.h"
#include "snmp/SnmpSecurity.h"
#include "snmp/VarnothExport.h"

#include <QDialog>
#include <QIcon>

#include <memory>
#include <string>

class CMibTreeModel;
class CMibWalker;
struct CMibWalkRow;
class QItemSelection;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// Columns of the browser's list.
constexpr int MIB_LIST_OBJECT = 0;
constexpr int MIB_LIST_OBJECT_ID = 1;
constexpr int MIB_LIST_VALUE = 2;

// Pictures of the list, and of the tree (0 and, when selected, 1).
constexpr int MIB_IMAGE_FOLDER = 0;
constexpr int MIB_IMAGE_FOLDER_OPEN = 1;
constexpr int MIB_IMAGE_READ_ONLY = 2;
constexpr int MIB_IMAGE_WRITABLE = 3;

// The help topic of the browser and its set-value dialog.
constexpr int MIB_HELP_TOPIC = 2;

// The MIB browser window: the MIB tree read from mib.txt on the left; a folder's children, or
// an object's instances and values as an agent answers a walk, on the right. Lives on the GUI
// thread; its requests run on a worker of their own, so the window never waits for the agent.
// As an object picker, OK hands the chosen object to the window that opened it.
class VARNOTH_EXPORT CMibViewer : public QDialog, public CMibTree
{
    Q_OBJECT
public:
    // Modeless: Create shows it with an owner; it deletes itself once closed.
    CMibViewer();
    // Modal: DoModal runs it over the parent; the caller deletes it.
    explicit CMibViewer(QWidget *parent);
    ~CMibViewer() override;

    // Filled in by the creator before Create or DoModal. The community text is copied when
    // the window opens, so it need not outlive the window.
    const char *m_pszCommunity = nullptr;
    unsigned long m_dwTimeout = 1000;
    // The agent's SNMP version and v3 user (version 1 unless set); walks then use GetBulk.
    CSnmpSecurity m_security;
    std::string m_strTitle;
    std::string m_strHost;
    std::string m_strMibFile;
    // With its trailing separator; the help program is started from here.
    std::string m_strProgramDir;

    // 1 when the window was opened.
    int Create(QWidget *owner);
    int DoModal();

    // A fresh tree from m_strMibFile; the start node is selected.
    void InitialTree();
    // Fills the list for the selected node.
    void InitList();
    void AddDataToList(const char *name, const char *objId, const char *value, int image);
    // Starts the walk of one object; its rows come in as the agent answers, and the tag of
    // the first value goes to *type.
    void GetAllDataOfObj(_TAGTreeData *treeData, std::string name, const char *objId, int *type);

    // The node the tree shows as selected, or MIB_TREE_ROOT.
    MIBITEM GetSelectedItem() const;
    void SelectItem(MIBITEM item);
    // 1 while a walk waits for the agent.
    int IsWalking() const { return m_nWalk != 0; }

signals:
    // OK: the chosen row's name and identifier, then its name and the description box's text.
    void MibObject(const QString &name, const QString &objId);
    void MibDescription(const QString &name, const QString &description);
    // The close box: the selected row's identifier, empty when no row is selected.
    void MibClosed(const QString &objId);

protected:
    // Message boxes and the help program, replaceable by a subclass.
    virtual void ShowMessage(const QString &text);
    virtual void StartHelp(int topic);

    void OnInitDialog();
    void OnSelchangedTree1();
    void OnDblclkList2(QTreeWidgetItem *item);
    void OnButtonOk();
    void OnBtnHelp();
    void OnDestroy();

    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    // Helpers of the window; not part of what the library exports.
    [[gnu::visibility("hidden")]] void BuildControls();
    // The left pane (the folders' tree) and the right one (the objects' list, the description).
    [[gnu::visibility("hidden")]] QWidget *BuildTreePane();
    [[gnu::visibility("hidden")]] QWidget *BuildListPane();
    [[gnu::visibility("hidden")]] void OnWalkInitialized(int bInitialized);
    [[gnu::visibility("hidden")]] void OnWalkRow(int nWalk, const CMibWalkRow &row);
    [[gnu::visibility("hidden")]] void OnWalkEnded(int nWalk);
    [[gnu::visibility("hidden")]] void FitObjectColumn();
    [[gnu::visibility("hidden")]] void OnSetEnded(int nSet, int bSuccess, const std::string &objId,
                                                  const std::string &value);
    [[gnu::visibility("hidden")]] void ShowBusy();
    [[gnu::visibility("hidden")]] QTreeWidgetItem *ChosenRow() const;

    QTreeView *m_pTree = nullptr;
    CMibTreeModel *m_pTreeModel = nullptr;
    QTreeWidget *m_pList = nullptr;
    QPlainTextEdit *m_pDescription = nullptr;
    QLabel *m_pCaption = nullptr;
    QSplitter *m_pVertical = nullptr;
    QSplitter *m_pHorizontal = nullptr;
    QIcon m_images[4];

    QWidget *m_pOwner = nullptr;
    int m_bModal = 0;
    int m_bInitialized = 0;
    std::string m_strCommunity;
    _TAGTreeData *m_pCurrentData = nullptr;
    MIBITEM m_hCurrentItem = MIB_TREE_ROOT;
    std::shared_ptr<CMibWalker> m_pWalker;
    // The walk that fills the list, 0 when none runs; and where its first value's tag goes.
    int m_nWalk = 0;
    int *m_pWalkType = nullptr;
    int m_bFirstWalkRow = 0;
    int m_nPendingSets = 0;
};
