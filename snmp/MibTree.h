#pragma once

#include "snmp/VarnothExport.h"

#include <memory>
#include <string>
#include <vector>

class CFileParser;
class CMibTable;

// Characters of a node's dotted identifier, terminator included: 499 of text at most.
constexpr int MIB_OID_TEXT_SIZE = 500;
// Characters kept of one description; a description that never closes would otherwise grow
// with the whole rest of the file.
constexpr int MIB_MAX_DESCRIPTION = 64 * 1024;

// What the browser knows of one node of the MIB tree.
struct _TAGTreeData
{
    // 1 when the SYNTAX began with a SEQUENCE (a conceptual table or its row).
    int m_bTable = 0;
    // 1 unless the ACCESS allowed writing.
    int m_bReadOnly = 1;
    // The full dotted identifier, at most MIB_OID_TEXT_SIZE - 1 characters.
    std::string m_strObjID;
    // The quoted DESCRIPTION text, words separated by single blanks, one blank at the end.
    std::string m_strDescription;
    // The tag of the last value the browser fetched for the node.
    int m_nValueType = 0;
};

// A node handle: the node's place in the tree, 0 for the tree's root (which has no data).
using MIBITEM = unsigned long;
constexpr MIBITEM MIB_TREE_ROOT = 0;

// The MIB tree read from a MIB file, and the recogniser that reads it. Holds no widgets: the
// browser window shows this tree. Used on one thread.
//
// The recogniser understands two shapes in the token stream and skips everything else:
//   name OBJECT IDENTIFIER ::= { parent number }
//   name OBJECT-TYPE clause* ::= { parent number }
//   clause := SYNTAX token | ACCESS token | MAX-ACCESS token | DESCRIPTION "quoted text"
//             | any other token, once the first clause has been seen
// A parent must be defined before its children.
class VARNOTH_EXPORT CMibTree
{
public:
    CMibTree();
    virtual ~CMibTree();
    CMibTree(const CMibTree &) = delete;
    CMibTree &operator=(const CMibTree &) = delete;

    // Which node is the start node: "system" when 1, "interfaces" when 0.
    int m_bSelectSystem = 1;

    // A fresh table and tree with the nine built-in nodes, then the file. The result of
    // LoadObjectFromFile: 0 when the file could not be opened.
    int BuildTree(const char *path);

    MIBITEM GetStartNode() const { return m_hStartNode; }
    // Nodes in the tree, the root included.
    size_t GetNodeCount() const { return m_nodes.size(); }
    bool IsValidItem(MIBITEM item) const { return item < m_nodes.size(); }
    MIBITEM GetParentItem(MIBITEM item) const;
    const std::vector<MIBITEM> &GetChildItems(MIBITEM item) const;
    // The node's place among its parent's children.
    int GetChildIndex(MIBITEM item) const;
    const std::string &GetItemText(MIBITEM item) const;
    _TAGTreeData *GetItemData(MIBITEM item) const;
    // The node of that name, or MIB_TREE_ROOT.
    MIBITEM FindItem(const char *name) const;

protected:
    int LoadObjectFromFile(const char *path, int *unused);
    int ReadIdetifier(CFileParser *parser, const char *name);
    int ReadObjectType(CFileParser *parser, const char *name);
    _TAGTreeData *MakeTreeData(int bTable, int bReadOnly, const char *objId,
                               const char *description);
    // Appends the node as the parent's last child; takes the data.
    MIBITEM AddItemToTree(const char *name, _TAGTreeData *data, MIBITEM parent);
    int ExtractDepObjID(const char *text, std::string &parent, std::string &number);

    std::unique_ptr<CMibTable> m_pMibTable;
    MIBITEM m_hStartNode = MIB_TREE_ROOT;

private:
    struct CNode
    {
        std::string m_strName;
        MIBITEM m_hParent = MIB_TREE_ROOT;
        int m_nIndex = 0;
        std::vector<MIBITEM> m_children;
        std::unique_ptr<_TAGTreeData> m_pData;
    };

    // Reads "{ parent number }" on from token and adds the node; 1 when the name has a node.
    [[gnu::visibility("hidden")]] int ReadParentAndNumber(CFileParser *parser, std::string &token,
                                                          const char *name, int bTable,
                                                          int bReadOnly,
                                                          const std::string &description);

    std::vector<CNode> m_nodes;
};
