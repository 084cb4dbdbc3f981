#include "platform/RefObject.h"

CRefObject::~CRefObject() = default;

void CRefObject::Serialize(Platform::CArchive &) {}

int CRefObject::Release()
{
    const int count = --m_nRefCount;
    if (count == 0)
        delete this;
    return count;
}
