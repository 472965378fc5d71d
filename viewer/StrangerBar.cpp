/*
 * Keeps one row with a text and two buttons for each waiting connection id and turns a click into
 * an answer. Ask builds the row and records it in m_rows; a click takes it out through Remove and
 * then emits Answered. RowsChanged is emitted just when m_rows goes from empty to one row and when
 * it becomes empty again.
 */
#include "viewer/StrangerBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/Strings.h"

CStrangerBar::CStrangerBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("strangerBar"));
    setFocusPolicy(Qt::NoFocus);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
}

void CStrangerBar::Ask(std::uint32_t id, const QString& text, bool bRemember) {
    // An id that already has a row keeps it, text included; SetText changes the text. A second row
    // would overwrite the pointer in m_rows and leave the first one on screen, out of Remove's
    // reach.
    if (IsAsking(id)) {
        return;
    }
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("strangerQuestion%1").arg(id));
    row->setFocusPolicy(Qt::NoFocus);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFocusPolicy(Qt::NoFocus);
    line->addWidget(label, 1);
    QCheckBox* remember = nullptr;
    if (bRemember) {
        remember = new QCheckBox(Translated(texts::kStrangerRemember), row);
        remember->setFocusPolicy(Qt::NoFocus);
        line->addWidget(remember);
    }
    // Plain buttons that never hold the focus: no key, Enter and Space
    // included, can press them.
    auto* accept = new QPushButton(Translated(texts::kStrangerAccept), row);
    accept->setObjectName(QStringLiteral("accept"));
    auto* refuse = new QPushButton(Translated(texts::kStrangerRefuse), row);
    refuse->setObjectName(QStringLiteral("refuse"));
    for (QPushButton* button : {accept, refuse}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setDefault(false);
        line->addWidget(button);
    }
    connect(accept, &QPushButton::clicked, this, [this, id, remember] {
        const bool keep = remember != nullptr && remember->isChecked();
        // Removing first means that a slot of Answered finds IsAsking(id) false and can Ask the
        // same id again. For the last row, RowsChanged is thus emitted before Answered.
        Remove(id);
        emit Answered(id, true, keep);
    });
    connect(refuse, &QPushButton::clicked, this, [this, id] {
        Remove(id);
        emit Answered(id, false, false);
    });
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
    m_rows[id] = row;
    // The id was new, so a size of 1 means the map was empty before; a second or third row emits
    // nothing.
    if (m_rows.size() == 1) {
        emit RowsChanged();
    }
}

void CStrangerBar::SetText(std::uint32_t id, const QString& text) {
    const auto found = m_rows.find(id);
    if (found != m_rows.end()) {
        if (auto* label = found->second->findChild<QLabel*>(QStringLiteral("text"))) {
            label->setText(text);
        }
    }
}

void CStrangerBar::Remove(std::uint32_t id) {
    const auto found = m_rows.find(id);
    if (found == m_rows.end()) {
        return;
    }
    // Remove also runs inside the clicked signal of a button in this row, so the row must outlive
    // the call: hide takes it off the screen at once and deleteLater destroys it from the event
    // loop.
    found->second->hide();
    found->second->deleteLater();
    m_rows.erase(found);
    if (m_rows.empty()) {
        emit RowsChanged();
    }
}
