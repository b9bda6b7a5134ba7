#include "protection/ReportDocument.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace protection {

namespace {

// Room reserved below a sensor image per image: the three empty lines, the name and the file
// line that come with it.
constexpr int TextLinesPerImage = 5;
// Space between a figure's label and its value, and between the figures and their image, in
// widths of an "x".
constexpr int FigureGap = 3;

// Lays one line of text out from `at` in `width` pixels of the device and returns its height;
// draws it as well when a painter is given. Each tab advances to the next tab stop. The text after
// the last tab wraps within the column that tab opened (at a word boundary, or inside a word longer
// than the column), so that a value stays in its column; a column that would leave less than half
// the width starts below, at the left edge.
qreal layOutLine(const QString& text, const QFont& font, QPaintDevice* device, qreal width,
                 QPainter* painter = nullptr, QPointF at = {}) {
    const QFontMetricsF metrics(font, device);
    const qreal tabStop = metrics.horizontalAdvance(u'x') * 12;
    const QStringList parts = text.split(u'\t');
    qreal column = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (painter)
            painter->drawText(at + QPointF(column, metrics.ascent()), parts[i]);
        column += metrics.horizontalAdvance(parts[i]);
        column = (std::floor(column / tabStop) + 1) * tabStop;
    }
    qreal top = 0;
    if (column > width / 2) {
        top = metrics.height();
        column = 0;
    }
    QTextLayout layout(parts.last(), font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = top;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width - column);
        line.setPosition(QPointF(column, y));
        y += line.height();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, at);
    return y;
}

// The date, time and page count of every page stand in this font.
QFont pageTextFont() {
    return reportBodyFont(8);
}

} // namespace

QFont reportTitleFont() {
    QFont font = QGuiApplication::font();
    font.setPointSize(20);
    font.setBold(true);
    return font;
}

QFont reportBodyFont(int pointSize) {
    QFont font(QStringLiteral("Arial"), pointSize);
    font.setBold(false);
    return font;
}

void ReportDocument::appendLine(const QString& text) {
    m_blocks.push_back({Kind::Text, text, m_font, {}, 1, {}});
}

void ReportDocument::newPage() {
    m_blocks.push_back({Kind::PageBreak, {}, {}, {}, 1, {}});
}

void ReportDocument::appendImage(const QImage& image, int perPage) {
    m_blocks.push_back({Kind::Image, {}, m_font, image, std::max(1, perPage), {}});
}

void ReportDocument::appendFigures(const QString& title, std::vector<Figure> figures,
                                   const QImage& beside) {
    Block block{Kind::Figures, title, m_font, beside, 1, std::move(figures)};
    m_blocks.push_back(std::move(block));
}

ReportDocument::FigureColumns ReportDocument::figureColumns(const Block& block,
                                                            QPaintDevice& device) {
    const QFontMetricsF metrics(block.font, &device);
    qreal labels = 0;
    qreal values = 0;
    for (const Figure& figure : block.figures) {
        labels = std::max(labels, metrics.horizontalAdvance(figure.label));
        values = std::max(values, metrics.horizontalAdvance(figure.value));
    }
    // The title line, the rows, and an empty line to close the block.
    return {labels + FigureGap * metrics.horizontalAdvance(u'x') + values,
            metrics.height() * qreal(block.figures.size() + 2)};
}

bool ReportDocument::print(QPrinter& printer) const {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const PageFrame frame = pageFrame(printer);
    paint(painter, printer, frame, layOut(printer, frame));
    return painter.end();
}

ReportDocument::PageFrame ReportDocument::pageFrame(QPrinter& printer) {
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF area(0, 0, page.width(), page.height());
    const qreal pageTextHeight = QFontMetricsF(pageTextFont(), &printer).height();
    PageFrame frame;
    frame.header = QRectF(area.left(), area.top(), area.width(), pageTextHeight);
    frame.footer =
        QRectF(area.left(), area.bottom() - pageTextHeight, area.width(), pageTextHeight);
    frame.body = area.adjusted(0, 2 * pageTextHeight, 0, -2 * pageTextHeight);
    frame.imageScale = printer.resolution() / 96.0; // panel images are 96 dots per inch
    return frame;
}

