#pragma once

#include <QTimer>
#include <QWidget>

namespace ui {

// A small badge that blinks while shown, so that an alarm the operator has not seen catches the
// eye from across the room. A click on it emits clicked().
class AlarmMarker : public QWidget {
    Q_OBJECT
public:
    static constexpr int BlinkMs = 500;
    static constexpr QSize Size{34, 18};

    explicit AlarmMarker(QWidget* parent = nullptr);

    // Which of its two looks it shows now; it changes every BlinkMs while shown.
    bool isLit() const { return m_lit; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_blink;
    bool m_lit = true;
};

} // namespace ui
