/*
 * Paints a number inside a line edit's frame from two caches: a pixmap of the frame, redrawn when
 * its key differs, and a table of glyphs and advances, refilled at first use after a font or style
 * change. setText() stores the text and requests a repaint; paintEvent() then refreshes the frame,
 * builds a glyph run or falls back to plain text, and places it with textOrigin(). characterRect()
 * uses the same placement, which lets the accessible interface report where characters appear on
 * screen.
 */
#include "ui/controls/IndicatorField.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace ui {
namespace {

// The margins a line edit keeps between its frame and its text.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

// A screen reader reads the field as it reads a read-only line edit: named by the indicator's
// caption, its value and its text the number shown.
class IndicatorFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit IndicatorFieldAccessible(IndicatorField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes, the text interface lies at a different address
        // from the object's first base, and the caller gets only a void pointer.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    // The text, which cannot be selected or edited.
    QString text(int startOffset, int endOffset) const override {
        // The end offset is exclusive: for "12.5", offsets 1 to 3 give "2.".
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override {
        const QRect inField = field()->characterRect(offset);
        // Accessibility works in screen coordinates. A null rectangle, meaning no such character,
        // is passed on unmapped so that it stays null.
        return inField.isNull() ? QRect()
                                : QRect(field()->mapToGlobal(inField.topLeft()), inField.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        for (int offset = 0; offset < characterCount(); ++offset)
            if (characterRect(offset).contains(point))
                return offset;
        return -1;
    }
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const IndicatorField* field() const { return static_cast<const IndicatorField*>(widget()); }
    QString shown() const { return field()->text(); }
};

// Qt offers objects of other classes here too; a null result leaves them to other factories.
QAccessibleInterface* indicatorFieldAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(IndicatorField::staticMetaObject.className()))
        if (auto* field = qobject_cast<IndicatorField*>(object))
            return new IndicatorFieldAccessible(field);
    return nullptr;
}

} // namespace

IndicatorField::IndicatorField(QWidget* parent) : QWidget(parent) {
    // The factory list is global to the application, so only the first field registers it.
    static std::once_flag accessibility;
    std::call_once(accessibility, [] { QAccessible::installFactory(indicatorFieldAccessible); });
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Base);
}

void IndicatorField::setText(const QString& text) {
    if (text == m_text)
        return;
    // The old text is kept because the accessibility event reports a replacement: what was removed
    // and what was inserted at position 0.
    const QString before = std::exchange(m_text, text);
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, before, m_text);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT textChanged(m_text);
}

// Painting, size hints and the contents rectangle all start from this option, so they agree on the
// frame's width.
void IndicatorField::initStyleOption(QStyleOptionFrame* option) const {
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    option->features = QStyleOptionFrame::None;
}

// The sizes of a line edit in this font and style.
QSize IndicatorField::sizeHint() const {
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // The icon size sets a floor under the font height. With a font height of 13 and 16-pixel
    // icons this gives max(13, max(14, 14)) + 2 = 16, before the style adds its frame.
    const int height = std::max(metrics.height(), std::max(14, iconSize - 2)) + 2 * VerticalMargin;
    const int width = metrics.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize IndicatorField::minimumSizeHint() const {
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const int height = metrics.height() + std::max(2 * VerticalMargin, metrics.leading());
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                     QSize(metrics.maxWidth() + 2 * HorizontalMargin, height),
                                     this);
}

void IndicatorField::contextMenuEvent(QContextMenuEvent* event) {
    // What a read-only line edit offers: the value, to paste elsewhere.
    QMenu menu(this);
    // The menu runs its own event loop, so the value may change while it is open; the handler
    // reads m_text when chosen and copies the value current then.
    QAction* copy = menu.addAction(tr("&Copy"), this,
                                   [this] { QGuiApplication::clipboard()->setText(m_text); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!m_text.isEmpty());
    menu.exec(event->globalPos());
}

void IndicatorField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_glyphsLookedUp = false;
        // An empty key has an invalid size and a pixel ratio of 0, which no real field matches, so
        // the next paint redraws the frame. Palette changes need no case here, as the key holds
        // the palette's cache key.
        m_frameKey = {};
    }
    QWidget::changeEvent(event);
}