ReportDocument::Layout ReportDocument::layOut(QPaintDevice& device, const PageFrame& frame) const {
    const QRectF& body = frame.body;
    Layout layout;
    int pageIndex = 0;
    qreal y = body.top();
    for (const Block& block : m_blocks) {
        Placement placed;
        if (block.kind == Kind::PageBreak) {
            ++pageIndex;
            y = body.top();
            layout.placements.push_back(placed);
            continue;
        }
        const QFontMetricsF metrics(block.font, &device);
        if (block.kind == Kind::Text) {
            placed.height = layOutLine(block.text, block.font, &device, body.width());
        } else if (block.kind == Kind::Figures) {
            const FigureColumns columns = figureColumns(block, device);
            const qreal room =
                body.width() - columns.valuesRight - FigureGap * metrics.horizontalAdvance(u'x');
            QSizeF size(block.image.size());
            if (!size.isEmpty() && room > 0)
                size.scale(QSizeF(room, columns.rowsHeight), Qt::KeepAspectRatio);
            else
                size = QSizeF();
            placed.imageSize = size;
            placed.height = std::max(columns.rowsHeight, size.height() + metrics.height());
        } else {
            const qreal room =
                body.height() / block.imagesPerPage - TextLinesPerImage * metrics.height();
            QSizeF size = QSizeF(block.image.size()) * frame.imageScale;
            size.scale(size.boundedTo(QSizeF(body.width(), std::max(room, 1.0))),
                       Qt::KeepAspectRatio);
            placed.imageSize = size;
            placed.height = size.height();
        }
        if (y + placed.height > body.bottom() && y > body.top()) {
            ++pageIndex;
            y = body.top();
        }
        placed.page = pageIndex;
        placed.top = y;
        y += placed.height;
        layout.placements.push_back(placed);
    }
    layout.pageCount = pageIndex + 1;
    return layout;
}

void ReportDocument::paintFigures(QPainter& painter, QPaintDevice& device, const Block& block,
                                  qreal left, const Placement& placed) {
    const QFontMetricsF metrics(block.font, &device);
    const FigureColumns columns = figureColumns(block, device);
    QFont title = block.font;
    title.setBold(true);
    painter.setPen(Qt::black);
    painter.setFont(title);
    painter.drawText(QPointF(left, placed.top + metrics.ascent()), block.text);
    painter.setFont(block.font);
    qreal y = placed.top + metrics.height();
    for (const Figure& figure : block.figures) {
        painter.drawText(QPointF(left, y + metrics.ascent()), figure.label);
        painter.drawText(
            QPointF(left + columns.valuesRight - metrics.horizontalAdvance(figure.value),
                    y + metrics.ascent()),
            figure.value);
        y += metrics.height();
    }
    if (!placed.imageSize.isEmpty())
        painter.drawImage(
            QRectF(QPointF(left + columns.valuesRight + FigureGap * metrics.horizontalAdvance(u'x'),
                           placed.top + metrics.height()),
                   placed.imageSize),
            block.image);
}

void ReportDocument::paint(QPainter& painter, QPagedPaintDevice& device, const PageFrame& frame,
                           const Layout& layout) const {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    for (int current = 0; current < layout.pageCount; ++current) {
        if (current > 0)
            device.newPage();
        painter.setFont(pageTextFont());
        if (m_pageTexts.date)
            painter.drawText(frame.header, Qt::AlignLeft,
                             locale.toString(now.date(), QLocale::ShortFormat));
        if (m_pageTexts.time)
            painter.drawText(frame.header, Qt::AlignRight,
                             locale.toString(now.time(), QLocale::ShortFormat));
        if (m_pageTexts.pageOfPages)
            painter.drawText(
                frame.footer, Qt::AlignHCenter,
                QStringLiteral("Page %1 of %2").arg(current + 1).arg(layout.pageCount));
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            const Block& block = m_blocks[i];
            const Placement& placed = layout.placements[i];
            if (placed.page != current || block.kind == Kind::PageBreak)
                continue;
            if (block.kind == Kind::Text) {
                painter.setFont(block.font);
                painter.setPen(Qt::black);
                layOutLine(block.text, block.font, &device, frame.body.width(), &painter,
                           QPointF(frame.body.left(), placed.top));
            } else if (block.kind == Kind::Figures) {
                paintFigures(painter, device, block, frame.body.left(), placed);
            } else {
                painter.drawImage(QRectF(QPointF(frame.body.left(), placed.top), placed.imageSize),
                                  block.image);
            }
        }
    }
}

} // namespace protection
