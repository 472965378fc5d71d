// The questions about agents that wait to be let in (a stranger, or an
// agent that would take over the live session unbound), as rows of a bar
// that the main frame puts below the picture, never over it. Nothing in it
// takes the keyboard focus and no key answers it (no mnemonics, no default
// button): typing goes on reaching the device; only a click on "Accept" lets
// an agent in.
#pragma once

#include <cstdint>
#include <map>

#include <QString>
#include <QWidget>

class QLabel;

class CStrangerBar : public QWidget {
    Q_OBJECT
public:
    explicit CStrangerBar(QWidget* parent = nullptr);

    // Adds the row for connection id: text, and "Always accept this device"
    // when bRemember (the answer's remember flag). Its object name is
    // "strangerQuestion<id>", its buttons' "accept" and "refuse".
    void Ask(std::uint32_t id, const QString& text, bool bRemember);
    // The row's text, when the row is there.
    void SetText(std::uint32_t id, const QString& text);
    // Removes the row without an answer.
    void Remove(std::uint32_t id);
    bool IsAsking(std::uint32_t id) const { return m_rows.count(id) != 0; }
    bool IsEmpty() const { return m_rows.empty(); }

signals:
    // A click answered row id (then removed): accept, with remember set when
    // "Always accept this device" was ticked; or refuse.
    void Answered(std::uint32_t id, bool accept, bool remember);
    // The bar gained or lost its last row.
    void RowsChanged();

private:
    std::map<std::uint32_t, QWidget*> m_rows;
};
