#include "review/PictureExport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QWidget>
#include <algorithm>

namespace review {

namespace {

constexpr int ExportResolution = 96; // dots per inch of a PDF: the picture as on screen

QString tr(const char* text) {
    return QCoreApplication::translate("review::PictureExport", text);
}

} // namespace

bool exportPicture(QWidget& widget, const QString& path, const QString& title, QString& error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QSize size = widget.size();
    if (suffix == u"png") {
        if (!widget.grab().save(path, "PNG")) {
            error = tr("The picture could not be written.");
            return false;
        }
        return true;
    }
    if (suffix == u"pdf") {
        QPdfWriter pdf(path);
        pdf.setResolution(ExportResolution);
        pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
        pdf.setPageMargins(QMarginsF());
        QPainter painter;
        if (!painter.begin(&pdf)) {
            error = tr("The PDF file could not be written.");
            return false;
        }
        // Points and the writer's dots differ; the picture fills the page.
        const double scale =
            std::min(pdf.width() / double(size.width()), pdf.height() / double(size.height()));
        painter.scale(scale, scale);
        widget.render(&painter);
        return painter.end();
    }
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(), size));
        svg.setTitle(title);
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = tr("The SVG file could not be written.");
            return false;
        }
        widget.render(&painter);
        return painter.end();
    }
    error = tr("Charts are exported as .png, .pdf or .svg.");
    return false;
}

} // namespace review
