/*
 * Keeps an ordered list of names whose index-based calls check their range first, so an outside
 * index never reaches the container.
 */
#include "viewer/FrameList.h"

#include <utility>

const std::string* CFrameList::GetName(int i) const {
    if (i < 0 || i >= GetCount()) {
        return nullptr;
    }
    return &m_names[static_cast<std::size_t>(i)];
}

void CFrameList::Append(const char* name) {
    if (name) {
        m_names.emplace_back(name);
    }
}

void CFrameList::Remove(int i) {
    if (i >= 0 && i < GetCount()) {
        // Later entries move down by one, so indexes held elsewhere shift.
        m_names.erase(m_names.begin() + i);
    }
}

bool CFrameList::Swap(int i, int j) {
    if (i < 0 || j < 0 || i >= GetCount() || j >= GetCount()) {
        return false;
    }
    std::swap(m_names[static_cast<std::size_t>(i)], m_names[static_cast<std::size_t>(j)]);
    return true;
}