void IndicatorField::updateFrame() {
    const FrameKey key{size(), devicePixelRatioF(), palette().cacheKey(), isEnabled(),
                       isActiveWindow()};
    if (key == m_frameKey)
        return;
    m_frameKey = key;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Refreshed together with the frame, so that paintEvent() can reuse it without asking the
    // style again.
    m_contents = contentsInFrame();
    // The pixmap is sized in device pixels: a 100 by 20 field at ratio 1.5 gets 150 by 30. Setting
    // the ratio on it keeps the drawing below in widget coordinates.
    m_frame = QPixmap(size() * key.pixelRatio);
    m_frame.setDevicePixelRatio(key.pixelRatio);
    m_frame.fill(Qt::transparent);
    QPainter painter(&m_frame);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void IndicatorField::lookUpGlyphs() const {
    // Set before the early returns, so a font that fails the lookup is not tried again at every
    // paint.
    m_glyphsLookedUp = true;
    m_rawFont = QRawFont::fromFont(font());
    if (!m_rawFont.isValid())
        return;
    const QList<quint32> glyphs =
        m_rawFont.glyphIndexesForString(QString::fromLatin1(NumberCharacters));
    // Glyph index 0 stands for a missing character. The table is used only if it is complete,
    // since shownText() checks nothing but the validity of m_rawFont.
    if (glyphs.size() != qsizetype(m_glyphs.size()) ||
        std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
        m_rawFont = QRawFont(); // a character the font lacks: it is drawn as text, with fallback
        return;
    }
    const QList<QPointF> advances = m_rawFont.advancesForGlyphIndexes(glyphs);
    for (std::size_t i = 0; i < m_glyphs.size(); ++i) {
        m_glyphs[i] = glyphs[qsizetype(i)];
        m_advances[i] = advances[qsizetype(i)].x();
    }
}

IndicatorField::ShownText IndicatorField::shownText() const {
    if (!m_glyphsLookedUp)
        lookUpGlyphs();
    // One character outside the table turns the whole text into plain text, so glyph run and
    // fallback never mix within a value.
    const auto asText = [this] {
        return ShownText{{}, QFontMetricsF(font()).horizontalAdvance(m_text)};
    };
    if (!m_rawFont.isValid())
        return asText();
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(m_text.size());
    positions.reserve(m_text.size());
    qreal x = 0;
    for (const QChar c : m_text) {
        // The length leaves out the terminating zero, so a character outside Latin-1, which
        // toLatin1() turns into 0, is not found.
        const char* const found = std::char_traits<char>::find(
            NumberCharacters, sizeof(NumberCharacters) - 1, c.toLatin1());
        if (!found || c.unicode() > 0x7f)
            return asText();
        const std::size_t i = std::size_t(found - NumberCharacters);
        glyphs.append(m_glyphs[i]);
        // Each glyph starts where the advances before it end. With digits 7 wide and a point 4
        // wide, "1.5" gets positions 0, 7 and 11 and a width of 18.
        positions.append(QPointF(x, 0));
        x += m_advances[i];
    }
    ShownText shown{{}, x};
    shown.glyphs.setRawFont(m_rawFont);
    shown.glyphs.setGlyphIndexes(glyphs);
    shown.glyphs.setPositions(positions);
    return shown;
}

QRect IndicatorField::contentsInFrame() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

QPoint IndicatorField::textOrigin(const QRect& contents, qreal textWidth) const {
    // Laid out as a line edit lays out right-aligned text, vertically centred: it keeps room
    // for its cursor after the text, and a text wider than the field shows its end.
    const QFontMetrics metrics = fontMetrics();
    const QRect line = contents.adjusted(HorizontalMargin, 0, -HorizontalMargin, 0);
    const int width = qRound(textWidth);
    // For contents 100 wide at x = 0, the line starts at 2 and is 96 wide. A text of 30 ends at 96
    // and starts at 66; one of 120 ends at 97 and starts at -23, so its beginning is cut off.
    const int textEnd = line.x() + line.width() - (width + 1 <= line.width() ? 2 : 1);
    return {textEnd - width,
            contents.y() + (contents.height() - metrics.height() + 1) / 2 + metrics.ascent()};
}

QRect IndicatorField::characterRect(int offset) const {
    // The offset just past the last character, where cursorPosition() points, has no rectangle
    // either.
    if (offset < 0 || offset >= m_text.size())
        return {};
    const QFontMetrics metrics = fontMetrics();
    const QPoint origin = textOrigin(contentsInFrame(), shownText().width);
    const int left = origin.x() + metrics.horizontalAdvance(m_text.left(offset));
    return {left, origin.y() - metrics.ascent(), metrics.horizontalAdvance(m_text.at(offset)),
            metrics.height()};
}

void IndicatorField::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    // Must come first: it also sets m_contents, which places and clips the text below.
    updateFrame();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_frame);
    if (m_text.isEmpty())
        return;
    const ShownText shown = shownText();
    const QPoint baseline = textOrigin(m_contents, shown.width);
    // Keeps a text wider than the field from painting over the frame.
    painter.setClipRect(m_contents);
    painter.setPen(palette().color(QPalette::Text));
    if (!shown.glyphs.isEmpty()) {
        painter.drawGlyphRun(baseline, shown.glyphs);
    } else {
        painter.setFont(font());
        painter.drawText(baseline, m_text);
    }
}

} // namespace ui

#include "moc_IndicatorField.cpp"
