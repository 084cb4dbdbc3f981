// Feeds arbitrary text to the MIB reader as the browser reads mib.txt: through a file, into a
// fresh tree with the built-in nodes. Checks what must hold for any input: the reader finishes,
// every node hangs below an existing parent, and no identifier outgrows its record.

#include "snmp/FileParser.h"
#include "snmp/MibTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

// One in-memory file for the whole run, rewritten for each input.
int MemoryFile()
{
    static const int fd = memfd_create("fuzz-mib", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = MemoryFile();
    Check(fd >= 0);
    Check(ftruncate(fd, 0) == 0);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(fd, data + written, size - written, off_t(written));
        Check(n > 0);
        written += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CMibTree tree;
    Check(tree.BuildTree(path.c_str()) == 1);
    Check(tree.GetNodeCount() >= 10);
    for (MIBITEM item = 1; item < tree.GetNodeCount(); ++item) {
        const MIBITEM parent = tree.GetParentItem(item);
        Check(parent < item);
        const _TAGTreeData *data = tree.GetItemData(item);
        Check(data != nullptr);
        Check(data->m_strObjID.size() < size_t(MIB_OID_TEXT_SIZE));
        Check(data->m_strDescription.size() <= size_t(MIB_MAX_DESCRIPTION) + MIB_LINE_SIZE);
        Check(tree.FindItem(tree.GetItemText(item).c_str()) != MIB_TREE_ROOT);
    }

    // The tokenizer on its own: tokens are never empty, never hold a blank or a tab, and never
    // outgrow a line.
    CFileParser parser;
    Check(parser.Initialize(path.c_str()) == 1);
    std::string token;
    while (int n = parser.GetToken(token)) {
        Check(n == int(token.size()) && n > 0 && n < MIB_LINE_SIZE);
        Check(token.find(' ') == std::string::npos && token.find('\t') == std::string::npos);
    }
    parser.CloseFile();
    return 0;
}
