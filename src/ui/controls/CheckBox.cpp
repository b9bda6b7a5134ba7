#include "ui/controls/CheckBox.h"

namespace ui {

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    connect(this, &QCheckBox::clicked, this, &CheckBox::committed);
    // The accessible interface's toggle action changes the box without a click.
    connect(this, &QCheckBox::toggled, this, [this] {
        if (m_origin.external())
            Q_EMIT committed();
    });
}

void CheckBox::setValue(int value) {
    m_origin.byProgram([&] { setChecked(value != 0); });
}

bool CheckBox::event(QEvent* event) {
    return m_origin.byInput([&] { return QCheckBox::event(event); });
}

} // namespace ui

#include "moc_CheckBox.cpp"
