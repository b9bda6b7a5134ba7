#pragma once

#include <QGlyphRun>
#include <QPixmap>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

class QStyleOptionFrame;

namespace ui {

// The value of a numeric indicator: a read-only field that looks like a line edit, right-aligned
// text in a sunken frame, but is painted by itself. A fast sensor changes every field of its view
// at each display refresh; a line edit lays its text out at every change and has the style draw
// its frame at every paint, where this field draws its frame once per size and palette, and
// digits from glyphs looked up once per font. Screen readers read its value, named by the
// indicator's caption, and its menu copies it.
class IndicatorField : public QWidget {
    Q_OBJECT
public:
    explicit IndicatorField(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // Where the character at `offset` is shown, in the field's coordinates (empty: no such one).
    QRect characterRect(int offset) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // What the frame's picture was drawn for.
    struct FrameKey {
        QSize size;
        qreal pixelRatio = 0;
        qint64 palette = 0;
        bool enabled = false;
        bool active = false;
        bool operator==(const FrameKey&) const = default;
    };

    void initStyleOption(QStyleOptionFrame* option) const;
    // Inside the frame.
    QRect contentsInFrame() const;
    // Where a text this wide starts on its baseline.
    QPoint textOrigin(const QRect& contents, qreal textWidth) const;
    // The style's frame of a read-only line edit at the widget's size, drawn when that changes.
    void updateFrame();
    // Looks the glyphs of NumberCharacters up in the widget's font.
    void lookUpGlyphs() const;
    // The text as it is painted, and how wide: digits as a run of glyphs from x = 0; a text with
    // other characters as plain text (no glyphs).
    struct ShownText {
        QGlyphRun glyphs;
        qreal width = 0;
    };
    ShownText shownText() const;

    QString m_text;
    QPixmap m_frame;
    FrameKey m_frameKey;
    QRect m_contents; // inside the frame
    // Looked up at the first paint after a font change.
    mutable QRawFont m_rawFont; // invalid: the text is drawn as text
    // The characters a number's text is made of, with their glyphs and advances.
    static constexpr char NumberCharacters[] = "0123456789-.";
    mutable std::array<quint32, sizeof(NumberCharacters) - 1> m_glyphs{};
    mutable std::array<qreal, sizeof(NumberCharacters) - 1> m_advances{};
    mutable bool m_glyphsLookedUp = false;
};

} // namespace ui
