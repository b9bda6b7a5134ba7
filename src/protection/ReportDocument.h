#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPrinter;

namespace protection {

// A printed report: lines of text in chosen fonts, empty lines, forced page breaks and images,
// laid out onto the pages of a printer with a date, time and page-count header and footer.
class ReportDocument {
public:
    // Which page texts stand in the header and footer of every page.
    struct PageTexts {
        bool date = true;
        bool time = true;
        bool pageOfPages = true;
    };

    void setPageTexts(PageTexts texts) { m_pageTexts = texts; }
    // The font of the text appended next.
    void setTextFont(const QFont& font) { m_font = font; }
    // A text and a line end. A tab advances to the next tab stop; a line longer than the page is
    // wide wraps, and the text after its last tab stays in the column that tab opened.
    void appendLine(const QString& text);
    void newLine() { appendLine(QString()); }
    void newPage();
    // An image, scaled down where it would not fit `perPage` times onto one page with its texts.
    void appendImage(const QImage& image, int perPage = 1);
    // A block kept on one page: a bold title, then figures as labels and values in two aligned
    // columns (values to the right), and an image beside them, scaled to their height.
    struct Figure {
        QString label;
        QString value;
    };
    void appendFigures(const QString& title, std::vector<Figure> figures, const QImage& beside);

    // Lays the report out and prints it; false when the printer cannot be started.
    bool print(QPrinter& printer) const;

    // The parts of every page, in device pixels: a header line, the body and a footer line.
    struct PageFrame {
        QRectF header;
        QRectF body;
        QRectF footer;
        qreal imageScale = 1; // device pixels per pixel of a panel image
    };
    static PageFrame pageFrame(QPrinter& printer);

    // Where a block stands: its page, its top and its height in device pixels, and for an image
    // the size it is drawn at. A page break stands on no page of its own.
    struct Placement {
        int page = 0;
        qreal top = 0;
        qreal height = 0;
        QSizeF imageSize;
    };
    struct Layout {
        std::vector<Placement> placements; // one per block, in the order the blocks were added
        int pageCount = 1;
    };
    // Places every block in the body of the frame, with text measured on `device`, breaking pages
    // where asked and where a block would not fit. Draws nothing.
    Layout layOut(QPaintDevice& device, const PageFrame& frame) const;
    // Paints the laid-out pages, each with its header and footer, starting a new device page for
    // each page after the first.
    void paint(QPainter& painter, QPagedPaintDevice& device, const PageFrame& frame,
               const Layout& layout) const;

private:
    enum class Kind { Text, PageBreak, Image, Figures };
    struct Block {
        Kind kind;
        QString text;
        QFont font;
        QImage image;
        int imagesPerPage = 1;
        std::vector<Figure> figures;
    };
    // The figures' columns as laid out on a device: where values end, and the height of the rows.
    struct FigureColumns {
        qreal valuesRight = 0;
        qreal rowsHeight = 0;
    };
    static FigureColumns figureColumns(const Block& block, QPaintDevice& device);
    static void paintFigures(QPainter& painter, QPaintDevice& device, const Block& block,
                             qreal left, const Placement& placed);
    std::vector<Block> m_blocks;
    QFont m_font;
    PageTexts m_pageTexts;
};

// Fonts of the reports: titles at 20 points bold in the default font, body lines in Arial.
QFont reportTitleFont();
QFont reportBodyFont(int pointSize);

} // namespace protection
