#include "ui/panels/Panel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QRegularExpression>

namespace ui {
namespace {

class CaptionFollower : public QObject {
public:
    CaptionFollower(QLabel* caption, QWidget* control) : QObject(caption), m_caption(caption) {
        control->installEventFilter(this);
        follow(control);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::EnabledChange:
            follow(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow(QWidget* control) {
        m_caption->setVisible(!control->isHidden());
        m_caption->setEnabled(control->isEnabled());
    }
    QLabel* m_caption;
};

} // namespace

QLabel* makeCaption(const QString& text, QWidget* control) {
    auto* caption = new QLabel(text, control->parentWidget());
    caption->setBuddy(control);
    new CaptionFollower(caption, control);
    return caption;
}

void giveAccessibleNames(QWidget* panel) {
    static const QRegularExpression controlName(QStringLiteral("^[A-Z][A-Z0-9]*P_[A-Z0-9_]+$"));
    const QList<QLabel*> labels = panel->findChildren<QLabel*>();
    for (QWidget* control : panel->findChildren<QWidget*>()) {
        if (!controlName.match(control->objectName()).hasMatch() ||
            !control->accessibleName().isEmpty() || qobject_cast<QLabel*>(control))
            continue;
        QString caption;
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            caption = button->text();
        for (const QLabel* label : labels)
            if (label->buddy() == control)
                caption = label->text();
        caption.remove(u'&');
        control->setAccessibleName(caption.isEmpty() ? control->objectName() : caption);
    }
}

ChildPanel::ChildPanel(const char* panelName, QSize size, QWidget* parent) : QFrame(parent) {
    setObjectName(QLatin1String(panelName));
    if (size.isValid()) {
        setFixedSize(size);
        hide();
    }
}

PopupPanel::PopupPanel(const char* panelName, const QString& title) {
    setObjectName(QLatin1String(panelName));
    setWindowTitle(title);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
}

void PopupPanel::installPopup() {
    show();
    raise();
    activateWindow();
}

void PopupPanel::removePopup() {
    hide();
}

void PopupPanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    Q_EMIT panelEvent(PanelEvent::Close);
}

// Escape asks to close, like the close box.
void PopupPanel::reject() {
    Q_EMIT panelEvent(PanelEvent::Close);
}

} // namespace ui

#include "moc_Panel.cpp"
