/*
 * Builds a tree of named object identifiers from a built-in stem and the definitions in a MIB text
 * file. BuildTree resets the nodes and the name table, adds the stem and then calls
 * LoadObjectFromFile, which scans tokens for definitions and passes each to ReadIdetifier or
 * ReadObjectType. Both end in ReadParentAndNumber, which looks the parent up by name, forms the
 * identifier and adds the node to the tree and to the table. The file is read in one pass, so a
 * parent must be defined before its children.
 */
#include "snmp/MibTree.h"

#include "snmp/FileParser.h"
#include "snmp/MibTable.h"

#include <cstring>

namespace {

bool Contains(const std::string &token, const char *text)
{
    return token.find(text) != std::string::npos;
}

bool StartsWith(const std::string &token, const char *text)
{
    return token.compare(0, std::strlen(text), text) == 0;
}

bool IsNumber(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

struct CBuiltInNode
{
    const char *pszName;
    const char *pszObjId;
    const char *pszParent; // null: the tree's root
};

// Order matters: BuildTree finds each parent by name in the table, so a parent must stand above
// its children.
constexpr CBuiltInNode kBuiltInNodes[] = {
    {"iso", "1", nullptr},
    {"org", "1.3", "iso"},
    {"dod", "1.3.6", "org"},
    {"internet", "1.3.6.1", "dod"},
    {"directory", "1.3.6.1.1", "internet"},
    {"mgmt", "1.3.6.1.2", "internet"},
    {"experimental", "1.3.6.1.3", "internet"},
    {"private", "1.3.6.1.4", "internet"},
    {"enterprises", "1.3.6.1.4.1", "private"},
};

// The getters return references, so an invalid item needs lasting empty objects to refer to.
const std::vector<MIBITEM> kNoChildren;
const std::string kNoText;

} // namespace

CMibTree::CMibTree()
{
    // The root takes index 0, so added items start at 1 and a 0 from the name table can mean that
    // the name was not found.
    m_nodes.emplace_back();
}

CMibTree::~CMibTree() = default;

int CMibTree::BuildTree(const char *path)
{
    m_pMibTable = std::make_unique<CMibTable>();
    // Item handles are indexes into m_nodes, so handles and data pointers obtained before this
    // call no longer hold.
    m_nodes.clear();
    m_nodes.emplace_back();
    m_hStartNode = MIB_TREE_ROOT;
    for (const CBuiltInNode &node : kBuiltInNodes) {
        const MIBITEM parent =
            node.pszParent ? m_pMibTable->FindObjectData(node.pszParent) : MIB_TREE_ROOT;
        const MIBITEM item =
            AddItemToTree(node.pszName, MakeTreeData(0, 1, node.pszObjId, ""), parent);
        m_pMibTable->AddObjectData(node.pszName, item);
    }
    // When the file cannot be opened the result is 0, but the built-in nodes stay in the tree.
    return LoadObjectFromFile(path, nullptr);
}

MIBITEM CMibTree::GetParentItem(MIBITEM item) const
{
    return IsValidItem(item) ? m_nodes[item].m_hParent : MIB_TREE_ROOT;
}

const std::vector<MIBITEM> &CMibTree::GetChildItems(MIBITEM item) const
{
    return IsValidItem(item) ? m_nodes[item].m_children : kNoChildren;
}

int CMibTree::GetChildIndex(MIBITEM item) const
{
    return IsValidItem(item) ? m_nodes[item].m_nIndex : 0;
}

const std::string &CMibTree::GetItemText(MIBITEM item) const
{
    return IsValidItem(item) ? m_nodes[item].m_strName : kNoText;
}

_TAGTreeData *CMibTree::GetItemData(MIBITEM item) const
{
    return IsValidItem(item) ? m_nodes[item].m_pData.get() : nullptr;
}

MIBITEM CMibTree::FindItem(const char *name) const
{
    return m_pMibTable ? m_pMibTable->FindObjectData(name) : MIB_TREE_ROOT;
}

// The caller receives a bare pointer and must pass it on to AddItemToTree, whose node takes
// ownership. An identifier longer than MIB_OID_TEXT_SIZE - 1 characters is cut.
_TAGTreeData *CMibTree::MakeTreeData(int bTable, int bReadOnly, const char *objId,
                                     const char *description)
{
    auto *data = new _TAGTreeData;
    data->m_bTable = bTable;
    data->m_bReadOnly = bReadOnly;
    data->m_strObjID.assign(objId ? objId : "", 0, MIB_OID_TEXT_SIZE - 1);
    if (description && *description)
        data->m_strDescription = description;
    return data;
}

MIBITEM CMibTree::AddItemToTree(const char *name, _TAGTreeData *data, MIBITEM parent)
{
    if (!IsValidItem(parent))
        parent = MIB_TREE_ROOT;
    const MIBITEM item = m_nodes.size();
    CNode &node = m_nodes.emplace_back();
    node.m_strName = name;
    node.m_hParent = parent;
    node.m_pData.reset(data);
    // Taken before the item is appended, so this is its zero-based place among its siblings.
    node.m_nIndex = int(m_nodes[parent].m_children.size());
    m_nodes[parent].m_children.push_back(item);
    // With several items of the chosen name, the last one added becomes the start node.
    if (std::strcmp(name, m_bSelectSystem ? "system" : "interfaces") == 0)
        m_hStartNode = item;
    return item;
}

// Adds to the present tree, so further files can hang their nodes below names loaded earlier.
// Returns 1 once the file was opened, even when no definition in it gave a node.
int CMibTree::LoadObjectFromFile(const char *path, int * /*unused*/)
{
    if (!m_pMibTable)
        m_pMibTable = std::make_unique<CMibTable>();
    CFileParser parser;
    if (!parser.Initialize(path))
        return 0;
    // Of the recent tokens only the last one is ever used: it names the next definition.
    std::string last;
    bool bHaveLast = false;
    std::string token;
    std::string name;
    while (parser.GetToken(token)) {
        if (!StartsWith(token, "OBJECT")) {
            // In "sysDescr OBJECT-TYPE" the first word is stored here and becomes the name when
            // the keyword arrives.
            last.swap(token);
            bHaveLast = true;
            continue;
        }
        if (Contains(token, "OBJECT-TYPE")) {
            // A keyword with no word before it names nothing, and is skipped.
            if (bHaveLast) {
                name.swap(last);
                bHaveLast = false;
                ReadObjectType(&parser, name.c_str());
            }
            continue;
        }
        if (!parser.GetToken(token))
            break;
        if (Contains(token, "IDENTIFIER")) {
            if (bHaveLast) {
                name.swap(last);
                bHaveLast = false;
                ReadIdetifier(&parser, name.c_str());
            }
        } else {
            // The word after "OBJECT" was not the second half of the keyword, so it may itself be
            // the name of the next definition.
            last.swap(token);
            bHaveLast = true;
        }
    }
    parser.CloseFile();
    return 1;
}

// Reads the closing part of a definition, such as "::= { mgmt 1 }", starting with the token
// already in hand. With mgmt at "1.3.6.1.2" the new node gets "1.3.6.1.2.1". Returns 1 when the
// name has a node afterwards, and 0 for an unknown parent, a number that is not plain digits, or a
// file that ends too early.
int CMibTree::ReadParentAndNumber(CFileParser *parser, std::string &token, const char *name,
                                  int bTable, int bReadOnly, const std::string &description)
{
    // Whatever stands before the "{" (normally "::=") is skipped; a "}" first ends it.
    while (!Contains(token, "{")) {
        if (Contains(token, "}"))
            return 0;
        if (!parser->GetToken(token))
            return 0;
    }
    std::string parent;
    std::string number;
    if (!parser->GetToken(parent))
        return 0;
    if (Contains(parent, "}"))
        return 0;
    if (!parser->GetToken(number))
        return 0;
    // The first definition of a name wins. What is left of the braces stays unread and passes
    // through the caller's loop as ordinary words.
    if (m_pMibTable->FindObjectData(name))
        return 1;

    // "{ system 1}" closes the braces with the number.
    bool bClosed = false;
    if (const size_t brace = number.find('}'); brace != std::string::npos) {
        bClosed = true;
        number.resize(brace);
    }
    int result = 0;
    // Only a plain number is an arc: "{ iso org(3) dod(6) 1 }" and the like name no node.
    if (IsNumber(number)) {
        const MIBITEM hParent = m_pMibTable->FindObjectData(parent.c_str());
        const _TAGTreeData *parentData = hParent ? GetItemData(hParent) : nullptr;
        // Counts the parent's text, the dot and the number, so MakeTreeData never has to cut the
        // identifier to a wrong but valid-looking one.
        if (parentData &&
            parentData->m_strObjID.size() + 1 + number.size() < size_t(MIB_OID_TEXT_SIZE)) {
            const std::string objId = parentData->m_strObjID + "." + number;
            const MIBITEM item = AddItemToTree(
                name, MakeTreeData(bTable, bReadOnly, objId.c_str(), description.c_str()), hParent);
            m_pMibTable->AddObjectData(name, item);
            result = 1;
        }
    }
    // Reads on to the closing brace even when no node was made, so that words inside the braces
    // are not taken for the next definition's name.
    while (!bClosed) {
        if (!parser->GetToken(token))
            break;
        bClosed = Contains(token, "}");
    }
    return result;
}

int CMibTree::ReadIdetifier(CFileParser *parser, const char *name)
{
    std::string token;
    if (!parser->GetToken(token))
        return 0;
    return ReadParentAndNumber(parser, token, name, 0, 1, std::string());
}

int CMibTree::ReadObjectType(CFileParser *parser, const char *name)
{
    int bReadOnly = 1;
    int bTable = 0;
    std::string description;
    bool bClauseSeen = false;
    std::string token;
    // Each check looks at the token as the check before it left it.
    while (parser->GetToken(token)) {
        bool bMatched = false;
        // Matches by part of the word, so "MAX-ACCESS" counts too. A value such as "read-write"
        // makes the object writable, while "read-only" and "not-accessible" leave it read-only.
        if (Contains(token, "ACCESS")) {
            bMatched = true;
            if (!parser->GetToken(token))
                return 0;
            if (Contains(token, "write"))
                bReadOnly = 0;
        }
        if (Contains(token, "SYNTAX")) {
            bMatched = true;
            if (!parser->GetToken(token))
                return 0;
            // Only the first word of the syntax is looked at: "SEQUENCE OF IfEntry" marks a table.
            if (Contains(token, "SEQUENCE"))
                bTable = 1;
        }
        if (Contains(token, "DESCRIPTION")) {
            bMatched = true;
            bool bStarted = false;
            do {
                if (!parser->GetToken(token))
                    return 0;
                if (token[0] == '"')
                    bStarted = true;
                // The length is checked before a word is added, so the text may pass the limit by
                // one word. Further words are still read, because the closing quote must be found.
                // The quotes stay in the text, and each run of blanks or line breaks becomes one
                // blank.
                if (bStarted && description.size() < size_t(MIB_MAX_DESCRIPTION)) {
                    description += token;
                    description += ' ';
                }
            } while (token.back() != '"');
        }
        if (Contains(token, "::=")) {
            // The definition ends here, with or without a node: when its parent is unknown,
            // the next definition is read on its own, not into this one.
            return ReadParentAndNumber(parser, token, name, bTable, bReadOnly, description);
        }
        // "OBJECT-TYPE" in an import list or a macro definition is followed by no clause.
        if (!bMatched && !bClauseSeen)
            return 0;
        bClauseSeen = bClauseSeen || bMatched;
    }
    return 0;
}

// Splits "{ mgmt 1 }" into parent "mgmt" and number "1" and returns 1. The braces are optional. A
// single word fills only the parent and returns 0, and null text leaves both empty.
int CMibTree::ExtractDepObjID(const char *text, std::string &parent, std::string &number)
{
    parent.clear();
    number.clear();
    if (!text)
        return 0;
    const char *brace = std::strchr(text, '{');
    std::string rest = brace ? std::string(brace + 1) : std::string(text);
    while (!rest.empty() && (rest.back() == '}' || rest.back() == ' '))
        rest.pop_back();
    const size_t begin = rest.find_first_not_of(' ');
    rest.erase(0, begin == std::string::npos ? rest.size() : begin);
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
        parent = rest;
        return 0;
    }
    // Everything behind the first blank goes into the number, so "iso org 3" gives "org 3".
    number = rest.substr(blank + 1);
    parent = rest.substr(0, blank);
    return 1;
}
