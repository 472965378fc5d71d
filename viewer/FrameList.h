// The frames of an animation: the names of their picture files, in order.
//
// Not locked: the generator thread reads a list while the UI thread leaves it
// unchanged (from CFileGenThread::Setup until its FGN_DONE is handled).
#pragma once

#include <deque>
#include <string>

// Most list entries an animation is composed of.
inline constexpr int MAX_ANIMATION_FRAMES = 32;

class CFrameList {
public:
    int GetCount() const { return static_cast<int>(m_names.size()); }
    // Entry i (possibly empty), or nullptr when i is negative or not below
    // GetCount(). The pointer stays valid until the list changes.
    const std::string* GetName(int i) const;
    // Adds a copy of name at the end; nullptr adds nothing.
    void Append(const char* name);
    void Append(const std::string& name) { m_names.push_back(name); }
    // Removes entry i; an index outside the list changes nothing.
    void Remove(int i);
    // Exchanges entries i and j; false (nothing changed) when either lies
    // outside the list.
    bool Swap(int i, int j);
    void Clear() { m_names.clear(); }

private:
    std::deque<std::string> m_names;
};
