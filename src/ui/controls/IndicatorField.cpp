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

namespace ui {
namespace {

// The margins a line edit keeps between its frame and its text.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

// A screen reader reads the field as a text that cannot be edited: named by the indicator's
// caption, its value the number shown.
class IndicatorFieldAccessible : public QAccessibleWidget {
public:
    explicit IndicatorFieldAccessible(IndicatorField* field)
        : QAccessibleWidget(field, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<const IndicatorField*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

QAccessibleInterface* indicatorFieldAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(IndicatorField::staticMetaObject.className()))
        if (auto* field = qobject_cast<IndicatorField*>(object))
            return new IndicatorFieldAccessible(field);
    return nullptr;
}

} // namespace

IndicatorField::IndicatorField(QWidget* parent) : QWidget(parent) {
    static std::once_flag accessibility;
    std::call_once(accessibility, [] { QAccessible::installFactory(indicatorFieldAccessible); });
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Base);
}

void IndicatorField::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_text);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT textChanged(m_text);
}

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
    QAction* copy = menu.addAction(tr("&Copy"), this,
                                   [this] { QGuiApplication::clipboard()->setText(m_text); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!m_text.isEmpty());
    menu.exec(event->globalPos());
}

void IndicatorField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_glyphsLookedUp = false;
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
    m_contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    m_frame = QPixmap(size() * key.pixelRatio);
    m_frame.setDevicePixelRatio(key.pixelRatio);
    m_frame.fill(Qt::transparent);
    QPainter painter(&m_frame);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void IndicatorField::lookUpGlyphs() {
    m_glyphsLookedUp = true;
    m_rawFont = QRawFont::fromFont(font());
    if (!m_rawFont.isValid())
        return;
    const QList<quint32> glyphs =
        m_rawFont.glyphIndexesForString(QString::fromLatin1(NumberCharacters));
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

bool IndicatorField::glyphsOf(const QString& text, QGlyphRun& run, qreal& width) const {
    if (!m_rawFont.isValid())
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    qreal x = 0;
    for (const QChar c : text) {
        const char* const found = std::char_traits<char>::find(
            NumberCharacters, sizeof(NumberCharacters) - 1, c.toLatin1());
        if (!found || c.unicode() > 0x7f)
            return false;
        const std::size_t i = std::size_t(found - NumberCharacters);
        glyphs.append(m_glyphs[i]);
        positions.append(QPointF(x, 0));
        x += m_advances[i];
    }
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    width = x;
    return true;
}

void IndicatorField::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    updateFrame();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_frame);
    if (m_text.isEmpty())
        return;
    if (!m_glyphsLookedUp)
        lookUpGlyphs();
    // Laid out as a line edit lays out right-aligned text, vertically centred: it keeps room
    // for its cursor after the text, and a text wider than the field shows its end.
    const QFontMetrics metrics = fontMetrics();
    const QRect line = m_contents.adjusted(HorizontalMargin, 0, -HorizontalMargin, 0);
    QGlyphRun run;
    qreal width = 0;
    const bool glyphs = glyphsOf(m_text, run, width);
    if (!glyphs)
        width = QFontMetricsF(font()).horizontalAdvance(m_text);
    const int roundedWidth = qRound(width);
    const int textEnd = line.x() + line.width() - (roundedWidth + 1 <= line.width() ? 2 : 1);
    const QPointF baseline(textEnd - roundedWidth,
                           m_contents.y() + (m_contents.height() - metrics.height() + 1) / 2 +
                               metrics.ascent());
    painter.setClipRect(m_contents);
    painter.setPen(palette().color(QPalette::Text));
    if (glyphs) {
        painter.drawGlyphRun(baseline, run);
    } else {
        painter.setFont(font());
        painter.drawText(baseline, m_text);
    }
}

} // namespace ui
